#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationInventoryWorker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>

#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationServiceTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using testing::timedOutSeconds;

// Deadlines run on a clock that moves only when a test moves it: a read times out when the test
// says, never because the worker's thread started late.
class DetachedApplicationInventoryWorkerTest : public ::testing::Test {
protected:
    void TearDown() override {
        release.set();
        worker.waitUntilIdle();
    }
    std::shared_ptr<ManualDetectionClock> clock = std::make_shared<ManualDetectionClock>();
    DetachedApplicationInventoryWorker worker{clock};
    platform::Event release;
};

TEST_F(DetachedApplicationInventoryWorkerTest,
       InvalidTimeOutsFailAtOnceWithTheirOwnValueAndLeaveTheWorkerFree) {
    for (const double seconds : {0.0, -1.0, std::numeric_limits<double>::infinity()}) {
        bool called = false;
        EXPECT_EQ(timedOutSeconds([&] { worker.run(seconds, [&] { return called = true; }); }), seconds);
        EXPECT_FALSE(called);
    }
    EXPECT_TRUE(std::isnan(timedOutSeconds([&] { worker.run(std::nan(""), [] { return 1; }); })));
    EXPECT_EQ(worker.run(1.0, [] { return 42; }), 42);
}

TEST_F(DetachedApplicationInventoryWorkerTest, ReturnsValuesAndPassesErrorsOnUnchanged) {
    EXPECT_EQ(worker.run(1.0, [] { return std::string("census"); }), "census");
    try {
        worker.run(1.0, []() -> int { throw TovikError::snapshotStale("gone"); });
        FAIL();
    } catch (const TovikError& error) {
        EXPECT_EQ(error.localizedDescription(),
                  "Snapshot is stale: gone. Inspect the window again with desktop_inspect "
                  "for a fresh snapshot.");
    }
    EXPECT_FALSE(worker.isOccupied());
}

TEST_F(DetachedApplicationInventoryWorkerTest, AHungReadTimesOutAndEveryFurtherReadIsRefusedUntilItReturns) {
    platform::Latch entered(1);
    auto hung = platform::Task<int>::detached([&] {
        return worker.run(1.0, [&] {
            entered.countDown();
            release.wait();
            return 1;
        });
    });
    entered.wait();
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(timedOutSeconds([&] { hung.value(); }), 1.0);
    bool called = false;
    EXPECT_EQ(timedOutSeconds([&] { worker.run(1e30, [&] { return called = true; }); }), 1e30);
    EXPECT_FALSE(called);
    EXPECT_TRUE(worker.isOccupied());

    release.set();
    worker.waitUntilIdle();
    EXPECT_EQ(worker.run(1e30, [] { return 7; }), 7);
}

TEST_F(DetachedApplicationInventoryWorkerTest, ACancelledCallerIsResumedAtOnceWhileTheReadRunsOn) {
    platform::Latch entered(1);
    auto caller = platform::Task<int>::detached([&] {
        return worker.run(60.0, [&] {
            entered.countDown();
            release.wait();
            return 1;
        });
    });
    entered.wait();
    caller.cancel();
    EXPECT_THROW(caller.value(), platform::CancellationError);
    EXPECT_TRUE(worker.isOccupied());
}

TEST(DetachedApplicationInventoryWorkerClockTest, ResultsAtTheDeadlineAreDroppedAndTheTimerFiresOnTheClock) {
    auto clock = std::make_shared<ManualDetectionClock>();
    DetachedApplicationInventoryWorker worker(clock);
    EXPECT_EQ(timedOutSeconds([&] {
                  worker.run(1.0, [&] {
                      clock->advance(std::chrono::seconds(1));
                      return 1;
                  });
              }),
              1.0);
    // The timer may answer the caller before the read has given the worker back: a read handed
    // over before that is refused without running.
    worker.waitUntilIdle();

    platform::Event entered;
    platform::Event release;
    auto caller = platform::Task<int>::detached([&] {
        return worker.run(2.0, [&] {
            entered.set();
            release.wait();
            return 2;
        });
    });
    entered.wait();
    clock->advance(std::chrono::seconds(2));
    EXPECT_EQ(timedOutSeconds([&] { caller.value(); }), 2.0);
    release.set();
    worker.waitUntilIdle();
}

// A read budget that a held clock keeps from passing still ends with the operation the read
// serves: the request's deadline, on a clock of its own here, times the read out with the read's
// own time-out whether the read never answers, answers after that deadline, or is handed over
// once it has passed (then it never runs). The held budget clock never moves.
class DetachedApplicationInventoryWorkerOperationDeadlineTest : public ::testing::Test {
protected:
    void TearDown() override {
        release.set();
        worker.waitUntilIdle();
    }
    // `operation` run under the request's deadline `due`, from a task of its own.
    platform::Task<int> runUnder(ManualDetectionClock::Instant due, std::function<int()> operation) {
        return platform::Task<int>::detached([this, due, operation] {
            return desktopOperationDeadline().withValue(platform::Deadline::at(due),
                                                        [&] { return worker.run(1.0, operation); });
        });
    }
    std::shared_ptr<ManualDetectionClock> held = std::make_shared<ManualDetectionClock>();
    std::shared_ptr<ManualDetectionClock> requestClock = std::make_shared<ManualDetectionClock>();
    DetachedApplicationInventoryWorker worker{held, requestClock};
    platform::Event release;
};

TEST_F(DetachedApplicationInventoryWorkerOperationDeadlineTest,
       AReadThatNeverAnswersEndsAtTheRequestsDeadline) {
    const auto due = requestClock->now() + std::chrono::seconds(20);
    platform::Latch entered(1);
    auto caller = runUnder(due, [&] {
        entered.countDown();
        release.wait();
        return 1;
    });
    entered.wait();
    requestClock->waitForSleeperAt(due);
    EXPECT_FALSE(caller.isFinished());
    requestClock->advance(std::chrono::seconds(20));
    EXPECT_EQ(timedOutSeconds([&] { caller.value(); }), 1.0);
    EXPECT_TRUE(worker.isOccupied());
}

TEST_F(DetachedApplicationInventoryWorkerOperationDeadlineTest, AnAnswerAfterTheRequestsDeadlineIsDropped) {
    const auto due = requestClock->now() + std::chrono::seconds(20);
    auto caller = runUnder(due, [&] {
        requestClock->advance(std::chrono::seconds(20));
        return 1;
    });
    EXPECT_EQ(timedOutSeconds([&] { caller.value(); }), 1.0);
}

TEST_F(DetachedApplicationInventoryWorkerOperationDeadlineTest,
       AReadHandedOverAfterTheRequestsDeadlineNeverRuns) {
    std::atomic<bool> called = false;
    auto caller = runUnder(requestClock->now(), [&] {
        called = true;
        return 1;
    });
    EXPECT_EQ(timedOutSeconds([&] { caller.value(); }), 1.0);
    worker.waitUntilIdle();
    EXPECT_FALSE(called);
    // Outside the request the worker serves again.
    EXPECT_EQ(worker.run(1.0, [] { return 3; }), 3);
}

} // namespace
} // namespace tovik::automation
