/*
 * Pins down how a unit policy judges reported counts and which routes a targeted click may use.
 * The policy tests run a table of policies and counts through the success, failure and default
 * rules, then check how a rule's own failure units replace the general progress check. The click
 * tests build requests with one helper and turn the resulting rules into short route names with
 * another, so expected routes compare as plain string lists, order included.
 */
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+DeliveryRules.hpp"

namespace tovik::bridge {
namespace {

namespace semantics = TovikBridgeOperationResultSemantics;
using semantics::DeliveryRule;
using semantics::UnitPolicy;
using Count = DesktopActionOutcome::DispatchUnitCount;
using Delivery = DesktopActionOutcome::Delivery;
using M = Delivery::Mechanism;
using Mode = Delivery::Mode;

// The result stays optional so that it compares directly with defaultSuccessfulCount(). If make
// refused a number, the case using it would test an absent count instead.
std::optional<Count> units(std::int64_t n) {
    return Count::make(n);
}
constexpr std::nullopt_t absent = std::nullopt;

TEST(TovikBridgeUnitPolicy, JudgesSuccessesFailuresAndDefaults) {
    struct Case {
        const char* name;
        UnitPolicy policy;
        std::optional<Count> count;
        bool successful;
        bool failureProgress;
    };
    // The cases where the two answers differ matter most. oneOf({1, 4}) refuses 3 as a success
    // because it is no member, but accepts it as progress because it lies below the largest
    // member, 4. An empty oneOf has no largest member, so even 1 is refused, while an absent count
    // still passes for a failure.
    const Case cases[] = {
        {"exact hit", UnitPolicy::exact(2), units(2), true, true},
        {"exact below", UnitPolicy::exact(2), units(1), false, true},
        {"exact above", UnitPolicy::exact(2), units(3), false, false},
        {"exact absent", UnitPolicy::exact(2), absent, false, true},
        {"oneOf member", UnitPolicy::oneOf({1, 4}), units(4), true, true},
        {"oneOf between", UnitPolicy::oneOf({1, 4}), units(3), false, true},
        {"oneOf above", UnitPolicy::oneOf({1, 4}), units(5), false, false},
        {"oneOf empty", UnitPolicy::oneOf({}), units(1), false, false},
        {"oneOf empty absent", UnitPolicy::oneOf({}), absent, false, true},
        {"range upper bound", UnitPolicy::range(1, 5), units(5), true, true},
        {"range lower bound", UnitPolicy::range(2, 5), units(2), true, true},
        {"range below", UnitPolicy::range(2, 5), units(1), false, true},
        {"range above", UnitPolicy::range(1, 5), units(6), false, false},
        {"positive", UnitPolicy::positive(), units(7), true, true},
        {"positive absent", UnitPolicy::positive(), absent, false, true},
        {"variable absent", UnitPolicy::variable(), absent, true, true},
        {"variable large", UnitPolicy::variable(), units(std::numeric_limits<std::int64_t>::max()), true,
         true},
    };
    for (const Case& c : cases) {
        // A failed EXPECT doesn't stop the loop, so the case name is added to each message to tell
        // the failures apart.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.policy.acceptsSuccessful(c.count), c.successful);
        EXPECT_EQ(c.policy.acceptsFailureProgress(c.count), c.failureProgress);
    }

    EXPECT_EQ(UnitPolicy::exact(2).defaultSuccessfulCount(), units(2));
    // Zero is the one count this policy names, yet no default comes back; range(0, 0) below
    // behaves the same way.
    EXPECT_EQ(UnitPolicy::exact(0).defaultSuccessfulCount(), absent);
    EXPECT_EQ(UnitPolicy::oneOf({3}).defaultSuccessfulCount(), units(3));
    EXPECT_EQ(UnitPolicy::oneOf({1, 2}).defaultSuccessfulCount(), absent);
    // Equal bounds leave a single count, so a range can supply a default just as exact does.
    EXPECT_EQ(UnitPolicy::range(4, 4).defaultSuccessfulCount(), units(4));
    EXPECT_EQ(UnitPolicy::range(0, 0).defaultSuccessfulCount(), absent);
    EXPECT_EQ(UnitPolicy::range(1, 2).defaultSuccessfulCount(), absent);
    EXPECT_EQ(UnitPolicy::positive().defaultSuccessfulCount(), absent);
    EXPECT_EQ(UnitPolicy::variable().defaultSuccessfulCount(), absent);
}

TEST(TovikBridgeUnitPolicy, FailureUnitsOfARuleMustHoldTheReportedCount) {
    const Delivery window{M::windowTargetedEvents, Mode::background};
    // A drag of ten steps: a failure may report every unit up to the complete drag, but must
    // report a count.
    const DeliveryRule drag{window, UnitPolicy::exact(13), UnitPolicy::range(1, 13), true};
    EXPECT_TRUE(drag.acceptsFailureProgress(units(13)));
    EXPECT_TRUE(drag.acceptsFailureProgress(units(1)));
    EXPECT_FALSE(drag.acceptsFailureProgress(units(14)));
    EXPECT_FALSE(drag.acceptsFailureProgress(absent));

    // Failure units are matched the way a success is, not as a ceiling: exact(2) accepts 2 but
    // refuses 1, although 1 would pass as progress towards 2.
    const DeliveryRule release{window, UnitPolicy::exact(1), UnitPolicy::exact(2), true};
    EXPECT_TRUE(release.acceptsFailureProgress(units(2)));
    EXPECT_FALSE(release.acceptsFailureProgress(units(1)));

    EXPECT_FALSE((DeliveryRule{window, UnitPolicy::exact(1), UnitPolicy::positive(), true})
                     .acceptsFailureProgress(absent));
    EXPECT_TRUE((DeliveryRule{window, UnitPolicy::exact(1), UnitPolicy::variable(), true})
                    .acceptsFailureProgress(absent));

    // Without failure units the rule's own units bound the progress.
    const DeliveryRule plain{window, UnitPolicy::oneOf({1, 2}), std::nullopt, true};
    EXPECT_TRUE(plain.acceptsFailureProgress(absent));
    EXPECT_TRUE(plain.acceptsFailureProgress(units(2)));
    EXPECT_FALSE(plain.acceptsFailureProgress(units(3)));
}

// The tests vary the target, click type, window and value flag; the rest stays fixed. The
// initializer is positional, so it has to follow the field order of the request.
TovikBridgeTargetedClickRequest click(automation::ClickTarget target, ClickType type,
                                      std::optional<std::int64_t> windowID,
                                      std::optional<bool> allowsAccessibilityValueDelivery = std::nullopt) {
    return TovikBridgeTargetedClickRequest{std::move(target),
                                           type,
                                           std::nullopt,
                                           4242,
                                           std::nullopt,
                                           windowID,
                                           std::nullopt,
                                           std::nullopt,
                                           allowsAccessibilityValueDelivery};
}

// "A", "V", "C" and "D<n>" for the four routes of a targeted click with their unit policies.
std::vector<std::string> clickRoutes(const TovikBridgeTargetedClickRequest& request) {
    const Delivery action{M::accessibilityAction, Mode::background};
    const Delivery value{M::accessibilityValue, Mode::background};
    const Delivery process{M::processTargetedEvents, Mode::background};
    const Delivery window{M::windowTargetedEvents, Mode::background};
    std::vector<std::string> names;
    for (const DeliveryRule& rule :
         semantics::targetedClickDeliveryRules(request, action, value, process, window)) {
        // Checked here because the route names returned below show neither failure units nor the
        // success flag.
        EXPECT_FALSE(rule.failureUnits.has_value());
        EXPECT_TRUE(rule.allowsSuccessfulOutcome);
        // Null for a policy that isn't Exact, so each branch tests the pointer before it reads
        // count.
        const auto* exact = rule.units.as<UnitPolicy::Exact>();
        if (rule.delivery == action && exact != nullptr && exact->count == 1) {
            names.emplace_back("A");
        } else if (rule.delivery == value && exact != nullptr && exact->count == 1) {
            names.emplace_back("V");
        } else if (rule.delivery == process && rule.units == UnitPolicy::variable()) {
            names.emplace_back("C");
        } else if (rule.delivery == window && exact != nullptr) {
            names.push_back("D" + std::to_string(exact->count));
        } else {
            // An unexpected route stays in the list as a mark that makes the comparison fail,
            // rather than dropping out unseen.
            names.emplace_back("?");
        }
    }
    return names;
}

TEST(TovikBridgeTargetedClickRules, MatrixOfTargetsAndClickTypes) {
    using V = std::vector<std::string>;
    const ClickType types[] = {ClickType::single, ClickType::right,  ClickType::double_,
                               ClickType::middle, ClickType::triple, ClickType::longPress};
    struct Row {
        const char* name;
        automation::ClickTarget target;
        std::optional<std::int64_t> windowID;
        // Needs one entry per click type, because the loop indexes it by position in `types`.
        std::vector<V> expected; // in the order of `types`
    };
    // The window route's units fit 1 + 2 x clicks: 3 for a single, right or middle click, 5 for a
    // double and 7 for a triple. A window ID removes the C route, coordinates without a window
    // have no route at all, and a long press has none in any row.
    const Row rows[] = {
        {"element without window",
         automation::ClickTarget::elementId("B12"),
         std::nullopt,
         {{"A", "V", "C"}, {"A", "C", "D3"}, {"C", "D5"}, {}, {}, {}}},
        {"query without window",
         automation::ClickTarget::query("Save"),
         std::nullopt,
         {{"A", "V", "C"}, {"A", "C", "D3"}, {"C", "D5"}, {}, {}, {}}},
        {"coordinates without window",
         automation::ClickTarget::coordinates({10, 20}),
         std::nullopt,
         {{}, {}, {}, {}, {}, {}}},
        {"element with window",
         automation::ClickTarget::elementId("B12"),
         88,
         {{"A", "V", "D3"}, {"A", "D3"}, {"D5"}, {"D3"}, {"D7"}, {}}},
        {"coordinates with window",
         automation::ClickTarget::coordinates({10, 20}),
         88,
         {{"A", "V", "D3"}, {"D3"}, {"D5"}, {"D3"}, {"D7"}, {}}},
    };
    for (const Row& row : rows) {
        for (std::size_t index = 0; index < std::size(types); ++index) {
            SCOPED_TRACE(std::string(row.name) + " " + std::string(platform::rawValue(types[index])));
            EXPECT_EQ(clickRoutes(click(row.target, types[index], row.windowID)), row.expected[index]);
        }
    }
}

TEST(TovikBridgeTargetedClickRules, AccessibilityValueOnlyWhenNotRefused) {
    const auto element = automation::ClickTarget::elementId("B12");
    // Leaving the flag unset gives the same routes as true, as the matrix shows; an explicit false
    // removes V and keeps the other routes in their order.
    EXPECT_EQ(clickRoutes(click(element, ClickType::single, std::nullopt, true)),
              (std::vector<std::string>{"A", "V", "C"}));
    EXPECT_EQ(clickRoutes(click(element, ClickType::single, std::nullopt, false)),
              (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(clickRoutes(click(element, ClickType::single, 88, false)),
              (std::vector<std::string>{"A", "D3"}));
}

} // namespace
} // namespace tovik::bridge
