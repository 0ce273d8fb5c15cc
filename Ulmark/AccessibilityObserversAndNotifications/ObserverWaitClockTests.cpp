/*
 * Pins down how the two clocks end a wait. The continuous clock returns the caller's own deadline
 * and ignores alarms, while the manual clock gives a wait without a deadline and runs alarms as
 * the test advances it.
 */
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverWaitClock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Ulmark/AccessibilityObserversAndNotifications/ManualObserverWaitClock.hpp"

namespace ulmark {
namespace {

using namespace std::chrono_literals;

TEST(ObserverWaitClock, TheContinuousClockLeavesTheTimeOutToTheWaitsOwnDeadline) {
    const ObserverWaitClock& clock = *ObserverWaitClock::continuous();
    const platform::Deadline deadline = clock.deadlineAfter(1ms);
    EXPECT_EQ(clock.waitDeadline(deadline), deadline);
    bool ran = false;
    { const ObserverWaitClock::Alarm alarm = clock.arm(platform::Deadline::at(clock.now()), [&] { ran = true; }); }
    // The alarm was armed for an instant already reached, so a clock that honoured alarms could
    // have run it.
    EXPECT_FALSE(ran);
    // Saturates like any deadline.
    EXPECT_TRUE(clock.deadlineAfter(std::chrono::nanoseconds::max()).isNever());
}

TEST(ManualObserverWaitClock, AlarmsRunInOrderWhenReachedAndNeverOnceDropped) {
    testing::ManualObserverWaitClock clock;
    EXPECT_TRUE(clock.waitDeadline(clock.deadlineAfter(1s)).isNever());
    std::vector<std::string> runs;
    const ObserverWaitClock::Alarm late = clock.arm(clock.deadlineAfter(750ms), [&] { runs.push_back("0.75"); });
    const ObserverWaitClock::Alarm early = clock.arm(clock.deadlineAfter(500ms), [&] { runs.push_back("0.5"); });
    {
        // Dropped at the closing brace, before the clock moves, so the later jump past 600 ms must
        // not run it.
        const ObserverWaitClock::Alarm dropped = clock.arm(clock.deadlineAfter(600ms), [&] { runs.push_back("dropped"); });
    }
    const ObserverWaitClock::Alarm never = clock.arm(platform::Deadline::never(), [&] { runs.push_back("never"); });
    EXPECT_TRUE(clock.waitForAlarmAt(clock.now() + 500ms));

    clock.advance(499ms);
    EXPECT_TRUE(runs.empty());
    // Moves from 499 ms to 1499 ms, passing both deadlines in one step. The 750 ms alarm was armed
    // first, so the expected result shows order by deadline, not by arming.
    clock.advance(1s);
    EXPECT_EQ(runs, (std::vector<std::string>{"0.5", "0.75"}));

    // A deadline already reached times out at once.
    const ObserverWaitClock::Alarm due = clock.arm(clock.deadlineAfter(0s), [&] { runs.push_back("due"); });
    EXPECT_EQ(runs.back(), "due");
    clock.advance(24h);
    // The entries are "0.5", "0.75" and "due": a day's advance repeats none of them and doesn't
    // reach the alarm armed for never.
    EXPECT_EQ(runs.size(), 3U);
}

} // namespace
} // namespace ulmark
