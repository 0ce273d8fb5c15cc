#include "Platform/Core/Concurrency/SerialQueue.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/Timer.hpp"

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

TEST(SerialQueue, SyncReleasesTheCallersDomain) {
    Actor actor;
    SerialQueue queue("test.domain");
    // The job needs the caller's domain; it gets in only because sync suspends the caller.
    const int value = actor.run([&] { return queue.sync([&] { return actor.run([] { return 4; }); }); });
    EXPECT_EQ(value, 4);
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
