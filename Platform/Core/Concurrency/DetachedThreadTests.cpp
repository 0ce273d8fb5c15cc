#include "Platform/Core/Concurrency/DetachedThread.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <pthread.h>

#include "Platform/Core/Concurrency/Latch.hpp"

namespace platform::detail {
namespace {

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

} // namespace
} // namespace platform::detail
