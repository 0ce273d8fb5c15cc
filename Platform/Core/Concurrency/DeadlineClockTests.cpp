#include "Platform/Core/Concurrency/DeadlineClock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/ManualDeadlineClock.hpp"
#include "Platform/Core/Concurrency/Task.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

// A clock that stands still and has only a sleep of its own: its pauses take the default, a
// sleep on a task of its own that the real time-out cancels.
class SleepOnlyDeadlineClock final : public DeadlineClock {
public:
    Instant now() const override { return manual->now(); }
    void sleepUntil(Instant instant) const override { manual->sleepUntil(instant); }
    std::shared_ptr<ManualDeadlineClock> manual = std::make_shared<ManualDeadlineClock>();
};

// A pause between two polls passes in real time on a clock that stands still, and ends early
// when the clock reaches its instant; either way it leaves no sleeper on the clock.
TEST(DeadlineClockPause, APauseEndsInRealTimeOnAStillClockOrWhenTheClockReachesIt) {
    const auto manual = std::make_shared<ManualDeadlineClock>();
    const auto sleepOnly = std::make_shared<SleepOnlyDeadlineClock>();
    struct Case {
        const char* name;
        std::shared_ptr<const DeadlineClock> clock;
        // What its sleeps wait on, and what the test moves.
        std::shared_ptr<ManualDeadlineClock> moved;
    };
    const Case cases[] = {{"manual", manual, manual}, {"default", sleepOnly, sleepOnly->manual}};
    for (const Case& c : cases) {
        c.clock->pauseUntil(c.clock->now() + 24h, 1ms);
        EXPECT_EQ(c.moved->sleeperCount(), 0) << c.name;

        const auto due = c.clock->now() + 1s;
        auto paused = Task<void>::detached([clock = c.clock, due] { clock->pauseUntil(due, 24h); });
        c.moved->waitForSleeperAt(due);
        EXPECT_FALSE(paused.isFinished()) << c.name;
        c.moved->advance(1s);
        paused.value();
        EXPECT_EQ(c.moved->sleeperCount(), 0) << c.name;
    }
    // On the continuous clock an instant that has come ends the pause at once.
    DeadlineClock::continuous()->pauseUntil(DeadlineClock::continuous()->now(), 24h);
}

// A clock held for the life of a host sees a timer for every read, nearly all of them cancelled:
// a cancelled sleep leaves nothing behind, and a sleep until an instant that has come returns at
// once.
TEST(ManualDeadlineClockSleepers, ACancelledSleepLeavesNoSleeperBehind) {
    const auto clock = std::make_shared<ManualDeadlineClock>();
    for (int round = 0; round < 3; ++round) {
        const auto due = clock->now() + 1h;
        auto sleeping = Task<bool>::detached([clock, due] {
            try {
                clock->sleepUntil(due);
            } catch (const CancellationError&) {
                return true;
            }
            return false;
        });
        clock->waitForSleeperAt(due);
        EXPECT_EQ(clock->sleeperCount(), 1);
        sleeping.cancel();
        EXPECT_TRUE(sleeping.value());
        EXPECT_EQ(clock->sleeperCount(), 0);
    }
    clock->sleepUntil(clock->now());
    EXPECT_EQ(clock->sleeperCount(), 0);
    const auto ahead = ManualDeadlineClock::aheadOfTheContinuousClock();
    EXPECT_GE(ahead->now(), ContinuousClock::now() + ManualDeadlineClock::kLead - 1h);
}

// A clock cut short by a limit on another clock reads as its own clock until the limit has come
// there, and past every instant from then on, whichever of the two clocks moves.
TEST(LimitedDeadlineClock, ItReadsAsItsClockUntilTheLimitAndPastEveryInstantFromThenOn) {
    const auto budget = std::make_shared<ManualDeadlineClock>();
    const auto limitClock = std::make_shared<ManualDeadlineClock>(ManualDeadlineClock::Instant(5h));
    const auto limited = DeadlineClock::limitedBy(budget, limitClock, limitClock->now() + 2s);
    const auto start = budget->now();
    EXPECT_EQ(limited->now(), start);
    budget->advance(1h);
    EXPECT_EQ(limited->now(), start + 1h);
    limitClock->advance(1s);
    EXPECT_EQ(limited->now(), start + 1h);
    limitClock->advance(1s);
    EXPECT_EQ(limited->now(), DeadlineClock::Instant::max());
    // A budget counted from it now has passed as it is made.
    EXPECT_EQ(DeadlineClock::instantAfter(limited->now(), 30), DeadlineClock::Instant::max());
    limited->sleepUntil(DeadlineClock::Instant::max());
    EXPECT_EQ(budget->sleeperCount(), 0);
    EXPECT_EQ(limitClock->sleeperCount(), 0);
}

// A sleep on it ends at its instant on its own clock or at the limit on the other, whichever
// comes first, and leaves no sleeper on either clock; a pause ends there too.
TEST(LimitedDeadlineClock, ASleepEndsAtItsInstantOrAtTheLimitWhicheverComesFirst) {
    struct Case {
        const char* name;
        bool limitComesFirst;
        bool pause;
    };
    for (const Case c : {Case{"the budget's instant", false, false}, Case{"the limit", true, false},
                         Case{"a pause at the limit", true, true}}) {
        SCOPED_TRACE(c.name);
        const auto budget = std::make_shared<ManualDeadlineClock>();
        const auto limitClock = std::make_shared<ManualDeadlineClock>(ManualDeadlineClock::Instant(5h));
        const auto limit = limitClock->now() + 3s;
        const auto limited = DeadlineClock::limitedBy(budget, limitClock, limit);
        const auto due = budget->now() + 1s;
        auto sleeping = Task<void>::detached([limited, due, pause = c.pause] {
            if (pause)
                limited->pauseUntil(due, 24h);
            else
                limited->sleepUntil(due);
        });
        limitClock->waitForSleeperAt(limit);
        if (!c.pause)
            budget->waitForSleeperAt(due);
        EXPECT_FALSE(sleeping.isFinished());
        if (c.limitComesFirst)
            limitClock->advance(3s);
        else
            budget->advance(1s);
        sleeping.value();
        EXPECT_EQ(budget->sleeperCount(), 0);
        EXPECT_EQ(limitClock->sleeperCount(), 0);
        EXPECT_EQ(limited->now() == DeadlineClock::Instant::max(), c.limitComesFirst);
    }
}

// Only the sleeper's own cancellation ends its sleep with an error, and then nothing is left
// sleeping on either clock.
TEST(LimitedDeadlineClock, ACancelledSleepThrowsAndLeavesNoSleeper) {
    const auto budget = std::make_shared<ManualDeadlineClock>();
    const auto limitClock = std::make_shared<ManualDeadlineClock>();
    const auto limit = limitClock->now() + 1h;
    const auto limited = DeadlineClock::limitedBy(budget, limitClock, limit);
    const auto due = budget->now() + 1h;
    auto sleeping = Task<bool>::detached([limited, due] {
        try {
            limited->sleepUntil(due);
        } catch (const CancellationError&) {
            return true;
        }
        return false;
    });
    budget->waitForSleeperAt(due);
    limitClock->waitForSleeperAt(limit);
    sleeping.cancel();
    EXPECT_TRUE(sleeping.value());
    EXPECT_EQ(budget->sleeperCount(), 0);
    EXPECT_EQ(limitClock->sleeperCount(), 0);
}

// A limit in real time bounds the sleep on its clock as a pause's real time-out: one that has
// come cuts the clock short at once, one still ahead leaves the sleep to its own clock.
TEST(LimitedDeadlineClock, ALimitOnTheContinuousClockBoundsTheSleepWithoutASecondSleeper) {
    const auto budget = std::make_shared<ManualDeadlineClock>();
    const auto& continuous = DeadlineClock::continuous();
    const auto passed = DeadlineClock::limitedBy(budget, continuous, continuous->now());
    EXPECT_EQ(passed->now(), DeadlineClock::Instant::max());
    passed->sleepUntil(budget->now() + 1h);
    passed->pauseUntil(budget->now() + 1h, 24h);

    const auto ahead = DeadlineClock::limitedBy(budget, continuous, continuous->now() + 24h);
    const auto due = budget->now() + 1s;
    auto sleeping = Task<void>::detached([ahead, due] { ahead->sleepUntil(due); });
    budget->waitForSleeperAt(due);
    EXPECT_EQ(ahead->now(), budget->now());
    budget->advance(1s);
    sleeping.value();
    EXPECT_EQ(budget->sleeperCount(), 0);
}

} // namespace
} // namespace platform
