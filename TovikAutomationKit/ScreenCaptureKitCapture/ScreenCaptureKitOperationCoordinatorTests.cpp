#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOperationCoordinator.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stop_token>
#include <string>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using Coordinator = ScreenCaptureKitOperationCoordinator;

// What a call answered: its value or the message of its error.
struct CoordinatedAnswer {
    std::optional<int> value;
    std::string error;
    bool cancelled = false;
    bool timedOut = false;
};

template <typename F> CoordinatedAnswer coordinatedAnswerOf(F call) {
    CoordinatedAnswer answer;
    try {
        answer.value = call();
    } catch (const platform::CancellationError&) {
        answer.cancelled = true;
    } catch (const TovikError& error) {
        answer.timedOut = error.is<TovikError::Timeout>();
        answer.error = error.userMessage();
    }
    return answer;
}

// A ScreenCaptureKit call that runs until the test releases it, then answers `value`.
struct HeldCall {
    std::shared_ptr<platform::Latch> entered = std::make_shared<platform::Latch>(1);
    std::shared_ptr<platform::OneShot<bool>> releaseCall = platform::OneShot<bool>::make();
    std::shared_ptr<platform::Latch> returned = std::make_shared<platform::Latch>(1);

    std::function<int()> operation(int value) const {
        return [entered = entered, releaseCall = releaseCall, returned = returned, value] {
            entered->countDown();
            releaseCall->wait();
            returned->countDown();
            return value;
        };
    }
    // Lets the call return and waits until the coordinator has taken its answer: the operation
    // gives up the main domain only after it released its lease.
    void finish() const {
        releaseCall->deliverIfFirst(true);
        returned->wait();
        platform::MainActor::run([] {});
    }
};

struct CoordinatorTest : ::testing::Test {
    std::shared_ptr<ManualDetectionClock> clock = std::make_shared<ManualDetectionClock>();
    ElementDetectionClock::Instant start = clock->now();
    platform::testing::TempDir directory;
    std::shared_ptr<Coordinator> coordinator = Coordinator::make(directory.path("capture.lock"), clock);

    // The waiting call's next poll, 10 ms on.
    void advancePoll() {
        clock->waitForSleeperAt(clock->now() + 10ms);
        clock->advance(10ms);
    }
};

TEST_F(CoordinatorTest, BudgetsWithoutTimeFailAtOnceAndUnboundedOnesNeverOverflow) {
    std::atomic<int> calls{0};
    for (const double seconds : {std::nan(""), -1.0, 0.0, -0.0}) {
        SCOPED_TRACE(seconds);
        const auto answer = coordinatedAnswerOf([&] { return coordinator->run(seconds, "captureImage", [&] { return ++calls; }); });
        EXPECT_TRUE(answer.timedOut);
        EXPECT_EQ(answer.error, TovikError::timeout("captureImage", seconds).userMessage());
    }
    EXPECT_EQ(calls, 0);

    // An infinite or huge budget is a deadline that never comes, not an overflow into the past.
    EXPECT_EQ(coordinator->run(std::numeric_limits<double>::infinity(), "captureImage", [] { return 5; }), 5);
    EXPECT_EQ(coordinator->run(1e300, "captureImage", [] { return 6; }), 6);
    EXPECT_EQ(coordinator->run(1.0, "captureImage", [] { return platform::MainActor::isCurrent() ? 7 : 0; }), 7);
    const auto failed = coordinatedAnswerOf(
        [&] { return coordinator->run(1.0, "captureImage", []() -> int { throw TovikError::captureFailed("no display"); }); });
    EXPECT_EQ(failed.error, TovikError::captureFailed("no display").userMessage());
}

TEST_F(CoordinatorTest, AnAbandonedCallQuarantinesUntilItReturns) {
    HeldCall held;
    auto caller = platform::Task<CoordinatedAnswer>::detached([this, operation = held.operation(1)] {
        return coordinatedAnswerOf([&] { return coordinator->run(1.0, "SCScreenshotManager.captureImage", operation); });
    });
    held.entered->wait();
    clock->waitForSleeperAt(start + 1s);
    clock->advance(1s);
    const auto timedOut = caller.value();
    EXPECT_TRUE(timedOut.timedOut);
    EXPECT_EQ(timedOut.error, TovikError::timeout("SCScreenshotManager.captureImage", 1.0).userMessage());
    EXPECT_TRUE(coordinator->isQuarantined());

    // Every later call fails at once, naming the abandoned call, and is never run.
    std::atomic<int> calls{0};
    const auto refused = coordinatedAnswerOf([&] {
        return coordinator->run(5.0, "SCShareableContent.current", [&] { return ++calls; });
    });
    EXPECT_EQ(refused.error,
              TovikError::captureFailed(
                  "ScreenCaptureKit is quarantined after an abandoned SCScreenshotManager.captureImage call")
                  .userMessage());
    EXPECT_EQ(calls, 0);

    // Its late answer is dropped, and its return lifts the quarantine.
    held.finish();
    EXPECT_FALSE(coordinator->isQuarantined());
    EXPECT_EQ(coordinator->run(5.0, "SCShareableContent.current", [] { return 3; }), 3);
}

TEST_F(CoordinatorTest, ALaterCallWaitsForTheLeaseOrItsOwnDeadline) {
    HeldCall held;
    auto first = platform::Task<CoordinatedAnswer>::detached([this, operation = held.operation(1)] {
        return coordinatedAnswerOf([&] { return coordinator->run(5.0, "first", operation); });
    });
    held.entered->wait();

    // A budget of 20 ms polls twice and fails with its own name.
    auto impatient = platform::Task<CoordinatedAnswer>::detached([this] {
        return coordinatedAnswerOf([&] { return coordinator->run(0.02, "impatient", [] { return 9; }); });
    });
    advancePoll();
    advancePoll();
    const auto refused = impatient.value();
    EXPECT_TRUE(refused.timedOut);
    EXPECT_EQ(refused.error, TovikError::timeout("impatient", 0.02).userMessage());

    auto patient = platform::Task<CoordinatedAnswer>::detached([this] {
        return coordinatedAnswerOf([&] { return coordinator->run(5.0, "patient", [] { return 2; }); });
    });
    clock->waitForSleeperAt(clock->now() + 10ms);
    held.finish();
    EXPECT_EQ(first.value().value, 1);
    clock->advance(10ms);
    EXPECT_EQ(patient.value().value, 2);
}

TEST_F(CoordinatorTest, CancellationAbandonsARunningCallAndRefusesBeforeOne) {
    HeldCall held;
    auto caller = platform::Task<CoordinatedAnswer>::detached([this, operation = held.operation(1)] {
        return coordinatedAnswerOf([&] { return coordinator->run(5.0, "SCShareableContent.current", operation); });
    });
    held.entered->wait();
    caller.cancel();
    EXPECT_TRUE(caller.value().cancelled);
    EXPECT_TRUE(coordinator->isQuarantined());
    held.finish();
    EXPECT_FALSE(coordinator->isQuarantined());

    // Cancelled before it asks: no lease is taken and nothing runs.
    std::atomic<int> calls{0};
    {
        std::stop_source stop;
        stop.request_stop();
        const platform::detail::ScopedTaskContext cancelled({stop.get_token(), nullptr});
        EXPECT_TRUE(coordinatedAnswerOf([&] { return coordinator->run(5.0, "cancelled", [&] { return ++calls; }); })
                        .cancelled);
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(coordinator->run(5.0, "after", [] { return 4; }), 4);
}

// A lock held through another open file description excludes this one exactly as a lock of
// another process does: `flock` locks belong to the description.
TEST_F(CoordinatorTest, AnotherHolderOfTheLockFileMakesTheCallWaitItsBudgetOut) {
    platform::fs::UniqueFd other = platform::fs::openLockFile(platform::fs::atCurrentDirectory, directory.path("capture.lock"));
    ASSERT_TRUE(platform::fs::tryLock(other.get(), platform::fs::LockMode::exclusive));
    std::atomic<int> calls{0};
    auto caller = platform::Task<CoordinatedAnswer>::detached([&] {
        return coordinatedAnswerOf([&] { return coordinator->run(0.02, "SCShareableContent.current", [&] { return ++calls; }); });
    });
    advancePoll();
    advancePoll();
    const auto refused = caller.value();
    EXPECT_EQ(refused.error,
              TovikError::timeout(
                  "SCShareableContent.current waiting for the ScreenCaptureKit gate; another process may be quarantined", 0.02)
                  .userMessage());
    EXPECT_EQ(calls, 0);

    // No lease is left behind, and a call holds the file lock while it runs.
    platform::fs::unlock(other.get());
    const auto dir = platform::fs::openDirectory(directory.path());
    EXPECT_EQ(coordinator->run(1.0, "SCShareableContent.current",
                               [&] { return platform::fs::flockHeldByOther(dir.get(), "capture.lock", platform::fs::LockMode::shared) ? 1 : 0; }),
              1);
    EXPECT_FALSE(platform::fs::flockHeldByOther(dir.get(), "capture.lock", platform::fs::LockMode::shared));
}

// A call stopped by any allocation that fails between its lease and the start of its operation
// gives the lease and the lock file back: each allocation the caller makes is refused once in
// turn, with no thread to be had for the operation, so every run ends on the calling thread. The
// runs are made in a child process of the test's own, which nothing refused there reaches.
TEST_F(CoordinatorTest, NoAllocationThatFailsBeforeTheOperationStartsKeepsTheLeaseOrTheLock) {
    using platform::testing::AllocationRefusal;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [this] {
        const auto dir = platform::fs::openDirectory(directory.path());
        std::string complaints;
        std::int64_t refused = 0;
        for (std::int64_t ordinal = 1; ordinal <= 5000; ++ordinal) {
            {
                const platform::detail::ScopedThreadStartFailure threadless;
                AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
                try {
                    (void)coordinator->run(1.0, "captureImage", [] { return 1; });
                } catch (...) {
                }
            }
            if (AllocationRefusal::lift())
                break;
            ++refused;
            // A lease kept past its call would make the next call wait for it without end.
            if (platform::fs::flockHeldByOther(dir.get(), "capture.lock", platform::fs::LockMode::shared)) {
                complaints += "allocation " + std::to_string(ordinal) + ": the lock file stayed locked\n";
                break;
            }
        }
        if (complaints.empty() && refused > 0 && coordinator->run(1.0, "captureImage", [] { return 2; }) != 2)
            complaints += "the call after the sweep did not run its operation\n";
        platform::testing::endSweepWithVerdict(complaints, refused, "nothing left behind");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "nothing left behind");
}

TEST_F(CoordinatorTest, ALockFileThatCannotBeMadeFailsOpenWhileALinkInItsPlaceRefusesTheCall) {
    // No such directory: in-process coordination only, no error.
    EXPECT_EQ(Coordinator::make(directory.path("missing/capture.lock"), clock)->run(1.0, "op", [] { return 1; }), 1);

    // A link where the lock file belongs is not followed: the call is refused, and the link's
    // target is neither created, changed nor locked.
    const std::string target = directory.path("target");
    ASSERT_EQ(::symlink(target.c_str(), directory.path("linked.lock").c_str()), 0);
    const auto linked = Coordinator::make(directory.path("linked.lock"), clock);
    bool ran = false;
    try {
        linked->run(1.0, "op", [&] { ran = true; });
        ADD_FAILURE() << "the call ran beside a link at its lock file";
    } catch (const TovikError& error) {
        EXPECT_EQ(error, TovikError::captureFailed(directory.path("linked.lock") + " is a link or another kind of file than the one that belongs there: move it away and try again"));
    }
    EXPECT_FALSE(ran);
    struct stat status {};
    EXPECT_NE(::stat(target.c_str(), &status), 0);
    // The refused call left no lease behind.
    EXPECT_EQ(Coordinator::make(directory.path("capture.lock"), clock)->run(1.0, "op", [] { return 1; }), 1);
    EXPECT_FALSE(linked->isQuarantined());
}

} // namespace
} // namespace tovik::automation
