/*
 * Checks flock and record locks between two open descriptions in one process, and between
 * processes through a forked child that holds a lock. One conflict table drives both families in
 * the single-process tests. The child reports over a pipe whether it got its lock and keeps it
 * until the parent closes a second pipe, so the tests need no sleeps. A separate test runs the
 * first lock of a fresh process while memory is refused.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::fs {
namespace {

// Another process that takes a lock through its own descriptor and keeps it until told to
// exit. Readiness and release travel through pipes, so nothing is timed.
class HoldingChild {
public:
    // `acquire` runs in the child, so what it opens and locks belongs to the child alone. The
    // constructor returns only after the child has answered or died, so `acquired` is settled from
    // then on.
    explicit HoldingChild(const std::function<bool()>& acquire) {
        int ready[2];
        int release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) throw PosixError::fromErrno("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw PosixError::fromErrno("fork");
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // Stays '0' when `acquire` returns false or throws; the parent sees both as not
            // acquired.
            char answer = '0';
            try {
                if (acquire()) answer = '1';
            } catch (...) {
            }
            (void)!::write(ready[1], &answer, 1);
            char ignored = 0;
            // Nothing is ever written to this pipe. The read blocks until the last write end
            // closes and then returns 0, which is why the child closed its own copy of that end
            // first.
            while (::read(release[0], &ignored, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        releaseFd_.reset(release[1]);
        // If the child dies before answering, the read returns 0 and this stays '0'. That end of
        // file can arrive only because the parent has closed its own write end.
        char answer = '0';
        while (::read(ready[0], &answer, 1) < 0 && errno == EINTR) {
        }
        ::close(ready[0]);
        acquired_ = answer == '1';
    }

    ~HoldingChild() { exit(); }

    bool acquired() const { return acquired_; }

    // Ends the child; its descriptors, and with them its locks, are gone when this returns.
    void exit() {
        // Makes a second call harmless, so a test may end the child early and leave the destructor
        // nothing to do.
        if (pid_ <= 0) return;
        // Closing the write end is the signal to leave. It must come before the wait, or parent
        // and child would wait for each other.
        releaseFd_.reset();
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    // Positive while there is a child to wait for; -1 before the fork and after the child has been
    // reaped.
    pid_t pid_ = -1;
    UniqueFd releaseFd_;
    bool acquired_ = false;
};

class FileLockTest : public ::testing::Test {
protected:
    platform::testing::TempDir temp;
    UniqueFd dir = openDirectory(temp.path());
    std::string lockPath = temp.path("test.lock");

    // Each call opens the file anew and so makes a new description, which is what lets two locks
    // in one process conflict.
    UniqueFd openLock() { return openLockFile(dir.get(), "test.lock"); }

    // Keeps the descriptor open in the child (it is never closed before _exit).
    std::function<bool()> childFlock(LockMode mode) {
        return [this, mode] { return tryLock(openLockFile(atCurrentDirectory, lockPath).release(), mode); };
    }
    std::function<bool()> childRecordLock(LockMode mode) {
        return [this, mode] { return tryRecordLock(openLockFile(atCurrentDirectory, lockPath).release(), mode); };
    }
};

// `granted` tells whether `wanted` can be taken while another description has `held`.
struct ConflictCase {
    LockMode held;
    LockMode wanted;
    bool granted;
};
// All four pairs of modes; only shared beside shared is compatible.
const ConflictCase kConflicts[] = {
    {LockMode::shared, LockMode::shared, true},
    {LockMode::shared, LockMode::exclusive, false},
    {LockMode::exclusive, LockMode::shared, false},
    {LockMode::exclusive, LockMode::exclusive, false},
};

TEST_F(FileLockTest, FlockConflictsBetweenDescriptionsOfOneProcess) {
    for (const ConflictCase& c : kConflicts) {
        SCOPED_TRACE(std::string(rawValue(c.held)) + " then " + std::string(rawValue(c.wanted)));
        UniqueFd holder = openLock();
        UniqueFd other = openLock();
        ASSERT_TRUE(tryLock(holder.get(), c.held));
        EXPECT_EQ(tryLock(other.get(), c.wanted), c.granted);
        // The probe opens a third description. In the shared pair both `holder` and `other` have
        // the lock by now, and a shared probe still finds no conflict.
        EXPECT_EQ(flockHeldByOther(dir.get(), "test.lock", c.wanted), !c.granted);
        // Does nothing in the refused cases, where `other` holds no lock.
        unlock(other.get());
        unlock(holder.get());
        EXPECT_TRUE(tryLock(other.get(), c.wanted)) << "unlocking gives the lock back";
        // `other` must let go here, or `holder` could not take an exclusive lock again just below.
        unlock(other.get());

        ASSERT_TRUE(tryLock(holder.get(), c.held));
        holder.reset();
        EXPECT_TRUE(tryLock(other.get(), LockMode::exclusive)) << "closing the holder releases its lock";
    }
}

// Taking and giving back a lock needs no memory, the first time in a process too: giving back
// cannot fail, and its bookkeeping once made on first use would have ended the process instead.
// In a child process of its own, whose first lock this is, the first allocation is refused.
TEST_F(FileLockTest, TheFirstLockOfAProcessIsTakenAndGivenBackWithoutMemory) {
    using platform::testing::AllocationRefusal;
    // This style runs the test program afresh for the death test. A plain fork would inherit lock
    // bookkeeping already set up by earlier tests, and the lock would not be the first of its
    // process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto firstLock = [this] {
        // Opened before allocations are refused, so that only taking and giving back the lock are
        // measured.
        const UniqueFd holder = openLock();
        AllocationRefusal::arm(AllocationRefusal::thisThread(), 1);
        const bool taken = tryLock(holder.get(), LockMode::exclusive);
        unlock(holder.get());
        // Lifted before anything is printed, so the report itself may allocate.
        const bool allocatedNothing = AllocationRefusal::lift();
        std::fprintf(stderr, "%s\n", !taken ? "not taken" : allocatedNothing ? "taken without memory" : "allocated");
        std::fflush(stderr);
        std::_Exit(taken && allocatedNothing ? 0 : 1);
    };
    EXPECT_EXIT(firstLock(), ::testing::ExitedWithCode(0), "taken without memory");
}

TEST_F(FileLockTest, FlockHeldByAnotherProcess) {
    UniqueFd mine = openLock();
    {
        HoldingChild child(childFlock(LockMode::exclusive));
        ASSERT_TRUE(child.acquired());
        EXPECT_FALSE(tryLock(mine.get(), LockMode::shared));
        EXPECT_TRUE(flockHeldByOther(dir.get(), "test.lock", LockMode::shared));
        // Ended explicitly so that the checks below run after the holder is gone but still inside
        // this block.
        child.exit();
        EXPECT_FALSE(flockHeldByOther(dir.get(), "test.lock", LockMode::exclusive)) << "an exited holder leaves no lock";
        EXPECT_TRUE(tryLock(mine.get(), LockMode::exclusive));
        unlock(mine.get());
    }
    {
        HoldingChild child(childFlock(LockMode::shared));
        ASSERT_TRUE(child.acquired());
        // A shared probe fits beside the child's shared lock and reports nothing; the exclusive
        // probe in the next line reveals it.
        EXPECT_FALSE(flockHeldByOther(dir.get(), "test.lock", LockMode::shared));
        EXPECT_TRUE(flockHeldByOther(dir.get(), "test.lock", LockMode::exclusive));
        EXPECT_FALSE(tryLock(mine.get(), LockMode::exclusive));
        // The probe took and dropped a shared lock of its own; the child's lock is intact.
        HoldingChild second(childFlock(LockMode::exclusive));
        // `second` is destroyed before `child`, and must be: at its fork it inherited a copy of
        // the pipe end that keeps `child` waiting, so `child` could not see that pipe close while
        // `second` lives.
        EXPECT_FALSE(second.acquired());
    }
}

TEST_F(FileLockTest, BlockingFlockTakesAFreeLock) {
    UniqueFd mine = openLock();
    lock(mine.get(), LockMode::exclusive);
    // The child's attempt does not block, so its refusal shows that the blocking call really took
    // the lock.
    HoldingChild child(childFlock(LockMode::shared));
    EXPECT_FALSE(child.acquired());
}

TEST_F(FileLockTest, FlockProbeNeitherCreatesNorFollows) {
    EXPECT_FALSE(flockHeldByOther(dir.get(), "absent.lock", LockMode::exclusive));
    EXPECT_NE(::access(temp.path("absent.lock").c_str(), F_OK), 0);

    UniqueFd held = openLock();
    ASSERT_TRUE(tryLock(held.get(), LockMode::exclusive));
    ASSERT_EQ(::symlink(lockPath.c_str(), temp.path("alias.lock").c_str()), 0);
    try {
        // The file behind the link is locked, so following the link would answer true. Opening
        // without following fails with ELOOP instead.
        flockHeldByOther(dir.get(), "alias.lock", LockMode::exclusive);
        ADD_FAILURE() << "a link must not be probed through";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.errorNumber(), ELOOP);
    }
}

TEST_F(FileLockTest, RecordLocksConflictBetweenDescriptionsOfOneProcess) {
    for (const ConflictCase& c : kConflicts) {
        SCOPED_TRACE(std::string(rawValue(c.held)) + " then " + std::string(rawValue(c.wanted)));
        UniqueFd holder = openLock();
        UniqueFd other = openLock();
        ASSERT_TRUE(tryRecordLock(holder.get(), c.held));
        // Asked before `other` tries the lock: the query takes nothing, so the attempt below
        // starts from the same state and must agree with it.
        EXPECT_EQ(recordLockHeldByOther(other.get(), c.wanted), !c.granted);
        EXPECT_FALSE(recordLockHeldByOther(holder.get(), c.wanted)) << "a description never conflicts with itself";
        EXPECT_EQ(tryRecordLock(other.get(), c.wanted), c.granted);
        recordUnlock(other.get());
        recordUnlock(holder.get());
        // Both locks are released, so even the strictest question finds nothing.
        EXPECT_FALSE(recordLockHeldByOther(other.get(), LockMode::exclusive));
    }
}

// A prober that may only read: asking about a write lock takes nothing and needs no write
// access, and the strongest lock such a descriptor can take, a read lock, is still refused by
// the holder's write lock.
TEST_F(FileLockTest, AReadOnlyDescriptorProbesAndContendsForRecordLocks) {
    UniqueFd holder = openLock();
    UniqueFd reader = openAt(dir.get(), "test.lock", O_RDONLY | O_NOFOLLOW);
    EXPECT_FALSE(recordLockHeldByOther(reader.get(), LockMode::exclusive));
    ASSERT_TRUE(tryRecordLock(holder.get(), LockMode::exclusive));
    EXPECT_TRUE(recordLockHeldByOther(reader.get(), LockMode::exclusive));
    EXPECT_FALSE(tryRecordLock(reader.get(), LockMode::shared));
    // The kernel refuses a write lock on a read-only descriptor with EBADF. That is not one of the
    // errors meaning "try again", so it is thrown and not returned as false.
    EXPECT_THROW(tryRecordLock(reader.get(), LockMode::exclusive), PosixError) << "a write lock needs write access";
    recordUnlock(holder.get());
    EXPECT_TRUE(tryRecordLock(reader.get(), LockMode::shared));
    // The roles are reversed: the reader's shared lock now stands in the way of an exclusive one.
    EXPECT_TRUE(recordLockHeldByOther(holder.get(), LockMode::exclusive));
}

TEST_F(FileLockTest, RecordLockProbeSeesAnotherProcess) {
    UniqueFd mine = openLock();
    {
        HoldingChild child(childRecordLock(LockMode::exclusive));
        ASSERT_TRUE(child.acquired());
        EXPECT_TRUE(recordLockHeldByOther(mine.get(), LockMode::shared));
        EXPECT_TRUE(recordLockHeldByOther(mine.get(), LockMode::exclusive));
        EXPECT_FALSE(tryRecordLock(mine.get(), LockMode::shared));
        EXPECT_TRUE(tryLock(mine.get(), LockMode::exclusive)) << "flock locks are a separate family";
        unlock(mine.get());
        child.exit();
        EXPECT_FALSE(recordLockHeldByOther(mine.get(), LockMode::exclusive));
    }
    {
        HoldingChild child(childRecordLock(LockMode::shared));
        ASSERT_TRUE(child.acquired());
        EXPECT_FALSE(recordLockHeldByOther(mine.get(), LockMode::shared));
        EXPECT_TRUE(recordLockHeldByOther(mine.get(), LockMode::exclusive));
    }
    // The previous child was waited for when its block ended, so this blocking call finds the file
    // free and returns.
    recordLock(mine.get(), LockMode::exclusive);
    HoldingChild child(childRecordLock(LockMode::shared));
    EXPECT_FALSE(child.acquired());
}

} // namespace
} // namespace platform::fs
