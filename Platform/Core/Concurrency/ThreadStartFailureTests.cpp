#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"

#include <gtest/gtest.h>

#include <cerrno>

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

} // namespace
} // namespace platform::detail
