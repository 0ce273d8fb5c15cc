/*
 * Runs the lock file removal against real files in a temporary directory, with the competing user
 * or remover played by a second descriptor in the same process. That works because flock locks
 * belong to the open file description, so two separate opens of one file conflict as two processes
 * would. A file is created by opening it and dropping the descriptor at once, which leaves it
 * present and unlocked.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/RemovableLockFile.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::fs {
namespace {

// lstat looks at the entry itself, so a symbolic link counts as present whatever it points to.
bool entryExists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

class RemovableLockFileTest : public ::testing::Test {
protected:
    // Declared first because the members below are initialised from its path, and destroyed last,
    // after the directory descriptor has closed.
    platform::testing::TempDir temp;
    UniqueFd directory = openDirectory(temp.path());
    std::string first = temp.path("first.lock");
    std::string second = temp.path("second.lock");
};

// A group of lock files goes together or not at all, and only when nobody holds any of them.
TEST_F(RemovableLockFileTest, IdleFilesAreRemovedTogetherAndAHeldOneKeepsThemAll) {
    (void)openLockFile(directory.get(), "first.lock");
    UniqueFd holder = openLockFile(directory.get(), "second.lock");
    ASSERT_TRUE(tryLock(holder.get(), LockMode::shared));

    // The plain strings convert to entries with the exclusive mode, which the shared lock held on
    // the second file refuses.
    EXPECT_FALSE(removeIdleLockFiles(directory.get(), {"first.lock", "second.lock"}));
    EXPECT_TRUE(entryExists(first));
    EXPECT_TRUE(entryExists(second));
    // By then the first file had been locked exclusively, so a shared probe would collide if that
    // descriptor were still open.
    EXPECT_FALSE(flockHeldByOther(directory.get(), "first.lock", LockMode::shared))
        << "the remover keeps nothing it took when it gives up";

    // Only the lock is dropped; the descriptor stays open, and that alone does not keep the file.
    unlock(holder.get());
    EXPECT_TRUE(removeIdleLockFiles(directory.get(), {"first.lock", "second.lock"}));
    EXPECT_FALSE(entryExists(first));
    EXPECT_FALSE(entryExists(second));

    (void)openLockFile(directory.get(), "second.lock");
    EXPECT_TRUE(removeIdleLockFiles(directory.get(), {"first.lock", "second.lock"})) << "a missing one is no hold";
    EXPECT_FALSE(entryExists(second));
    EXPECT_FALSE(removeIdleLockFiles(directory.get(), {"first.lock", "second.lock"})) << "nothing there";
}

// A file that takers lock only exclusively is taken shared by its removers: another remover
// holding it stops nobody, a taker holding it stops every remover.
TEST_F(RemovableLockFileTest, AGuardTakenSharedIsSharedByRemoversAndKeptByATaker) {
    const std::vector<IdleLockFileName> files{{"first.lock", LockMode::shared}, {"second.lock"}};
    struct Case {
        const char* name;
        LockMode held;
        bool removed;
    };
    // Shared against shared is granted, so both files go; an exclusive holder refuses the shared
    // request on the first file, and the second is never tried.
    for (const Case& c : {Case{"another remover half-way", LockMode::shared, true},
                          Case{"a taker waiting behind it", LockMode::exclusive, false}}) {
        SCOPED_TRACE(c.name);
        UniqueFd guard = openLockFile(directory.get(), "first.lock");
        (void)openLockFile(directory.get(), "second.lock");
        ASSERT_TRUE(tryLock(guard.get(), c.held));
        EXPECT_EQ(removeIdleLockFiles(directory.get(), files), c.removed);
        EXPECT_EQ(entryExists(first), !c.removed);
        EXPECT_EQ(entryExists(second), !c.removed);
        // The lock goes with the descriptor, and the unlinks clear what a refused removal left, so
        // the next case starts from new files.
        guard.reset();
        ::unlink(first.c_str());
        ::unlink(second.c_str());
    }
}

// What is not a single-link regular file of the user is not taken, so it stays, and so does
// every file removed with it.
TEST_F(RemovableLockFileTest, WhatIsNotAnIdleLockFileOfTheUserIsInUseAndStays) {
    const std::string target = temp.path("target");
    (void)openLockFile(directory.get(), "target");
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a symbolic link", [&] { ASSERT_EQ(::symlink(target.c_str(), second.c_str()), 0); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(second.c_str(), 0600), 0); }},
        {"a directory", [&] { ASSERT_EQ(::mkdir(second.c_str(), 0700), 0); }},
        {"a second hard link", [&] { ASSERT_EQ(::link(target.c_str(), second.c_str()), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (void)openLockFile(directory.get(), "first.lock");
        c.make();
        // The link already fails to open because of O_NOFOLLOW; the other three do open and are
        // turned away by the status check.
        EXPECT_EQ(takeIdleLockFile(directory.get(), "second.lock").state, IdleLockFile::State::inUse);
        EXPECT_FALSE(removeIdleLockFiles(directory.get(), {"first.lock", "second.lock"}));
        EXPECT_TRUE(entryExists(first));
        EXPECT_TRUE(entryExists(second));
        EXPECT_TRUE(entryExists(target));
        ::rmdir(second.c_str());
        ::unlink(second.c_str());
    }
    EXPECT_EQ(takeIdleLockFile(directory.get(), "second.lock").state, IdleLockFile::State::absent);
    // Kept in a variable because the lock lasts only as long as the descriptor inside; the probe
    // below has to find it held.
    const IdleLockFile taken = takeIdleLockFile(directory.get(), "first.lock");
    EXPECT_EQ(taken.state, IdleLockFile::State::taken);
    EXPECT_TRUE(flockHeldByOther(directory.get(), "first.lock", LockMode::shared));
}

// A descriptor opened before the file's removal, or before another file took the name, no
// longer stands for the name.
TEST_F(RemovableLockFileTest, ADescriptorOfARemovedFileIsNoLongerNamed) {
    UniqueFd early = openLockFile(directory.get(), "first.lock");
    EXPECT_TRUE(stillNamed(directory.get(), "first.lock", early.get()));
    ASSERT_TRUE(removeIdleLockFiles(directory.get(), {"first.lock"})) << "an open descriptor without a lock is idle";
    EXPECT_FALSE(stillNamed(directory.get(), "first.lock", early.get()));
    // The early descriptor keeps the unlinked file's inode in use, so the new file cannot be given
    // the same number and pass for the old one.
    UniqueFd later = openLockFile(directory.get(), "first.lock");
    EXPECT_FALSE(stillNamed(directory.get(), "first.lock", early.get()));
    EXPECT_TRUE(stillNamed(directory.get(), "first.lock", later.get()));
}

} // namespace
} // namespace platform::fs
