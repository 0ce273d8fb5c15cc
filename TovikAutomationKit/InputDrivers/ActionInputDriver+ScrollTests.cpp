/*
 * Tests scrolling at two levels: the bar arithmetic and orientation match on scripted elements,
 * and whole scrolls against a simulated desktop. The scene tests share a fixture that closes
 * routes with faults, so a chosen fallback can be reached on purpose. They compare the reported
 * outcome with the log of calls sent and, in places, with the row now at the top. Faults and bar
 * positions carry over from one scroll to the next within a test, so the order of calls matters.
 */
#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver+Support.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriverTesting.hpp"

namespace tovik::automation {
namespace {

using platform::Value;
using testing::ActionInputSceneTest;
using testing::ScriptedAutomationElement;
using Change = ActionInputDriver::ScrollBarValueChange;

// Gives a settable bar with a numeric value and no limits unless a test passes them, so the
// default range of 0 to 1 applies. Tests then change one property at a time.
ScriptedAutomationElement bar(double value, std::map<std::string, double> numbers = {}) {
    ScriptedAutomationElement made;
    made.role_ = "AXScrollBar";
    made.value_ = Value::real(value);
    made.settable_ = {"AXValue"};
    made.numbers_ = std::move(numbers);
    return made;
}

TEST(ActionInputScrollSteps, TheValueStepFollowsTheBarsRangeAndIncrement) {
    struct Case {
        ScriptedAutomationElement bar;
        ScrollDirection direction;
        std::int64_t pages;
        std::optional<Change> expected;
    };
    // The first row steps by a tenth of the default range and repeats the production arithmetic,
    // so both sides round alike. In the third, an increment of 250 is cut to the span of 100. Page
    // counts of 0 and -4 both act as one page, 50 - 10 = 40. The last two have no usable range: 5
    // lies above the maximum of 1, and equal limits leave a span of 0.
    const Case cases[] = {
        {bar(0.5), ScrollDirection::down, 3, Change{0.5, 0.5 + 0.1 * 3}},
        {bar(1), ScrollDirection::down, 1, Change{1, 1}},
        {bar(0, {{"AXMinValue", 0}, {"AXMaxValue", 100}, {"AXValueIncrement", 250}}), ScrollDirection::down, 1,
         Change{0, 100}},
        {bar(50, {{"AXMaxValue", 100}, {"AXValueIncrement", 10}}), ScrollDirection::up, 0, Change{50, 40}},
        {bar(50, {{"AXMaxValue", 100}, {"AXValueIncrement", 10}}), ScrollDirection::up, -4, Change{50, 40}},
        {bar(5, {{"AXMaxValue", 1}}), ScrollDirection::down, 1, std::nullopt},
        {bar(0, {{"AXMinValue", 1}, {"AXMaxValue", 1}}), ScrollDirection::down, 1, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActionInputDriver::scrollBarValueChange(c.bar, c.direction, c.pages), c.expected);
    auto unsettable = bar(0.5);
    // The value of 0.5 is usable in itself, so the empty result can only come from the attribute
    // not being settable.
    unsettable.settable_.clear();
    EXPECT_EQ(ActionInputDriver::scrollBarValueChange(unsettable, ScrollDirection::down, 1), std::nullopt);
    auto flag = bar(0);
    // The bar stays settable, so here it is the kind of the value that rules it out: a boolean is
    // not a position.
    flag.value_ = Value::boolean(false);
    EXPECT_EQ(ActionInputDriver::scrollBarValueChange(flag, ScrollDirection::down, 1), std::nullopt);
}

TEST(ActionInputScrollSteps, ABarMatchesByOrientationElseByItsLongerSide) {
    auto vertical = bar(0);
    vertical.strings_["AXOrientation"] = "AXVerticalOrientation";
    EXPECT_TRUE(ActionInputDriver::scrollBar(vertical, ScrollDirection::up));
    EXPECT_FALSE(ActionInputDriver::scrollBar(vertical, ScrollDirection::left));
    auto tall = bar(0);
    tall.frame_ = platform::Rect(0, 0, 15, 200);
    EXPECT_TRUE(ActionInputDriver::scrollBar(tall, ScrollDirection::down));
    EXPECT_FALSE(ActionInputDriver::scrollBar(tall, ScrollDirection::right));
    // Equal sides favour neither axis, so all four directions must be refused; a loose comparison
    // would let a square bar match one of them.
    auto square = bar(0);
    square.frame_ = platform::Rect(0, 0, 15, 15);
    for (const auto direction : {ScrollDirection::up, ScrollDirection::down, ScrollDirection::left, ScrollDirection::right})
        EXPECT_FALSE(ActionInputDriver::scrollBar(square, direction));
}

class ActionInputScrollTest : public ActionInputSceneTest {
protected:
    platform::ax::ElementRef el(const std::string& name) const { return *desktop.element(mixer, name); }
    platform::ax::ElementRef verticalBar() const {
        return *desktop.backends().ax->copyAttributeValue(el("trackArea"), "AXVerticalScrollBar").value->elementValue();
    }
    // Takes the top row from the application's own list, which gives evidence of movement that
    // does not depend on what the driver reports.
    platform::ax::ElementRef firstVisibleRow() const {
        const auto rows = desktop.backends().ax->copyAttributeValue(el("trackList"), "AXVisibleRows").value;
        return *(*rows->arrayValue())[0].elementValue();
    }
    // Searches among descendants, so the refusal of a disabled selected owner does not apply to
    // scrolls made through this helper.
    ActionInputDriving::Action scroll(ScrollDirection direction, std::int64_t pages) {
        return tovik::automation::testing::outsideTheMainActor([&] {
            return driver().performScrollActions(node(mixer, "trackArea"), direction, pages,
                                                 ScrollBarSearchScope::descendants);
        });
    }
    // Closes the value route only. The bar is still found by the search, so its increment and
    // decrement remain available after the page actions.
    void withoutBarValue() {
        desktop.setAttributeFault(verticalBar(), "AXValue", platform::sim::AttributeFault::error(-25212));
    }
    // The element's actions cannot be read, so none is sent to it: what the application would
    // answer an action it was sent never proves that the action was not carried out.
    void withoutActions(const platform::ax::ElementRef& element) { desktop.setActionNamesFault(element, -25204); }
};

// Takes one scroll down each route in the order the driver tries them. The action name tells which
// route answered, and the top row shows that it moved: track1 after the value step, track5 after
// the page, track4 after the decrement.
TEST_F(ActionInputScrollTest, TheTrackAreaScrollsByBarValueThenPageActionThenIncrement) {
    EXPECT_EQ(firstVisibleRow(), el("track0"));
    const auto byValue = scroll(ScrollDirection::down, 1);
    EXPECT_EQ(byValue.actionName(), "AXSetValue");
    EXPECT_EQ(byValue.outcome().state(), DesktopActionOutcome::State::confirmedChange);
    EXPECT_EQ(firstVisibleRow(), el("track1"));

    // This fault stays in force for the rest of the test, and the last scroll depends on that: it
    // reaches the decrement only with both the value and the page route closed.
    withoutBarValue();
    const auto byPage = scroll(ScrollDirection::down, 1);
    EXPECT_EQ(byPage.actionName(), "AXPageDown");
    EXPECT_EQ(byPage.outcome().dispatchState(),
              DesktopActionOutcome::DispatchState::dispatched(DesktopActionOutcome::DispatchUnitCount::one()));
    EXPECT_EQ(firstVisibleRow(), el("track5"));
    EXPECT_EQ(calls("performAction", "AXScrollDownByPage"), 0); // not listed: refused before the call

    withoutActions(el("trackArea"));
    const auto byDecrement = scroll(ScrollDirection::up, 1);
    EXPECT_EQ(byDecrement.actionName(), "AXDecrement");
    // The result describes the bar and not the track area, because the bar received the action.
    EXPECT_EQ(byDecrement.elementRole(), "AXScrollBar");
    EXPECT_EQ(firstVisibleRow(), el("track4"));
}

TEST_F(ActionInputScrollTest, ABarAtItsEndIsNotWritten) {
    (void)scroll(ScrollDirection::down, 100);
    // The first scroll parks the bar at its limit, its 100 steps being clamped. Its write must
    // leave the log, or the count of 0 below would not speak for the second scroll alone.
    desktop.clearCallLog();
    const auto atEnd = scroll(ScrollDirection::down, 1);
    EXPECT_EQ(atEnd.outcome(), DesktopActionOutcome::confirmedNoChange(DesktopActionOutcome::Route::local));
    // The value route still gives the answer although it wrote nothing: a target equal to the
    // current value ends the scroll there, without trying a page action.
    EXPECT_EQ(atEnd.actionName(), "AXSetValue");
    EXPECT_EQ(calls("setAttributeValue", "AXValue"), 0);
}

// A bar the application stores elsewhere than asked: only a value that moved the way asked is the
// scroll's change; one that moved back (or stayed) was dispatched with its effect unknown.
TEST_F(ActionInputScrollTest, OnlyABarValueThatMovedTheWayAskedConfirmsTheScroll) {
    struct Case {
        ScrollDirection direction;
        double stored;
        std::optional<std::string> failure;
    };
    const std::string against = "Accessibility scroll bar value moved against the requested direction after dispatch";
    const std::string unchanged = "Accessibility scroll bar value did not change after dispatch";
    // Each case starts at 48, two steps of 24 from the top, so one step down asks for 72 and one
    // step up for 24. Only the side of 48 on which the stored value falls is judged: 60 and 120
    // both confirm a scroll down, while 24 counts against it.
    const Case cases[] = {
        {ScrollDirection::down, 72, std::nullopt},  // as asked
        {ScrollDirection::down, 60, std::nullopt},  // part of the way
        {ScrollDirection::down, 120, std::nullopt}, // beyond the step, still down
        {ScrollDirection::down, 0, against},        // reset to the top
        {ScrollDirection::down, 24, against},
        {ScrollDirection::down, 48, unchanged},
        {ScrollDirection::up, 0, std::nullopt},
        {ScrollDirection::up, 96, against},
    };
    for (const auto& c : cases) {
        // The previous case's rule has to go first, or it would replace the values written on the
        // way back to the start. Going to the top before the two steps down makes the bar land on
        // 48 each time.
        desktop.setStoreRule(verticalBar(), "AXValue", std::nullopt);
        (void)scroll(ScrollDirection::up, 100);
        // Asserted and not merely expected, since from another starting value the numbers in the
        // table would no longer mean what they say.
        ASSERT_EQ(scroll(ScrollDirection::down, 2).outcome().state(), DesktopActionOutcome::State::confirmedChange);
        desktop.setStoreRule(verticalBar(), "AXValue", platform::sim::StoreRule::replace(Value::real(c.stored)));
        const auto trace = std::string(c.direction == ScrollDirection::down ? "down" : "up") + " stored as " +
                           std::to_string(c.stored);
        if (!c.failure) {
            const auto scrolled = scroll(c.direction, 1);
            EXPECT_EQ(scrolled.outcome(),
                      DesktopActionOutcome::confirmedChange(DesktopActionOutcome::Route::local,
                                                            actionInputValueDelivery(),
                                                            DesktopActionOutcome::DispatchUnitCount::one()))
                << trace;
            continue;
        }
        // The write itself was accepted, so one unit counts as dispatched even though the value
        // read back does not confirm the scroll.
        const auto failure = failureAs<DesktopActionFailure>([&] { scroll(c.direction, 1); });
        ASSERT_TRUE(failure) << trace;
        EXPECT_EQ(failure->outcome(),
                  DesktopActionOutcome::indeterminate(DesktopActionOutcome::Route::local, actionInputValueDelivery(),
                                                      DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                                      DesktopActionOutcome::DispatchUnitCount::one()))
            << trace;
        EXPECT_EQ(failure->message(), *c.failure) << trace;
        EXPECT_EQ(failure->hint(), "Observe the target before taking another scroll action.") << trace;
    }
}

// The second page action was sent whatever the application answered it with: it may have
// scrolled, so the scroll is unknown with both units counted, never partial after one.
TEST_F(ActionInputScrollTest, APageAnsweredWithAnErrorAtUnitTwoMayHaveScrolledWhateverItsCode) {
    // Without the value route, a request for 3 units becomes separate page actions, so the second
    // can fail on its own. One unit is then done, and scrollUnits counts 1 + 1 = 2 as sent while
    // its message names only the 1 that completed.
    withoutBarValue();
    struct Case {
        std::int32_t code;
        DesktopActionOutcome::State state;
        std::int64_t units;
    };
    for (const auto& c : {Case{-25200, DesktopActionOutcome::State::indeterminate, 2},
                          Case{-25202, DesktopActionOutcome::State::indeterminate, 2},
                          Case{-25205, DesktopActionOutcome::State::indeterminate, 2},
                          Case{-25206, DesktopActionOutcome::State::indeterminate, 2}}) {
        // Set again for each code, so that the failure falls on the second unit of that case's own
        // scroll.
        platform::sim::Desktop::ScrollFaults faults;
        faults.pageActionFailsAtUnit = 2;
        faults.pageActionFailure = c.code;
        desktop.setScrollFaults(mixer, "trackArea", faults);
        const auto failure = failureAs<DesktopActionFailure>([&] { scroll(ScrollDirection::down, 3); });
        ASSERT_TRUE(failure) << c.code;
        EXPECT_EQ(failure->outcome().state(), c.state);
        EXPECT_EQ(failure->outcome().dispatchState().unitCount(), DesktopActionOutcome::DispatchUnitCount::make(c.units));
        EXPECT_EQ(failure->message(), "Scroll stopped after 1 of 3 requested units");
        EXPECT_EQ(failure->hint(), "Observe the target before taking another scroll action.");
    }
}

TEST_F(ActionInputScrollTest, ACancelledScrollStopsAtItsNextUnitAsPartial) {
    withoutBarValue();
    // Makes the order certain: the task waits until cancel has been called, so the scroll begins
    // already cancelled. Its first unit goes out all the same, because the yield that notices a
    // cancellation comes only before later units. That is why exactly one page is expected.
    platform::Latch cancelled(1);
    // The driver and the node are captured by reference, so they must outlive the task; value()
    // below waits for its result before they go out of scope.
    const auto d = driver();
    const auto area = node(mixer, "trackArea");
    auto scrolling = platform::Task<void>::start([&] {
        cancelled.wait();
        // The count is the largest a signed 64-bit integer holds, so the scroll would not reach
        // its end in any useful time and the cancellation has to be what stops it.
        tovik::automation::testing::outsideTheMainActor([&] {
            (void)d.performScrollActions(area, ScrollDirection::down, 9'223'372'036'854'775'807,
                                         ScrollBarSearchScope::descendants);
        });
    });
    scrolling.cancel();
    cancelled.countDown();
    try {
        scrolling.value();
        // Reached only if the scroll returned normally. It records the failure without throwing,
        // so the check of the call log after the handler still runs.
        ADD_FAILURE();
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::partial);
        EXPECT_EQ(failure.outcome().dispatchState().unitCount(), DesktopActionOutcome::DispatchUnitCount::one());
        EXPECT_EQ(failure.message(), "Scroll stopped after 1 of 9223372036854775807 requested units");
        // The cause is the cancellation's own text, which tells this partial result from one where
        // a page action failed.
        EXPECT_EQ(failure.causeDescription(), platform::CancellationError().localizedDescription());
    }
    EXPECT_EQ(calls("performAction", "AXPageDown"), 1);
}

TEST_F(ActionInputScrollTest, ADisabledOwnerIsRefusedOnlyWhenSelected) {
    platform::sim::Desktop::ScrollFaults faults;
    // The same disabled area is scrolled under both scopes, so the difference in the answers comes
    // from the scope alone.
    faults.enabled = false;
    desktop.setScrollFaults(mixer, "trackArea", faults);
    const auto refused = failureAs<DesktopActionFailure>([&] {
        driver().performScrollActions(node(mixer, "trackArea"), ScrollDirection::down, 1,
                                      ScrollBarSearchScope::selectedOwner);
    });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), "The selected scroll owner is disabled.");
    EXPECT_EQ(refused->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::operationUnsupported);
    // Searched among descendants it is not refused: its failing page action is the answer.
    EXPECT_TRUE(failureAs<DesktopActionFailure>([&] { scroll(ScrollDirection::down, 1); }));
}

TEST_F(ActionInputScrollTest, WithoutAnyRouteTheUnsupportedReasonIsThrown) {
    // Closes the routes in the order they are tried: the bar's value, the area's page actions, the
    // bar's increment. Since nothing is sent, the plain Unsupported error has to come out, and not
    // a failure that reports a partial or unknown scroll.
    withoutBarValue();
    withoutActions(el("trackArea"));
    withoutActions(verticalBar());
    desktop.clearCallLog();
    EXPECT_EQ(ActionInputDriver::classify(failureOf([&] { scroll(ScrollDirection::down, 2); })),
              ActionInputError::unsupported(ActionInputUnsupportedReason::actionUnsupported()));
    EXPECT_EQ(calls("performAction", "AXPageDown"), 0);
    EXPECT_EQ(calls("performAction", "AXIncrement"), 0);
}

// The page action goes out and the application answers it "unsupported": it may have scrolled
// all the same, so no other road is tried after it (the bar's increment would scroll a second
// time) and the scroll is unknown.
TEST_F(ActionInputScrollTest, APageActionAnsweredUnsupportedIsNotFollowedByTheBarsIncrement) {
    // Only the value route is closed, and the bar's own actions stay readable. The count of 0
    // increments below therefore shows that the fallback was held back, not that it was
    // unavailable.
    withoutBarValue();
    desktop.setActionFault(el("trackArea"), "AXPageDown",
                           platform::sim::ChangeFault{-25206, std::chrono::nanoseconds::zero()});
    desktop.clearCallLog();
    const auto failure = failureAs<DesktopActionFailure>([&] { scroll(ScrollDirection::down, 1); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->outcome().state(), DesktopActionOutcome::State::indeterminate);
    EXPECT_EQ(failure->outcome().dispatchState().unitCount(), DesktopActionOutcome::DispatchUnitCount::one());
    EXPECT_EQ(calls("performAction", "AXPageDown"), 1);
    EXPECT_EQ(calls("performAction", "AXIncrement"), 0);
    EXPECT_EQ(firstVisibleRow(), el("track5")) << "the page it was answered for went down all the same";
}

} // namespace
} // namespace tovik::automation
