#include "TovikAutomationKit/AutomationVocabulary/UIInputPolicy.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputExecutionPath.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputFallbackReason.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;
using Kind = json::DecodingError::Kind;
using S = UIInputStrategy;
using V = UIInputVerb;

const json::CoderOptions kBridge = json::CoderOptions::bridge();
constexpr auto kNone = std::nullopt;

UIInputPolicy backgroundFirst() {
    return UIInputPolicy(S::actionFirst, kNone, kNone, kNone, kNone, S::actionOnly, S::actionOnly, {});
}

TEST(UIInputPolicy, ThePoliciesInUseResolveEveryVerbAsTabled) {
    struct Row {
        V verb;
        S current;
        S host;
    };
    const Row rows[] = {
        {V::click, S::actionFirst, S::actionFirst},       {V::scroll, S::actionFirst, S::actionFirst},
        {V::type, S::synthFirst, S::actionFirst},         {V::hotkey, S::synthFirst, S::actionFirst},
        {V::setValue, S::actionOnly, S::actionOnly},      {V::selectText, S::actionOnly, S::actionOnly},
        {V::performAction, S::actionOnly, S::actionOnly},
    };
    const UIInputPolicy& current = UIInputPolicy::currentBehavior();
    const UIInputPolicy host = backgroundFirst();
    for (const Row& row : rows) {
        SCOPED_TRACE(platform::rawValue(row.verb));
        EXPECT_EQ(current.strategy(row.verb, "app.any"), row.current);
        EXPECT_EQ(host.strategy(row.verb, std::nullopt), row.host);
    }
    for (const UIInputPolicy* policy : {&current, &host}) {
        EXPECT_EQ(policy->backgroundTypingStrategy(std::nullopt), S::actionFirst);
        EXPECT_EQ(policy->backgroundSelectAllStrategy(std::nullopt), S::actionFirst);
    }
    EXPECT_EQ(host.backgroundTypingDefault(), std::nullopt);
    EXPECT_EQ(current.backgroundTypingDefault(), S::actionFirst);
}

TEST(UIInputPolicy, PerApplicationEntriesAnswerFirstWhenTheyCan) {
    UIInputPolicy policy(
        S::synthOnly, S::synthFirst, kNone, S::actionOnly, kNone, kNone, kNone,
        {{"app.all", AppUIInputPolicy{S::synthOnly, S::synthOnly, S::synthOnly, S::synthOnly, S::synthOnly,
                                      S::synthOnly, S::synthOnly}},
         {"app.default", AppUIInputPolicy{S::actionOnly, kNone, kNone, kNone, kNone, kNone, kNone}},
         {"app.empty", AppUIInputPolicy{}},
         {"app.click", AppUIInputPolicy{kNone, S::actionFirst, kNone, kNone, kNone, kNone, kNone}}});
    // Text selection ignores every setting.
    EXPECT_EQ(policy.strategy(V::selectText, "app.all"), S::actionOnly);
    EXPECT_EQ(policy.strategy(V::click, "app.all"), S::synthOnly);
    // An entry's default governs even verbs the policy itself sets.
    EXPECT_EQ(policy.strategy(V::click, "app.default"), S::actionOnly);
    EXPECT_EQ(policy.strategy(V::type, "app.default"), S::actionOnly);
    // An empty entry is no entry.
    EXPECT_EQ(policy.strategy(V::click, "app.empty"), S::synthFirst);
    EXPECT_EQ(policy.strategy(V::scroll, "app.empty"), S::synthOnly);
    // An entry without the verb's setting or a default gives no answer.
    EXPECT_EQ(policy.strategy(V::click, "app.click"), S::actionFirst);
    EXPECT_EQ(policy.strategy(V::type, "app.click"), S::actionOnly);
    // Keys are compared exactly.
    EXPECT_EQ(policy.strategy(V::click, "App.Default"), S::synthFirst);
    EXPECT_EQ(policy.strategy(V::click, std::nullopt), S::synthFirst);

    EXPECT_EQ(policy.backgroundTypingStrategy("app.default"), S::actionOnly);
    EXPECT_EQ(policy.backgroundTypingStrategy("app.click"), S::actionOnly);   // the policy's type
    EXPECT_EQ(policy.backgroundSelectAllStrategy("app.click"), S::synthOnly); // the policy's default
    EXPECT_EQ(policy.backgroundSelectAllStrategy("app.all"), S::synthOnly);

    EXPECT_EQ(AppUIInputPolicy{}.strategy(V::selectText), S::actionOnly);
    EXPECT_EQ(AppUIInputPolicy{}.strategy(V::click), std::nullopt);
}

TEST(UIInputPolicy, ChangingTheDefaultDropsTheBuiltInBackgroundPreferences) {
    UIInputPolicy copy = UIInputPolicy::currentBehavior();
    EXPECT_EQ(copy.backgroundTypingStrategy(std::nullopt), S::actionFirst);
    EXPECT_EQ(copy.strategy(V::type, std::nullopt), S::synthFirst);
    copy.setDefaultStrategy(S::synthOnly);
    EXPECT_EQ(copy.backgroundTypingStrategy(std::nullopt), S::synthOnly);
    EXPECT_EQ(copy.backgroundSelectAllStrategy(std::nullopt), S::synthOnly);
    EXPECT_EQ(copy.backgroundTypingDefault(), std::nullopt);
    EXPECT_EQ(copy.backgroundSelectAllDefault(), std::nullopt);
    // Setting the same default still clears them.
    UIInputPolicy same = UIInputPolicy::currentBehavior();
    same.setDefaultStrategy(S::synthFirst);
    EXPECT_NE(same, UIInputPolicy::currentBehavior());
    EXPECT_EQ(UIInputPolicy::currentBehavior().backgroundTypingDefault(), S::actionFirst);
}

TEST(UIInputPolicy, ApplicationDefaults) {
    const UIInputPolicy open = UIInputPolicy::applicationDefaults(AppUIInputPolicy{}, {});
    EXPECT_EQ(open.defaultStrategy(), S::synthFirst);
    EXPECT_EQ(open.click, std::nullopt);
    EXPECT_EQ(open.backgroundTypingDefault(), S::actionFirst);
    EXPECT_EQ(open.backgroundSelectAllDefault(), S::actionFirst);
    UIInputPolicy asCurrent = UIInputPolicy::currentBehavior();
    asCurrent.click = asCurrent.scroll = asCurrent.setValue = asCurrent.performAction = std::nullopt;
    EXPECT_EQ(open, asCurrent);

    const UIInputPolicy explicitDefault = UIInputPolicy::applicationDefaults(
        AppUIInputPolicy{S::synthOnly, kNone, kNone, S::actionFirst, kNone, kNone, kNone},
        {{"a", AppUIInputPolicy{}}});
    EXPECT_EQ(explicitDefault.backgroundTypingDefault(), std::nullopt);
    EXPECT_EQ(explicitDefault.backgroundTypingStrategy(std::nullopt), S::actionFirst);
    EXPECT_EQ(explicitDefault.backgroundSelectAllStrategy(std::nullopt), S::synthOnly);
    EXPECT_EQ(explicitDefault.perApp.size(), 1U);
}

TEST(UIInputPolicy, JsonForms) {
    const UIInputPolicy plain = backgroundFirst();
    const std::string text = json::encode(plain, kBridge);
    expectJsonEquals(
        text, R"({"defaultStrategy":"actionFirst","setValue":"actionOnly","performAction":"actionOnly",)"
              R"("perApp":{}})");
    EXPECT_EQ(json::decode<UIInputPolicy>(text, kBridge), plain);

    const UIInputPolicy minimal(S::synthOnly, kNone, kNone, kNone, kNone, kNone, kNone, {});
    EXPECT_EQ(json::encode(minimal, kBridge), R"({"defaultStrategy":"synthOnly","perApp":{}})");

    // The background defaults survive a round trip: decoding does not clear them.
    const std::string current = json::encode(UIInputPolicy::currentBehavior(), kBridge);
    expectJsonEquals(
        current, R"({"defaultStrategy":"synthFirst","click":"actionFirst","scroll":"actionFirst",)"
                 R"("setValue":"actionOnly","performAction":"actionOnly","perApp":{},)"
                 R"("backgroundTypingDefault":"actionFirst","backgroundSelectAllDefault":"actionFirst"})");
    EXPECT_EQ(json::decode<UIInputPolicy>(current, kBridge), UIInputPolicy::currentBehavior());

    const auto withApp = json::decode<UIInputPolicy>(
        R"({"defaultStrategy":"actionFirst","click":null,"perApp":{"app.x":{"hotkey":"synthOnly","click":null}},)"
        R"("unknown":1})",
        kBridge);
    EXPECT_EQ(withApp.click, std::nullopt);
    EXPECT_EQ(withApp.perApp.at("app.x"),
              (AppUIInputPolicy{kNone, kNone, kNone, kNone, S::synthOnly, kNone, kNone}));
    expectJsonEquals(json::encode(withApp, kBridge),
                     R"({"defaultStrategy":"actionFirst","perApp":{"app.x":{"hotkey":"synthOnly"}}})");

    using testing::expectRefused;
    expectRefused<UIInputPolicy>({R"({"defaultStrategy":"actionFirst"})", Kind::keyNotFound, "perApp"});
    expectRefused<UIInputPolicy>({R"({"perApp":{}})", Kind::keyNotFound, "defaultStrategy"});
    expectRefused<UIInputPolicy>(
        {R"({"defaultStrategy":"ActionFirst","perApp":{}})", Kind::dataCorrupted, "defaultStrategy"});
    expectRefused<UIInputPolicy>({R"({"defaultStrategy":"actionFirst","perApp":{"a":{"type":"synthfirst"}}})",
                                  Kind::dataCorrupted, "type"});
    expectRefused<UIInputPolicy>(
        {R"({"defaultStrategy":"actionFirst","perApp":[]})", Kind::typeMismatch, "perApp"});
}

TEST(UIInputVocabulary, RawStringsAndOrder) {
    EXPECT_EQ(platform::allCases<UIInputStrategy>(),
              (std::array{S::actionFirst, S::synthFirst, S::actionOnly, S::synthOnly}));
    EXPECT_EQ(platform::allCases<UIInputVerb>(), (std::array{V::click, V::scroll, V::type, V::hotkey,
                                                             V::setValue, V::selectText, V::performAction}));
    EXPECT_EQ(json::encode(UIInputVerb::selectText, kBridge), R"("selectText")");
    EXPECT_EQ(json::encode(UIInputExecutionPath::synth, kBridge), R"("synth")");
    EXPECT_EQ(json::encode(UIInputFallbackReason::menuShortcutUnavailable, kBridge),
              R"("menuShortcutUnavailable")");
    EXPECT_EQ(json::decode<UIInputFallbackReason>(R"("secureValueNotAllowed")", kBridge),
              UIInputFallbackReason::secureValueNotAllowed);
    EXPECT_EQ(platform::enumCaseCount<UIInputFallbackReason>(), 8U);
}

} // namespace
} // namespace tovik::automation
