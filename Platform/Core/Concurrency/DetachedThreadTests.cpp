#include "Platform/Core/Concurrency/DetachedThread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/DetachedThreadTesting.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "Platform/Core/Files/DescriptorShortage.hpp"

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

// The owner destroyed on the thread itself lets go of its handle through the one call made for
// it: the thread ends on its own and releases what it ran.
TEST(Thread, AHandleReleasedFromItsOwnThreadLetsTheThreadEnd) {
    auto captured = std::make_shared<int>(7);
    const std::weak_ptr<int> watched = captured;
    auto handle = std::make_shared<Thread>();
    Latch handed(1);
    Latch dropped(1);
    bool currentOnItsThread = false;
    *handle = Thread([captured = std::move(captured), &handle, &handed, &dropped, &currentOnItsThread] {
        handed.wait();
        currentOnItsThread = handle->isCurrent();
        handle->releaseFromItself();
        handle.reset();
        dropped.countDown();
    });
    EXPECT_FALSE(handle->isCurrent());
    handed.countDown();
    ASSERT_TRUE(dropped.wait(Deadline::after(std::chrono::seconds(30))));
    EXPECT_TRUE(currentOnItsThread);
    const Deadline guard = Deadline::after(std::chrono::seconds(30));
    while (!watched.expired() && !guard.hasPassed()) ::sched_yield();
    EXPECT_TRUE(watched.expired());
}

// Once a detached thread has exited, the C library gives its ID to the next thread it makes. A
// handle knows its thread by the thread's own token: joined from the newer thread, it returns,
// and it never names the newer thread as its own.
TEST(Thread, AJoinFromANewerThreadGivenTheEndedThreadsIDReturns) {
    std::thread::id endedID;
    Latch ran(1);
    Thread ended([&] {
        endedID = std::this_thread::get_id();
        ran.countDown();
    });
    ASSERT_TRUE(ran.wait(Deadline::after(std::chrono::seconds(30))));
    // The ID is withdrawn as the thread ends, before the C library may hand it on.
    const Deadline guard = Deadline::after(std::chrono::seconds(30));
    while (ended.id() != std::thread::id() && !guard.hasPassed()) ::sched_yield();
    EXPECT_EQ(ended.id(), std::thread::id());

    std::thread::id namedOnTheNewerThread = endedID;
    bool currentOnTheNewerThread = true;
    bool joined = false;
    ASSERT_TRUE(testing::runOnAThreadGivenTheID(endedID, [&] {
        namedOnTheNewerThread = ended.id();
        currentOnTheNewerThread = ended.isCurrent();
        ended.join();
        joined = !ended.joinable();
    })) << "no later thread was given the ended thread's ID";
    EXPECT_EQ(namedOnTheNewerThread, std::thread::id());
    EXPECT_FALSE(currentOnTheNewerThread);
    EXPECT_TRUE(joined);
}

// A thread doing a share of its caller's work sees the caller's task-local values and
// cancellation; a thread of its own sees neither.
TEST(Thread, OnlyAThreadStartedInTheCallersTaskSeesItsValuesAndCancellation) {
    static const TaskLocal<std::string> requestName("none");
    struct Seen {
        std::string name;
        bool cancelled = false;
    };
    const auto seenBy = [](Thread (*start)(std::function<void()>)) {
        Seen seen;
        Latch cancelled(1);
        Task<void> caller = Task<void>::start([&] {
            requestName.withValue("request", [&] {
                cancelled.wait();
                Thread thread = start([&] {
                    seen.name = requestName.get();
                    seen.cancelled = isCancelled();
                });
                thread.join();
            });
        });
        caller.cancel();
        cancelled.countDown();
        caller.value();
        return seen;
    };
    const Seen ownThread = seenBy([](std::function<void()> body) { return Thread(std::move(body)); });
    EXPECT_EQ(ownThread.name, "none");
    EXPECT_FALSE(ownThread.cancelled);
    const Seen callersThread = seenBy(&Thread::inCallersTask);
    EXPECT_EQ(callersThread.name, "request");
    EXPECT_TRUE(callersThread.cancelled);
}

// A want of descriptors that a thread doing a share of its caller's call meets is the caller's
// (and, through a share of that share, its caller's too), so that a check whose read went to such a
// thread can tell it from a verdict; one met on a thread of its own, or by the caller's share
// before the caller asked, is nobody else's.
TEST(Thread, AShortageOfDescriptorsMetInAShareOfTheCallersCallCountsForTheCaller) {
    struct Row {
        const char* name;
        Thread (*start)(std::function<void()>);
        bool nested;
        std::uint64_t counted;
    };
    const std::vector<Row> rows = {
        {"a thread of its own", [](std::function<void()> body) { return Thread(std::move(body)); }, false, 0},
        {"a share of the caller's call", &Thread::inCallersTask, false, 1},
        {"a share of that share", &Thread::inCallersTask, true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::uint64_t before = fs::descriptorShortagesOnThisThread();
        std::uint64_t sharedBefore = 0;
        Thread thread = row.start([&] {
            const auto meet = [] { (void)fs::noteDescriptorShortage(EMFILE); };
            sharedBefore = fs::descriptorShortagesOnThisThread();
            if (!row.nested) {
                meet();
                return;
            }
            Thread inner = Thread::inCallersTask(meet);
            inner.join();
            EXPECT_EQ(fs::descriptorShortagesOnThisThread(), sharedBefore + 1) << "the share between counts it too";
        });
        thread.join();
        EXPECT_EQ(fs::descriptorShortagesOnThisThread() - before, row.counted);
        // Other errors are no shortage.
        (void)fs::noteDescriptorShortage(ENOENT);
        EXPECT_EQ(fs::descriptorShortagesOnThisThread() - before, row.counted);
    }
}

// As with a standard thread, a handle that names a thread is never let go of silently, whether
// its thread still runs or has ended unjoined; nor is one released from a thread not its own.
TEST(ThreadDeathTest, AHandleNamingAThreadIsNeitherDroppedNorOverwrittenNorReleasedFromElsewhere) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct Case {
        const char* misuse;
        void (*run)(Thread&);
        const char* message;
    } cases[] = {
        {"dropped", [](Thread& thread) { const Thread dropped = std::move(thread); },
         "a thread's handle dropped while it names a thread"},
        {"overwritten", [](Thread& thread) { thread = Thread([] {}); },
         "a thread's handle overwritten while it names a thread"},
        {"released from elsewhere", [](Thread& thread) { thread.releaseFromItself(); },
         "a thread's handle released from another thread"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.misuse);
        EXPECT_DEATH(
            {
                Thread thread([] {});
                c.run(thread);
            },
            c.message);
    }
    // Empty handles, and handles emptied by a join, come and go freely.
    Thread joined([] {});
    joined.join();
    joined = Thread();
    Thread moved([] {});
    Thread into = std::move(moved);
    into.join();
}

} // namespace
} // namespace platform
