#include "Platform/Core/Concurrency/SerialQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Platform/Core/Concurrency/DetachedThreadTesting.hpp"
#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Concurrency/Timer.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;

Deadline safety() {
    return Deadline::after(10s);
}

TEST(SerialQueue, JobsRunInTheOrderSentOnTheQueuesThread) {
    SerialQueue queue("test.order");
    std::vector<int> order; // touched only on the queue
    bool allOnQueue = true;
    for (int job = 0; job < 100; ++job) {
        queue.async([&, job] {
            allOnQueue = allOnQueue && queue.isCurrent();
            order.push_back(job);
        });
    }
    const std::vector<int> seen = queue.sync([&] { return order; });
    std::vector<int> expected(100);
    for (int job = 0; job < 100; ++job)
        expected[static_cast<std::size_t>(job)] = job;
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(queue.sync([&] { return allOnQueue; }));
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(queue.label(), "test.order");
}

TEST(SerialQueue, SyncRethrowsAndTheQueueGoesOn) {
    SerialQueue queue("test.errors");
    queue.async([] { throw ErrorObject("test.domain", 1); });
    EXPECT_THROW(queue.sync([] { throw ErrorObject("test.domain", 2); }), ErrorObject);
    EXPECT_EQ(queue.sync([] { return 3; }), 3);
}

TEST(SerialQueue, DestructionRunsWhatIsQueued) {
    auto ran = std::make_shared<std::int64_t>(0);
    auto gate = std::make_shared<Event>();
    {
        SerialQueue queue("test.drain");
        queue.async([gate] { gate->wait(); });
        for (int job = 0; job < 10; ++job)
            queue.async([ran] { ++*ran; });
        gate->set();
    }
    EXPECT_EQ(*ran, 10);
}

// An on-demand queue keeps order across idle spells, and releasing it while a job hangs
// neither joins nor drops anything: the job's thread finishes the queue once the job returns.
TEST(SerialQueue, OnDemandQueueKeepsOrderAndIsReleasedWithoutJoining) {
    auto order = std::make_shared<std::vector<int>>(); // touched only on the queue
    auto gate = std::make_shared<Event>();
    auto done = std::make_shared<Event>();
    {
        SerialQueue queue("test.on-demand", SerialQueue::Threading::onDemand);
        EXPECT_FALSE(queue.isCurrent());
        EXPECT_EQ(queue.sync([&] { return queue.isCurrent(); }), true);
        for (int job = 0; job < 3; ++job)
            queue.async([order, job] { order->push_back(job); });
        EXPECT_EQ(queue.sync([order] { return order->size(); }), 3u); // the queue ran dry here
        queue.async([order] { order->push_back(3); });
        queue.async([gate] { gate->wait(); });
        queue.async([order, done] {
            order->push_back(4);
            done->set();
        });
    } // returns at once although a job hangs
    EXPECT_FALSE(done->isSet());
    gate->set();
    ASSERT_TRUE(done->wait(safety()));
    EXPECT_EQ(*order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// A queue released from one of its own jobs cannot join its thread: the thread runs what is
// still queued, then ends and drops what it ran.
TEST(SerialQueue, AQueueReleasedFromItsOwnJobRunsWhatIsQueuedAndEnds) {
    auto queue = std::make_shared<SerialQueue>("test.released-from-within");
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = token;
    auto gate = std::make_shared<Event>();
    auto lastRan = std::make_shared<Event>();
    queue->async([gate] { gate->wait(); });
    queue->async([&queue] { queue.reset(); });
    queue->async([token = std::move(token), lastRan] { lastRan->set(); });
    gate->set(); // nothing here touches `queue` from now on
    ASSERT_TRUE(lastRan->wait(safety()));
    const Deadline guard = safety();
    while (!watched.expired() && !guard.hasPassed()) std::this_thread::yield();
    EXPECT_TRUE(watched.expired());
}

// Without a thread to be had, a dedicated queue is not made, and an idle on-demand queue
// refuses the job it would start one for, keeping nothing of it: the next job starts a thread.
TEST(SerialQueue, AQueueWithoutAThreadRefusesWhatNeedsOneAndTheNextJobStartsIt) {
    {
        detail::ScopedThreadStartFailure failing;
        EXPECT_THROW(SerialQueue("test.dedicated-without-thread"), PosixError);
        EXPECT_EQ(failing.failures(), 1);
    }
    SerialQueue queue("test.on-demand-without-thread", SerialQueue::Threading::onDemand);
    auto ran = std::make_shared<std::vector<int>>(); // touched only on the queue
    {
        detail::ScopedThreadStartFailure failing([](std::int64_t attempt) { return attempt == 0; });
        EXPECT_THROW(queue.async([ran] { ran->push_back(0); }), PosixError);
        EXPECT_FALSE(queue.isCurrent());
        queue.async([ran] { ran->push_back(1); });
        queue.async([ran] { ran->push_back(2); });
        EXPECT_EQ(queue.sync([ran] { return *ran; }), (std::vector<int>{1, 2}));
        EXPECT_EQ(failing.failures(), 1);
    }
}

TEST(SerialQueue, SyncReleasesTheCallersDomain) {
    Actor actor;
    SerialQueue queue("test.domain");
    // The job needs the caller's domain; it gets in only because sync suspends the caller.
    const int value = actor.run([&] { return queue.sync([&] { return actor.run([] { return 4; }); }); });
    EXPECT_EQ(value, 4);
}

// A drain returns once every job sent before it has run, and sends nothing itself, so a teardown
// that drains needs no memory for it: with the next allocation refused, the drain leaves the
// refusal unmet.
TEST(SerialQueue, DrainWaitsForTheJobsSentBeforeItAndNeedsNoMemory) {
    for (const auto threading : {SerialQueue::Threading::dedicated, SerialQueue::Threading::onDemand}) {
        SerialQueue queue("test.drain", threading);
        Event gate;
        auto ran = std::make_shared<std::atomic<std::int64_t>>(0);
        for (int job = 0; job < 3; ++job) {
            queue.async([&gate, ran] {
                (void)gate.wait(safety());
                ++*ran;
            });
        }
        Task<std::int64_t> drainer = Task<std::int64_t>::start([&queue, ran] {
            queue.drain();
            return ran->load();
        });
        gate.set();
        EXPECT_EQ(drainer.value(), 3);
        queue.drain(); // nothing left to wait for
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SerialQueue queue("test.drain-without-memory");
            Event gate;
            queue.async([&gate] { (void)gate.wait(safety()); });
            gate.set();
            testing::AllocationRefusal::arm(testing::AllocationRefusal::thisThread(), 1);
            queue.drain();
            const bool unmet = testing::AllocationRefusal::lift();
            testing::endWithVerdict(unmet ? "" : "the drain allocated\n", "the drain allocated nothing\n");
        },
        ::testing::ExitedWithCode(0), "the drain allocated nothing");
}

TEST(Timer, OneShotTimerFiresOnItsQueue) {
    SerialQueue queue("test.timer");
    auto fired = OneShot<bool>::make();
    Timer timer = Timer::once(queue, 1ms, [&queue, fired] { fired->deliver(queue.isCurrent()); });
    EXPECT_EQ(fired->wait(safety()), std::optional<bool>(true));
}

TEST(Timer, CancelledTimerNeverFiresAndEndsPromptly) {
    SerialQueue queue("test.timer");
    auto fired = std::make_shared<bool>(false);
    {
        Timer timer = Timer::once(queue, 1h, [fired] { *fired = true; });
        timer.cancel();
        EXPECT_TRUE(timer.isCancelled());
    } // joins the timer's thread: it must wake for the cancellation, not for the hour
    queue.sync([] {});
    EXPECT_FALSE(queue.sync([fired] { return *fired; }));
}

TEST(Timer, RepeatingTimerStopsFiringOnceCancelled) {
    SerialQueue queue("test.timer");
    std::int64_t fired = 0; // touched only on the queue
    Event thirdFiring;
    std::optional<Timer> timer;
    // Made on the queue, so that no firing can look at `timer` before it is in place.
    queue.sync([&] {
        timer.emplace(Timer::repeating(queue, 1ms, [&] {
            if (++fired == 3) {
                timer->cancel(); // from inside the handler
                thirdFiring.set();
            }
        }));
    });
    ASSERT_TRUE(thirdFiring.wait(safety()));
    timer.reset();     // joins the timer's thread: nothing more is sent
    queue.sync([] {}); // firings sent before the cancellation have run (and found it)
    EXPECT_EQ(queue.sync([&] { return fired; }), 3);
}

// An executor that notes the thread each job is sent from (a timer's own) and hands the job on.
class SenderNotingExecutor final : public Executor {
public:
    explicit SenderNotingExecutor(Executor& target) : target_(target) {}
    void async(std::function<void()> job) override {
        {
            std::lock_guard lock(mutex_);
            sender_ = std::this_thread::get_id();
        }
        target_.async(std::move(job));
    }
    std::thread::id sender() const {
        std::lock_guard lock(mutex_);
        return sender_;
    }

private:
    Executor& target_;
    mutable std::mutex mutex_;
    std::thread::id sender_;
};

// A one-shot timer whose thread has fired and ended may be released on a newer thread that the
// C library gave the ended thread's ID: the release joins nothing but that ended thread.
TEST(Timer, AOneShotTimerReleasedOnANewerThreadWithItsEndedThreadsIDEnds) {
    SerialQueue queue("test.timer-reused-id");
    SenderNotingExecutor executor(queue);
    auto fired = OneShot<bool>::make();
    std::optional<Timer> timer = Timer::once(executor, 1ms, [fired] { fired->deliver(true); });
    ASSERT_EQ(fired->wait(safety()), std::optional<bool>(true));
    bool released = false;
    ASSERT_TRUE(testing::runOnAThreadGivenTheID(executor.sender(), [&] {
        timer.reset();
        released = true;
    })) << "no later thread was given the timer thread's ID";
    EXPECT_TRUE(released);
}

// An executor that refuses the first jobs sent to it, as a queue that finds no thread for them
// does (or no memory, or has stopped: `refusal` throws what it refuses with), and hands the rest
// on; each refusal is signalled.
class RefusingExecutor final : public Executor {
public:
    RefusingExecutor(Executor& target, std::int64_t refusals,
                     std::function<void()> refusal = [] { throw PosixError(EAGAIN, "pthread_create"); })
        : target_(target), refusals_(refusals), refusal_(std::move(refusal)) {}
    void async(std::function<void()> job) override {
        {
            std::lock_guard lock(mutex_);
            if (refused_ < refusals_) {
                ++refused_;
                refusalSignal_.set();
                refusal_();
            }
        }
        target_.async(std::move(job));
    }
    bool waitForRefusal() { return refusalSignal_.wait(safety()); }
    std::int64_t refused() const {
        std::lock_guard lock(mutex_);
        return refused_;
    }

private:
    Executor& target_;
    const std::int64_t refusals_;
    const std::function<void()> refusal_;
    mutable std::mutex mutex_;
    std::int64_t refused_ = 0;
    Event refusalSignal_;
};

// A firing the executor cannot take never reaches the timer's own thread, whose body ending in
// an exception would end the process. A one-shot timer keeps it pending through a passing want
// (no thread, no memory) and sends it again until it is taken, and runs it once: its one firing
// is what its caller waits for (a delayed completion of the simulated desktop, with no deadline
// of its own), which a missed firing would leave waiting for good. Cancelled meanwhile, it sends
// nothing more; refused by an executor that will go on refusing, it ends unfired. A repeating
// timer misses the refused firing and fires at its next time.
TEST(Timer, AOneShotFiringTheExecutorRefusesForAPassingWantIsSentAgainAndARepeatingOneIsMissed) {
    SerialQueue queue("test.timer-refused");
    const std::function<void()> noThread = [] { throw PosixError(EAGAIN, "pthread_create"); };
    const std::function<void()> noMemory = [] { throw std::bad_alloc(); };
    for (const auto& [refusal, refusals] : {std::pair{noThread, 1}, std::pair{noMemory, 1}, std::pair{noThread, 3}}) {
        RefusingExecutor executor(queue, refusals, refusal);
        Event fired;
        auto runs = std::make_shared<std::int64_t>(0); // touched only on the queue
        std::optional<Timer> timer = Timer::once(executor, 0ns, [&fired, runs] {
            ++*runs;
            fired.set();
        });
        ASSERT_TRUE(fired.wait(safety())) << "a refused one-shot firing was never sent again";
        timer.reset();
        queue.drain();
        EXPECT_EQ(executor.refused(), refusals);
        EXPECT_EQ(queue.sync([runs] { return *runs; }), 1) << "the firing ran more than once";
    }
    {
        RefusingExecutor executor(queue, std::numeric_limits<std::int64_t>::max());
        auto fired = std::make_shared<bool>(false); // touched only on the queue
        std::optional<Timer> timer = Timer::once(executor, 0ns, [fired] { *fired = true; });
        ASSERT_TRUE(executor.waitForRefusal());
        timer.reset(); // joins the timer's thread: the cancellation ends its pause between retries
        queue.sync([] {});
        EXPECT_FALSE(queue.sync([fired] { return *fired; })) << "a refused firing ran";
    }
    {
        // An executor that has stopped for good: the timer sends once and ends.
        RefusingExecutor executor(queue, std::numeric_limits<std::int64_t>::max(),
                                  [] { throw std::logic_error("the executor has stopped"); });
        std::optional<Timer> timer = Timer::once(executor, 0ns, [] {});
        ASSERT_TRUE(executor.waitForRefusal());
        timer.reset();
        EXPECT_EQ(executor.refused(), 1) << "a firing its executor will never take was sent again";
    }
    {
        RefusingExecutor executor(queue, 2);
        Event firing;
        std::optional<Timer> timer = Timer::repeating(executor, 1ms, [&firing] { firing.set(); });
        ASSERT_TRUE(firing.wait(safety())) << "a repeating timer stopped at a refused firing";
        timer.reset();
        EXPECT_EQ(executor.refused(), 2);
    }
}

// A firing its executor took runs without memory: a refusal there would be caught by the
// executor and lose a one-shot timer's only firing.
TEST(Timer, AFiringTheExecutorTookRunsWithoutMemory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SerialQueue queue("test.timer-firing-without-memory");
            const auto onQueue = queue.sync([] { return testing::AllocationRefusal::thisThread(); });
            auto fired = std::make_shared<Event>(); // a handler too large to be held in place
            testing::AllocationRefusal::arm(onQueue, 1);
            std::optional<Timer> timer = Timer::once(queue, 0ns, [fired] { fired->set(); });
            const bool ran = fired->wait(safety());
            const bool unmet = testing::AllocationRefusal::lift();
            testing::endWithVerdict(!ran     ? "the firing was lost\n"
                                    : !unmet ? "the firing allocated\n"
                                             : "",
                                    "the firing ran without memory\n");
        },
        ::testing::ExitedWithCode(0), "the firing ran without memory");
}

TEST(Timer, CancelFromTheQueueStopsFiringsAlreadySent) {
    SerialQueue queue("test.timer");
    std::int64_t fired = 0;
    Event firing;
    Timer timer = Timer::repeating(queue, 1ms, [&] {
        ++fired;
        firing.set();
    });
    ASSERT_TRUE(firing.wait(safety()));
    const std::int64_t atCancel = queue.sync([&] {
        timer.cancel();
        return fired;
    });
    queue.sync([] {});
    EXPECT_EQ(queue.sync([&] { return fired; }), atCancel);
}

} // namespace
} // namespace platform
