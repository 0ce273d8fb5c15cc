#include "TovikAutomationKit/AutomationVocabulary/UIInputExecutionResult.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;
using Kind = json::DecodingError::Kind;
using Outcome = DesktopActionOutcome;

const json::CoderOptions kBridge = json::CoderOptions::bridge();

const char* const kDefaultOutcome =
    R"({"state":"indeterminate","effect":"unverifiable","route":"local","evidence":"completion_unknown",)"
    R"("dispatch_state":"may_have_dispatched","retry_safety":"unsafe","escalation":"observe_before_retry"})";

UIInputExecutionResult routedOnly() {
    return UIInputExecutionResult(UIInputVerb::click, UIInputStrategy::actionFirst,
                                  UIInputExecutionPath::synth, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt, 0.25);
}

TEST(UIInputExecutionResult, DefaultOutcomeIsTheIndeterminateLocalOne) {
    const Outcome outcome = UIInputExecutionResult::defaultOutcome();
    EXPECT_EQ(outcome.state(), Outcome::State::indeterminate);
    EXPECT_EQ(outcome.route(), Outcome::Route::local);
    EXPECT_EQ(outcome.delivery(), std::nullopt);
    EXPECT_EQ(outcome.evidence(), Outcome::Evidence::completionUnknown);
    EXPECT_EQ(outcome.dispatchState(), Outcome::DispatchState::mayHaveDispatched(std::nullopt));
    EXPECT_EQ(outcome.retrySafety(), Outcome::RetrySafety::unsafe);
    EXPECT_EQ(outcome.escalation(), Outcome::Escalation::observeBeforeRetry);

    // Built without an outcome equals built with the explicit default.
    EXPECT_EQ(routedOnly(), UIInputExecutionResult(outcome, UIInputVerb::click, UIInputStrategy::actionFirst,
                                                   UIInputExecutionPath::synth, std::nullopt, std::nullopt,
                                                   std::nullopt, std::nullopt, std::nullopt, 0.25));
}

TEST(UIInputExecutionResult, AMissingOrNullOutcomeReadsAsTheDefault) {
    const std::string minimal = json::encode(routedOnly(), kBridge);
    expectJsonEquals(minimal,
                     std::string(R"({"outcome":)") + kDefaultOutcome +
                         R"(,"verb":"click","strategy":"actionFirst","path":"synth","duration":0.25})");
    for (const char* text :
         {R"({"verb":"click","strategy":"actionFirst","path":"synth","duration":0.25})",
          R"({"outcome":null,"verb":"click","strategy":"actionFirst","path":"synth","duration":0.25,)"
          R"("fallbackReason":null,"anchorPoint":null})"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json::decode<UIInputExecutionResult>(text, kBridge), routedOnly());
    }

    using testing::expectRefused;
    const char* const required[][2] = {
        {R"({"strategy":"actionFirst","path":"synth","duration":1})", "verb"},
        {R"({"verb":"click","path":"synth","duration":1})", "strategy"},
        {R"({"verb":"click","strategy":"actionFirst","duration":1})", "path"},
        {R"({"verb":"click","strategy":"actionFirst","path":"synth"})", "duration"},
    };
    for (const auto& [text, key] : required)
        expectRefused<UIInputExecutionResult>({text, Kind::keyNotFound, key});
    expectRefused<UIInputExecutionResult>(
        {R"({"verb":"click","strategy":"actionFirst","path":"synth","duration":"1"})", Kind::typeMismatch,
         "duration"});
    expectRefused<UIInputExecutionResult>(
        {R"({"verb":"click","strategy":"actionFirst","path":"accessibility",)"
         R"("duration":1})",
         Kind::dataCorrupted, "path"});
    // A present outcome must be a valid one.
    expectRefused<UIInputExecutionResult>(
        {R"({"outcome":{},"verb":"click","strategy":"actionFirst","path":"synth","duration":1})",
         Kind::keyNotFound, "state"});
}

TEST(UIInputExecutionResult, FullResultRoundTrips) {
    const UIInputExecutionResult full(
        Outcome::confirmedChange(Outcome::Route::local,
                                 Outcome::Delivery{Outcome::Delivery::Mechanism::accessibilityAction,
                                                   Outcome::Delivery::Mode::background},
                                 Outcome::DispatchUnitCount::one()),
        UIInputVerb::setValue, UIInputStrategy::actionOnly, UIInputExecutionPath::action,
        UIInputFallbackReason::staleElement, "app.editor", "AXTextField", "AXSetValue",
        platform::Point{10.5, -3}, 1.5);
    const std::string text = json::encode(full, kBridge);
    EXPECT_EQ(json::decode<UIInputExecutionResult>(text, kBridge), full);
    const auto parsed = json::decode<json::Value>(text, kBridge);
    EXPECT_EQ(json::encode(*parsed.find("anchorPoint"), kBridge), "[10.5,-3]");
    EXPECT_EQ(json::encode(*parsed.find("fallbackReason"), kBridge), R"("staleElement")");
}

TEST(UIInputExecutionResultAction, RequiresItsOutcomeAndRoundTrips) {
    testing::expectRefused<UIInputExecutionResult::Action>(
        {R"({"actionName":"AXPress"})", Kind::keyNotFound, "outcome"});
    testing::expectRefused<UIInputExecutionResult::Action>(
        {R"({"outcome":null})", Kind::valueNotFound, "outcome"});

    const UIInputExecutionResult::Action bare(UIInputExecutionResult::defaultOutcome(), std::nullopt,
                                              std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    expectJsonEquals(json::encode(bare, kBridge), std::string(R"({"outcome":)") + kDefaultOutcome + "}");
    EXPECT_EQ(json::decode<UIInputExecutionResult::Action>(json::encode(bare, kBridge), kBridge), bare);

    const UIInputExecutionResult::Action full(
        Outcome::dispatchedUnverified(Outcome::Route::local,
                                      Outcome::Delivery{Outcome::Delivery::Mechanism::accessibilityValue,
                                                        Outcome::Delivery::Mode::background},
                                      Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt),
        "AXSetValue", platform::Point{1, 2}, "AXTextField",
        FocusedElementIdentity{42, 7, "AXTextField", "Name", std::nullopt, platform::Rect(0, 0, 100, 20)},
        ElementValueVerification(ElementValueVerification::Attribute::value, ElementValueKind::string,
                                 ElementValueReadback::string("hello")));
    const std::string text = json::encode(full, kBridge);
    EXPECT_EQ(json::decode<UIInputExecutionResult::Action>(text, kBridge), full);
    const auto parsed = json::decode<json::Value>(text, kBridge);
    for (const char* key :
         {"outcome", "actionName", "anchorPoint", "elementRole", "focusedElement", "valueVerification"})
        EXPECT_NE(parsed.find(key), nullptr) << key;
}

} // namespace
} // namespace tovik::automation
