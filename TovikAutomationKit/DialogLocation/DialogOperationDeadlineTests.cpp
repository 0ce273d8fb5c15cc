#include "TovikAutomationKit/DialogLocation/DialogOperationDeadline.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/ManualDeadlineClock.hpp"
#include "Platform/Core/Concurrency/StateWaitClock.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneError.hpp"
#include "TovikAutomationKit/Dialogs/DialogServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using Budget = DialogOperationDeadline;
using namespace std::chrono_literals;

const Budget::TimePoint kNow(std::chrono::hours(1000));

// The message of the TovikError `fn` throws; "ok" when it throws nothing.
template <typename F> std::string dialogDeadlineFailure(F&& fn) {
    try {
        fn();
    } catch (const TovikError& error) {
        if (const auto* invalid = error.as<TovikError::InvalidInput>())
            return invalid->message;
        if (const auto* timeout = error.as<TovikError::Timeout>())
            return timeout->reason;
        return error.localizedDescription();
    }
    return "ok";
}

TEST(DialogOperationDeadline, OnlyFinitePositiveTimeoutsMakeABudgetAndHugeOnesNeverEnd) {
    const std::string invalid = "Dialog operation timeout must be finite and greater than zero";
    for (double timeout : {0.0, -0.0, -1.0, std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), std::nan("")}) {
        SCOPED_TRACE(timeout);
        EXPECT_EQ(dialogDeadlineFailure([&] { Budget::bounded(timeout, "x", kNow); }), invalid);
    }

    const Budget tiny = Budget::bounded(1e-300, "tiny", kNow);
    EXPECT_EQ(dialogDeadlineFailure([&] { tiny.check(kNow); }), "Operation 'tiny' timed out after 0 seconds");

    const Budget huge = Budget::bounded(1e12, "huge", kNow);
    EXPECT_EQ(huge.timeoutSeconds, 1e12);
    EXPECT_TRUE(huge.deadline.isNever());
    const double remaining = huge.remainingSeconds(kNow);
    EXPECT_TRUE(std::isfinite(remaining));
    EXPECT_EQ(remaining, platform::secondsFrom(std::chrono::nanoseconds::max()));
    EXPECT_EQ(dialogDeadlineFailure([&] { huge.check(kNow + std::chrono::hours(100000)); }), "ok");
}

TEST(DialogOperationDeadline, AnEnclosingBudgetWinsUnlessTheNewOneEndsFirst) {
    const Budget outer{platform::Deadline::at(kNow + 5s), 20, "dialog hierarchy discovery"};
    Budget::withCurrent(outer, [&] {
        EXPECT_EQ(Budget::bounded(60, "dialog metadata extraction", kNow), outer);
        EXPECT_EQ(Budget::bounded(5, "tie", kNow), outer);
        const Budget inner = Budget::bounded(1, "short", kNow);
        EXPECT_EQ(inner.operationName, "short");
        EXPECT_EQ(inner.deadline, platform::Deadline::at(kNow + 1s));
        EXPECT_EQ(Budget::resolve("other", 60, kNow), outer);
        EXPECT_EQ(dialogDeadlineFailure([&] { Budget::bounded(60, "late", kNow).check(kNow + 5s); }),
                  "Operation 'dialog hierarchy discovery' timed out after 20 seconds");
        // Child tasks see the binding; detached ones do not.
        EXPECT_EQ(platform::Task<std::optional<Budget>>::start([] { return Budget::current(); }).value(),
                  outer);
        EXPECT_FALSE(
            platform::Task<std::optional<Budget>>::detached([] { return Budget::current(); }).value());
    });
    EXPECT_FALSE(Budget::current());
    EXPECT_EQ(Budget::resolve("fresh", 0.5, kNow).deadline, platform::Deadline::at(kNow + 500ms));
    EXPECT_EQ(dialogDeadlineFailure([] { Budget::resolve("fresh", 0, kNow); }),
              "Dialog operation timeout must be finite and greater than zero");
}

TEST(DialogOperationDeadline, RemainingTimeGoesNegativeAndTheMessageTruncatesToWholeSeconds) {
    const Budget budget{platform::Deadline::at(kNow), 2.9, "reading"};
    EXPECT_EQ(budget.remainingSeconds(kNow - 1500ms), 1.5);
    EXPECT_EQ(budget.remainingSeconds(kNow + 250ms), -0.25);
    EXPECT_EQ(dialogDeadlineFailure([&] { budget.check(kNow - 1ns); }), "ok");
    EXPECT_EQ(dialogDeadlineFailure([&] { budget.check(kNow); }),
              "Operation 'reading' timed out after 2 seconds");
}

// A budget counted on a clock of its own is judged on that clock, whatever the continuous clock
// reads; an enclosing budget of another clock wins when less is left of it, each counted on its
// own clock.
TEST(DialogOperationDeadline, ABudgetIsJudgedOnItsOwnClockAndAgainstAnotherByWhatIsLeft) {
    const auto clock =
        std::make_shared<platform::ManualDeadlineClock>(platform::ManualDeadlineClock::Instant{});
    const Budget own = Budget::bounded(2, "own", clock);
    EXPECT_EQ(own.clock, clock);
    EXPECT_EQ(own.remainingSeconds(), 2);
    EXPECT_FALSE(own.hasPassed());
    EXPECT_EQ(dialogDeadlineFailure([&] { own.check(); }), "ok");
    clock->advance(2s);
    EXPECT_TRUE(own.hasPassed());
    EXPECT_EQ(own.remainingSeconds(), 0);
    EXPECT_EQ(dialogDeadlineFailure([&] { own.check(); }), "Operation 'own' timed out after 2 seconds");

    const Budget outer = Budget::bounded(5, "outer", clock);
    Budget::withCurrent(outer, [&] {
        EXPECT_EQ(Budget::bounded(60, "longer"), outer);
        const Budget shorter = Budget::bounded(1, "shorter");
        EXPECT_EQ(shorter.operationName, "shorter");
        EXPECT_EQ(shorter.clock, platform::StateWaitClock::shared());
    });
}

class DialogOperationRunner : public ::testing::Test {
protected:
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
};

TEST_F(DialogOperationRunner, BindsAFreshBudgetForTheRunAndRestoresTheOuterOne) {
    const std::optional<Budget> seen = testing::DialogServiceInternals::runDialogOperation(
        coordinator, DesktopOperationScope::global(), DesktopOperationAccess::read,
        [] { return Budget::current(); });
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->operationName, "dialog hierarchy discovery");
    EXPECT_EQ(seen->timeoutSeconds, 20);
    EXPECT_FALSE(Budget::current());

    const Budget outer = Budget::bounded(3, "outer");
    const std::optional<Budget> inherited = Budget::withCurrent(outer, [&] {
        return testing::DialogServiceInternals::runDialogOperation(
            coordinator, DesktopOperationScope::global(), DesktopOperationAccess::write,
            [] { return Budget::current(); });
    });
    EXPECT_EQ(inherited, outer);
}

TEST_F(DialogOperationRunner, ASpentBudgetTakesNoLaneAndANestedRunIsRefusedByTheLanes) {
    bool ran = false;
    const Budget spent{platform::Deadline::at(platform::ContinuousClock::now() - 1s), 0.5, "outer"};
    EXPECT_EQ(dialogDeadlineFailure([&] {
                  Budget::withCurrent(spent, [&] {
                      testing::DialogServiceInternals::runDialogOperation(
                          coordinator, DesktopOperationScope::global(), DesktopOperationAccess::write,
                          [&] { ran = true; });
                  });
              }),
              "Operation 'outer' timed out after 0 seconds");
    EXPECT_FALSE(ran);

    EXPECT_THROW(testing::DialogServiceInternals::runDialogOperation(
                     coordinator, DesktopOperationScope::global(), DesktopOperationAccess::read,
                     [&] {
                         testing::DialogServiceInternals::runDialogOperation(
                             coordinator, DesktopOperationScope::global(), DesktopOperationAccess::read,
                             [&] { ran = true; });
                     }),
                 DesktopOperationLaneError);
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace tovik::automation
