/*
 * Checks how Deadline turns a time-out and a starting instant into a point on the clock, and what
 * it answers when the sum doesn't fit. All but the last test pass the current time in by hand, so
 * their results are exact and don't depend on the real clock. The last one sleeps for real on a
 * detached task and ends it by cancellation.
 */
#include "Platform/Core/Concurrency/Deadline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/Task.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;
using TimePoint = Deadline::TimePoint;

// Well above zero, so adding even the longest duration to it overflows the clock.
const TimePoint kFrom = TimePoint(1000s);

struct SecondsCase {
    const char* name;
    double seconds;
};

TEST(Deadline, TimeOutsBeyondTheClockSaturateToNever) {
    // 2^63 ns is one more than a signed 64-bit count can hold. NaN fails every ordered comparison,
    // so a plain range check could let it through.
    const SecondsCase cases[] = {
        {"2^64 ns", 18446744073.709551616},
        {"2^63 ns", 9223372036.854775808},
        {"1e300 s", 1e300},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"NaN", std::numeric_limits<double>::quiet_NaN()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Deadline deadline = Deadline::afterSeconds(c.seconds, kFrom);
        EXPECT_TRUE(deadline.isNever());
        EXPECT_FALSE(deadline.hasPassed(TimePoint::max()));
        EXPECT_EQ(deadline.remaining(kFrom), std::chrono::nanoseconds::max());
        // The two factories differ here: afterSeconds saturates, while make yields no deadline.
        EXPECT_EQ(Deadline::make(c.seconds, kFrom), std::nullopt);
    }
}

TEST(Deadline, IntegerTimeOutsSaturateInsteadOfWrapping) {
    EXPECT_TRUE(Deadline::afterNanoseconds(std::numeric_limits<std::uint64_t>::max(), kFrom).isNever());
    // The smallest unsigned count that would turn negative if reinterpreted as signed, giving a
    // deadline long past.
    EXPECT_TRUE(Deadline::afterNanoseconds(std::uint64_t{1} << 63, kFrom).isNever());
    EXPECT_TRUE(Deadline::after(std::chrono::nanoseconds::max(), kFrom).isNever());
    // Near the end of the clock even a small addition cannot be held.
    const TimePoint late = TimePoint::max() - 5ns;
    EXPECT_TRUE(Deadline::after(10ns, late).isNever());
    // The sum is exactly the last instant, so it is still held.
    EXPECT_EQ(Deadline::after(5ns, late).instant(), TimePoint::max());
}

TEST(Deadline, FiniteTimeOutsLandOnTheClock) {
    EXPECT_EQ(Deadline::afterSeconds(1.5, kFrom).instant(), kFrom + 1500ms);
    EXPECT_EQ(Deadline::afterNanoseconds(15'000'000'000, kFrom).instant(), kFrom + 15s);
    EXPECT_EQ(Deadline::make(1.5, kFrom), Deadline::at(kFrom + 1500ms));
    // Zero is accepted, unlike a negative time-out.
    EXPECT_EQ(Deadline::make(0, kFrom), Deadline::at(kFrom));

    const Deadline deadline = Deadline::after(2s, kFrom);
    EXPECT_EQ(deadline.remaining(kFrom + 500ms), 1500ms);
    EXPECT_FALSE(deadline.hasPassed(kFrom + 1999ms));
    // The bound is inclusive: not passed at 1999 ms, passed at 2 s.
    EXPECT_TRUE(deadline.hasPassed(kFrom + 2s));
    // One second late gives zero, not -1 s.
    EXPECT_EQ(deadline.remaining(kFrom + 3s), 0ns);
}

TEST(Deadline, NegativeTimeOutsHaveAlreadyPassedAndAreRefusedByMake) {
    for (double seconds : {-1.0, -0.0, -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(seconds);
        EXPECT_TRUE(Deadline::afterSeconds(seconds, kFrom).hasPassed(kFrom));
    }
    EXPECT_TRUE(Deadline::after(-5s, kFrom).hasPassed(kFrom));
    EXPECT_EQ(Deadline::make(-1.0, kFrom), std::nullopt);
    EXPECT_EQ(Deadline::make(-std::numeric_limits<double>::infinity(), kFrom), std::nullopt);
}

TEST(Deadline, EarliestPrefersAnyInstantOverNever) {
    const Deadline soon = Deadline::at(kFrom);
    const Deadline later = Deadline::at(kFrom + 1s);
    // The earlier one goes second, so returning the first argument would fail.
    EXPECT_EQ(Deadline::earliest(later, soon), soon);
    EXPECT_EQ(Deadline::earliest(Deadline::never(), later), later);
    EXPECT_EQ(Deadline::earliest(later, Deadline::never()), later);
    EXPECT_TRUE(Deadline::earliest(Deadline::never(), Deadline::never()).isNever());
}

TEST(Deadline, WaitsUpToTheLastInstantOfTheClockDoNotEndEarly) {
    // A wait whose deadline sits at the end of the clock must block, not overflow into an
    // immediate time-out; only the cancellation ends it.
    Event started;
    Task<bool> sleeper = Task<bool>::detached([&started] {
        started.set();
        try {
            taskSleep(std::chrono::nanoseconds::max());
        } catch (const CancellationError&) {
            return true;
        }
        // Reached only if the sleep returns without being cancelled, which fails the test.
        return false;
    });
    started.wait();
    sleeper.cancel();
    // Waiting for the result also keeps `started` alive until the body, which holds it by
    // reference, is done.
    EXPECT_TRUE(sleeper.value());
}

} // namespace
} // namespace platform
