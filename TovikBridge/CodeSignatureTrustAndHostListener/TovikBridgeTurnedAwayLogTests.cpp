#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/ManualDeadlineClock.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeTurnedAwayLog.hpp"

namespace tovik::bridge {
namespace {

using namespace std::chrono_literals;
using TurnedAwayKind = TovikBridgeTurnedAwayLog::Kind;

// The first connection of a kind is said at once, those after it within the interval are only
// counted (their messages never built), and the first past the interval says the count, itself
// included, with the time since the kind's last line. A kind quiet for a whole interval is said
// in full again; each kind is counted on its own; what is still counted is said by a flush, once.
TEST(TovikBridgeTurnedAwayLogTest, SaysTheFirstOfAKindAtOnceAndCountsTheRestAtMostOnceAnInterval) {
    const auto clock = platform::ManualDeadlineClock::aheadOfTheContinuousClock();
    const TovikBridgeTurnedAwayLog log(clock);
    const platform::testing::LogCapture logs;
    std::int64_t built = 0;
    const auto turnAway = [&](TurnedAwayKind kind, const std::string& message, int times = 1) {
        for (int i = 0; i < times; ++i)
            log.error(kind, [&] {
                ++built;
                return message;
            });
    };
    const std::string hashing = "bridge client turned away: 6 checks already hash executables whose hashes are not kept";

    turnAway(TurnedAwayKind::notAllowed, "bridge client rejected pid=10 uid=20");
    turnAway(TurnedAwayKind::notAllowed, "bridge client rejected pid=11 uid=20", 4);
    turnAway(TurnedAwayKind::hashingBound, hashing, 2);
    std::vector<std::string> said{"bridge client rejected pid=10 uid=20", hashing};
    EXPECT_EQ(logs.messages(), said);
    EXPECT_EQ(built, 2);

    clock->advance(TovikBridgeTurnedAwayLog::interval - 1ns);
    turnAway(TurnedAwayKind::notAllowed, "bridge client rejected pid=12 uid=20");
    EXPECT_EQ(logs.messages(), said);
    clock->advance(1ns);
    turnAway(TurnedAwayKind::notAllowed, "bridge client rejected pid=13 uid=20");
    said.push_back("bridge client rejected: 6 more in the last 5 s");
    EXPECT_EQ(logs.messages(), said);
    EXPECT_EQ(built, 2);

    // Nothing of its kind for a whole interval since its last line: said as it comes.
    clock->advance(TovikBridgeTurnedAwayLog::interval);
    turnAway(TurnedAwayKind::notAllowed, "bridge client rejected pid=14 uid=20");
    said.push_back("bridge client rejected pid=14 uid=20");
    EXPECT_EQ(logs.messages(), said);

    log.flush();
    said.push_back(
        "bridge client turned away: checks already hash executables whose hashes are not kept: 1 more in the last 10 s");
    EXPECT_EQ(logs.messages(), said);
    log.flush();
    EXPECT_EQ(logs.messages(), said);
    EXPECT_EQ(built, 3);
}

// Work bound to a log runs once with that log current, and when the binding finds no memory at
// one of its steps, once all the same with none; either way nothing stays bound after it. In a
// child process of the test's own.
TEST(TovikBridgeTurnedAwayLogTest, WorkRunsOnceWhetherOrNotItsBindingFindsMemory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [] {
        std::string complaints;
        const auto log = std::make_shared<const TovikBridgeTurnedAwayLog>(platform::ManualDeadlineClock::aheadOfTheContinuousClock());
        const auto refused = platform::testing::refuseEachAllocationInTurn(
            "a binding", 64, complaints,
            [&](const std::string& name, const std::function<void()>& arm, const std::function<bool()>& met) {
                std::int64_t runs = 0;
                bool bound = false;
                arm();
                TovikBridgeTurnedAwayLog::within(log, [&] {
                    ++runs;
                    bound = TovikBridgeTurnedAwayLog::current() == log;
                });
                const bool refusedHere = met();
                if (runs != 1) complaints += name + ": ran " + std::to_string(runs) + " times\n";
                if (bound == refusedHere) complaints += name + (refusedHere ? ": bound without memory\n" : ": not bound\n");
                if (TovikBridgeTurnedAwayLog::current()) complaints += name + ": left bound\n";
                return refusedHere;
            });
        platform::testing::endSweepWithVerdict(complaints, refused, "every binding ran its work once");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every binding ran its work once");
}

} // namespace
} // namespace tovik::bridge
