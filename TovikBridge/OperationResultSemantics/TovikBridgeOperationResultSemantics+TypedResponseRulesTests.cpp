#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionResponseValidationError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+TypedResponseRules.hpp"

namespace tovik::bridge {
namespace {

namespace semantics = TovikBridgeOperationResultSemantics;
using automation::UIElementValue;
using semantics::TypeActionResultRule;
using semantics::TypedResponseRule;
using semantics::UnitPolicy;
using Count = DesktopActionOutcome::DispatchUnitCount;
using Delivery = DesktopActionOutcome::Delivery;
using M = Delivery::Mechanism;
using Mode = Delivery::Mode;
using Route = DesktopActionOutcome::Route;

DesktopActionOutcome dispatched(M mechanism, std::int64_t units) {
    return DesktopActionOutcome::dispatchedUnverified(
        Route::bridge, Delivery{mechanism, Mode::background},
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, Count::make(units));
}

// {totalCharacters, FT, FS, D, v, w, H, E, G, allowsConfirmedChange}
TypeActionResultRule rule(std::int64_t t, std::int64_t ft, std::int64_t fs, std::int64_t d, std::int64_t v,
                          std::int64_t w, std::int64_t h, std::int64_t e, std::int64_t g, bool confirmed) {
    return TypeActionResultRule{t, ft, fs, d, v, w, h, e, g, confirmed};
}

TEST(TovikBridgeTypeActionAcceptance, ForegroundTypingNeedsEveryUnitAsEvents) {
    // Two characters, the return key and one clear, typed in the foreground.
    const TypeActionResultRule foreground = rule(2, 2, 3, 5, 0, 0, 0, 0, 0, false);
    EXPECT_TRUE(foreground.accepts(5, std::nullopt, dispatched(M::globalEvents, 5)));
    EXPECT_FALSE(foreground.accepts(5, std::nullopt, dispatched(M::globalEvents, 4)));
    EXPECT_FALSE(foreground.accepts(5, std::nullopt, dispatched(M::globalEvents, 6)));
    EXPECT_FALSE(foreground.accepts(4, std::nullopt, dispatched(M::globalEvents, 5)));
    EXPECT_TRUE(foreground.accepts(5, 3, dispatched(M::globalEvents, 5)));
    EXPECT_FALSE(foreground.accepts(5, 2, dispatched(M::globalEvents, 5)));
    // No accessibility route may carry them.
    EXPECT_FALSE(foreground.accepts(5, std::nullopt, dispatched(M::accessibilityValue, 5)));
    EXPECT_FALSE(foreground.accepts(5, std::nullopt, dispatched(M::accessibilityAction, 5)));
}

TEST(TovikBridgeTypeActionAcceptance, TargetedTextMayGoEitherWay) {
    // Two characters alone, targeted: two units by events or by accessibility value.
    const TypeActionResultRule text = rule(2, 0, 0, 0, 2, 0, 0, 0, 0, false);
    EXPECT_TRUE(text.accepts(2, std::nullopt, dispatched(M::windowTargetedEvents, 2)));
    EXPECT_TRUE(text.accepts(2, std::nullopt, dispatched(M::processTargetedEvents, 2)));
    EXPECT_TRUE(text.accepts(0, std::nullopt, dispatched(M::accessibilityValue, 2)));
    EXPECT_FALSE(text.accepts(2, std::nullopt, dispatched(M::accessibilityValue, 2)));
    EXPECT_FALSE(text.accepts(0, std::nullopt, dispatched(M::windowTargetedEvents, 2)));
    // A composite delivery must show both halves.
    EXPECT_TRUE(text.accepts(1, std::nullopt, dispatched(M::composite, 2)));
    EXPECT_FALSE(text.accepts(2, std::nullopt, dispatched(M::composite, 2)));

    // Adding a left arrow, with the special key presses reported.
    const TypeActionResultRule withArrow = rule(2, 0, 0, 0, 2, 1, 0, 0, 0, false);
    EXPECT_TRUE(withArrow.accepts(3, 1, dispatched(M::windowTargetedEvents, 3)));
    EXPECT_TRUE(withArrow.accepts(0, 0, dispatched(M::accessibilityValue, 3)));
    EXPECT_TRUE(withArrow.accepts(2, 0, dispatched(M::composite, 3)));
    EXPECT_FALSE(withArrow.accepts(4, 2, dispatched(M::composite, 3)));
    EXPECT_FALSE(withArrow.accepts(3, 4, dispatched(M::windowTargetedEvents, 3)));
    EXPECT_FALSE(withArrow.accepts(3, -1, dispatched(M::windowTargetedEvents, 3)));
}

TEST(TovikBridgeTypeActionAcceptance, StatesAndDispatchThatExplainNothing) {
    const TypeActionResultRule text = rule(2, 0, 0, 0, 2, 0, 0, 0, 0, false);
    const Delivery windowEvents{M::windowTargetedEvents, Mode::background};
    const auto confirmed = DesktopActionOutcome::confirmedChange(Route::bridge, windowEvents, Count::make(2));
    EXPECT_FALSE(text.accepts(2, std::nullopt, confirmed));
    TypeActionResultRule allowing = text;
    allowing.allowsConfirmedChange = true;
    EXPECT_TRUE(allowing.accepts(2, std::nullopt, confirmed));

    EXPECT_FALSE(text.accepts(2, std::nullopt,
                              DesktopActionOutcome::dispatchedUnverified(
                                  Route::bridge, windowEvents,
                                  DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                  std::nullopt)));
    EXPECT_FALSE(text.accepts(
        2, std::nullopt,
        DesktopActionOutcome::indeterminate(Route::bridge, windowEvents,
                                            DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                            Count::make(2))));
    EXPECT_FALSE(text.accepts(-2, std::nullopt, dispatched(M::windowTargetedEvents, 2)));

    // A confirmed no-change with nothing dispatched counts zero units: enough for a deletion
    // at the edge of the field, never for text.
    const auto noChange = DesktopActionOutcome::confirmedNoChange(Route::bridge);
    const TypeActionResultRule deletion = rule(0, 0, 0, 0, 0, 0, 1, 0, 0, false);
    EXPECT_TRUE(deletion.accepts(0, std::nullopt, noChange));
    EXPECT_FALSE(deletion.accepts(1, std::nullopt, noChange));
    EXPECT_FALSE(text.accepts(0, std::nullopt, noChange));
}

TEST(TovikBridgeTypeActionAcceptance, ClearsAndNoChangeKeysWidenTheUnits) {
    // A clear, then "ab", then a delete, targeted at a window.
    const TypeActionResultRule cleared = rule(2, 0, 0, 0, 2, 0, 1, 1, 0, false);
    EXPECT_EQ(TypedResponseRule::typeActions(cleared).typeActionDispatchUnits(), UnitPolicy::range(3, 5));
    // All by accessibility value: clear 1, text 2, the delete may or may not count.
    EXPECT_TRUE(cleared.accepts(0, std::nullopt, dispatched(M::accessibilityValue, 3)));
    EXPECT_TRUE(cleared.accepts(0, std::nullopt, dispatched(M::accessibilityValue, 4)));
    // All by events: the clear costs two key presses and one more unit.
    EXPECT_TRUE(cleared.accepts(5, std::nullopt, dispatched(M::windowTargetedEvents, 5)));
    EXPECT_FALSE(cleared.accepts(5, std::nullopt, dispatched(M::windowTargetedEvents, 6)));
    // Reported counts far outside the request end the search at once.
    const auto most = std::numeric_limits<std::int64_t>::max();
    EXPECT_FALSE(cleared.accepts(most, most, dispatched(M::composite, most)));
    EXPECT_FALSE(cleared.accepts(most, std::nullopt, dispatched(M::composite, 5)));

    EXPECT_EQ(
        TypedResponseRule::typeActions(rule(2, 2, 3, 5, 0, 0, 0, 0, 0, false)).typeActionDispatchUnits(),
        UnitPolicy::exact(5));
    EXPECT_EQ(TypedResponseRule::none().typeActionDispatchUnits(), std::nullopt);
}

TEST(TovikBridgeTypeActionAcceptance, DeterministicClearLiteral) {
    using A = TypeAction;
    struct Case {
        const char* name;
        std::vector<TypeAction> actions;
        bool deterministic;
    };
    const Case cases[] = {
        {"empty", {}, false},
        {"lone clear", {A::clear()}, true},
        {"clear then texts", {A::clear(), A::text("Grüße"), A::text("")}, true},
        {"text first", {A::text("a"), A::clear()}, false},
        {"second clear", {A::clear(), A::clear()}, false},
        {"key after clear", {A::clear(), A::key(SpecialKey::return_)}, false},
        {"tab in text", {A::clear(), A::text("a\tb")}, false},
        {"format character in text", {A::clear(), A::text("a\u200Bb")}, false},
        {"line separator is text", {A::clear(), A::text("a\u2028b")}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TypeActionResultRule::isDeterministicClearLiteral(c.actions), c.deterministic) << c.name;
    }
}

TEST(TovikBridgeCanonicalSetValue, IsWhatTheHostDecodes) {
    EXPECT_EQ(semantics::canonicalSetValue(UIElementValue::double_(1.0)), UIElementValue::int_(1));
    EXPECT_EQ(semantics::canonicalSetValue(UIElementValue::double_(-0.0)), UIElementValue::int_(0));
    EXPECT_EQ(semantics::canonicalSetValue(UIElementValue::double_(1.5)), UIElementValue::double_(1.5));
    EXPECT_EQ(semantics::canonicalSetValue(UIElementValue::double_(1e300)), UIElementValue::double_(1e300));
    EXPECT_EQ(semantics::canonicalSetValue(UIElementValue::int_(-7)), UIElementValue::int_(-7));
    EXPECT_EQ(semantics::canonicalSetValue(UIElementValue::bool_(true)), UIElementValue::bool_(true));
    EXPECT_EQ(semantics::canonicalSetValue(UIElementValue::string("1.0")), UIElementValue::string("1.0"));
    // A value the canonical coding refuses stays as it was.
    const UIElementValue notANumber = semantics::canonicalSetValue(UIElementValue::double_(std::nan("")));
    ASSERT_TRUE(notANumber.is<UIElementValue::Double>());
    EXPECT_TRUE(std::isnan(notANumber.as<UIElementValue::Double>()->value));
}

TEST(TovikBridgeTypedResponseRule, ConsistencyWithTheBinding) {
    using Binding = semantics::TypedResponseBinding;
    const TypedResponseRule rules[] = {
        TypedResponseRule::typeActions({}),
        TypedResponseRule::setValue("e1", UIElementValue::int_(1)),
        TypedResponseRule::selectText("e1",
                                      automation::TextSelectionRequest{"word", std::nullopt, std::nullopt}),
        TypedResponseRule::performAction("e1", "AXPress"),
        TypedResponseRule::none(),
    };
    const Binding own[] = {Binding::typeActions, Binding::setValue, Binding::selectText,
                           Binding::performAction, Binding::familyOnly};
    for (std::size_t index = 0; index < std::size(rules); ++index) {
        for (const Binding binding : platform::allCases<Binding>()) {
            SCOPED_TRACE(std::string(platform::rawValue(binding)) + " rule " + std::to_string(index));
            const bool expected =
                index + 1 == std::size(rules)
                    ? !(binding == Binding::typeActions || binding == Binding::setValue ||
                        binding == Binding::selectText || binding == Binding::performAction ||
                        binding == Binding::agentExecutionTrace ||
                        binding == Binding::processGenerationObservation ||
                        binding == Binding::certificationProducerAttestation)
                    : binding == own[index];
            EXPECT_EQ(rules[index].isConsistent(binding), expected);
        }
    }
}

TypedResponseRule ruleOf(const std::string& document) {
    return semantics::typedResponseRule(
        platform::json::decode<TovikBridgeRequest>(document, platform::json::CoderOptions::bridge()));
}

TovikBridgeResponse typeResult(std::int64_t characters, std::int64_t keyPresses,
                               std::optional<std::int64_t> specialKeyPresses = std::nullopt) {
    return TovikBridgeResponse::typeResult(automation::TypeResult{characters, keyPresses, specialKeyPresses});
}

TovikBridgeResponse elementResult(automation::ElementActionResult result) {
    return TovikBridgeResponse::elementActionResult(std::move(result));
}

// The phrase of the receipt mismatch the check throws; "" when it passes.
std::string refusal(const TypedResponseRule& rule, const TovikBridgeResponse& response,
                    const std::optional<DesktopActionOutcome>& outcome = std::nullopt) {
    try {
        rule.validateBoundTypedResponse(response, outcome);
        return "";
    } catch (const TovikBridgeOperationReceiptError& error) {
        const auto* mismatch = error.as<TovikBridgeOperationReceiptError::ReceiptMismatch>();
        return mismatch != nullptr ? mismatch->what : error.localizedDescription();
    }
}

const std::string typingCadence = R"("cadence":{"kind":"human","wordsPerMinute":120})";

TEST(TovikBridgeBoundTypedResponse, TypingResponsesMustExplainTheirCounts) {
    const TypedResponseRule foreground = ruleOf(
        R"({"typeActions":{"_0":{"actions":[{"kind":"text","text":"ab"},{"kind":"key","key":"return"},)"
        R"({"kind":"clear"}],)" +
        typingCadence + "}}}");
    EXPECT_EQ(foreground, TypedResponseRule::typeActions(rule(2, 2, 3, 5, 0, 0, 0, 0, 0, false)));
    EXPECT_EQ(refusal(foreground, typeResult(2, 5), dispatched(M::globalEvents, 5)), "");
    EXPECT_EQ(refusal(foreground, typeResult(2, 5), dispatched(M::globalEvents, 4)),
              "type response key and dispatch units");
    EXPECT_EQ(refusal(foreground, typeResult(2, 5)), "type response key and dispatch units");
    EXPECT_EQ(refusal(foreground, typeResult(3, 5), dispatched(M::globalEvents, 5)),
              "type response request counts");
    EXPECT_EQ(refusal(foreground, TovikBridgeResponse::ok(), dispatched(M::globalEvents, 5)),
              "bound typed response family");
    // An error response is never a success to bind.
    const TovikBridgeResponse error = platform::json::decode<TovikBridgeResponse>(
        R"({"error":{"_0":{"code":"timeout","message":"m","operationMayHaveCompleted":false}}})",
        platform::json::CoderOptions::bridge());
    EXPECT_EQ(refusal(foreground, error), "");

    // Characters are grapheme clusters: "e" with a combining accent and a flag are one each.
    const TypedResponseRule clusters = ruleOf(
        R"({"targetedTypeActions":{"_0":{"actions":[{"kind":"text","text":"e\u0301\ud83c\udde9\ud83c\uddea"}],)" +
        typingCadence + R"(,"targetProcessIdentifier":42}}})");
    EXPECT_EQ(clusters, TypedResponseRule::typeActions(rule(2, 0, 0, 0, 2, 0, 0, 0, 0, false)));
    EXPECT_EQ(refusal(clusters, typeResult(2, 2), dispatched(M::processTargetedEvents, 2)), "");

    // Nothing to emit: a success cannot be explained at all.
    const TypedResponseRule empty =
        ruleOf(R"({"targetedTypeActions":{"_0":{"actions":[{"kind":"text","text":""}],)" + typingCadence +
               R"(,"targetProcessIdentifier":42}}})");
    EXPECT_EQ(refusal(empty, typeResult(0, 0), DesktopActionOutcome::confirmedNoChange(Route::bridge)),
              "type response zero-emission success");
}

TEST(TovikBridgeBoundTypedResponse, ConfirmedChangeOnlyForADeterministicClearLiteral) {
    const std::string window = testing::windowIdentityJson();
    const std::string focused =
        R"("expectedFocusedElement":{"processIdentifier":412,"windowID":7,"role":"AXTextField","frame":[[1,2],[3,4]]})";
    const std::string clearThenText = R"([{"kind":"clear"},{"kind":"text","text":"ab"}])";
    const auto exactWindow = [&](const std::string& actions, const std::string& extra) {
        return ruleOf(R"({"exactWindowTargetedTypeActions":{"_0":{"actions":)" + actions + "," +
                      typingCadence + R"(,"expectedWindowIdentity":)" + window +
                      R"(,"expectedWindowBounds":[[0,0],[800,600]])" + extra + "}}}");
    };
    EXPECT_EQ(exactWindow(clearThenText, "," + focused),
              TypedResponseRule::typeActions(rule(2, 0, 0, 0, 2, 0, 0, 1, 0, true)));
    EXPECT_EQ(exactWindow(clearThenText, ""),
              TypedResponseRule::typeActions(rule(2, 0, 0, 0, 2, 0, 0, 1, 0, false)));
    EXPECT_EQ(exactWindow(R"([{"kind":"clear"},{"kind":"key","key":"tab"}])", "," + focused),
              TypedResponseRule::typeActions(rule(0, 0, 1, 1, 0, 0, 0, 1, 0, false)));

    const auto pixel = [&](const std::string& actions) {
        return ruleOf(R"({"exactWindowPixelFocusType":{"_0":{"request":{"point":[5,6],"actions":)" + actions +
                      "," + typingCadence + R"(,"snapshotID":"s","windowIdentity":)" + window +
                      R"(,"windowBounds":[[0,0],[800,600]]}}}})");
    };
    // The focusing click adds one accessibility unit.
    EXPECT_EQ(pixel(R"([{"kind":"clear"}])"),
              TypedResponseRule::typeActions(rule(0, 0, 0, 0, 0, 0, 0, 1, 1, true)));
    EXPECT_EQ(
        pixel(R"([{"kind":"text","text":"a"},{"kind":"key","key":"delete"},{"kind":"key","key":"home"}])"),
        TypedResponseRule::typeActions(rule(1, 0, 0, 0, 1, 1, 1, 0, 1, false)));
}

TEST(TovikBridgeBoundTypedResponse, SetValueResponsesShowTheCanonicalValue) {
    const TypedResponseRule one = ruleOf(R"({"setValue":{"_0":{"target":"e1","value":1.0}}})");
    ASSERT_EQ(one, TypedResponseRule::setValue("e1", UIElementValue::int_(1)));
    const automation::ElementActionResult written{"e1", "AXSetValue", std::nullopt, std::nullopt, "1"};
    EXPECT_EQ(refusal(one, elementResult(written)), "");
    // The host decodes the same document and sees the integer 1, so "1.0" does not show it.
    automation::ElementActionResult fractional = written;
    fractional.newValue = "1.0";
    EXPECT_EQ(refusal(one, elementResult(fractional)), "set-value response request semantics");

    const TypedResponseRule half = ruleOf(R"({"setValue":{"_0":{"target":"e1","value":0.5}}})");
    automation::ElementActionResult halfWritten = written;
    halfWritten.newValue = "0.5";
    EXPECT_EQ(refusal(half, elementResult(halfWritten)), "");
    const TypedResponseRule flag = ruleOf(R"({"setValue":{"_0":{"target":"e1","value":true}}})");
    automation::ElementActionResult flagWritten = written;
    flagWritten.newValue = "true";
    EXPECT_EQ(refusal(flag, elementResult(flagWritten)), "");

    automation::ElementActionResult anchored = written;
    anchored.anchorPoint = platform::Point{1, 2};
    EXPECT_EQ(refusal(one, elementResult(anchored)), "set-value response request semantics");
    automation::ElementActionResult elsewhere = written;
    elsewhere.target = "e2";
    EXPECT_EQ(refusal(one, elementResult(elsewhere)), "set-value response request semantics");
    automation::ElementActionResult otherAction = written;
    otherAction.actionName = "AXPress";
    EXPECT_EQ(refusal(one, elementResult(otherAction)), "set-value response request semantics");
    EXPECT_EQ(refusal(one, typeResult(1, 1)), "bound typed response family");

    // With a proof of the write, the proof decides instead of the text.
    const automation::ElementValueVerification proof(automation::ElementValueVerification::Attribute::value,
                                                     automation::ElementValueKind::int_,
                                                     automation::ElementValueReadback::int_(1));
    automation::ElementActionResult verified = written;
    verified.newValue = proof.displayString();
    verified.valueVerification = proof;
    EXPECT_EQ(refusal(one, elementResult(verified)), "");
    const TypedResponseRule two = ruleOf(R"({"setValue":{"_0":{"target":"e1","value":2}}})");
    EXPECT_EQ(refusal(two, elementResult(verified)), "set-value response request semantics");
}

TEST(TovikBridgeBoundTypedResponse, PerformActionAndSelectTextResponses) {
    const TypedResponseRule press =
        ruleOf(R"({"performAction":{"_0":{"target":"e1","actionName":"AXPress"}}})");
    const automation::ElementActionResult pressed{"e1", "AXPress"};
    EXPECT_EQ(refusal(press, elementResult(pressed)), "");
    automation::ElementActionResult withOldValue = pressed;
    withOldValue.oldValue = "a";
    EXPECT_EQ(refusal(press, elementResult(withOldValue)), "perform-action response request semantics");
    automation::ElementActionResult unnamed = pressed;
    unnamed.actionName = std::nullopt;
    EXPECT_EQ(refusal(press, elementResult(unnamed)), "perform-action response request semantics");
    automation::ElementActionResult anchored = pressed;
    anchored.anchorPoint = platform::Point{1, 2};
    EXPECT_EQ(refusal(press, elementResult(anchored)), "");

    const TypedResponseRule select =
        ruleOf(R"({"selectText":{"_0":{"target":"e1","request":{"text":"a","selectionType":"text"}}}})");
    EXPECT_EQ(refusal(select, elementResult(pressed)), "select-text response request semantics");
    EXPECT_EQ(refusal(select, TovikBridgeResponse::ok()), "bound typed response family");

    // A request without a typed rule binds every response.
    EXPECT_EQ(refusal(ruleOf(R"({"hideDock":{}})"), TovikBridgeResponse::ok()), "");
    EXPECT_EQ(refusal(ruleOf(R"({"hideDock":{}})"), typeResult(1, 1)), "");
}

TEST(TovikBridgeBoundTypedResponse, ABoundAgentTraceMustProveItselfAgainstItsRequest) {
    const TypedResponseRule trace =
        ruleOf(R"({"agentExecutionTrace":{"_0":)" + testing::agentTraceRequestJson() + "}}");
    ASSERT_TRUE(trace.is<TypedResponseRule::AgentExecutionTrace>());
    EXPECT_NO_THROW(trace.validateBoundTypedResponse(
        TovikBridgeResponse::agentExecutionTrace(testing::AgentTraceBuilder().build()), std::nullopt));
    // The same run answering another task.
    testing::AgentTraceBuilder other;
    other.request.task = "Delete the report";
    EXPECT_THROW(trace.validateBoundTypedResponse(TovikBridgeResponse::agentExecutionTrace(other.build()), std::nullopt),
                 TovikBridgeAgentExecutionResponseValidationError);
    EXPECT_EQ(refusal(trace, TovikBridgeResponse::ok()), "bound typed response family");
}

} // namespace
} // namespace tovik::bridge
