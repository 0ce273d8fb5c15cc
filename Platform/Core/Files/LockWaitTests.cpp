#include <gtest/gtest.h>

#include <chrono>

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
    platform::testing::TempDir temp;
    std::string path = temp.path("wait.lock");

    // A child that holds the lock exclusively until the test sends a byte.
    std::unique_ptr<ForkedChild> holder() {
        auto child = std::make_unique<ForkedChild>([this](ChildChannel& channel) {
            UniqueFd fd = openLockFile(atCurrentDirectory, path);
            channel.send(tryLock(fd.get(), LockMode::exclusive) ? 'H' : 'F');
            channel.receive();
        });
        EXPECT_EQ(child->receive(), 'H');
        return child;
    }
};

TEST_F(LockWaitTest, AFreeLockIsTakenEvenWithAPassedDeadline) {
    UniqueFd fd = openLockFile(atCurrentDirectory, path);
    EXPECT_TRUE(lockBefore(fd.get(), LockMode::exclusive, Deadline::afterSeconds(-1)));
    auto child = std::make_unique<ForkedChild>([this](ChildChannel& channel) {
        UniqueFd mine = openLockFile(atCurrentDirectory, path);
        channel.send(tryLock(mine.get(), LockMode::shared) ? 'H' : 'F');
    });
    EXPECT_EQ(child->receive(), 'F');
}

TEST_F(LockWaitTest, ABusyLockGivesUpAtTheDeadline) {
    auto child = holder();
    UniqueFd fd = openLockFile(atCurrentDirectory, path);
    EXPECT_FALSE(lockBefore(fd.get(), LockMode::shared, Deadline::afterSeconds(0.03)));
    child->send('R');
    child->wait();
    EXPECT_TRUE(lockBefore(fd.get(), LockMode::shared, Deadline::afterSeconds(0)));
}

TEST_F(LockWaitTest, CancellationEndsTheWait) {
    auto child = holder();
    auto task = Task<bool>::start([this] {
        UniqueFd fd = openLockFile(atCurrentDirectory, path);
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
    EXPECT_FALSE(task.isFinished());
    child->send('R');
    EXPECT_TRUE(task.value());
}

} // namespace
} // namespace platform::fs
