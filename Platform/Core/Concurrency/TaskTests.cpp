/*
 * Exercises tasks, task groups, task-local values and deadlines on real threads. Events and
 * latches order those threads: work signals that it has begun, or is held back until the test has
 * cancelled something, so the checks do not hang on timing. Work that its starter does not join
 * reports through a one-shot captured by value, and the test waits for that answer with a bounded
 * deadline. The test about refused memory runs in a child process and reports through its exit
 * code and a message.
 */
#include "Platform/Core/Concurrency/Task.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/ParkedThreads.hpp"
#include "Platform/Core/Concurrency/RunDetached.hpp"
#include "Platform/Core/Concurrency/TaskGroup.hpp"
#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "Platform/Core/Concurrency/WithDeadline.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Each call starts a fresh ten seconds. It only bounds a wait that would otherwise not end; a
// passing test does not use it up.
Deadline safety() {
    return Deadline::after(10s);
}

// Must answer the same object on each call: `TaskLocal` finds a binding by comparing its own
// address with the key, so a second instance would see only its default.
const TaskLocal<std::string>& lane() {
    static const TaskLocal<std::string> value("unbound");
    return value;
}

// Sleeps until cancelled; answers whether the cancellation woke it.
bool sleepUntilCancelled(Event* started = nullptr) {
    // Set before the sleep begins, so a waiter learns that the body is running, not that it
    // already sleeps. The tests therefore also count on a cancellation that lands in between
    // ending the sleep.
    if (started)
        started->set();
    try {
        taskSleep(1h);
    } catch (const CancellationError&) {
        return true;
    }
    return false;
}

TEST(Task, ValueJoinsAndRethrowsInTheProjectsErrorModel) {
    EXPECT_EQ(Task<int>::start([] { return 42; }).value(), 42);

    Task<void> failing = Task<void>::start([] { throw ErrorObject("test.domain", 7); });
    try {
        failing.value();
        // Without this line a `value()` that returned normally would skip the catch, and the test
        // would pass.
        FAIL() << "expected an error";
    } catch (const ErrorObject& error) {
        EXPECT_EQ(error.domain(), "test.domain");
        EXPECT_EQ(error.code(), 7);
    }

    // A standard exception arrives as a `ForeignError` carrying the `what()` text, whereas the
    // `ErrorObject` above keeps its type, domain and code.
    Task<int> foreign = Task<int>::detached([]() -> int { throw std::runtime_error("disk on fire"); });
    try {
        foreign.value();
        FAIL() << "expected an error";
    } catch (const ForeignError& error) {
        EXPECT_EQ(error.errorDescription(), "disk on fire");
    }
}

TEST(Task, ChildTasksSeeTaskLocalValuesAndDetachedOnesDoNot) {
    EXPECT_EQ(lane().get(), "unbound");
    lane().withValue("global", [] {
        EXPECT_EQ(lane().get(), "global");
        EXPECT_EQ(Task<std::string>::start([] { return lane().get(); }).value(), "global");
        EXPECT_EQ(Task<std::string>::detached([] { return lane().get(); }).value(), "unbound");
        // A grandchild inherits through its parent; an inner binding shadows the outer one.
        EXPECT_EQ(Task<std::string>::start([] {
                      // The grandchild's chain is "window", then "global". `get()` walks it from
                      // the innermost binding and stops at the first match, so it answers
                      // "window".
                      return lane().withValue("window", [] {
                          return Task<std::string>::start([] { return lane().get(); }).value();
                      });
                  }).value(),
                  "window");
        EXPECT_EQ(lane().get(), "global");
        // The group takes its creator's bindings in its constructor, not in `add`, so it has to be
        // made inside the binding for its child to see "global".
        TaskGroup<std::string> group;
        group.add([] { return lane().get(); });
        EXPECT_EQ(group.waitAll(), std::vector<std::string>{"global"});
    });
    EXPECT_EQ(lane().get(), "unbound");
}

TEST(Task, BindingEndsWhenTheScopeThrows) {
    // Unwinding destroys the scope object inside `withValue`, which restores the thread's former
    // context. Otherwise "doomed" would stay bound on this thread for whatever runs next.
    EXPECT_THROW(lane().withValue("doomed", []() -> int { throw CancellationError(); }), CancellationError);
    EXPECT_EQ(lane().get(), "unbound");
}

TEST(Task, CancellationWakesASleepingTask) {
    Event started;
    // The body may hold the event by reference because `value()` below joins the task while the
    // event is still in scope.
    Task<bool> sleeper = Task<bool>::start([&] { return sleepUntilCancelled(&started); });
    started.wait();
    EXPECT_FALSE(sleeper.isCancelled());
    sleeper.cancel();
    EXPECT_TRUE(sleeper.value());
    EXPECT_TRUE(sleeper.isCancelled());
}

TEST(Task, ChecksSeeTheCurrentTasksCancellation) {
    // The test's own thread runs no task, so its empty stop token is never cancelled and both
    // checks pass.
    EXPECT_FALSE(isCancelled());
    EXPECT_NO_THROW(checkCancellation());
    Event cancelled;
    Task<std::string> task = Task<std::string>::start([&] {
        cancelled.wait();
        if (!isCancelled())
            return std::string("not cancelled");
        try {
            checkCancellation();
        } catch (const CancellationError& error) {
            return error.domain();
        }
        return std::string("no error");
    });
    // Cancelling before setting the event fixes the order: the body leaves its wait only after the
    // request has been made, so its check cannot come too early.
    task.cancel();
    cancelled.set();
    EXPECT_EQ(task.value(), "Swift.CancellationError");
}

TEST(Task, ChildrenAreCancelledWithTheirParentDetachedTasksAreNot) {
    Event childStarted;
    auto detachedCancelled = OneShot<bool>::make();
    Event releaseDetached;
    Task<bool> parent = Task<bool>::start([&] {
        // The parent does not join this task and drops its handle on ending, which must not cancel
        // it either.
        Task<void> detached = Task<void>::detached([&, detachedCancelled] {
            releaseDetached.wait();
            detachedCancelled->deliver(isCancelled());
        });
        Task<bool> child = Task<bool>::start([&] { return sleepUntilCancelled(&childStarted); });
        return child.value();
    });
    childStarted.wait();
    parent.cancel();
    EXPECT_TRUE(parent.value());
    // Released only after the parent was cancelled and has ended, so an answer of false cannot
    // come from looking too soon.
    releaseDetached.set();
    EXPECT_EQ(detachedCancelled->wait(safety()), std::optional<bool>(false));
}

TEST(Task, ChildStartedByACancelledTaskStartsCancelled) {
    Event cancelled;
    Task<bool> parent = Task<bool>::start([&] {
        cancelled.wait();
        // The request precedes this start, so the child has to pick up a cancellation already made
        // instead of being woken by a new one.
        return Task<bool>::start([] { return isCancelled(); }).value();
    });
    parent.cancel();
    cancelled.set();
    EXPECT_TRUE(parent.value());
}

// An unstructured task keeps the caller's task-local values but outlives its cancellation: a
// cancelled parent leaves it running, and only its own handle stops it.
TEST(Task, UnstructuredTasksSeeTaskLocalValuesButNotTheCallersCancellation) {
    Event started;
    Event parentCancelled;
    auto seen = OneShot<std::string>::make();
    // Filled on the parent's thread and read here only after `parent.value()` has joined that
    // thread.
    std::optional<Task<bool>> unstructured;
    Task<void> parent = Task<void>::start([&] {
        lane().withValue("capture", [&] {
            unstructured = Task<bool>::unstructured([&, seen] {
                started.set();
                parentCancelled.wait();
                seen->deliver(lane().get() + (isCancelled() ? " cancelled" : " running"));
                return sleepUntilCancelled();
            });
        });
        // The parent and the test both wait for this event, so it must stay set after the first of
        // them has passed.
        started.wait();
        sleepUntilCancelled();
    });
    started.wait();
    parent.cancel();
    parent.value();
    // The parent is cancelled and finished by now, so "running" in the answer shows that its
    // cancellation did not reach the unstructured task.
    parentCancelled.set();
    EXPECT_EQ(seen->wait(safety()), std::optional<std::string>("capture running"));
    EXPECT_FALSE(unstructured->isFinished());
    unstructured->cancel();
    EXPECT_TRUE(unstructured->value());
    EXPECT_EQ(Task<std::string>::unstructured([] { return lane().get(); }).value(), "unbound");
}

TEST(TaskGroup, ResultsComeInCompletionOrder) {
    auto releaseFirst = std::make_shared<Event>();
    TaskGroup<int> group;
    group.add([releaseFirst] {
        releaseFirst->wait();
        return 1;
    });
    group.add([] { return 2; });
    // The first child is still held by its event, so 2 is the only result that can arrive,
    // although its child was added second.
    EXPECT_EQ(group.next(), 2);
    releaseFirst->set();
    EXPECT_EQ(group.next(), 1);
    // With no child running and none left among the finished, `next()` answers nothing instead of
    // waiting.
    EXPECT_EQ(group.next(), std::nullopt);
}

TEST(TaskGroup, CancelAllWakesEveryChild) {
    // Counts one for each child, so `cancelAll` comes only after all three bodies have begun.
    // Their completion order stays open, but three equal results compare the same in any order.
    Latch started(3);
    TaskGroup<bool> group;
    for (int child = 0; child < 3; ++child) {
        group.add([&started] {
            started.countDown();
            try {
                taskSleep(1h);
            } catch (const CancellationError&) {
                return true;
            }
            return false;
        });
    }
    started.wait();
    group.cancelAll();
    EXPECT_EQ(group.waitAll(), std::vector<bool>(3, true));
}

TEST(TaskGroup, FirstErrorCancelsTheOtherChildren) {
    auto sleeperWoken = OneShot<bool>::make();
    Event sleeping;
    {
        TaskGroup<int> group;
        group.add([&sleeping, sleeperWoken] {
            sleeperWoken->deliver(sleepUntilCancelled(&sleeping));
            return 0;
        });
        sleeping.wait();
        group.add([]() -> int { throw ErrorObject("test.domain", 9); });
        // The sleeper cannot finish by itself, so the error is the first outcome taken. `waitAll`
        // rethrows it without waiting for the sleeper; the group's destructor does that at the end
        // of the block.
        EXPECT_THROW(group.waitAll(), ErrorObject);
    }
    EXPECT_EQ(sleeperWoken->wait(safety()), std::optional<bool>(true));
}

TEST(TaskGroup, ChildrenAreCancelledWithTheCreator) {
    Event childStarted;
    Task<std::vector<bool>> owner = Task<std::vector<bool>>::start([&] {
        // Made inside the owner's body because the constructor links the group to the cancellation
        // of the thread that creates it.
        TaskGroup<bool> group;
        group.add([&] { return sleepUntilCancelled(&childStarted); });
        return group.waitAll();
    });
    childStarted.wait();
    owner.cancel();
    EXPECT_EQ(owner.value(), std::vector<bool>{true});
}

TEST(TaskGroup, DestructionCancelsAndWaitsForUnfinishedChildren) {
    auto finished = std::make_shared<Event>();
    Event started;
    {
        TaskGroup<bool> group;
        group.add([&started, finished] {
            bool woken = sleepUntilCancelled(&started);
            finished->set();
            return woken;
        });
        started.wait();
    }
    // Read without waiting: the destructor returns once `running` is 0, and a child lowers that
    // count only after its work, which sets this event, has returned.
    EXPECT_TRUE(finished->isSet());
}

// Waits until `count` threads are parked for the next body (the poll is a guard against a hang,
// no outcome depends on it).
bool parkedThreadsReach(std::int64_t count) {
    const Deadline deadline = safety();
    // More parked threads than asked for also end the wait.
    while (detail::ParkedThreads::shared().parkedCount() < count) {
        if (deadline.hasPassed())
            return false;
        taskSleep(1ms);
    }
    return true;
}

// A body whose thread has no memory left once its work has returned still delivers its value or
// its error, on every road a body runs, instead of ending the process from its own thread. The
// next allocation of the body's thread is refused as its work returns; in a child process of the
// test's own, which nothing refused there reaches. The body runs on a thread already parked
// once, whose parking again needs no memory either. A result as large as this one takes a block
// of a group's own, and an error this long a description of its own: where memory may want.
TEST(TaskGroup, ABodyThatEndsWithoutMemoryStillDeliversItsOutcome) {
    using platform::testing::AllocationRefusal;
    struct Bulky {
        std::array<char, 1024> bytes{};
        int value = 0;
    };
    using Work = std::function<Bulky()>;
    struct Road {
        std::string name;
        // Runs the work on its road and answers its value or rethrows its error.
        std::function<int(const Work&)> run;
    };
    const std::vector<Road> roads{
        {"a task group's child",
         [](const Work& work) {
             TaskGroup<Bulky> group;
             group.add(work);
             const std::optional<Bulky> result = group.next();
             // When the work returns, a second `next()` must answer nothing; an outcome delivered
             // twice ends in this error and counts against the road.
             if (!result || group.next())
                 throw std::logic_error("not one result");
             return result->value;
         }},
        {"a task", [](const Work& work) { return Task<Bulky>::start(work).value().value; }},
        {"a detached call", [](const Work& work) { return runDetached(work)->wait().value; }},
    };
    // This style runs the test binary afresh for the child process. After a plain fork, threads
    // parked by earlier tests would not exist in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [&roads] {
        // Collected as text because `EXPECT_EXIT` judges the child process only by its exit status
        // and what it writes to stderr.
        std::string complaints;
        (void)Task<int>::start([] { return 0; }).value();
        for (const Road& road : roads) {
            for (const bool throws : {false, true}) {
                // A thread parks only after its body has delivered the outcome, so the next round
                // has to wait for it. The break leaves the inner loop only, and the next road is
                // still tried.
                if (!parkedThreadsReach(1)) {
                    complaints += "no thread parked\n";
                    break;
                }
                // Made before the refusal is armed: throwing it then allocates nothing of its own.
                const std::runtime_error failure("the work failed, and says so at some length");
                std::optional<int> answered;
                bool rethrown = false;
                try {
                    answered = road.run([throws, failure] {
                        // Armed on the body's own thread, after the start and the copying of the
                        // work are over, so the refusal cannot hit those.
                        AllocationRefusal::arm(AllocationRefusal::thisThread(), 1);
                        if (throws)
                            throw failure;
                        // The array lies inside `Bulky`, so building the result takes no heap
                        // memory and the refusal is still pending when the work returns.
                        Bulky result;
                        result.value = 7;
                        return result;
                    });
                } catch (...) {
                    // Any type counts, since an error may arrive as it was thrown when there is no
                    // memory to normalize it.
                    rethrown = true;
                }
                (void)AllocationRefusal::lift();
                // A failing round passes only with an error and no answer, a returning one only
                // with 7 and no error. An empty `answered` differs from 7, so a missing value is a
                // complaint too.
                if (throws ? (!rethrown || answered) : (rethrown || answered != 7))
                    complaints += road.name + (throws ? ", failing," : ", returning,") +
                                  " delivered the wrong outcome\n";
            }
        }
        platform::testing::endWithVerdict(complaints, "every outcome delivered\n");
    };
    // `run()` has to end the process itself; a death test whose statement returns has failed.
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "every outcome delivered");
}

TEST(WithDeadline, AnswersTheWorksValueWhenItFinishesFirst) {
    EXPECT_EQ(withDeadline(Deadline::never(), [] { return 7; }), std::optional<int>(7));
    // Work without a result answers a `monostate`, so finishing in time still differs from the
    // empty optional that stands for a passed deadline.
    EXPECT_EQ(withDeadline(safety(), [] {}), std::optional<std::monostate>(std::monostate{}));
    EXPECT_THROW(withDeadline(safety(), []() -> int { throw ErrorObject("test.domain", 2); }), ErrorObject);
}

TEST(WithDeadline, DeadlineFiresWhileTheWorkHangsAndTheWorkIsAskedToStop) {
    auto release = std::make_shared<Event>();
    auto sawCancellation = OneShot<bool>::make();
    // The call answers while the work is still waiting, so the work holds its event and one-shot
    // by value and not by reference to this frame.
    const auto answer = withDeadline(Deadline::after(50ms), [release, sawCancellation] {
        release->wait(); // hangs: not a cancellable wait
        sawCancellation->deliver(isCancelled());
        return 1;
    });
    EXPECT_EQ(answer, std::nullopt);
    // Set only after the answer is in, so the work looks at its cancellation after the deadline
    // has fired.
    release->set();
    EXPECT_EQ(sawCancellation->wait(safety()), std::optional<bool>(true));
}

TEST(WithDeadline, CallerCancellationEndsTheRaceAndCancelsTheWork) {
    auto workStarted = std::make_shared<Event>();
    auto workWoken = OneShot<bool>::make();
    Task<std::string> caller = Task<std::string>::start([workStarted, workWoken] {
        try {
            // With no deadline and work that sleeps for an hour, only the caller's cancellation
            // can end this call early.
            withDeadline(Deadline::never(), [workStarted, workWoken] {
                // The raw pointer stays valid because the lambda's own captured `shared_ptr` keeps
                // the event alive.
                workWoken->deliver(sleepUntilCancelled(workStarted.get()));
                return 0;
            });
        } catch (const CancellationError&) {
            return std::string("cancelled");
        }
        return std::string("finished");
    });
    workStarted->wait();
    caller.cancel();
    EXPECT_EQ(caller.value(), "cancelled");
    // The caller may have ended before its work woke, so the work's own answer is waited for
    // separately.
    EXPECT_EQ(workWoken->wait(safety()), std::optional<bool>(true));
}

} // namespace
} // namespace platform
