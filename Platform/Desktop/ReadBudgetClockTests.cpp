#include "Platform/Desktop/ReadBudgetClock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "Platform/Core/Concurrency/ManualDeadlineClock.hpp"
#include "Platform/Core/Concurrency/StateWaitClock.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

// The one source of the read budgets: a clock bound over the backends, else the one the
// installed backends name, else the continuous clock; a simulated desktop's backends name its
// own still clock, so every fixture that installs one holds its reads.
TEST(ReadBudgetClock, TheBoundClockIsTheHeldOneElseTheBackendsOneElseTheContinuousClock) {
    EXPECT_EQ(ReadBudgetClock::bound(), DeadlineClock::continuous());
    {
        sim::Desktop desktop;
        const ScopedBackends installed(desktop.backends());
        EXPECT_EQ(ReadBudgetClock::bound(), desktop.readBudgetClock());
        EXPECT_GT(ReadBudgetClock::now(), ContinuousClock::now() + 23h);
        const auto before = ReadBudgetClock::now();
        EXPECT_EQ(ReadBudgetClock::shared()->now(), before);

        const auto held = std::make_shared<ManualDeadlineClock>();
        EXPECT_EQ(ReadBudgetClock::exchange(held), nullptr);
        EXPECT_EQ(ReadBudgetClock::bound(), held);
        EXPECT_EQ(ReadBudgetClock::shared()->now(), held->now());
        EXPECT_EQ(ReadBudgetClock::exchange(nullptr), held);
        EXPECT_EQ(ReadBudgetClock::bound(), desktop.readBudgetClock());

        // What a host that keeps real budgets installs.
        Backends real = desktop.backends();
        real.readBudgets = nullptr;
        const ScopedBackends realInstalled(real);
        EXPECT_EQ(ReadBudgetClock::bound(), DeadlineClock::continuous());
    }
    EXPECT_EQ(ReadBudgetClock::bound(), DeadlineClock::continuous());
}

// Made once and kept, the shared clock reads and sleeps on whatever is bound at that moment: a
// sleep on it ends when the simulated desktop's clock is moved to its instant, and not before.
TEST(ReadBudgetClock, ASleepOnTheSharedClockEndsWhenTheBoundClockReachesIt) {
    sim::Desktop desktop;
    const ScopedBackends installed(desktop.backends());
    const auto& reads = desktop.readBudgetClock();
    const auto due = ReadBudgetClock::now() + 2s;
    auto sleeping = Task<void>::detached([due] { ReadBudgetClock::shared()->sleepUntil(due); });
    reads->waitForSleeperAt(due);
    reads->advance(1s);
    EXPECT_FALSE(sleeping.isFinished());
    EXPECT_EQ(ReadBudgetClock::now(), due - 1s);
    reads->advance(1s);
    sleeping.value();
    EXPECT_EQ(reads->sleeperCount(), 0);
}

// A budget's deadline is judged on the clock it was counted on: an instant alone on the
// read-budget clock bound at each look, another on the clock named with it, however far either
// reads from the continuous clock (a held desktop's 24 hours ahead, a test's own hours behind).
TEST(ReadBudgetClockDeadline, ADeadlineIsJudgedOnTheClockItWasCountedOn) {
    sim::Desktop desktop;
    const ScopedBackends installed(desktop.backends());
    const auto& reads = desktop.readBudgetClock();
    const auto behind = std::make_shared<ManualDeadlineClock>(ManualDeadlineClock::Instant{});
    ASSERT_LT(behind->now() + 2s, ContinuousClock::now());
    struct Case {
        const char* name;
        ReadBudgetClock::Deadline deadline;
        std::shared_ptr<ManualDeadlineClock> moved;
    };
    for (const Case& c : {Case{"an instant alone", ReadBudgetClock::now() + 2s, reads},
                          Case{"an instant of a clock behind", {behind->now() + 2s, behind}, behind}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.deadline.clock() == ReadBudgetClock::shared(), c.moved == reads);
        EXPECT_FALSE(c.deadline.hasPassed());
        EXPECT_EQ(c.deadline.remaining(), 2s);
        c.moved->advance(1s);
        EXPECT_EQ(c.deadline.remaining(), 1s);
        c.moved->advance(1s);
        EXPECT_TRUE(c.deadline.hasPassed());
        EXPECT_EQ(c.deadline.remaining(), 0s);
    }
}

// Waits for the desktop to change state keep real time under every binding.
TEST(StateWaitClock, ItIsTheContinuousClockWhateverHoldsTheReads) {
    sim::Desktop desktop;
    const ScopedBackends installed(desktop.backends());
    EXPECT_EQ(StateWaitClock::shared(), DeadlineClock::continuous());
    const auto before = ContinuousClock::now();
    const auto read = StateWaitClock::now();
    EXPECT_LE(before, read);
    EXPECT_LE(read, ContinuousClock::now());
    EXPECT_LT(read, ReadBudgetClock::now());
}

} // namespace
} // namespace platform
