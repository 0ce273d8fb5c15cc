#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using Instant = ElementDetectionClock::Instant;

// What a call answered: its value, or the seconds of its time-out, or a cancellation.
struct Answer {
    std::optional<int> value;
    std::optional<double> timedOut;
    bool cancelled = false;
    std::string other;
};

template <typename F> Answer answerOf(F call) {
    Answer answer;
    try {
        answer.value = call();
    } catch (const CaptureError& error) {
        if (const auto* timedOut = error.as<CaptureError::DetectionTimedOut>())
            answer.timedOut = timedOut->seconds;
        else
            answer.other = error.localizedDescription();
    } catch (const platform::CancellationError&) {
        answer.cancelled = true;
    } catch (const platform::Error& error) {
        answer.other = error.localizedDescription();
    }
    return answer;
}

// A blocking read that holds its lane until released.
struct Hang {
    std::shared_ptr<platform::Latch> entered = std::make_shared<platform::Latch>(1);
    std::shared_ptr<platform::OneShot<bool>> release = platform::OneShot<bool>::make();
    std::function<int()> read(int value) const {
        return [entered = entered, release = release, value] {
            entered->countDown();
            release->wait();
            return value;
        };
    }
};

TEST(ElementDetectionDeadlineTest, SecondsMustBePositiveAndFinite) {
    const double refused[] = {0.0, -0.0, -1.0, std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), std::nan("")};
    for (const double seconds : refused) {
        const Answer answer = answerOf([&] { return ElementDetectionTimeoutRunner::run(seconds, [] { return 1; }); });
        ASSERT_TRUE(answer.timedOut) << seconds;
        // The caller's value comes back unchanged, sign and NaN included.
        EXPECT_EQ(std::signbit(*answer.timedOut), std::signbit(seconds));
        EXPECT_TRUE(std::isnan(seconds) ? std::isnan(*answer.timedOut) : *answer.timedOut == seconds);
    }
    EXPECT_EQ(CaptureError::detectionTimedOut(0.25).localizedDescription().rfind("Element detection timed out after ", 0),
              0u);
}

TEST(ElementDetectionDeadlineTest, HugeTimeOutsSaturateAndNeverFire) {
    const auto clock = std::make_shared<ManualDetectionClock>();
    const Instant start = clock->now();
    EXPECT_EQ(ElementDetectionDeadline<int>(1.0, clock).deadline(), start + 1s);
    EXPECT_EQ(ElementDetectionDeadline<int>(1e30, clock).deadline(), Instant::max());
    EXPECT_EQ(ElementDetectionDeadline<int>(ElementDetectionClock::kMaximumSeconds, clock).deadline(), Instant::max());
    EXPECT_EQ(ElementDetectionDeadline<int>(1e-300, clock).deadline(), start);

    // Near the clock's end a long time-out saturates instead of wrapping.
    const Instant late = Instant::max() - 5s;
    EXPECT_EQ(ElementDetectionClock::instantAfter(late, 4.0), late + 4s);
    EXPECT_EQ(ElementDetectionClock::instantAfter(late, 6.0), Instant::max());

    // A saturated deadline admits work and never times it out, however far the clock goes.
    auto deadline = ElementDetectionDeadline<int>::make(1e30, clock);
    clock->advance(std::chrono::hours(24 * 365 * 100));
    EXPECT_TRUE(deadline->claimWork());
    auto continuation = platform::OneShot<int>::make();
    deadline->install(continuation);
    deadline->complete(5);
    EXPECT_EQ(continuation->wait(), 5);
}

TEST(ElementDetectionDeadlineTest, FirstFinishWinsAndLateWorkIsRefused) {
    const auto clock = std::make_shared<ManualDetectionClock>();

    // Exactly at the deadline a value counts as a time-out.
    {
        auto deadline = ElementDetectionDeadline<int>::make(1.0, clock);
        auto continuation = platform::OneShot<int>::make();
        deadline->install(continuation);
        ASSERT_TRUE(deadline->claimWork());
        EXPECT_FALSE(deadline->claimWork()); // admitted once
        clock->advance(1s);
        deadline->complete(7);
        deadline->complete(8); // dropped
        EXPECT_THROW(continuation->wait(), CaptureError);
    }
    // Work whose turn comes after the deadline, before any timer, never starts.
    {
        auto deadline = ElementDetectionDeadline<int>::make(1.0, clock);
        auto continuation = platform::OneShot<int>::make();
        deadline->install(continuation);
        clock->advance(1500ms);
        EXPECT_FALSE(deadline->claimWork());
        const Answer answer = answerOf([&] { return continuation->wait(); });
        EXPECT_EQ(answer.timedOut, 1.0);
    }
    // A race decided before the caller is installed answers the cancellation, and tasks handed
    // over afterwards are cancelled.
    {
        auto deadline = ElementDetectionDeadline<int>::make(1.0, clock);
        deadline->cancel();
        auto continuation = platform::OneShot<int>::make();
        deadline->install(continuation);
        EXPECT_TRUE(answerOf([&] { return continuation->wait(); }).cancelled);
        platform::Task<void> work = platform::Task<void>::detached([] { platform::taskSleep(std::chrono::hours(1)); });
        platform::Task<void> timer = platform::Task<void>::detached([] { platform::taskSleep(std::chrono::hours(1)); });
        deadline->setTasks(work, timer);
        EXPECT_THROW(work.value(), platform::CancellationError);
        EXPECT_THROW(timer.value(), platform::CancellationError);
    }
}

TEST(ElementDetectionTimeoutRunnerTest, RunAnswersValueErrorOrTimeOut) {
    const auto clock = std::make_shared<ManualDetectionClock>();
    EXPECT_EQ(ElementDetectionTimeoutRunner::run(1.0, [] { return 3; }, clock), 3);
    // The operation runs in the main domain, which a caller in that domain gives up while it waits.
    EXPECT_EQ(platform::MainActor::run([&] {
                  return ElementDetectionTimeoutRunner::run(1.0, [] { return platform::MainActor::isCurrent() ? 4 : 0; },
                                                            clock);
              }),
              4);

    const Answer failed = answerOf([&] {
        return ElementDetectionTimeoutRunner::run(1.0, []() -> int { throw CaptureError::invalidArgument("x"); }, clock);
    });
    EXPECT_EQ(failed.other, CaptureError::invalidArgument("x").localizedDescription());

    // The timer fires while the work is still suspended; the work is cancelled.
    auto entered = std::make_shared<platform::Latch>(1);
    auto sawCancel = platform::OneShot<bool>::make();
    auto caller = platform::Task<Answer>::detached([clock, entered, sawCancel] {
        return answerOf([&] {
            return ElementDetectionTimeoutRunner::run(
                2.0,
                [entered, sawCancel] {
                    entered->countDown();
                    try {
                        platform::taskSleep(std::chrono::hours(1));
                    } catch (const platform::CancellationError&) {
                        sawCancel->deliver(true);
                    }
                    return 9;
                },
                clock);
        });
    });
    entered->wait();
    clock->advance(2s);
    EXPECT_EQ(caller.value().timedOut, 2.0);
    EXPECT_TRUE(sawCancel->wait());
}

TEST(ElementDetectionTimeoutRunnerTest, ADeadlineFromAGivenStartIsTheOneTheCallerCounted) {
    const auto clock = std::make_shared<ManualDetectionClock>();
    const Instant start = clock->now();
    EXPECT_EQ((ElementDetectionDeadline<int>(2.0, start, clock).deadline()), start + 2s);
    // The time the caller spent before the call counts: with the whole time-out gone the work never
    // starts, with part of it gone the work still answers.
    clock->advance(2s);
    std::atomic<bool> ran{false};
    EXPECT_EQ(answerOf([&] {
                  return ElementDetectionTimeoutRunner::runFrom(
                      start, 2.0, [&ran] { return ran = true, 1; }, clock);
              }).timedOut,
              2.0);
    EXPECT_FALSE(ran);
    EXPECT_EQ(ElementDetectionTimeoutRunner::runFrom(
                  start, 3.0, [] { return 5; }, clock),
              5);
    // The time-out is refused as by the runner's own start.
    EXPECT_EQ(answerOf([&] {
                  return ElementDetectionTimeoutRunner::runFrom(
                      start, -1.0, [] { return 1; }, clock);
              }).timedOut,
              -1.0);
}

TEST(ElementDetectionTimeoutRunnerTest, CancellingTheCallerEndsTheWait) {
    const auto clock = std::make_shared<ManualDetectionClock>();
    AXObservationWorkerPool pool;
    Hang hang;
    auto caller = platform::Task<Answer>::detached([&pool, clock, read = hang.read(1)] {
        return answerOf([&] { return ElementDetectionTimeoutRunner::runDetached(901, 1, 5.0, std::nullopt, read, pool, clock); });
    });
    hang.entered->wait();
    caller.cancel();
    EXPECT_TRUE(caller.value().cancelled);
    hang.release->deliver(true);
    // The lane drains: a later read of the generation, queued behind, is served.
    EXPECT_EQ(ElementDetectionTimeoutRunner::runDetached(901, 1, 5.0, std::nullopt, [] { return 2; }, pool, clock), 2);
    EXPECT_EQ(pool.retainedIdleLaneCount(), 1);
}

// A hung read keeps its lane; cap 1 refuses the next read of the generation at once, while a
// new generation of the same pid, or no cap, is served or queued; after the release the lane
// drains and serves again.
TEST(ElementDetectionTimeoutRunnerTest, AHungLaneRefusesCappedWorkAndDrainsAfterRelease) {
    const auto clock = std::make_shared<ManualDetectionClock>();
    AXObservationWorkerPool pool;
    Hang hang;
    auto first = platform::Task<Answer>::detached([&pool, clock, read = hang.read(1)] {
        return answerOf([&] { return ElementDetectionTimeoutRunner::runDetached(900, 11, 0.25, 1, read, pool, clock); });
    });
    hang.entered->wait();
    clock->advance(250ms);
    EXPECT_EQ(first.value().timedOut, 0.25);

    for (const std::optional<std::int64_t> cap : {std::optional<std::int64_t>(1), std::optional<std::int64_t>(0),
                                                  std::optional<std::int64_t>(-5)}) {
        std::atomic<bool> ran{false};
        const Answer refused = answerOf([&] {
            return ElementDetectionTimeoutRunner::runDetached(900, 11, 0.25, cap, [&ran] { return ran = true, 2; }, pool, clock);
        });
        EXPECT_EQ(refused.timedOut, 0.25);
        EXPECT_FALSE(ran);
    }
    // Another generation of the pid has a lane of its own.
    EXPECT_EQ(ElementDetectionTimeoutRunner::runDetached(900, 12, 0.25, 1, [] { return 3; }, pool, clock), 3);
    // Without a cap the work queues behind the hang and is skipped when its deadline passes.
    std::atomic<bool> queuedRan{false};
    const Instant queuedDeadline = clock->now() + 500ms;
    auto queued = platform::Task<Answer>::detached([&pool, clock, &queuedRan] {
        return answerOf([&] {
            return ElementDetectionTimeoutRunner::runDetached(900, 11, 0.5, std::nullopt,
                                                              [&queuedRan] { return queuedRan = true, 4; }, pool, clock);
        });
    });
    clock->waitForSleeperAt(queuedDeadline); // the queued call's timer is armed
    clock->advance(500ms);
    EXPECT_EQ(queued.value().timedOut, 0.5);
    EXPECT_EQ(pool.retainedIdleLaneCount(), 1); // only the other generation's lane is idle

    hang.release->deliver(true);
    EXPECT_EQ(ElementDetectionTimeoutRunner::runDetached(900, 11, 0.25, std::nullopt, [] { return 5; }, pool, clock), 5);
    EXPECT_FALSE(queuedRan);
    EXPECT_EQ(pool.retainedIdleLaneCount(), 2);
}

// The pool gives the lane back before the caller resumes, so a read asked right after the first
// caller returned is admitted under cap 1.
TEST(ElementDetectionTimeoutRunnerTest, BookkeepingPrecedesTheCallersCompletion) {
    AXObservationWorkerPool pool;
    for (int round = 0; round < 50; ++round) {
        EXPECT_EQ(ElementDetectionTimeoutRunner::runDetached(902, 1, 30.0, 1, [round] { return round; }, pool), round);
    }
}

// A read on a worker lane is bounded by the desktop operation its caller runs for, though the
// lane's thread runs no task of the caller's.
TEST(ElementDetectionTimeoutRunnerTest, AWorkerLaneReadSeesItsCallersOperationDeadline) {
    AXObservationWorkerPool pool;
    const auto seen = [&pool] {
        return ElementDetectionTimeoutRunner::runDetached(
            903, 1, 30.0, 1, [] { return desktopOperationDeadline().get(); }, pool);
    };
    const auto bound = platform::Deadline::afterSeconds(3600);
    EXPECT_EQ(desktopOperationDeadline().withValue(bound, seen), std::optional(bound));
    EXPECT_EQ(seen(), std::nullopt);
}

// On a held host the read-budget clock stands still, so a read that never answers would keep its
// caller waiting past the request it serves: every entry of the runner ends at the request's
// deadline, answering the read's own time-out, and the work is left to finish on its own.
TEST(ElementDetectionTimeoutRunnerTest, EveryEntryEndsAtTheRequestsDeadlineThoughTheBudgetClockIsHeld) {
    using Entry = std::function<int(const std::shared_ptr<const ElementDetectionClock>& budget,
                                    const std::shared_ptr<const ElementDetectionClock>& request,
                                    AXObservationWorkerPool& pool, const std::function<int()>& work)>;
    struct Case {
        const char* name;
        Entry entry;
    };
    const Case cases[] = {
        {"run", [](const auto& budget, const auto& request, auto&, const auto& work) {
             return ElementDetectionTimeoutRunner::run(30.0, work, budget, request);
         }},
        {"runFrom", [](const auto& budget, const auto& request, auto&, const auto& work) {
             return ElementDetectionTimeoutRunner::runFrom(budget->now(), 30.0, work, budget, request);
         }},
        {"runClaimingFrom", [](const auto& budget, const auto& request, auto&, const auto& work) {
             return ElementDetectionTimeoutRunner::runClaimingFrom(
                 budget->now(), 30.0,
                 [work](const ElementDetectionTimeoutRunner::AnswerClaim& claim) {
                     const int value = work();
                     return claim() ? value : -1;
                 },
                 budget, request);
         }},
        {"runDetached", [](const auto& budget, const auto& request, auto& pool, const auto& work) {
             return ElementDetectionTimeoutRunner::runDetached(904, 1, 30.0, 1, work, pool, budget, request);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto budget = std::make_shared<ManualDetectionClock>(); // held: never moved
        const auto request = std::make_shared<ManualDetectionClock>();
        AXObservationWorkerPool pool;
        const auto entered = std::make_shared<platform::Latch>(1);
        const auto release = platform::OneShot<bool>::make();
        // Work that holds until released, as a hung application's read does.
        const std::function<int()> work = [entered, release] {
            entered->countDown();
            (void)release->wait();
            return 1;
        };
        const Instant due = request->now() + 5s;
        auto caller = platform::Task<Answer>::detached([&c, budget, request, &pool, work, due] {
            return desktopOperationDeadline().withValue(platform::Deadline::at(due), [&] {
                return answerOf([&] { return c.entry(budget, request, pool, work); });
            });
        });
        entered->wait();
        request->waitForSleeperAt(due);
        EXPECT_FALSE(caller.isFinished());
        request->advance(5s);
        const Answer answer = caller.value();
        EXPECT_EQ(answer.timedOut, 30.0) << answer.other;
        EXPECT_FALSE(answer.value);
        release->deliver(true);
    }

    // Without a request's deadline the budget alone bounds the wait, as before.
    const auto budget = std::make_shared<ManualDetectionClock>();
    const auto request = std::make_shared<ManualDetectionClock>();
    EXPECT_EQ(ElementDetectionTimeoutRunner::run(30.0, [] { return 2; }, budget, request), 2);
    // A request whose deadline has already passed starts no work at all.
    std::atomic<bool> ran{false};
    const Answer passed = desktopOperationDeadline().withValue(platform::Deadline::at(request->now()), [&] {
        return answerOf([&] {
            return ElementDetectionTimeoutRunner::run(30.0, [&ran] { return ran = true, 3; }, budget, request);
        });
    });
    EXPECT_EQ(passed.timedOut, 30.0);
    EXPECT_FALSE(ran);
}

// The lane is chosen by the generation read from the pid: after the owner quits and is
// relaunched under the same pid, the new generation is served while the old lane still hangs.
TEST(ElementDetectionTimeoutRunnerTest, ARelaunchedProcessGetsALaneOfItsOwn) {
    platform::testing::Desktop desktop;
    platform::ScopedBackends backends(desktop.backends());
    const std::int32_t pid = desktop.launch(platform::testing::editorApp());
    const auto clock = std::make_shared<ManualDetectionClock>();
    AXObservationWorkerPool pool;
    Hang hang;
    auto old = platform::Task<Answer>::detached([&pool, clock, pid, read = hang.read(1)] {
        return answerOf([&] { return ElementDetectionTimeoutRunner::runDetached(pid, std::nullopt, 0.25, 1, read, pool, clock); });
    });
    hang.entered->wait();
    const std::optional<std::uint64_t> oldGeneration = SystemIdentityResolver::processStartIdentity(pid);
    clock->advance(250ms);
    EXPECT_EQ(old.value().timedOut, 0.25);

    desktop.quit(pid);
    platform::sim::Desktop::AppSpec again = platform::testing::editorApp();
    again.pid = pid;
    ASSERT_EQ(desktop.launch(again), pid);
    EXPECT_EQ(ElementDetectionTimeoutRunner::runDetached(pid, std::nullopt, 0.25, 1, [] { return 2; }, pool, clock), 2);
    EXPECT_EQ(answerOf([&] {
                  return ElementDetectionTimeoutRunner::runDetached(pid, oldGeneration, 0.25, 1, [] { return 3; }, pool, clock);
              }).timedOut,
              0.25);
    hang.release->deliver(true);
}

TEST(AXObservationWorkerPoolTest, LanesAreKeyedByGenerationAndIdleOnesAreCapped) {
    EXPECT_EQ(AXObservationWorkerPool::laneLabel({42, std::nullopt}), "app.tovik.ax-observation.42.unknown");
    EXPECT_EQ(AXObservationWorkerPool::laneLabel({42, 1700000000250000}),
              "app.tovik.ax-observation.42.1700000000250000");

    platform::testing::Desktop desktop; // pid 7 is unknown there: its start identity is absent
    platform::ScopedBackends backends(desktop.backends());
    AXObservationWorkerPool pool;
    const auto runOn = [&pool](std::int32_t pid, std::optional<std::uint64_t> start) {
        return ElementDetectionTimeoutRunner::runDetached(pid, start, 30.0, 1, [] { return 1; }, pool);
    };
    // An absent start identity is a lane apart from a present one.
    runOn(7, std::nullopt);
    runOn(7, 0);
    EXPECT_EQ(pool.retainedIdleLaneCount(), 2);

    for (std::int32_t pid = 100; pid < 162; ++pid)
        runOn(pid, 1);
    EXPECT_EQ(pool.retainedIdleLaneCount(), 64);

    // A 65th idle generation: while its read is pending all 64 stay; when it completes the least
    // recently used idle lane (pid 7 without a start identity) goes.
    Hang hang;
    auto pending = platform::Task<int>::detached(
        [&pool, read = hang.read(8)] { return ElementDetectionTimeoutRunner::runDetached(500, 1, 30.0, 1, read, pool); });
    hang.entered->wait();
    EXPECT_EQ(pool.retainedIdleLaneCount(), 64);
    hang.release->deliver(true);
    EXPECT_EQ(pending.value(), 8);
    EXPECT_EQ(pool.retainedIdleLaneCount(), 64);
}

// An admission that runs out of memory at any step gives its place on the lane back whichever way
// it goes: the call is admitted and runs, or fails for want of memory with nothing run, and the
// lane takes the next call either way. The lane admits one call at a time, so a place kept by a
// call that never runs would close it for good. Each allocation of the admission is refused once
// in turn, in a child process of the test's own.
TEST(AXObservationWorkerPoolTest, AnAdmissionWithoutMemoryAtAnyStepGivesItsPlaceBack) {
    using platform::testing::AllocationRefusal;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [] {
        AXObservationWorkerPool pool;
        const auto counted = [](const std::shared_ptr<std::atomic<std::int64_t>>& runs) {
            return AXObservationWorkerPool::Operation([runs]() -> std::function<void()> {
                ++*runs;
                return {};
            });
        };
        std::string complaints;
        std::int64_t refused = 0;
        for (std::int64_t ordinal = 1; ordinal <= 2000; ++ordinal) {
            const auto runs = std::make_shared<std::atomic<std::int64_t>>(0);
            AXObservationWorkerPool::Operation operation = counted(runs);
            bool admitted = false;
            bool failed = false;
            AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
            try {
                admitted = pool.enqueue(31, 1, 1, std::move(operation));
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            const bool unmet = AllocationRefusal::lift();
            pool.waitUntilIdle();
            const std::string at = "allocation " + std::to_string(ordinal) + ": ";
            if (!admitted && !failed)
                complaints += at + "the free lane refused the call\n";
            if (runs->load() != (admitted ? 1 : 0))
                complaints += at + "the call ran " + std::to_string(runs->load()) + " times\n";
            const auto next = std::make_shared<std::atomic<std::int64_t>>(0);
            if (!pool.enqueue(31, 1, 1, counted(next)))
                complaints += at + "the lane refused the next call\n";
            pool.waitUntilIdle();
            if (unmet)
                break;
            ++refused;
        }
        platform::testing::endSweepWithVerdict(complaints, refused, "every admission gave its place back");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every admission gave its place back");
}

TEST(AXObservationWorkerPoolTest, WorkLeftOnALaneKeepsTheBackendsItWasHandedWith) {
    // A read that outlives the caller who stopped waiting for it, and the test whose desktop it
    // reads: it still reads that desktop, never an empty set.
    AXObservationWorkerPool pool;
    Hang hang;
    std::optional<platform::testing::Desktop> desktop(std::in_place);
    std::optional<platform::ScopedBackends> backends(std::in_place, desktop->backends());
    const auto handed = platform::installedBackends();
    std::shared_ptr<const platform::Backends> read;
    const auto clock = std::make_shared<ManualDetectionClock>();
    auto left = platform::Task<Answer>::detached([&] {
        return answerOf([&] {
            return ElementDetectionTimeoutRunner::runDetached(
                903, 1, 1.0, 1,
                [&read, hangs = hang.read(4)] {
                    const int value = hangs();
                    read = platform::installedBackends();
                    return value;
                },
                pool, clock);
        });
    });
    hang.entered->wait();
    clock->advance(2s);
    EXPECT_EQ(left.value().timedOut, 1.0);
    backends.reset();
    desktop.reset();
    hang.release->deliver(true);
    pool.waitUntilIdle();
    EXPECT_EQ(read, handed);
    EXPECT_NE(platform::installedBackends(), handed);
}

// Work on a lane that asks for its own lane again (a service whose whole body runs on the lane
// calling a helper that goes to the lane itself) runs in place, even where the lane's cap would
// refuse a second call; another generation's lane or another pool is still a lane of its own.
TEST(ElementDetectionTimeoutRunnerTest, WorkOnALaneThatAsksForItsOwnLaneRunsInPlace) {
    const auto clock = std::make_shared<ManualDetectionClock>();
    AXObservationWorkerPool pool;
    AXObservationWorkerPool otherPool;
    const auto answer = ElementDetectionTimeoutRunner::runDetached(
        902, 21, 5.0, 1,
        [&] {
            const int inner = ElementDetectionTimeoutRunner::runDetached(902, 21, 5.0, 1, [] { return 7; }, pool, clock);
            const int otherGeneration =
                ElementDetectionTimeoutRunner::runDetached(902, 22, 5.0, 1, [] { return 8; }, pool, clock);
            const int otherPoolsLane =
                ElementDetectionTimeoutRunner::runDetached(902, 21, 5.0, 1, [] { return 9; }, otherPool, clock);
            return std::vector<int>{inner, otherGeneration, otherPoolsLane, pool.isRunningOn(902, 21) ? 1 : 0};
        },
        pool, clock);
    EXPECT_EQ(answer, (std::vector<int>{7, 8, 9, 1}));
    EXPECT_FALSE(pool.isRunningOn(902, 21));
}

} // namespace
} // namespace tovik::automation
