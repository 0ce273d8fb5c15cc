#include "Platform/Core/Concurrency/DetachedThread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <pthread.h>
#include <thread>

#include "Platform/Core/Concurrency/Latch.hpp"

namespace platform {
namespace {

using detail::startDetachedThread;

// Whether the calling thread is detached, as its own attributes say.
bool runsDetached() {
    pthread_attr_t attributes;
    EXPECT_EQ(::pthread_getattr_np(::pthread_self(), &attributes), 0);
    int state = PTHREAD_CREATE_JOINABLE;
    EXPECT_EQ(::pthread_attr_getdetachstate(&attributes, &state), 0);
    ::pthread_attr_destroy(&attributes);
    return state == PTHREAD_CREATE_DETACHED;
}

TEST(DetachedThread, TheBodyRunsOnADetachedThreadThatReleasesIt) {
    auto captured = std::make_shared<int>(7);
    const std::weak_ptr<int> watched = captured;
    Latch ran(1);
    bool detached = false;
    startDetachedThread([captured = std::move(captured), &ran, &detached] {
        detached = runsDetached();
        ran.countDown();
    });
    ASSERT_TRUE(ran.wait(Deadline::after(std::chrono::seconds(30))));
    EXPECT_TRUE(detached);
    // The thread drops the body, and what it captured, once it has run.
    const Deadline guard = Deadline::after(std::chrono::seconds(30));
    while (!watched.expired() && !guard.hasPassed()) ::sched_yield();
    EXPECT_TRUE(watched.expired());
}

// A thread_local object whose destruction takes a while, so that a join that returned when the
// body did, before the thread's own objects were gone, would find it still alive.
struct SlowToDestroy {
    std::atomic<bool>* destroyed = nullptr;
    ~SlowToDestroy() {
        for (int turn = 0; turn < 1000; ++turn) std::this_thread::yield();
        if (destroyed) destroyed->store(true, std::memory_order_release);
    }
};

TEST(Thread, RunsDetachedKnowingItsIDAndAJoinWaitsForItsThreadLocalObjects) {
    std::atomic<bool> destroyed = false;
    Latch ran(1);
    Latch mayEnd(1);
    bool detached = false;
    std::thread::id ownID;
    Thread thread([&] {
        detached = runsDetached();
        ownID = std::this_thread::get_id();
        thread_local SlowToDestroy slow;
        slow.destroyed = &destroyed;
        ran.countDown();
        mayEnd.wait();
    });
    ASSERT_TRUE(ran.wait(Deadline::after(std::chrono::seconds(30))));
    EXPECT_TRUE(detached);
    EXPECT_TRUE(thread.joinable());
    EXPECT_EQ(thread.id(), ownID);
    EXPECT_NE(thread.id(), std::this_thread::get_id());
    mayEnd.countDown();
    thread.join();
    EXPECT_TRUE(destroyed.load(std::memory_order_acquire));
    EXPECT_FALSE(thread.joinable());
    EXPECT_EQ(thread.id(), std::thread::id());
    thread.join(); // an empty handle's join is nothing
}

// The owner destroyed on the thread itself drops its handle: the thread ends on its own and
// releases what it ran.
TEST(Thread, AHandleDroppedOnItsOwnThreadLetsTheThreadEnd) {
    auto captured = std::make_shared<int>(7);
    const std::weak_ptr<int> watched = captured;
    auto handle = std::make_shared<Thread>();
    Latch handed(1);
    Latch dropped(1);
    *handle = Thread([captured = std::move(captured), &handle, &handed, &dropped] {
        handed.wait();
        handle.reset();
        dropped.countDown();
    });
    handed.countDown();
    ASSERT_TRUE(dropped.wait(Deadline::after(std::chrono::seconds(30))));
    const Deadline guard = Deadline::after(std::chrono::seconds(30));
    while (!watched.expired() && !guard.hasPassed()) ::sched_yield();
    EXPECT_TRUE(watched.expired());
}

} // namespace
} // namespace platform
