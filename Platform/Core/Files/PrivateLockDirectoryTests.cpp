/*
 * Exercises the private lock directory against a real file system, with a fresh temporary
 * directory for each fixture test. The tests put something at a name, such as a loose mode, a link
 * or another kind of file, then compare both the fault text and the modes left on disk. The
 * removal race is staged without threads: the lock callback unlinks the file itself, between the
 * lock and the check of the name. The last test needs no files and checks how faults are worded,
 * numbered and compared.
 */
#include "Platform/Core/Files/PrivateLockDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::fs {
namespace {

// Errors and directories keep a pointer to their wording, so it has to outlive them; at namespace
// scope it lasts as long as the program. The pieces carry their own spaces and colons because they
// are joined to operations and paths as they stand.
const PrivateLockWording kTestLockWording{"Test lock failed during ", " at ", "Test lock directory is unsafe: ",
                                          "Test lock is not a regular file owned by the current user: ",
                                          "Timed out waiting for the test lock at "};

// lstat reports on a link itself and not on its target. The mask keeps the permission bits with
// set-id and sticky, and drops the file type.
std::uint32_t privateLockModeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

void putPrivateLockFile(const std::string& path, const std::string& contents) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << contents;
}

// The description of the fault that `attempt` throws, or "none".
std::string privateLockFault(const std::function<void()>& attempt) {
    // Another type of exception is not caught here and fails the test that made the attempt.
    try {
        attempt();
    } catch (const PrivateLockError& error) {
        EXPECT_EQ(error.wording(), kTestLockWording);
        return error.localizedDescription();
    }
    return "none";
}

class PrivateLockDirectoryTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so temp has to come before
    // directory, which takes its path from it. Nothing is made at that path yet.
    platform::testing::TempDir temp;
    std::string directory = temp.path("locks");
};

// Missing parents are made private, a directory others may read is closed to them, and whatever
// else stands at the name (a link, a folder others may write or another user's, a file) is
// refused in the owner's words and left as it was.
TEST_F(PrivateLockDirectoryTest, TheDirectoryIsMadeOrTightenedToTheUsersAloneAndAnythingElseIsRefused) {
    const std::string deep = temp.path("a/b/locks");
    const PrivateLockDirectory made = PrivateLockDirectory::prepare(deep, kTestLockWording);
    EXPECT_EQ(made.path(), deep);
    EXPECT_EQ(privateLockModeOf(deep), 0700u);
    // A parent made along the way is private too, not just the last folder.
    EXPECT_EQ(privateLockModeOf(temp.path("a")), 0700u);

    ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
    // The umask may take bits away from mkdir's mode, so chmod sets the exact one. 0755 lets
    // others read but not write, which makes this a directory to tighten and not one to refuse.
    ASSERT_EQ(::chmod(directory.c_str(), 0755), 0);
    (void)PrivateLockDirectory::prepare(directory, kTestLockWording);
    EXPECT_EQ(privateLockModeOf(directory), 0700u);

    const std::string real = temp.path("real");
    ASSERT_EQ(::mkdir(real.c_str(), 0755), 0);
    struct Case {
        std::string name;
        std::string path;
        std::function<void(const std::string&)> make;
        std::uint32_t modeAfter; // 0: a link
    };
    const std::vector<Case> cases{
        {"a link to a directory", temp.path("linked"),
         [&](const std::string& path) { ASSERT_EQ(::symlink(real.c_str(), path.c_str()), 0); }, 0},
        {"writable by its group", temp.path("group"),
         [](const std::string& path) {
             ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
             // 0770 has the group write bit 020, which the directory check forbids; a usual umask
             // would have removed it from mkdir's mode.
             ASSERT_EQ(::chmod(path.c_str(), 0770), 0);
         },
         0770},
        {"writable by others", temp.path("others"),
         [](const std::string& path) {
             ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
             // 0703 has the write bit 002 for others and none for the group, so this case fails on
             // the second half of the 022 check alone.
             ASSERT_EQ(::chmod(path.c_str(), 0703), 0);
         },
         0703},
        {"a plain file", temp.path("file"),
         [](const std::string& path) {
             putPrivateLockFile(path, "x");
             ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
         },
         0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(c.path);
        const std::string refused = "Test lock directory is unsafe: " + c.path;
        // Both ways in have to refuse with the same words: prepare, which may make a directory,
        // and existing, which may not.
        EXPECT_EQ(privateLockFault([&] { (void)PrivateLockDirectory::prepare(c.path, kTestLockWording); }), refused);
        EXPECT_EQ(privateLockFault([&] { (void)PrivateLockDirectory::existing(c.path, kTestLockWording); }), refused);
        // A link is skipped because lstat would give the link's own mode, which says nothing about
        // a change.
        if (c.modeAfter != 0)
            EXPECT_EQ(privateLockModeOf(c.path), c.modeAfter) << "nothing changed";
    }
    // The target would pass the check itself, 0755 having no write bit for group or others. Had
    // the link been followed, the target would now be 0700.
    EXPECT_EQ(privateLockModeOf(real), 0755u) << "nothing changed through the link";

    // The last case above left a plain file at "file", so a folder cannot be made inside it. That
    // failure comes from mkdir and is told as "prepare" with the POSIX error's own description,
    // not as an unsafe directory.
    const std::string blocked = temp.path("file/inside");
    EXPECT_EQ(privateLockFault([&] { (void)PrivateLockDirectory::prepare(blocked, kTestLockWording); }),
              "Test lock failed during prepare at " + blocked + ": " +
                  PosixError(ENOTDIR, "mkdir", blocked).localizedDescription());
    EXPECT_FALSE(PrivateLockDirectory::existing(temp.path("missing"), kTestLockWording).has_value());
}

// A lock file is made 0600 or tightened to it; a link, a FIFO, a second name of a file elsewhere
// and a directory at its name are refused, and what they lead to is left untouched.
TEST_F(PrivateLockDirectoryTest, ALockFileIsTheUsersSingleLinkRegularFileOrRefused) {
    const PrivateLockDirectory locks = PrivateLockDirectory::prepare(directory, kTestLockWording);
    (void)locks.openLockFile("fresh.lock");
    EXPECT_EQ(privateLockModeOf(locks.pathOf("fresh.lock")), 0600u);
    // An existing file with a loose mode is tightened, not refused, as long as it is the user's
    // single-link regular file.
    putPrivateLockFile(locks.pathOf("loose.lock"), "");
    ASSERT_EQ(::chmod(locks.pathOf("loose.lock").c_str(), 0644), 0);
    (void)locks.openLockFile("loose.lock");
    EXPECT_EQ(privateLockModeOf(locks.pathOf("loose.lock")), 0600u);

    const std::string victim = temp.path("victim");
    putPrivateLockFile(victim, "IMPORTANT");
    // 0644 differs from the 0600 given to lock files, so a mode set through the link or the second
    // name would show in the check below.
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    ASSERT_EQ(::symlink(victim.c_str(), locks.pathOf("linked.lock").c_str()), 0);
    ASSERT_EQ(::link(victim.c_str(), locks.pathOf("hard.lock").c_str()), 0);
    // The FIFO is the user's own, has one link and is already 0600, so its type is what gets it
    // refused.
    ASSERT_EQ(::mkfifo(locks.pathOf("fifo.lock").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(locks.pathOf("folder.lock").c_str(), 0700), 0);
    const auto opened = [&](const std::string& name) {
        return privateLockFault([&] { (void)locks.openLockFile(name); });
    };
    // The link is stopped by the open itself, with ELOOP, so the fault is a system call and not an
    // unsafe lock file.
    EXPECT_EQ(opened("linked.lock"),
              "Test lock failed during open at " + locks.pathOf("linked.lock") + ": " + std::strerror(ELOOP));
    // This name opens normally and leads to a regular file of the user. It is refused for its link
    // count of 2, before its mode is touched.
    EXPECT_EQ(opened("hard.lock"),
              "Test lock is not a regular file owned by the current user: " + locks.pathOf("hard.lock"));
    EXPECT_EQ(opened("fifo.lock"),
              "Test lock is not a regular file owned by the current user: " + locks.pathOf("fifo.lock"));
    // A directory fails in the open with EISDIR and does not get as far as the status check.
    EXPECT_EQ(opened("folder.lock"),
              "Test lock failed during open at " + locks.pathOf("folder.lock") + ": " + std::strerror(EISDIR));
    EXPECT_EQ(privateLockModeOf(victim), 0644u);

    // The name is looked up before anything is opened, because the ordinary open would make the
    // missing file.
    EXPECT_FALSE(locks.openExistingLockFile("missing.lock").has_value());
    EXPECT_FALSE(::access(locks.pathOf("missing.lock").c_str(), F_OK) == 0) << "nothing made";
    EXPECT_TRUE(locks.openExistingLockFile("fresh.lock").has_value());
}

// A lock taken on a file its last user removed between the open and the lock is let go, and the
// name opened again, so that every lock that counts is on the file the name stands for; a caller
// out of time stops it.
TEST_F(PrivateLockDirectoryTest, ALockOnAFileRemovedMeanwhileIsLetGoAndTheNameOpenedAgain) {
    const PrivateLockDirectory locks = PrivateLockDirectory::prepare(directory, kTestLockWording);
    const std::string path = locks.pathOf("lane.lock");
    int taken = 0;
    int agains = 0;
    std::vector<std::uint64_t> locked;
    // Round one locks the file, unlinks it, finds that the name no longer stands for it, unlocks
    // and calls the second callback. Round two makes a new file, locks it and finds the name still
    // right, which gives two locks and one retry.
    const UniqueFd held = locks.lockedFile(
        "lane.lock",
        [&](const UniqueFd& descriptor) {
            // An ASSERT inside a lambda leaves just the lambda, so after a failure here lockedFile
            // still carries on with its check.
            ASSERT_TRUE(locks.tryLock(descriptor, LockMode::exclusive, "lane.lock"));
            locked.push_back(statusOf(descriptor.get()).inode);
            // The first time, its last user removes it just as the lock is granted.
            if (++taken == 1)
                ASSERT_EQ(::unlink(path.c_str()), 0);
        },
        [&] { ++agains; });
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(agains, 1);
    EXPECT_TRUE(locks.stillNames("lane.lock", held));
    // The descriptor returned is the one locked last. The two inodes are not compared with each
    // other, since a file system may give a freed number out again.
    EXPECT_EQ(statusOf(held.get()).inode, locked.back());
    // A shared request conflicts with an exclusive lock. flock locks belong to the open file and
    // not to the process, so a separate open in this same process can find the lock held.
    EXPECT_TRUE(flockHeldByOther(locks.descriptor(), "lane.lock", LockMode::shared));

    // A type local to this test, so no fault from the lock code itself can satisfy the
    // expectation.
    struct OutOfTime {};
    // The file is unlinked on the first round and the retry callback throws, which is how a caller
    // with a deadline ends a loop that has no limit of its own.
    EXPECT_THROW((void)locks.lockedFile(
                     "other.lock",
                     [&](const UniqueFd& descriptor) {
                         ASSERT_TRUE(locks.tryLock(descriptor, LockMode::exclusive, "other.lock"));
                         ASSERT_EQ(::unlink(locks.pathOf("other.lock").c_str()), 0);
                     },
                     [] { throw OutOfTime{}; }),
                 OutOfTime);
    EXPECT_FALSE(flockHeldByOther(locks.descriptor(), "other.lock", LockMode::shared)) << "nothing kept";
}

TEST(PrivateLockErrorTest, EachFaultIsToldInItsOwnersWordsAndAsAnErrorNumber) {
    struct Row {
        PrivateLockError error;
        std::string description;
        std::int32_t errorNumber;
    };
    // Faults without a system call behind them still get a number: EACCES for an unsafe directory
    // or file, ETIMEDOUT for a time-out. The time-out text is also the one that ends in a full
    // stop.
    const std::vector<Row> rows{
        {PrivateLockError::fileSystem(kTestLockWording, "prepare", "/d", "No room", ENOSPC),
         "Test lock failed during prepare at /d: No room", ENOSPC},
        {PrivateLockError::systemCall(kTestLockWording, "flock", "/d/f", ENOLCK),
         "Test lock failed during flock at /d/f: " + std::string(std::strerror(ENOLCK)), ENOLCK},
        {PrivateLockError::unsafeDirectory(kTestLockWording, "/d"), "Test lock directory is unsafe: /d", EACCES},
        {PrivateLockError::unsafeLockFile(kTestLockWording, "/d/f"),
         "Test lock is not a regular file owned by the current user: /d/f", EACCES},
        {PrivateLockError::lockTimeout(kTestLockWording, "/d/f"), "Timed out waiting for the test lock at /d/f.",
         ETIMEDOUT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
        EXPECT_EQ(row.error.localizedDescription(), row.description);
        EXPECT_EQ(row.error.errorNumber(), row.errorNumber);
    }
    // Wordings are compared by their text and not by address, so one changed phrase makes two
    // faults on the same path unequal.
    PrivateLockWording other = kTestLockWording;
    other.unsafeDirectory = "Other lock directory is unsafe: ";
    EXPECT_FALSE(PrivateLockError::unsafeDirectory(kTestLockWording, "/d") ==
                 PrivateLockError::unsafeDirectory(other, "/d"));
}

} // namespace
} // namespace platform::fs
