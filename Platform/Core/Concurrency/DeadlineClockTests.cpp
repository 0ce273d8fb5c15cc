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

} // namespace
} // namespace platform
