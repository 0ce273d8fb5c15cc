#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using Request = TovikBridgeRequest;
using Version = TovikBridgeProtocolVersion;

Request sample(const std::string& name) {
    const auto& payloads = testing::requestPayloads();
    const auto found = payloads.find(name);
    const std::string text = found == payloads.end() ? "{\"" + name + "\":{}}"
                                                     : "{\"" + name + "\":{\"_0\":" + found->second + "}}";
    return json::decode<Request>(text, json::CoderOptions::bridge());
}

Request decode(const std::string& text) { return json::decode<Request>(text, json::CoderOptions::bridge()); }

std::string floorProjected(const std::string& inner) { return R"({"projectedAction":{"_0":{"request":)" + inner + "}}}"; }
std::string text(const Request& request) { return json::encode(request, json::CoderOptions::bridge()); }

template <typename Case, typename Payload>
Request edited(const std::string& name, Request (*make)(Payload), const std::function<void(Payload&)>& edit) {
    Payload payload = sample(name).as<Case>()->value;
    edit(payload);
    return make(std::move(payload));
}

Request scroll(bool targeted, bool withPoint, bool foreground) {
    auto edit = [&](TovikBridgeScrollRequest& payload) {
        auto& request = payload.request;
        request.target = withPoint ? std::nullopt : std::optional<std::string>("e1");
        request.point = withPoint ? std::optional<platform::Point>(platform::Point{1, 2}) : std::nullopt;
        request.amount = 3;
        request.smooth = false;
        request.delay = 0;
        request.foreground = foreground;
    };
    return targeted ? edited<Request::TargetedScroll, TovikBridgeScrollRequest>("targetedScroll",
                                                                                 &Request::targetedScroll, edit)
                    : edited<Request::TargetedScroll, TovikBridgeScrollRequest>("targetedScroll", &Request::scroll, edit);
}

Request hotkey(bool claim, bool preparation, std::optional<std::string> snapshotId = std::nullopt) {
    return edited<Request::ExactWindowTargetedHotkey, TovikBridgeExactWindowHotkeyRequest>(
        "exactWindowTargetedHotkey", &Request::exactWindowTargetedHotkey,
        [&](TovikBridgeExactWindowHotkeyRequest& payload) {
            if (!claim)
                payload.clipboardClaim.reset();
            if (!preparation)
                payload.backgroundPreparation.reset();
            payload.snapshotId = snapshotId;
        });
}

Request click(ClickType type) {
    return edited<Request::Click, TovikBridgeClickRequest>(
        "click", &Request::click, [&](TovikBridgeClickRequest& payload) { payload.clickType = type; });
}

Request targetedClick(ClickType type, std::optional<bool> valueDelivery) {
    return edited<Request::TargetedClick, TovikBridgeTargetedClickRequest>(
        "targetedClick", &Request::targetedClick, [&](TovikBridgeTargetedClickRequest& payload) {
            payload.clickType = type;
            payload.allowsAccessibilityValueDelivery = valueDelivery;
        });
}

Request targetedTyping(std::vector<TypeAction> actions) {
    return edited<Request::TargetedTypeActions, TovikBridgeTargetedTypeActionsRequest>(
        "targetedTypeActions", &Request::targetedTypeActions,
        [&](TovikBridgeTargetedTypeActionsRequest& payload) { payload.actions = std::move(actions); });
}

Request browserConnectRequest(std::optional<std::string> channel, std::optional<std::string> url,
                              bool handoff) {
    return Request::browserConnect(
        TovikBridgeBrowserChannelRequest{std::move(channel), std::move(url), handoff, std::nullopt});
}

struct FloorCase {
    std::string name;
    Request request;
    std::optional<Version> floor;
};

TEST(TovikBridgeRequestProtocolFloor, TheFirstMatchingRuleGivesTheFloor) {
    const std::vector<FloorCase> cases{
        {"coordinate targeted scroll", scroll(true, true, false), Version{1, 43}},
        {"element targeted scroll", scroll(true, false, false), Version{1, 35}},
        {"foreground scroll", scroll(false, false, true), std::nullopt},
        {"hotkey with claim and preparation", hotkey(true, true), Version{1, 41}},
        {"hotkey with claim only", hotkey(true, false), Version{1, 40}},
        {"hotkey with neither", hotkey(false, false), std::nullopt},
        {"hotkey naming its snapshot", hotkey(false, false, "s1"), Version{1, 44}},
        {"hotkey naming its snapshot with claim and preparation", hotkey(true, true, "s1"), Version{1, 44}},
        {"exact-window drag", sample("exactWindowDrag"), Version{1, 39}},
        {"middle click", click(ClickType::middle), Version{1, 30}},
        {"triple click", click(ClickType::triple), Version{1, 30}},
        {"double click", click(ClickType::double_), std::nullopt},
        {"long press", click(ClickType::longPress), std::nullopt},
        // Rule 8 comes before rule 10: the stateless variant wins over the lower-listed 1.34.
        {"middle targeted click with value delivery", targetedClick(ClickType::middle, true), Version{1, 30}},
        {"triple targeted click with value delivery off", targetedClick(ClickType::triple, false), Version{1, 30}},
        {"single targeted click with value delivery off", targetedClick(ClickType::single, false), Version{1, 34}},
        {"single targeted click without a policy", targetedClick(ClickType::single, std::nullopt), std::nullopt},
        {"owns snapshot", sample("ownsSnapshot"), Version{1, 34}},
        {"agent trace", sample("agentExecutionTrace"), Version{1, 31}},
        {"process generation", sample("observeProcessGeneration"), Version{1, 32}},
        {"certification", sample("certificationProducerAttestation"), Version{1, 32}},
        {"held pointer begin", sample("beginExactWindowHeldPointer"), Version{1, 30}},
        {"held pointer owner disconnect", sample("disconnectExactWindowHeldPointerOwner"), Version{1, 30}},
        {"pixel focus type without composite actions",
         edited<Request::ExactWindowPixelFocusType, TovikBridgeExactWindowPixelFocusTypeRequest>(
             "exactWindowPixelFocusType", &Request::exactWindowPixelFocusType,
             [](TovikBridgeExactWindowPixelFocusTypeRequest& payload) {
                 payload.request.actions = {TypeAction::key(SpecialKey::return_)};
             }),
         Version{1, 33}},
        {"pixel focus type with text", sample("exactWindowPixelFocusType"), Version{1, 36}},
        {"foreground modifier click", sample("foregroundModifierClick"), Version{1, 33}},
        {"composite targeted typing", targetedTyping({TypeAction::key(SpecialKey::space)}), Version{1, 36}},
        {"plain targeted typing", targetedTyping({TypeAction::key(SpecialKey::tab)}), std::nullopt},
        // A connect without an endpoint that asks a handoff binds first: 1.34, not 1.38.
        {"handoff channel connect", sample("browserConnect"), Version{1, 34}},
        {"handoff endpoint connect", browserConnectRequest(std::nullopt, "http://127.0.0.1:9222", true),
         Version{1, 38}},
        {"plain endpoint connect", browserConnectRequest(std::nullopt, "http://127.0.0.1:9222", false),
         std::nullopt},
        {"unbound root execute", sample("browserExecute"), std::nullopt},
        {"root status", sample("browserStatus"), std::nullopt},
        {"browser session bootstrap", sample("browserSessionBootstrap"), Version{1, 38}},
        {"browser session control", sample("browserSessionControl"), Version{1, 38}},
        {"browser disconnect", sample("browserDisconnect"), std::nullopt},
        {"list applications", sample("listApplications"), std::nullopt},
        {"untargeted typing", sample("typeActions"), std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(testCase.request.minimumNegotiatedProtocolVersion(), testCase.floor);
    }
}

TEST(TovikBridgeRequestProtocolFloor, BrowserPredicatesReadTheFieldsThatNeedTheirCapability) {
    const platform::UUID session = platform::UUID::random();
    const TovikBridgeBrowserConnectionReceipt processBound(
        "stable", 812, 1734489999000001ULL, "com.google.Chrome", "http://127.0.0.1:9222",
        "ws://127.0.0.1:9222/devtools/browser/b", "b", "C/1", "1.3");
    const TovikBridgeBrowserConnectionReceipt external(
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, "http://127.0.0.1:9222",
        "ws://127.0.0.1:9222/devtools/browser/b", "b", "C/1", "1.3");
    const auto status = [](TovikBridgeBrowserChannelRequest channel) {
        return Request::browserStatus(channel);
    };
    const auto execute = [](TovikBridgeBrowserExecuteRequest payload) {
        return Request::browserExecute(payload);
    };
    using Channel = TovikBridgeBrowserChannelRequest;
    using Execute = TovikBridgeBrowserExecuteRequest;
    struct Expectation {
        std::string name;
        Request request;
        bool handoff;
        bool binding;
    };
    const std::vector<Expectation> expectations{
        {"root status", status(Channel{"stable", std::nullopt, false, std::nullopt}), false, false},
        {"scoped status", status(Channel{std::nullopt, std::nullopt, false, session}), true, false},
        {"status asking a handoff", status(Channel{std::nullopt, std::nullopt, true, std::nullopt}), true,
         false},
        {"status naming an endpoint",
         status(Channel{std::nullopt, "http://127.0.0.1:9222", false, std::nullopt}), true, false},
        {"channel connect", browserConnectRequest("stable", std::nullopt, false), false, true},
        {"endpoint connect", browserConnectRequest(std::nullopt, "http://127.0.0.1:9222", false), false,
         false},
        {"handoff connect", browserConnectRequest(std::nullopt, "http://127.0.0.1:9222", true), true, false},
        {"scoped connect",
         Request::browserConnect(Channel{std::nullopt, "http://127.0.0.1:9222", false, session}), true,
         false},
        {"unbound execute", execute(Execute("click", {})), false, false},
        {"process-bound execute", execute(Execute("click", {}, std::nullopt, processBound)), false, true},
        {"external execute", execute(Execute("click", {}, std::nullopt, external)), false, false},
        {"scoped execute", execute(Execute("click", {}, std::nullopt, external, std::nullopt, session)), true,
         false},
        {"execute with an epoch",
         execute(Execute("click", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, session)), true,
         false},
        {"execute with a preflight",
         execute(Execute("click", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         TovikBridgeBrowserElementPreflight{1, {"a"}})),
         true, false},
        {"bootstrap", sample("browserSessionBootstrap"), true, false},
        {"control", sample("browserSessionControl"), true, false},
        {"disconnect", sample("browserDisconnect"), false, false},
        {"click", sample("click"), false, false},
    };
    for (const auto& expectation : expectations) {
        SCOPED_TRACE(expectation.name);
        EXPECT_EQ(expectation.request.requiresBrowserConnectionHandoff(), expectation.handoff);
        EXPECT_EQ(expectation.request.requiresNativeBrowserConnectionBinding(), expectation.binding);
    }
}

TEST(TovikBridgeRequestProtocolFloor, CompositeTypingCountsEditingActionsOnlyOnTargetedRoutes) {
    struct Case {
        std::string name;
        std::vector<TypeAction> actions;
        bool composite;
    };
    std::vector<Case> cases{
        {"empty list", {}, false},
        {"empty text", {TypeAction::text("")}, false},
        {"text", {TypeAction::text("a")}, true},
        {"clear", {TypeAction::clear()}, true},
        {"plain keys", {TypeAction::key(SpecialKey::return_), TypeAction::key(SpecialKey::tab)}, false},
    };
    for (const SpecialKey key : {SpecialKey::delete_, SpecialKey::forwardDelete, SpecialKey::space,
                                 SpecialKey::leftArrow, SpecialKey::rightArrow, SpecialKey::home, SpecialKey::end})
        cases.push_back({std::string(platform::rawValue(key)), {TypeAction::key(key)}, true});
    for (const SpecialKey key : {SpecialKey::enter, SpecialKey::escape, SpecialKey::upArrow, SpecialKey::downArrow,
                                 SpecialKey::pageUp, SpecialKey::pageDown, SpecialKey::f5, SpecialKey::capsLock,
                                 SpecialKey::clear, SpecialKey::help})
        cases.push_back({std::string(platform::rawValue(key)), {TypeAction::key(key)}, false});
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(targetedTyping(testCase.actions).requiresCompositeTypeDeliverySupport(), testCase.composite);
        const Request exactWindow =
            edited<Request::ExactWindowTargetedTypeActions, TovikBridgeExactWindowTypeActionsRequest>(
                "exactWindowTargetedTypeActions", &Request::exactWindowTargetedTypeActions,
                [&](TovikBridgeExactWindowTypeActionsRequest& payload) { payload.actions = testCase.actions; });
        EXPECT_EQ(exactWindow.requiresCompositeTypeDeliverySupport(), testCase.composite);
    }
    // The untargeted routes never need it, whatever they type.
    EXPECT_FALSE(sample("typeActions").requiresCompositeTypeDeliverySupport());
    EXPECT_FALSE(sample("type").requiresCompositeTypeDeliverySupport());
}

std::string refusalOf(const Request& request) {
    try {
        request.validateScrollDeliveryMode();
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::invalidRequest);
        EXPECT_FALSE(envelope.details());
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
        EXPECT_FALSE(envelope.actionOutcome());
        return "envelope: " + envelope.message();
    } catch (const DesktopActionFailure& failure) {
        return "failure: " + failure.localizedDescription();
    }
    return "";
}

TEST(TovikBridgeRequestProtocolFloor, ScrollDeliveryModeSeparatesForegroundFromBackground) {
    EXPECT_EQ(refusalOf(scroll(true, true, false)), "");
    EXPECT_EQ(refusalOf(scroll(true, false, false)), "");
    EXPECT_EQ(refusalOf(scroll(false, false, true)), "");
    EXPECT_EQ(refusalOf(scroll(true, false, true)), "envelope: The targetedScroll operation requires foreground=false");
    EXPECT_EQ(refusalOf(scroll(false, false, false)),
              "envelope: The scroll operation requires foreground=true; use targetedScroll for background AX input");
    // The point-selector check runs first: a foreground point scroll fails there.
    EXPECT_EQ(refusalOf(scroll(false, true, true)),
              "failure: Coordinate scroll supports only background delivery without smooth or delayed input.");
    EXPECT_EQ(refusalOf(scroll(true, true, true)),
              "failure: Coordinate scroll supports only background delivery without smooth or delayed input.");
    // Other cases pass untouched.
    EXPECT_EQ(refusalOf(sample("click")), "");
}

TEST(TovikBridgeRequestProtocolFloor, AWrapperThatFailsValidationAnswersAsItself) {
    // A nested projection is refused, so the outer wrapper is examined and no rule matches.
    const Request nested = decode(floorProjected(floorProjected(text(scroll(true, true, false)))));
    EXPECT_EQ(nested.minimumNegotiatedProtocolVersion(), std::nullopt);
    EXPECT_EQ(refusalOf(decode(floorProjected(floorProjected(text(scroll(true, false, true)))))), "");
    const Request nestedBrowser = decode(floorProjected(floorProjected(text(sample("browserConnect")))));
    EXPECT_FALSE(nestedBrowser.requiresBrowserConnectionHandoff());
    EXPECT_FALSE(nestedBrowser.requiresNativeBrowserConnectionBinding());
}

} // namespace
} // namespace tovik::bridge
