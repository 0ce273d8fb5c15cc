/*
 * Checks when OCRExecutionRunner takes the coordinator's lease and when it runs a call inline. The
 * fixture's tests pass their own coordinator, built on a clock that the test moves by hand, so a
 * time-out can be reached without real waiting; the last test uses the process-wide coordinator.
 * Jobs report what they saw through captured variables or their return value, and
 * ocrExecutionAnswerOf turns an error into a value that can be compared.
 */
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRExecutionRunner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRExecutionTesting.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using testing::ocrExecutionAnswerOf;
using Answer = testing::OCRExecutionAnswer;

class OCRExecutionRunnerTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The coordinator must be idle before the fixture's members go. The check after it shows
        // that the lease flag has not leaked into the test's own task.
        coordinator->waitUntilIdle();
        EXPECT_FALSE(OCRExecutionRunner::ownsLease().get());
    }

    std::shared_ptr<ManualDetectionClock> clock = std::make_shared<ManualDetectionClock>();
    std::shared_ptr<OCRExecutionCoordinator> coordinator = OCRExecutionCoordinator::make(clock);
};

TEST_F(OCRExecutionRunnerTest, TopLevelCallsTakeTheLeaseAndRefuseBadBudgetsUnrun) {
    std::atomic<int> calls = 0;
    // NaN fails every ordered comparison, so a guard written only as seconds <= 0 would refuse 0.0
    // and let NaN through.
    for (const double seconds : {0.0, std::nan("")}) {
        // Only the presence of a time-out is checked: NaN does not equal itself, so comparing with
        // Answer::timeOut(seconds) would fail for the second budget.
        EXPECT_TRUE(ocrExecutionAnswerOf([&] {
                        return OCRExecutionRunner::run(seconds, [&] { return ++calls; }, coordinator);
                    }).timedOut);
        EXPECT_TRUE(ocrExecutionAnswerOf([&] {
                        return OCRExecutionRunner::runAsync(seconds, [&] { return ++calls; }, coordinator);
                    }).timedOut);
    }
    EXPECT_EQ(calls, 0);

    // Copied out while the job runs, because after the call activeLease gives nullopt.
    std::optional<OCRExecutionCoordinator::Lease> during;
    EXPECT_EQ(OCRExecutionRunner::run(
                  1,
                  [&] {
                      during = coordinator->activeLease();
                      return OCRExecutionRunner::ownsLease().get() ? 1 : 0;
                  },
                  coordinator),
              1);
    ASSERT_TRUE(during);
    EXPECT_EQ(during->phase, OCRExecutionCoordinator::LeasePhase::running);
    EXPECT_FALSE(OCRExecutionRunner::ownsLease().get()) << "never in the caller's task afterwards";
    EXPECT_EQ(coordinator->activeLease(), std::nullopt);
}

TEST_F(OCRExecutionRunnerTest, CallsNestedInAJobRunInlineUnderItsLease) {
    const auto outer = OCRExecutionRunner::runAsync(
        1,
        [&] {
            const auto lease = coordinator->activeLease();
            int sum = 0;
            // No budget of their own, and no second lease: the quarantine or a wait cannot reach them.
            for (const double seconds : {0.0, std::nan(""), -1.0}) {
                sum += OCRExecutionRunner::run(seconds, [] { return 1; }, coordinator);
                sum += OCRExecutionRunner::runAsync(
                    seconds, [&] { return OCRExecutionRunner::run(seconds, [] { return 10; }, coordinator); },
                    coordinator);
            }
            EXPECT_EQ(coordinator->activeLease(), lease);
            return sum;
        },
        coordinator);
    // Each of the three budgets adds 1 from the direct call and 10 from the doubly nested one, so
    // 3 * 11 = 33.
    EXPECT_EQ(outer, 33);
}

TEST_F(OCRExecutionRunnerTest, ADetachedTaskStartedByAJobIsATopLevelCallerThatWaits) {
    const Answer fromDetached = OCRExecutionRunner::run(
        10,
        [&] {
            const auto now = clock->now();
            const auto detached = platform::Task<Answer>::detached([&] {
                return ocrExecutionAnswerOf([&] {
                    return OCRExecutionRunner::run(0.05, [] { return OCRExecutionRunner::ownsLease().get() ? 1 : 2; },
                                                   coordinator);
                });
            });
            // It polls for the lease this job holds until its own deadline.
            clock->waitForSleeperAt(now + 10ms);
            // The 50ms are the detached call's whole budget of 0.05 seconds and far less than the
            // outer 10, so only the inner call times out. Advancing before that call sleeps would
            // start its budget at the later time, and nothing would move the clock again.
            clock->advance(50ms);
            return detached.value();
        },
        coordinator);
    EXPECT_EQ(fromDetached, Answer::timeOut(0.05));
    // Once the lease is free, the same call runs as a job of its own, with the flag set.
    EXPECT_EQ(OCRExecutionRunner::run(0.05, [] { return OCRExecutionRunner::ownsLease().get() ? 1 : 2; }, coordinator),
              1);
}

TEST(OCRExecutionRunner, TheSharedCoordinatorIsOneForTheProcess) {
    const auto& first = OCRExecutionRunner::coordinator();
    const auto second = platform::Task<OCRExecutionCoordinator*>::detached(
                            [] { return OCRExecutionRunner::coordinator().get(); })
                            .value();
    EXPECT_EQ(first.get(), second);
    // With no coordinator passed, the call goes through the shared one.
    EXPECT_EQ(OCRExecutionRunner::run(1, [] { return 3; }), 3);
}

} // namespace
} // namespace tovik::automation
