#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Platform/Core/Enum.hpp"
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

} // namespace
} // namespace tovik::bridge
