/*
 * Tests both waits and the pause between attempts against holders in a forked child and in this
 * process. A `flock` lock belongs to an open file description, so each contender opens the lock
 * file for itself. Bytes over the child's channel and latches order the steps, in place of guessed
 * sleeps.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Files/LockWait.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::fs {
namespace {

using platform::testing::ChildChannel;
using platform::testing::ForkedChild;

class LockWaitTest : public ::testing::Test {
protected:
    // Declared before `path`, whose initializer uses it.
    platform::testing::TempDir temp;
    std::string path = temp.path("wait.lock");

    // A child that holds the lock exclusively until the test sends a byte.
    std::unique_ptr<ForkedChild> holder() {
        auto child = std::make_unique<ForkedChild>([this](ChildChannel& channel) {
            UniqueFd fd = openLockFile(atCurrentDirectory, path);
            // Reporting after the attempt means that, once the parent has read 'H', the lock is
            // held. The child then blocks in `receive`; when a byte lets the function return, `fd`
            // is closed and the lock goes with it.
            channel.send(tryLock(fd.get(), LockMode::exclusive) ? 'H' : 'F');
            channel.receive();
        });
        EXPECT_EQ(child->receive(), 'H');
        return child;
    }
};

TEST_F(LockWaitTest, AFreeLockIsTakenEvenWithAPassedDeadline) {
    UniqueFd fd = openLockFile(atCurrentDirectory, path);
    // The deadline passed a second ago, yet the call succeeds because the attempt comes before the
    // deadline check.
    EXPECT_TRUE(lockBefore(fd.get(), LockMode::exclusive, Deadline::afterSeconds(-1)));
    auto child = std::make_unique<ForkedChild>([this](ChildChannel& channel) {
        UniqueFd mine = openLockFile(atCurrentDirectory, path);
        // Even a shared request fails, which shows that the lock is still held and is exclusive.
        channel.send(tryLock(mine.get(), LockMode::shared) ? 'H' : 'F');
    });
    EXPECT_EQ(child->receive(), 'F');
}

TEST_F(LockWaitTest, ABusyLockGivesUpAtTheDeadline) {
    auto child = holder();
    UniqueFd fd = openLockFile(atCurrentDirectory, path);
    EXPECT_FALSE(lockBefore(fd.get(), LockMode::shared, Deadline::afterSeconds(0.03)));
    child->send('R');
    // The child has to be gone first: with a deadline of zero seconds the next call may get a
    // single attempt.
    child->wait();
    EXPECT_TRUE(lockBefore(fd.get(), LockMode::shared, Deadline::afterSeconds(0)));
}

TEST_F(LockWaitTest, CancellationEndsTheWait) {
    auto child = holder();
    auto task = Task<bool>::start([this] {
        UniqueFd fd = openLockFile(atCurrentDirectory, path);
        // With no deadline and a holder that is never told to leave, only the cancellation can end
        // this wait.
        return lockBefore(fd.get(), LockMode::exclusive, Deadline::never());
    });
    task.cancel();
    EXPECT_THROW(task.value(), CancellationError);
}

TEST_F(LockWaitTest, WaitingBlocksUntilTheHolderLeaves) {
    auto child = holder();
    auto task = Task<bool>::start([this] {
        UniqueFd fd = openLockFile(atCurrentDirectory, path);
        lockWaiting(fd.get(), LockMode::exclusive);
        return true;
    });
    // Holds however far the task has got, since the child keeps the lock until it is sent the byte
    // below.
    EXPECT_FALSE(task.isFinished());
    child->send('R');
    EXPECT_TRUE(task.value());
}

TEST_F(LockWaitTest, AHolderOfThisProcessThatLetsGoEndsThePauseAtOnce) {
    // Another description of this process holds the lock; a pause of an hour after a failed
    // attempt ends only because the holder lets go (whether before or during the pause).
    UniqueFd held = openLockFile(atCurrentDirectory, path);
    ASSERT_TRUE(tryLock(held.get(), LockMode::exclusive));
    Latch tried(1);
    auto task = Task<bool>::start([this, &tried] {
        UniqueFd fd = openLockFile(atCurrentDirectory, path);
        const bool first = tryLock(fd.get(), LockMode::exclusive);
        // Counted down before `first` is looked at, so the test thread is woken even if the
        // attempt unexpectedly succeeds.
        tried.countDown();
        if (first) return false;
        pauseForLockRelease(std::chrono::hours(1));
        return tryLock(fd.get(), LockMode::exclusive);
    });
    ASSERT_TRUE(tried.wait());
    // Comes after the latch, so the release is later than the start of the task's attempt and
    // counts for its pause.
    unlock(held.get());
    EXPECT_TRUE(task.value());
}

TEST_F(LockWaitTest, AReleaseBeforeTheLatestAttemptDoesNotEndThePause) {
    UniqueFd other = openLockFile(atCurrentDirectory, temp.path("other.lock"));
    ASSERT_TRUE(tryLock(other.get(), LockMode::exclusive));
    // The holder is another process, so the busy lock itself causes no `unlock` in this one that
    // could end the pause.
    auto child = holder();
    Latch paused(1);
    auto task = Task<bool>::start([this, &other, &paused] {
        unlock(other.get());
        UniqueFd fd = openLockFile(atCurrentDirectory, path);
        if (tryLock(fd.get(), LockMode::exclusive)) return false;
        paused.countDown();
        // Only the cancellation ends it: the release it could see came before the attempt.
        pauseForLockRelease(std::chrono::hours(1));
        // Reached only if the pause ends without a cancellation; the task then has a value and the
        // expected throw is missing.
        return true;
    });
    ASSERT_TRUE(paused.wait());
    task.cancel();
    EXPECT_THROW(task.value(), CancellationError);
}

} // namespace
} // namespace platform::fs
