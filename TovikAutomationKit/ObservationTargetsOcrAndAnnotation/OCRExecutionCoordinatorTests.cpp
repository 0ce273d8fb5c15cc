#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRExecutionCoordinator.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRExecutionTesting.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRServiceError.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using testing::HeldOCRJob;
using testing::kOCRQuarantineText;
using testing::ocrExecutionAnswerOf;
using Answer = testing::OCRExecutionAnswer;
using Phase = OCRExecutionCoordinator::LeasePhase;
using Instant = ElementDetectionClock::Instant;

// The manual clock, with a hook that runs on every reading of the time.
class HookedOCRClock final : public ElementDetectionClock {
public:
    Instant now() const override {
        if (onNow)
            onNow();
        return manual.now();
    }
    void sleepUntil(Instant instant) const override { manual.sleepUntil(instant); }

    ManualDetectionClock manual;
    std::function<void()> onNow;
};

class OCRExecutionCoordinatorTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const HeldOCRJob& job : held)
            job.letGo();
        coordinator->waitUntilIdle();
        EXPECT_EQ(coordinator->activeLease(), std::nullopt);
    }

    HeldOCRJob hold() { return held.emplace_back(); }

    // A caller on a task of its own.
    platform::Task<Answer> caller(double seconds, std::function<int()> job) {
        return platform::Task<Answer>::detached([coordinator = coordinator, seconds, job = std::move(job)] {
            return ocrExecutionAnswerOf([&] { return coordinator->run(seconds, job); });
        });
    }

    Phase phase() const {
        const auto lease = coordinator->activeLease();
        EXPECT_TRUE(lease);
        return lease ? lease->phase : Phase::acquiring;
    }

    Instant start() const { return clock->manual.now(); }

    std::shared_ptr<HookedOCRClock> clock = std::make_shared<HookedOCRClock>();
    std::shared_ptr<OCRExecutionCoordinator> coordinator = OCRExecutionCoordinator::make(clock);
    std::vector<HeldOCRJob> held;
};

TEST_F(OCRExecutionCoordinatorTest, BudgetsThatAreNotFiniteAndPositiveAreRefusedBeforeAnyLease) {
    const double refused[] = {0.0, -0.0, -1.0, std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), std::nan(""),
                              // Passes the check; its deadline has come when the lease is asked for.
                              std::numeric_limits<double>::denorm_min()};
    std::atomic<int> calls = 0;
    for (const double seconds : refused) {
        SCOPED_TRACE(seconds);
        const Answer answer = ocrExecutionAnswerOf([&] { return coordinator->run(seconds, [&] { return ++calls; }); });
        ASSERT_TRUE(answer.timedOut);
        // The caller's own value, sign and NaN included.
        EXPECT_EQ(std::signbit(*answer.timedOut), std::signbit(seconds));
        EXPECT_TRUE(std::isnan(seconds) ? std::isnan(*answer.timedOut) : *answer.timedOut == seconds);
        EXPECT_EQ(coordinator->activeLease(), std::nullopt);
    }
    EXPECT_EQ(calls, 0);
    // A finite budget beyond the clock's range is held to it, and the job runs.
    EXPECT_EQ(ocrExecutionAnswerOf([&] { return coordinator->run(1e300, [] { return 4; }); }), Answer::of(4));
}

TEST_F(OCRExecutionCoordinatorTest, AJobsValueOrErrorComesBackWithTheLeaseAlreadyFree) {
    std::optional<OCRExecutionCoordinator::Lease> during;
    EXPECT_EQ(ocrExecutionAnswerOf([&] {
                  return coordinator->run(1, [&] {
                      during = coordinator->activeLease();
                      return 7;
                  });
              }),
              Answer::of(7));
    ASSERT_TRUE(during);
    EXPECT_EQ(during->phase, Phase::running);
    EXPECT_EQ(coordinator->activeLease(), std::nullopt);

    EXPECT_EQ(ocrExecutionAnswerOf([&] {
                  return coordinator->run(1, []() -> int { throw OCRServiceError::invalidImageData(); });
              }),
              Answer::failure("OCR could not decode the captured image"));
    EXPECT_EQ(coordinator->activeLease(), std::nullopt);

    // The timers of answered jobs fire no time-out and hold nothing.
    clock->manual.advance(5s);
    EXPECT_EQ(ocrExecutionAnswerOf([&] { return coordinator->run(1, [] { return 8; }); }), Answer::of(8));
    // Each job has its own lease.
    std::optional<OCRExecutionCoordinator::Lease> next;
    coordinator->run(1, [&] {
        next = coordinator->activeLease();
        return 0;
    });
    ASSERT_TRUE(next);
    EXPECT_NE(next->id, during->id);
}

TEST_F(OCRExecutionCoordinatorTest, ASecondCallerPollsUntilTheLeaseIsFreeOrItsOwnDeadline) {
    const Instant t0 = start();
    const HeldOCRJob first = hold();
    const auto firstCaller = caller(10, first.job(1));
    first.entered->wait();
    const auto second = caller(10, [] { return 2; });
    clock->manual.waitForSleeperAt(t0 + 10ms);
    const auto firstLease = coordinator->activeLease();
    ASSERT_TRUE(firstLease);
    EXPECT_EQ(firstLease->phase, Phase::running);
    first.letGo();
    EXPECT_EQ(firstCaller.value(), Answer::of(1));
    // Given back before its caller heard: free, or already the second caller's, whose poll also
    // ends after its interval in real time.
    const auto after = coordinator->activeLease();
    EXPECT_TRUE(!after || after->id != firstLease->id);
    // The second caller takes it at its next poll.
    clock->manual.advance(10ms);
    EXPECT_EQ(second.value(), Answer::of(2));

    const Instant t1 = start();
    const HeldOCRJob third = hold();
    const auto thirdCaller = caller(10, third.job(3));
    third.entered->wait();
    std::atomic<int> calls = 0;
    const auto hurried = caller(0.05, [&] { return ++calls; });
    clock->manual.waitForSleeperAt(t1 + 10ms);
    // Cancelled while it polls: nothing is held for it.
    clock->manual.advance(1ms);
    const auto cancelled = caller(10, [&] { return ++calls; });
    clock->manual.waitForSleeperAt(t1 + 11ms);
    cancelled.cancel();
    EXPECT_EQ(cancelled.value(), Answer::cancellation());
    clock->manual.advance(49ms);
    EXPECT_EQ(hurried.value(), Answer::timeOut(0.05)) << "its own budget";
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(phase(), Phase::running);
    third.letGo();
    EXPECT_EQ(thirdCaller.value(), Answer::of(3));
}

TEST_F(OCRExecutionCoordinatorTest, AJobThatHangsPastTheDeadlineQuarantinesUntilItReturns) {
    const Instant t0 = start();
    const HeldOCRJob hung = hold();
    const auto hungCaller = caller(1, hung.job(9));
    hung.entered->wait();
    clock->manual.waitForSleeperAt(t0 + 1s);
    clock->manual.advance(1s);
    EXPECT_EQ(hungCaller.value(), Answer::timeOut(1));
    EXPECT_EQ(phase(), Phase::quarantined);

    std::atomic<int> calls = 0;
    for (const double seconds : {1.0, 30.0}) {
        EXPECT_EQ(ocrExecutionAnswerOf([&] { return coordinator->run(seconds, [&] { return ++calls; }); }),
                  Answer::failure(kOCRQuarantineText));
    }
    EXPECT_EQ(calls, 0);

    hung.letGo();
    coordinator->waitUntilIdle();
    EXPECT_TRUE(hung.askedToCancel->load());
    // Its late value went nowhere; OCR serves again.
    EXPECT_EQ(ocrExecutionAnswerOf([&] { return coordinator->run(1, [] { return 5; }); }), Answer::of(5));
}

TEST_F(OCRExecutionCoordinatorTest, ACallerCancelledWhileItsJobRunsIsAnsweredAtOnce) {
    const HeldOCRJob job = hold();
    const auto cancelled = caller(10, job.job(1));
    job.entered->wait();
    cancelled.cancel();
    EXPECT_EQ(cancelled.value(), Answer::cancellation());
    EXPECT_EQ(phase(), Phase::quarantined);
    EXPECT_EQ(ocrExecutionAnswerOf([&] { return coordinator->run(1, [] { return 2; }); }),
              Answer::failure(kOCRQuarantineText));
    job.letGo();
    coordinator->waitUntilIdle();
    EXPECT_TRUE(job.askedToCancel->load());
    EXPECT_EQ(ocrExecutionAnswerOf([&] { return coordinator->run(1, [] { return 3; }); }), Answer::of(3));
}

TEST_F(OCRExecutionCoordinatorTest, ACallerCancelledBetweenTheGrantAndTheStartNeverRunsItsJob) {
    // The caller is cancelled on its own thread while its lease is granted but its job not yet
    // started: when it reads the clock before starting.
    std::atomic<std::thread::id> callerThread{};
    std::atomic<bool> fired = false;
    std::optional<platform::Task<Answer>> self;
    clock->onNow = [&] {
        if (std::this_thread::get_id() != callerThread.load() || fired.load())
            return;
        const auto lease = coordinator->activeLease();
        if (!lease || lease->phase != Phase::acquiring)
            return;
        fired = true;
        self->cancel();
    };
    std::atomic<int> calls = 0;
    const auto go = platform::OneShot<bool>::make();
    const auto cancelled = platform::Task<Answer>::detached([&] {
        go->wait();
        callerThread = std::this_thread::get_id();
        return ocrExecutionAnswerOf([&] { return coordinator->run(10, [&] { return ++calls; }); });
    });
    self = cancelled;
    go->deliver(true);
    EXPECT_EQ(cancelled.value(), Answer::cancellation());
    EXPECT_TRUE(fired);
    coordinator->waitUntilIdle();
    clock->onNow = nullptr;
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ocrExecutionAnswerOf([&] { return coordinator->run(1, [] { return 6; }); }), Answer::of(6));
}

TEST_F(OCRExecutionCoordinatorTest, AJobAnsweringAtTheDeadlineLeavesTheLeaseFreeWhicheverWins) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const Instant deadline = start() + 1s;
        const HeldOCRJob job = hold();
        // The job's answer and the timer's wake-up come at once.
        *job.beforeAnswering = [clock = clock] { clock->manual.advance(1s); };
        const auto racing = caller(1, job.job(4));
        job.entered->wait();
        clock->manual.waitForSleeperAt(deadline);
        job.letGo();
        const Answer answer = racing.value();
        EXPECT_TRUE(answer == Answer::of(4) || answer == Answer::timeOut(1)) << answer;
        coordinator->waitUntilIdle();
        // Its timer sleeps towards no later round's deadline.
        EXPECT_EQ(ocrExecutionAnswerOf([&] { return coordinator->run(0.5, [] { return 5; }); }), Answer::of(5));
    }
}

// On a held host the budget's clock stands still: a recogniser that never answers, or one that
// keeps the lease, would keep its caller waiting past the request it serves. Both the job and the
// wait for the lease end at the request's deadline, answering the budget's time-out.
TEST_F(OCRExecutionCoordinatorTest, TheJobAndTheWaitForTheLeaseEndAtTheRequestsDeadline) {
    const auto request = std::make_shared<ManualDetectionClock>();
    coordinator = OCRExecutionCoordinator::make(clock, request);
    const auto bound = [this](Instant due, std::function<int()> job) {
        return platform::Task<Answer>::detached([coordinator = coordinator, due, job = std::move(job)] {
            return desktopOperationDeadline().withValue(platform::Deadline::at(due), [&] {
                return ocrExecutionAnswerOf([&] { return coordinator->run(30, job); });
            });
        });
    };

    // A job that never answers while the budget's clock is held.
    const HeldOCRJob hung = hold();
    const Instant due = request->now() + 5s;
    const auto hungCaller = bound(due, hung.job(1));
    hung.entered->wait();
    request->waitForSleeperAt(due);
    EXPECT_FALSE(hungCaller.isFinished());
    request->advance(5s);
    EXPECT_EQ(hungCaller.value(), Answer::timeOut(30));
    EXPECT_EQ(phase(), Phase::quarantined);
    hung.letGo();
    coordinator->waitUntilIdle();

    // A caller waiting for a lease another job holds.
    const Instant t0 = start();
    const HeldOCRJob holder = hold();
    const auto holderCaller = caller(30, holder.job(2));
    holder.entered->wait();
    std::atomic<int> calls = 0;
    const auto waiting = bound(request->now() + 5s, [&calls] { return ++calls; });
    clock->manual.waitForSleeperAt(t0 + 10ms); // it polls
    request->advance(5s);
    EXPECT_EQ(waiting.value(), Answer::timeOut(30));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(phase(), Phase::running);
    holder.letGo();
    EXPECT_EQ(holderCaller.value(), Answer::of(2));

    // Without a request's deadline the budget alone bounds the job, as before.
    EXPECT_EQ(ocrExecutionAnswerOf([&] { return coordinator->run(30, [] { return 3; }); }), Answer::of(3));
}

} // namespace
} // namespace tovik::automation
