#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataPool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationServiceTesting.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataWorker.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using Key = DetachedApplicationMetadataPool::Key;
using testing::timedOutSeconds;

DetachedApplicationMetadata named(std::string name) {
    DetachedApplicationMetadata metadata;
    metadata.name = std::move(name);
    return metadata;
}

// A pool whose reads block until released and whose releases are counted. Its deadlines run on
// a clock that moves only when a test moves it, so a read times out exactly when the test says,
// never because a worker thread started late; the generations its processes run as are the
// test's to say (none until it says).
class DetachedApplicationMetadataPoolTest : public ::testing::Test {
protected:
    void TearDown() override {
        release.set();
        waitForCompletions(admitted);
    }

    // Starts a read that blocks inside the operation; returns once it is inside.
    platform::Task<DetachedApplicationMetadata> startHungRead(DetachedApplicationMetadataRequest request,
                                                              double seconds = 60.0) {
        auto entered = std::make_shared<platform::Latch>(1);
        {
            std::lock_guard lock(mutex);
            ++admitted;
        }
        auto task = platform::Task<DetachedApplicationMetadata>::detached([this, request, seconds, entered] {
            return pool.run(request, seconds, [this, entered](const DetachedApplicationMetadataRequest&) {
                entered->countDown();
                release.wait();
                return named("late");
            });
        });
        entered->wait();
        return task;
    }

    void waitForCompletions(std::int64_t count) {
        for (;;) {
            std::shared_ptr<platform::Latch> next;
            {
                std::lock_guard lock(mutex);
                if (static_cast<std::int64_t>(completed.size()) >= count)
                    return;
                next = completion;
            }
            next->wait();
        }
    }

    std::mutex mutex;
    std::vector<Key> completed;
    std::int64_t admitted = 0;
    std::shared_ptr<platform::Latch> completion = std::make_shared<platform::Latch>(1);
    platform::Event release;
    std::shared_ptr<ManualDetectionClock> clock = std::make_shared<ManualDetectionClock>();
    std::map<std::int32_t, std::uint64_t> generations;
    DetachedApplicationMetadataPool pool{8,
                                         [this](const Key& key) {
                                             std::lock_guard lock(mutex);
                                             completed.push_back(key);
                                             completion->countDown();
                                             completion = std::make_shared<platform::Latch>(1);
                                         },
                                         clock, [this](std::int32_t pid) -> std::optional<std::uint64_t> {
                                             std::lock_guard lock(mutex);
                                             const auto found = generations.find(pid);
                                             if (found == generations.end())
                                                 return std::nullopt;
                                             return found->second;
                                         }};
};

TEST_F(DetachedApplicationMetadataPoolTest, InvalidTimeOutsReserveNothing) {
    for (const double seconds : {0.0, -1.0, std::numeric_limits<double>::infinity()})
        EXPECT_EQ(timedOutSeconds([&] {
                      pool.run({500, 7}, seconds, [](auto&) { return named("x"); });
                  }),
                  seconds);
    EXPECT_TRUE(std::isnan(timedOutSeconds([&] {
        pool.run({500, 7}, std::nan(""), [](auto&) { return named("x"); });
    })));
    EXPECT_EQ(pool.retainedKeyCount(), 0);
    EXPECT_TRUE(completed.empty());
}

TEST_F(DetachedApplicationMetadataPoolTest, ReturnsTheReadOrItsErrorAndReleasesTheKeyFirst) {
    admitted = 2;
    EXPECT_EQ(pool.run({500, 7}, 1.0,
                       [](const DetachedApplicationMetadataRequest& request) {
                           EXPECT_EQ(request, (DetachedApplicationMetadataRequest{500, 7}));
                           return named("Mixer");
                       }),
              named("Mixer"));
    EXPECT_THROW(pool.run({500, std::nullopt}, 1.0,
                          [](auto&) -> DetachedApplicationMetadata { throw TovikError::snapshotStale("x"); }),
                 TovikError);
    EXPECT_EQ(completed, (std::vector<Key>{{500, 7}, {500, std::nullopt}}));
}

TEST_F(DetachedApplicationMetadataPoolTest, OneGenerationIsReadOnceAtATimeAndOtherKeysAreDistinct) {
    auto first = startHungRead({500, 7});
    EXPECT_EQ(timedOutSeconds([&] { pool.run({500, 7}, 0.25, [](auto&) { return named("x"); }); }), 0.25);
    auto other = startHungRead({500, 8});
    auto bare = startHungRead({500, std::nullopt});
    EXPECT_EQ(pool.retainedKeyCount(), 3);
}

// A call that joins a running read of its generation is answered by that read and costs no read
// or key of its own; it waits within its own time-out and never beyond the read's own caller's,
// and a read that outlived its caller's time-out (an application not answering) is joined by
// no one: every later call is refused at once, as a call that does not join is.
TEST_F(DetachedApplicationMetadataPoolTest, AJoiningCallIsAnsweredByTheRunningReadWithinBothTimeOuts) {
    const auto join = [this](DetachedApplicationMetadataRequest request, double seconds) {
        return platform::Task<DetachedApplicationMetadata>::detached([this, request, seconds] {
            return pool.run(request, seconds, [](auto&) -> DetachedApplicationMetadata {
                ADD_FAILURE() << "a joining call ran a read of its own";
                return named("second read");
            }, DetachedApplicationMetadataPool::WhileRead::join);
        });
    };
    const auto waitForSleepers = [this](std::int64_t count) {
        while (clock->sleeperCount() < count)
            std::this_thread::yield();
    };
    // Answered by the read: the short joiner's time-out passes first, the long one is answered.
    auto first = startHungRead({500, 7}, 1.0);
    auto shortJoiner = join({500, 7}, 0.25);
    auto longJoiner = join({500, 7}, 5.0);
    waitForSleepers(3);
    EXPECT_EQ(pool.retainedKeyCount(), 1);
    clock->advance(std::chrono::milliseconds(250));
    EXPECT_EQ(timedOutSeconds([&] { shortJoiner.value(); }), 0.25);
    release.set();
    EXPECT_EQ(longJoiner.value(), named("late"));
    EXPECT_EQ(first.value(), named("late"));
    waitForCompletions(1);

    // A read that does not answer: its joiner ends with its caller, its own time-out named.
    platform::Event answer;
    platform::Latch entered(1);
    admitted = 2;
    auto hung = platform::Task<DetachedApplicationMetadata>::detached([&] {
        return pool.run({500, 8}, 0.5, [&](auto&) {
            entered.countDown();
            answer.wait();
            return named("at last");
        });
    });
    entered.wait();
    auto joiner = join({500, 8}, 5.0);
    waitForSleepers(2);
    clock->advance(std::chrono::milliseconds(500));
    EXPECT_EQ(timedOutSeconds([&] { hung.value(); }), 0.5);
    EXPECT_EQ(timedOutSeconds([&] { joiner.value(); }), 5.0);
    // Past its caller's time-out the read is joined by no one.
    EXPECT_EQ(timedOutSeconds([&] { join({500, 8}, 0.25).value(); }), 0.25);
    answer.set();
    waitForCompletions(2);
    // Once released, a joining call with nothing to join reads for itself.
    EXPECT_EQ(pool.run({500, 8}, 1.0, [](auto&) { return named("own"); },
                       DetachedApplicationMetadataPool::WhileRead::join),
              named("own"));
}

TEST_F(DetachedApplicationMetadataPoolTest, ANinthDistinctReadWithinEightDeadlinesIsOverloadedUntilARelease) {
    std::vector<platform::Task<DetachedApplicationMetadata>> hung;
    for (std::int32_t pid = 1; pid <= 8; ++pid)
        hung.push_back(startHungRead({pid, 100}, 1.0));
    EXPECT_EQ(pool.heldPlaceCount(), 8);
    EXPECT_THROW(pool.run({9, 100}, 1.0, [](auto&) { return named("x"); }),
                 ApplicationMetadataAdmissionError);
    EXPECT_TRUE(completed.empty());

    release.set();
    waitForCompletions(8);
    for (auto& task : hung)
        EXPECT_EQ(task.value(), named("late"));
    admitted = 9;
    EXPECT_EQ(pool.run({9, 100}, 1.0, [](auto&) { return named("ninth"); }), named("ninth"));
}

// Reads that their applications never answer keep their keys, each application costing one
// read however it is asked, but past their deadlines they hold no place: every other application
// is still read, and only reads within their deadlines fill the pool.
TEST_F(DetachedApplicationMetadataPoolTest, ReadsPastTheirDeadlinesKeepTheirApplicationsKeysButNoPlace) {
    std::vector<platform::Task<DetachedApplicationMetadata>> hung;
    for (std::int32_t pid = 1; pid <= 8; ++pid) {
        {
            std::lock_guard lock(mutex);
            generations[pid] = 100;
        }
        hung.push_back(startHungRead({pid, 100}, 0.25));
    }
    clock->advance(std::chrono::milliseconds(250));
    for (auto& task : hung)
        EXPECT_EQ(timedOutSeconds([&] { task.value(); }), 0.25);
    EXPECT_EQ(pool.retainedKeyCount(), 8);
    EXPECT_EQ(pool.heldPlaceCount(), 0);

    EXPECT_EQ(pool.run({9, 100}, 0.25, [](auto&) { return named("ninth"); }), named("ninth"));
    ++admitted;
    // The applications that do not answer are not asked again, however the call names them.
    for (std::int32_t pid = 1; pid <= 8; ++pid)
        for (const auto whileRead :
             {DetachedApplicationMetadataPool::WhileRead::refuse, DetachedApplicationMetadataPool::WhileRead::join})
            for (const auto identity : {std::optional<std::uint64_t>(100), std::optional<std::uint64_t>()})
                EXPECT_EQ(timedOutSeconds([&] {
                              pool.run({pid, identity}, 0.5, [](auto&) -> DetachedApplicationMetadata {
                                  ADD_FAILURE() << "asked again";
                                  return named("again");
                              }, whileRead);
                          }),
                          0.5);
    EXPECT_EQ(pool.retainedKeyCount(), 8);

    // Eight reads within their deadlines fill the pool again.
    for (std::int32_t pid = 10; pid <= 17; ++pid)
        hung.push_back(startHungRead({pid, 100}, 0.25));
    EXPECT_EQ(pool.heldPlaceCount(), 8);
    EXPECT_THROW(pool.run({18, 100}, 0.25, [](auto&) { return named("x"); }),
                 ApplicationMetadataAdmissionError);
}

// A lookup names no generation and a listing names the one it read; both ask the one
// application the process is, so while it is read neither costs a second read. Another
// generation at the same pid (the process ended and a new one took its id) is another
// application.
TEST_F(DetachedApplicationMetadataPoolTest, OneApplicationIsReadOnceWhoeverAsksAndAnotherGenerationIsAnother) {
    {
        std::lock_guard lock(mutex);
        generations[500] = 7;
    }
    auto listed = startHungRead({500, 7});
    EXPECT_EQ(timedOutSeconds([&] { pool.run({500, std::nullopt}, 0.25, [](auto&) { return named("x"); }); }),
              0.25);
    auto lookup = platform::Task<DetachedApplicationMetadata>::detached([this] {
        return DetachedApplicationMetadataCoordinator::run(500, std::nullopt, 5.0, pool,
                                                           [](auto&) -> DetachedApplicationMetadata {
                                                               ADD_FAILURE() << "a second read";
                                                               return named("second");
                                                           });
    });
    while (clock->sleeperCount() < 2)
        std::this_thread::yield();
    EXPECT_EQ(pool.retainedKeyCount(), 1);
    EXPECT_EQ(pool.heldPlaceCount(), 1);

    {
        std::lock_guard lock(mutex);
        generations[500] = 8;
    }
    auto relaunched = startHungRead({500, std::nullopt});
    EXPECT_EQ(pool.retainedKeyCount(), 2);
    release.set();
    EXPECT_EQ(listed.value(), named("late"));
    EXPECT_EQ(lookup.value(), named("late"));
    EXPECT_EQ(relaunched.value(), named("late"));
    waitForCompletions(2);
    std::lock_guard lock(mutex);
    EXPECT_EQ(completed.size(), 2u);
    EXPECT_NE(std::find(completed.begin(), completed.end(), Key{500, 7}), completed.end());
    EXPECT_NE(std::find(completed.begin(), completed.end(), Key{500, 8}), completed.end());
}

// An application that did not answer and then does: its read returns late to no caller, least of
// all to one asking afresh, and gives its key back, so the next read of it is made and answered as
// any other, and nothing of it stays held.
TEST_F(DetachedApplicationMetadataPoolTest, AHungReadThatReturnsLateGivesItsKeyBackAndItsAnswerToNoOne) {
    std::vector<platform::Task<DetachedApplicationMetadata>> hung;
    for (std::int32_t pid = 1; pid <= 8; ++pid)
        hung.push_back(startHungRead({pid, 100}, 0.25));
    clock->advance(std::chrono::milliseconds(250));
    for (auto& task : hung)
        EXPECT_EQ(timedOutSeconds([&] { task.value(); }), 0.25);
    EXPECT_EQ(timedOutSeconds([&] { pool.run({1, 100}, 0.25, [](auto&) { return named("asked again"); }); }),
              0.25);

    release.set();
    waitForCompletions(8);
    EXPECT_EQ(pool.retainedKeyCount(), 0);
    EXPECT_EQ(pool.heldPlaceCount(), 0);
    for (std::int32_t pid = 1; pid <= 8; ++pid)
        EXPECT_EQ(pool.run({pid, 100}, 0.25, [](auto&) { return named("again"); }), named("again"));
    admitted += 8;
    EXPECT_EQ(pool.retainedKeyCount(), 0);
}

// The process at a pid ended and another took the pid: the new one is another application. The
// old one's read, past its deadline, neither keeps it out nor answers for it, and a call pinned to
// the old generation is still told that that one did not answer.
TEST_F(DetachedApplicationMetadataPoolTest, AProcessRelaunchedAtAHungOnesPidIsReadAsItselfBesideIt) {
    {
        std::lock_guard lock(mutex);
        generations[500] = 7;
    }
    auto old = startHungRead({500, std::nullopt}, 0.25);
    clock->advance(std::chrono::milliseconds(250));
    EXPECT_EQ(timedOutSeconds([&] { old.value(); }), 0.25);
    {
        std::lock_guard lock(mutex);
        generations[500] = 8;
    }
    for (const auto identity : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(8)})
        EXPECT_EQ(pool.run({500, identity}, 0.25, [](auto&) { return named("relaunched"); }), named("relaunched"));
    admitted += 2;
    EXPECT_EQ(timedOutSeconds([&] {
                  pool.run({500, 7}, 0.25, [](auto&) -> DetachedApplicationMetadata {
                      ADD_FAILURE() << "the old generation asked again";
                      return named("old");
                  });
              }),
              0.25);
    EXPECT_EQ(pool.retainedKeyCount(), 1);
    EXPECT_EQ(pool.heldPlaceCount(), 0);
}

// Lookups, which name no generation, and listings, which pin the one they read, ask for one
// application at the same moment from many tasks: whichever is admitted first reads it, once, and
// holds one place; every other call joins that read or is refused, and none costs a second.
TEST_F(DetachedApplicationMetadataPoolTest, LookupsRacingListingsOfOneApplicationShareItsOneRead) {
    {
        std::lock_guard lock(mutex);
        generations[500] = 7;
    }
    constexpr std::int64_t callers = 16;
    platform::Latch start(1);
    std::atomic<std::int64_t> reads = 0;
    std::vector<platform::Task<std::string>> calls;
    for (std::int64_t caller = 0; caller < callers; ++caller)
        calls.push_back(platform::Task<std::string>::detached([&, caller] {
            start.wait();
            const DetachedApplicationMetadataRequest request{
                500, caller % 2 == 0 ? std::optional<std::uint64_t>(7) : std::nullopt};
            const auto whileRead = caller % 4 < 2 ? DetachedApplicationMetadataPool::WhileRead::join
                                                  : DetachedApplicationMetadataPool::WhileRead::refuse;
            try {
                return *pool
                            .run(request, 5.0,
                                 [&](const DetachedApplicationMetadataRequest&) {
                                     ++reads;
                                     release.wait();
                                     return named("read");
                                 },
                                 whileRead)
                            .name;
            } catch (const CaptureError&) {
                return std::string("refused");
            }
        }));
    admitted = 1;
    start.countDown();
    // The read has begun, and every call has been answered at once (a refusal) or waits on the
    // clock (the read's own caller and those that joined it).
    const auto settled = [&] {
        return clock->sleeperCount() + std::count_if(calls.begin(), calls.end(), [](const auto& call) {
                   return call.isFinished();
               });
    };
    while (reads.load() < 1 || settled() < callers)
        std::this_thread::yield();
    EXPECT_EQ(reads.load(), 1);
    EXPECT_EQ(pool.retainedKeyCount(), 1);
    EXPECT_EQ(pool.heldPlaceCount(), 1);

    release.set();
    std::int64_t answered = 0;
    for (auto& call : calls)
        if (const auto outcome = call.value(); outcome == "read")
            ++answered;
        else
            EXPECT_EQ(outcome, "refused");
    EXPECT_GE(answered, 1);
    waitForCompletions(1);
    EXPECT_EQ(reads.load(), 1);
    EXPECT_EQ(pool.retainedKeyCount(), 0);
}

// A read whose thread cannot be started is refused with the start's error and gives its key back
// at once: neither that generation nor the last place of the pool stays taken by a read that
// never ran.
TEST_F(DetachedApplicationMetadataPoolTest, AReadWhoseThreadCannotStartGivesItsKeyBack) {
    std::vector<platform::Task<DetachedApplicationMetadata>> hung;
    for (std::int32_t pid = 1; pid <= 7; ++pid)
        hung.push_back(startHungRead({pid, 100}));
    bool called = false;
    {
        platform::detail::ScopedThreadStartFailure noThread;
        try {
            pool.run({500, 7}, 60.0, [&](auto&) {
                called = true;
                return named("never");
            });
            ADD_FAILURE() << "read";
        } catch (const platform::PosixError& error) {
            EXPECT_EQ(error.errorNumber(), EAGAIN);
            EXPECT_EQ(error.operation(), "pthread_create");
        }
        EXPECT_EQ(noThread.failures(), 1);
    }
    EXPECT_FALSE(called);
    EXPECT_EQ(pool.retainedKeyCount(), 7);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(completed, std::vector<Key>{(Key{500, 7})});
    }
    // The one place left, by the same generation.
    admitted += 2;
    EXPECT_EQ(pool.run({500, 7}, 60.0, [](auto&) { return named("read"); }), named("read"));
}

TEST_F(DetachedApplicationMetadataPoolTest, ACancelledCallerIsResumedAtOnceAndTheReadKeepsItsKey) {
    auto caller = startHungRead({500, 7});
    caller.cancel();
    EXPECT_THROW(caller.value(), platform::CancellationError);
    EXPECT_EQ(pool.retainedKeyCount(), 1);
}

TEST_F(DetachedApplicationMetadataPoolTest, AHugeTimeOutIsAccepted) {
    admitted = 1;
    EXPECT_EQ(pool.run({1, 1}, 1e30, [](auto&) { return named("x"); }), named("x"));
}

TEST(DetachedApplicationMetadataPoolClockTest, AReadReturningAfterItsDeadlineIsDroppedAsATimeOut) {
    auto clock = std::make_shared<ManualDetectionClock>();
    DetachedApplicationMetadataPool pool(8, [](const Key&) {}, clock);
    EXPECT_EQ(timedOutSeconds([&] {
                  pool.run({1, 1}, 0.25, [&](auto&) {
                      clock->advance(std::chrono::milliseconds(250));
                      return named("late");
                  });
              }),
              0.25);
}

class DetachedApplicationMetadataWorkerTest : public ::testing::Test {
protected:
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
};

TEST_F(DetachedApplicationMetadataWorkerTest, ReadsTheApplicationAndChecksItsGeneration) {
    const auto pid = desktop.launch({.bundleIdentifier = "app.tovik.mixer",
                                     .name = "Mixer",
                                     .executablePath = "/Applications/Mixer.app/Contents/MacOS/Mixer",
                                     .activationPolicy = platform::workspace::ActivationPolicy::accessory,
                                     .hidden = true});
    const auto identity = platform::process::backend()->startIdentity(pid);
    ASSERT_TRUE(identity);
    const auto metadata = DetachedApplicationMetadataWorker::read({pid, identity});
    EXPECT_EQ(metadata.name, "Mixer");
    EXPECT_EQ(metadata.bundleIdentifier, "app.tovik.mixer");
    EXPECT_EQ(metadata.bundlePath, std::nullopt);
    EXPECT_EQ(metadata.executablePath, "/Applications/Mixer.app/Contents/MacOS/Mixer");
    EXPECT_TRUE(metadata.isHidden);
    EXPECT_EQ(metadata.activationPolicy, ServiceApplicationActivationPolicy::accessory);
    EXPECT_EQ(DetachedApplicationMetadataWorker::read({pid, std::nullopt}), metadata);

    const auto refusal = [](const DetachedApplicationMetadataRequest& request) {
        try {
            DetachedApplicationMetadataWorker::read(request);
        } catch (const TovikError& error) {
            return error.localizedDescription();
        }
        return std::string("read");
    };
    EXPECT_EQ(refusal({pid, *identity + 1}),
              "Snapshot is stale: Application PID " + std::to_string(pid) +
                  " changed process generation during inventory. Inspect the window again with "
                  "desktop_inspect for a fresh snapshot.");
    desktop.quit(pid);
    EXPECT_EQ(refusal({pid, std::nullopt}), "Snapshot is stale: Application PID " + std::to_string(pid) +
                                                " terminated during inventory. Inspect the window again with "
                                                "desktop_inspect for a fresh snapshot.");
}

TEST_F(DetachedApplicationMetadataWorkerTest, TheCoordinatorReadsThroughThePool) {
    const auto pid = desktop.launch({.name = "TextEditor"});
    DetachedApplicationMetadataPool pool(8);
    EXPECT_EQ(DetachedApplicationMetadataCoordinator::run(pid, std::nullopt, 1.0, pool).name, "TextEditor");
}

} // namespace
} // namespace tovik::automation
