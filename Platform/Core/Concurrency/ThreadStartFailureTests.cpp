#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <new>
#include <thread>

#include "Platform/Core/Concurrency/DetachedThread.hpp"
#include "Platform/Core/Concurrency/RunDetached.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"

namespace platform::detail {
namespace {

std::int32_t startFailureErrno(const std::function<void()>& start) {
    try {
        start();
    } catch (const PosixError& error) {
        EXPECT_EQ(error.operation(), "pthread_create");
        return error.errorNumber();
    }
    return 0;
}

TEST(ThreadStartFailure, TheSelectedStartsOfTheInstallingThreadFailAsWithoutThreads) {
    ScopedThreadStartFailure failing([](std::int64_t attempt) { return attempt == 1; });
    EXPECT_EQ(Task<int>::detached([] { return 1; }).value(), 1);
    EXPECT_EQ(startFailureErrno([] { (void)runDetached([] { return 2; }); }), EAGAIN);
    // Other threads start as usual, and so does this one once the selector lets it.
    EXPECT_EQ(Task<int>::detached([] { return Task<int>::detached([] { return 3; }).value(); }).value(), 3);
    EXPECT_EQ(Task<int>::detached([] { return 4; }).value(), 4);
    EXPECT_EQ(failing.attempts(), 4);
    EXPECT_EQ(failing.failures(), 1);
}

TEST(ThreadStartFailure, ScopesNestAndEndWithTheirObject) {
    {
        ScopedThreadStartFailure outer;
        {
            ScopedThreadStartFailure inner([](std::int64_t) { return false; });
            EXPECT_EQ(Task<int>::detached([] { return 1; }).value(), 1);
            EXPECT_EQ(outer.attempts(), 0);
        }
        EXPECT_EQ(startFailureErrno([] { (void)Task<void>::detached([] {}); }), EAGAIN);
        EXPECT_EQ(outer.failures(), 1);
    }
    EXPECT_EQ(Task<int>::detached([] { return 5; }).value(), 5);
}

// A thread of its own fails to start as a task does, in either failure, before anything runs:
// the body is never called and what it holds is released with the failed start.
TEST(ThreadStartFailure, AThreadOfItsOwnFailsToStartBeforeItsBodyRunsInEitherFailure) {
    const struct Case {
        const char* failure;
        ScopedThreadStartFailure::Failure kind;
        bool (*failsAsExpected)(const std::function<void()>&);
    } cases[] = {
        {"no thread", ScopedThreadStartFailure::Failure::noThread,
         [](const std::function<void()>& start) { return startFailureErrno(start) == EAGAIN; }},
        {"no memory", ScopedThreadStartFailure::Failure::noMemory,
         [](const std::function<void()>& start) {
             try {
                 start();
             } catch (const std::bad_alloc&) {
                 return true;
             }
             return false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        auto held = std::make_shared<int>(1);
        const std::weak_ptr<int> watched = held;
        bool ran = false;
        ScopedThreadStartFailure failing([](std::int64_t attempt) { return attempt == 0; }, c.kind);
        EXPECT_TRUE(c.failsAsExpected([&] {
            Thread thread([held = std::move(held), &ran] { ran = true; });
            thread.join();
        }));
        EXPECT_FALSE(ran);
        EXPECT_TRUE(watched.expired());
        // The next start is let through, and so are those made for a caller's task.
        Thread started([&ran] { ran = true; });
        started.join();
        EXPECT_TRUE(ran);
        Thread::inCallersTask([] {}).join();
        EXPECT_EQ(failing.attempts(), 3);
        EXPECT_EQ(failing.failures(), 1);
    }
}

// A scope that reaches every thread counts the starts of threads that have no scope of their own
// as one sequence, wherever they are asked for: the selected one fails on whichever thread asks
// for it, a thread's own scope still decides for that thread, and once the scope ends nothing
// fails.
TEST(ThreadStartFailure, AScopeReachingEveryThreadFailsTheSelectedStartOfWhicheverThreadAsks) {
    {
        ScopedThreadStartFailure failing([](std::int64_t attempt) { return attempt == 2; },
                                         ScopedThreadStartFailure::Failure::noThread,
                                         ScopedThreadStartFailure::Reach::everyThread);
        // The task's start is the first, the one it asks for the second.
        EXPECT_EQ(Task<int>::detached([] { return Task<int>::detached([] { return 1; }).value(); }).value(), 1);
        std::int32_t otherThreadsFailure = 0;
        std::thread other([&otherThreadsFailure] {
            otherThreadsFailure = startFailureErrno([] { (void)Task<void>::detached([] {}); });
        });
        other.join();
        EXPECT_EQ(otherThreadsFailure, EAGAIN);
        {
            ScopedThreadStartFailure own([](std::int64_t) { return false; });
            EXPECT_EQ(Task<int>::detached([] { return 2; }).value(), 2);
            EXPECT_EQ(own.attempts(), 1);
        }
        Thread started([] {});
        started.join();
        EXPECT_EQ(failing.attempts(), 4);
        EXPECT_EQ(failing.failures(), 1);
    }
    std::int32_t afterTheScope = -1;
    std::thread other([&afterTheScope] { afterTheScope = startFailureErrno([] { (void)Task<int>::detached([] { return 3; }).value(); }); });
    other.join();
    EXPECT_EQ(afterTheScope, 0);
}

} // namespace
} // namespace platform::detail
