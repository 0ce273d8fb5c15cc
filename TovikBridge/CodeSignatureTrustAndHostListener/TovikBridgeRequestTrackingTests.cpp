/*
 * Exercises the permit limiter, the liveness of a connection, a single tracked request and the
 * request tracker, with the connection tracker joining in for the wait without memory. Descriptors
 * are plain numbers whose probes, shutdowns and closes go to a log, so order and repetition can be
 * compared exactly. Tasks sleep for an hour unless cancelled, so a cancellation that gets lost
 * shows as a test that does not come back. Where threads meet, a test first waits for a state it
 * can observe, such as a suspended waiter or an ended task, before it takes the next step.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeCapacityLimiter.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeConnectionLiveness.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeConnectionTracker.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestTracker.hpp"

namespace tovik::bridge {

// Reads the tracker's private waiter list, which the tracker opens to this struct by name as a
// friend. Renaming or moving it out of the namespace would break that access.
struct TovikBridgeRequestTrackerTesting {
    // How many callers are suspended in `waitForIdle` and not yet woken.
    static std::int64_t idleWaiterCount(const TovikBridgeRequestTracker& tracker) {
        // The list is changed by `finish` and `waitForIdle` on other threads, so it is read under
        // the tracker's own mutex.
        const std::lock_guard guard(tracker.lock_);
        return std::count_if(tracker.idleContinuations_.begin(), tracker.idleContinuations_.end(),
                             [](const auto& waiter) { return !waiter->isDelivered(); });
    }
};

struct TovikBridgeConnectionTrackerTesting {
    // The same for the connection tracker.
    static std::int64_t idleWaiterCount(const TovikBridgeConnectionTracker& tracker) {
        const std::lock_guard guard(tracker.lock_);
        return std::count_if(tracker.idleContinuations_.begin(), tracker.idleContinuations_.end(),
                             [](const auto& waiter) { return !waiter->isDelivered(); });
    }
};

namespace {

using namespace std::chrono_literals;
using platform::ContinuousClock;

// A task that sleeps until it is cancelled and reports that it was.
platform::Task<void> taskAwaitingCancellation(const std::shared_ptr<std::atomic<bool>>& cancelled) {
    // The flag is set only in the handler, so a task that slept its full hour would leave it
    // false. Waiting on the task's `value()` before reading the flag makes sure the handler has
    // run.
    return platform::Task<void>::detached([cancelled] {
        try {
            platform::taskSleep(std::chrono::hours(1));
        } catch (const platform::CancellationError&) {
            cancelled->store(true);
        }
    });
}

TEST(TovikBridgeCapacityLimiterTest, HandsOutAtMostItsPermits) {
    TovikBridgeCapacityLimiter limiter(4);
    std::vector<TovikBridgeCapacityLimiter::Permit> held;
    for (int taken = 0; taken < 4; ++taken) {
        held.push_back(limiter.tryAcquirePermit());
        EXPECT_TRUE(held.back());
    }
    EXPECT_FALSE(limiter.tryAcquirePermit());
    // Destroying the permit is what gives it back: four held become three, and the next attempt
    // succeeds again.
    held.pop_back();
    EXPECT_EQ(limiter.active(), 3);
    held.push_back(limiter.tryAcquirePermit());
    EXPECT_TRUE(held.back());
    EXPECT_FALSE(limiter.tryAcquirePermit());
    // The peak is a high-water mark: going 4, 3, 4 leaves it at 4, and so does giving everything
    // back below.
    EXPECT_EQ(limiter.peak(), 4);
    held.clear();
    EXPECT_EQ(limiter.active(), 0);
    EXPECT_EQ(limiter.peak(), 4);
}

// Whichever way its holder lets go of a permit, it is given back exactly once (a second give-back
// would find none held and abort), and each give-back is heard by the limiter's `afterRelease`;
// an empty permit, a refused one or one moved from, gives back nothing.
TEST(TovikBridgeCapacityLimiterTest, APermitIsGivenBackExactlyOnceWhicheverWayItIsLetGo) {
    using Permit = TovikBridgeCapacityLimiter::Permit;
    // One way of letting go of permits. `givenBack` is the number of `afterRelease` calls expected
    // once `letGo` has returned and its local permits are destroyed.
    struct Way {
        const char* name;
        std::function<void(TovikBridgeCapacityLimiter&)> letGo;
        std::int64_t givenBack;
    };
    const std::vector<Way> ways = {
        {"dropped at once", [](TovikBridgeCapacityLimiter& limiter) { (void)limiter.tryAcquirePermit(); }, 1},
        {"given back twice, then destroyed",
         [](TovikBridgeCapacityLimiter& limiter) {
             auto permit = limiter.tryAcquirePermit();
             permit.giveBack();
             EXPECT_FALSE(permit);
             EXPECT_EQ(limiter.active(), 0);
             // The permit is already empty, so neither this call nor the destructor after it may
             // reach the limiter again.
             permit.giveBack();
         },
         1},
        {"moved on, the value moved from given back too",
         [](TovikBridgeCapacityLimiter& limiter) {
             auto permit = limiter.tryAcquirePermit();
             Permit movedTo(std::move(permit));
             EXPECT_TRUE(movedTo);
             // The move left this one empty, so giving it back must not take away the permit
             // `movedTo` still holds; the count stays at 1.
             permit.giveBack();
             EXPECT_EQ(limiter.active(), 1);
         },
         1},
        {"assigned over a held one",
         [](TovikBridgeCapacityLimiter& limiter) {
             auto first = limiter.tryAcquirePermit();
             auto second = limiter.tryAcquirePermit();
             // Two permits are held here. The one `first` had goes back at once, bringing the
             // count from 2 to 1, and the one taken over from `second` goes back at the end of the
             // scope, hence two give-backs.
             first = std::move(second);
             EXPECT_EQ(limiter.active(), 1);
             EXPECT_TRUE(first);
             EXPECT_FALSE(second);
         },
         2},
        {"assigned to itself",
         [](TovikBridgeCapacityLimiter& limiter) {
             auto permit = limiter.tryAcquirePermit();
             Permit& same = permit;
             // The assignment goes through a reference because compilers warn about a variable
             // moved directly onto itself. An assignment that gave back its old permit without
             // checking for itself would lose the permit here.
             permit = std::move(same);
             EXPECT_TRUE(permit);
             EXPECT_EQ(limiter.active(), 1);
         },
         1},
        {"unwound by an exception",
         [](TovikBridgeCapacityLimiter& limiter) {
             try {
                 const auto permit = limiter.tryAcquirePermit();
                 throw std::runtime_error("thrown while held");
             } catch (const std::runtime_error&) {
                 // Unwinding destroys the permit before the handler is entered, so the count is
                 // already 0 here.
                 EXPECT_EQ(limiter.active(), 0);
             }
         },
         1},
        {"refused, and an empty one",
         [](TovikBridgeCapacityLimiter& limiter) {
             // With a limit of 0 even the first attempt is refused, which yields an empty permit
             // without filling the limiter first.
             limiter.setMaximumCount(0);
             auto refused = limiter.tryAcquirePermit();
             EXPECT_FALSE(refused);
             refused.giveBack();
             Permit empty;
             EXPECT_FALSE(empty);
         },
         0},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        std::int64_t heard = 0;
        // A limit of 2 is enough for the case that holds two permits at once. `heard` is declared
        // before the limiter, so it outlives the callback that refers to it.
        TovikBridgeCapacityLimiter limiter(2, [&heard]() noexcept { ++heard; });
        way.letGo(limiter);
        EXPECT_EQ(limiter.active(), 0);
        EXPECT_EQ(heard, way.givenBack);
    }
}

// The descriptor calls in the order they came. The mutex lets callbacks on different threads add
// to it.
struct DescriptorLog {
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string event) {
        const std::lock_guard guard(mutex);
        events.push_back(std::move(event));
    }
};

// Builds a liveness over two made-up descriptors: 7 is the transport, which is shut down and
// closed, and 8 is the one that is probed. The callbacks only log, so no real descriptor of the
// test process is touched, and `peerThere` decides what a probe answers.
std::shared_ptr<TovikBridgeConnectionLiveness> livenessLogging(const std::shared_ptr<DescriptorLog>& log,
                                                                const std::shared_ptr<std::atomic<bool>>& peerThere) {
    return std::make_shared<TovikBridgeConnectionLiveness>(
        7, 8,
        [log, peerThere](std::int32_t fd) {
            log->add("probe " + std::to_string(fd));
            return peerThere->load();
        },
        [log](std::int32_t fd) { log->add("shutdown " + std::to_string(fd)); },
        [log](std::int32_t fd) { log->add("close " + std::to_string(fd)); });
}

TEST(TovikBridgeConnectionLivenessTest, AFailedProbeClosesOnlyTheProbeDescriptorAndOnlyOnce) {
    const auto log = std::make_shared<DescriptorLog>();
    const auto peerThere = std::make_shared<std::atomic<bool>>(true);
    const auto liveness = livenessLogging(log, peerThere);
    EXPECT_TRUE(liveness->canReceiveResponse());
    peerThere->store(false);
    // This failed probe is what closes 8; the transport 7 stays open until `close()`.
    EXPECT_FALSE(liveness->canReceiveResponse());
    peerThere->store(true);
    EXPECT_FALSE(liveness->canReceiveResponse());  // disconnected for good, without probing
    liveness->close();
    liveness->close();
    // Three questions led to two probes, and two calls of `close()` to a single "close 7". 8 was
    // closed by the failed probe and does not appear a second time.
    EXPECT_EQ(log->events, (std::vector<std::string>{"probe 8", "probe 8", "close 8", "close 7"}));
}

TEST(TovikBridgeConnectionLivenessTest, StopSideOperationsShutDownOrCloseEachDescriptorOnce) {
    const auto log = std::make_shared<DescriptorLog>();
    const auto liveness = livenessLogging(log, std::make_shared<std::atomic<bool>>(true));
    // Ends the probe descriptor but only shuts the transport down; 7 is closed later, by
    // `close()`.
    liveness->disconnectAndShutDown();
    EXPECT_FALSE(liveness->canReceiveResponse());
    liveness->markDisconnected();
    liveness->close();
    EXPECT_EQ(log->events, (std::vector<std::string>{"close 8", "shutdown 7", "close 7"}));

    const auto closedFirst = livenessLogging(log, std::make_shared<std::atomic<bool>>(true));
    // Both objects write to the same log, so the first one's events are dropped before the second
    // is examined.
    log->events.clear();
    closedFirst->close();
    closedFirst->disconnectAndShutDown();  // the transport is gone: nothing to shut down
    EXPECT_FALSE(closedFirst->canReceiveResponse());
    EXPECT_EQ(log->events, (std::vector<std::string>{"close 8", "close 7"}));
    EXPECT_NE(liveness->id(), closedFirst->id());
}

// Covers the three orders in which a task can meet its request: installed and then cancelled,
// cancelled before it arrives, and arriving after the finish. In the last two, `install` itself
// has to cancel the task.
TEST(TovikBridgeTrackedRequestTest, ActivationAnswersWhetherTheInstalledTaskMayRun) {
    TovikBridgeTrackedRequest kept(ContinuousClock::now());
    const auto keptCancelled = std::make_shared<std::atomic<bool>>(false);
    const auto keptTask = taskAwaitingCancellation(keptCancelled);
    // A waiter that came first is woken by the installation.
    const auto waiter = platform::Task<bool>::detached([&kept] { return kept.awaitActivation(); });
    kept.install(keptTask);
    EXPECT_TRUE(waiter.value());
    // Asked after the installation, so this answer comes from the request's flags and not from a
    // wake-up.
    EXPECT_TRUE(kept.awaitActivation());
    kept.cancel();
    keptTask.value();
    EXPECT_TRUE(keptCancelled->load());
    // The waiter above was told true, yet a later question must see the cancellation: the flags
    // are read afresh and the earlier delivery does not count.
    EXPECT_FALSE(kept.awaitActivation());

    // Cancelled before its task came: the task is cancelled on arrival and never activated.
    TovikBridgeTrackedRequest early(ContinuousClock::now());
    const auto earlyWaiter = platform::Task<bool>::detached([&early] { return early.awaitActivation(); });
    // There is no task to cancel yet. The call records the cancellation and wakes the waiter with
    // false.
    early.cancel();
    EXPECT_FALSE(earlyWaiter.value());
    const auto lateCancelled = std::make_shared<std::atomic<bool>>(false);
    const auto lateTask = taskAwaitingCancellation(lateCancelled);
    early.install(lateTask);
    // Returns promptly only because `install` found the recorded cancellation and cancelled the
    // task it was handed.
    lateTask.value();
    EXPECT_TRUE(lateCancelled->load());
    EXPECT_FALSE(early.awaitActivation());

    TovikBridgeTrackedRequest finished(ContinuousClock::now());
    // Finished without ever having had a task; one that comes now must be cancelled just as after
    // a cancellation.
    finished.markFinished();
    const auto afterFinish = std::make_shared<std::atomic<bool>>(false);
    const auto afterFinishTask = taskAwaitingCancellation(afterFinish);
    finished.install(afterFinishTask);
    afterFinishTask.value();
    EXPECT_TRUE(afterFinish->load());
    EXPECT_FALSE(finished.awaitActivation());
}

// Follows a tracker with room for one request through a full table, a stop and a reopening.
TEST(TovikBridgeRequestTrackerTest, AdmitsUpToItsLimitAndOnlyWhileAccepting) {
    const auto tracker = std::make_shared<TovikBridgeRequestTracker>(1);
    const auto first = tracker->begin();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(tracker->begin(), nullptr);
    // Frees the only place, so the next `begin` succeeds, with a request of its own identity.
    tracker->finish(first);
    const auto second = tracker->begin();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->id(), first->id());

    const auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const auto task = taskAwaitingCancellation(cancelled);
    second->install(task);
    tracker->stopAcceptingAndCancelAll();
    // The task has ended here, but nobody has called `finish` for it. The tracker goes by that
    // call and not by the state of the task.
    task.value();
    EXPECT_TRUE(cancelled->load());
    // Stays until its task finishes it; the next start reopens only an empty tracker.
    EXPECT_EQ(tracker->pendingRequestCount(), 1);
    EXPECT_FALSE(tracker->resumeAcceptingIfIdle());
    EXPECT_EQ(tracker->begin(), nullptr);
    tracker->finish(second);
    // Being empty is not enough: the tracker stays closed after a stop until
    // `resumeAcceptingIfIdle` opens it.
    EXPECT_EQ(tracker->begin(), nullptr);
    EXPECT_TRUE(tracker->resumeAcceptingIfIdle());
    EXPECT_NE(tracker->begin(), nullptr);
}

// Finishing has two effects, marking the request and removing it from the table; a request unknown
// to the tracker gets only the first.
TEST(TovikBridgeRequestTrackerTest, FinishRemovesOnlyTheVeryRequest) {
    const auto tracker = std::make_shared<TovikBridgeRequestTracker>(2);
    const auto admitted = tracker->begin();
    // A request this tracker never admitted.
    const auto stranger = std::make_shared<TovikBridgeTrackedRequest>(ContinuousClock::now());
    // The stranger has a random id of its own that the table does not hold, so the admitted
    // request keeps its place.
    tracker->finish(stranger);
    EXPECT_EQ(tracker->pendingRequestCount(), 1);
    EXPECT_FALSE(stranger->awaitActivation());  // marked finished all the same
    tracker->finish(admitted);
    EXPECT_EQ(tracker->pendingRequestCount(), 0);
}

TEST(TovikBridgeRequestTrackerTest, WaitForIdleReturnsOnceTheLastRequestFinished) {
    const auto tracker = std::make_shared<TovikBridgeRequestTracker>(4);
    tracker->waitForIdle();  // empty: at once
    const auto first = tracker->begin();
    const auto second = tracker->begin();
    std::atomic<bool> idle{false};
    // The task refers to `tracker` and `idle` on this stack, so `waiter.value()` below must be
    // reached before the test returns.
    const auto waiter = platform::Task<void>::detached([&] {
        tracker->waitForIdle();
        idle.store(true);
    });
    // Once the waiter is suspended, finishing one of the two requests must leave it so: a wake
    // happens within the finishing call, so it shows at once.
    EXPECT_TRUE(testing::eventually([&] { return TovikBridgeRequestTrackerTesting::idleWaiterCount(*tracker) == 1; }));
    tracker->finish(first);
    EXPECT_EQ(TovikBridgeRequestTrackerTesting::idleWaiterCount(*tracker), 1);
    EXPECT_FALSE(idle.load());
    tracker->finish(second);
    // The last `finish` swaps the waiter list out under the lock and delivers before it returns,
    // so no polling is needed for this count.
    EXPECT_EQ(TovikBridgeRequestTrackerTesting::idleWaiterCount(*tracker), 0);
    // The woken task still has to run on and store its flag, so it is awaited before `idle` is
    // read.
    waiter.value();
    EXPECT_TRUE(idle.load());
}

// A wait for the last request or connection to end that finds no memory for its wake-up, at each
// of its allocations in turn, still returns once the last has ended, by counting them again: a
// stop's clean-up, which waits so for the requests it left running, would otherwise end without
// ever releasing the host's socket and lease. In a child process of the test's own.
TEST(TovikBridgeRequestTrackerTest, AWaitForIdleWithoutMemoryForItsWakeUpReturnsOnceTheLastHasEnded) {
    using platform::testing::AllocationRefusal;
    // In this style the child starts the test binary afresh and runs only this test, instead of
    // going on from a fork of a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One entry held, and what ends it and counts the waiters of its tracker.
    struct Held {
        std::function<void()> waitForIdle;
        std::function<std::int64_t()> waiters;
        std::function<void()> end;
    };
    // Runs wholly in the child, for the request tracker first and the connection tracker second.
    // Complaints are gathered as text, so one failing round does not hide the others.
    const auto sweep = [] {
        std::string complaints;
        std::int64_t refused = 0;
        for (const bool requests : {true, false}) {
            const auto held = [requests]() -> Held {
                if (requests) {
                    const auto tracker = std::make_shared<TovikBridgeRequestTracker>(4);
                    const auto request = tracker->begin();
                    // Each closure shares ownership of the tracker, so it lives as long as the
                    // `Held` does, after the locals here are gone.
                    return {[tracker] { tracker->waitForIdle(); },
                            [tracker] { return TovikBridgeRequestTrackerTesting::idleWaiterCount(*tracker); },
                            [tracker, request] { tracker->finish(request); }};
                }
                const auto tracker = std::make_shared<TovikBridgeConnectionTracker>();
                // The connection serves only as an entry to be held and ended, so its callbacks do
                // nothing and its peer is always there.
                const auto connection = std::make_shared<TovikBridgeConnectionLiveness>(
                    7, 8, [](std::int32_t) { return true; }, [](std::int32_t) {}, [](std::int32_t) {});
                tracker->registerConnection(connection);
                return {[tracker] { tracker->waitForIdle(); },
                        [tracker] { return TovikBridgeConnectionTrackerTesting::idleWaiterCount(*tracker); },
                        [tracker, connection] { tracker->end(*connection); }};
            };
            // Both passes add to the same `refused` and `complaints`, so the single verdict at the
            // end speaks for both trackers.
            refused += platform::testing::refuseEachAllocationInTurn(
                requests ? "requests" : "connections", 20, complaints,
                [&](const std::string& name, const auto& arm, const auto& met) {
                    // Built before `arm()`, as is the thread below, so that their own allocations
                    // come before the refusal is armed and the wait's come after it.
                    const Held one = held();
                    // Ended once the wait is suspended on its wake-up, or once its allocation was
                    // refused and it counts instead; never before the refusal is armed, since a
                    // refusal not yet armed is not pending either, and an end that came first
                    // would let the wait return without allocating at all.
                    std::atomic<bool> armed{false};
                    std::thread ending([&one, &armed] {
                        (void)testing::eventually([&] {
                            // One waiter means the wait got its memory and is suspended. No
                            // refusal pending means it was used up and the wait is polling, which
                            // the waiter count would not show.
                            return armed.load() && (one.waiters() == 1 || !AllocationRefusal::pending());
                        });
                        // Runs even if `eventually` gave up, so the wait is not left without an
                        // end.
                        one.end();
                    });
                    bool threw = false;
                    arm();
                    armed.store(true);
                    try {
                        one.waitForIdle();
                    } catch (...) {
                        // Caught and only noted: an exception that left this scope would destroy a
                        // thread not yet joined, which ends the process before any verdict.
                        threw = true;
                    }
                    const bool refusedHere = met();
                    // The thread refers to `one` and `armed`, so it has to be over before they go
                    // out of scope.
                    ending.join();
                    if (threw) complaints += name + ": the wait threw\n";
                    return refusedHere;
                });
        }
        platform::testing::endSweepWithVerdict(complaints, refused, "every wait without memory returned once idle");
    };
    // Passes only if the child exits with code 0 and its error output contains this text, so the
    // wording must match the one given to the verdict above.
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every wait without memory returned once idle");
}

TEST(TovikBridgeRequestTrackerTest, DrainSnapshotAgesOnTheInjectedContinuousClock) {
    auto now = ContinuousClock::time_point(1000s);
    // The clock reads `now` by reference, so advancing the variable moves the tracker's time and
    // no real waiting is needed.
    const auto tracker = std::make_shared<TovikBridgeRequestTracker>(4, [&now] { return now; });
    EXPECT_EQ(tracker->drainSnapshot(), (TovikBridgeRequestTracker::DrainSnapshot{0, 0}));
    const auto older = tracker->begin();
    now += 2s;
    const auto newer = tracker->begin();
    now += 1s;
    // Started at 1000 s and 1002 s and looked at when it is 1003 s, the two are 3 s and 1 s old;
    // the snapshot reports the larger age.
    EXPECT_EQ(tracker->drainSnapshot(), (TovikBridgeRequestTracker::DrainSnapshot{2, 3.0}));
    tracker->finish(older);
    // With the older one gone, the oldest age falls back to the 1 s of the request that is left.
    EXPECT_EQ(tracker->drainSnapshot(), (TovikBridgeRequestTracker::DrainSnapshot{1, 1.0}));
}

} // namespace
} // namespace tovik::bridge
