/*
 * Exercises the lease file that stands beside a bridge socket: its lock decides who owns the
 * socket path, and its text records the device and inode of the socket published there. The tests
 * start with single records, go on to whole files, and then follow a lease as it is acquired,
 * recorded, cleared and given up. They call the ownership functions directly, without a running
 * host. One process can play two rival hosts because the lock belongs to an open file description,
 * not to a process.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/RemovableLockFile.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostSocketTesting.hpp"

namespace tovik::bridge {
namespace {

using Ownership = TovikBridgeHostSocketOwnership;
using Identity = Ownership::SocketIdentity;
using testing::contentsOf;

// Replaces what the file held, byte for byte. The stream is a temporary that closes at the end of
// the statement, so the contents are in the file before the caller opens it.
void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

TEST(TovikBridgeHostErrorTest, DescriptionsNameThePathAndTheSystemText) {
    const struct {
        TovikBridgeHostError error;
        std::string description;
    } cases[] = {
        {TovikBridgeHostError::socketAlreadyOwned("/s"), "Bridge socket is already owned by another host: /s"},
        {TovikBridgeHostError::unsafeLeaseFile("/s.lock"), "Refusing to use an unsafe bridge lease file: /s.lock"},
        {TovikBridgeHostError::socketPathIsNotSocket("/s"), "Refusing to replace a non-socket bridge path: /s"},
        {TovikBridgeHostError::socketPathTooLong("/s"), "Bridge socket path is too long: /s"},
        {TovikBridgeHostError::requestsStillDraining("/s", 3),
         "Bridge host at /s is retaining ownership while 3 request(s) finish"},
        {TovikBridgeHostError::systemCallFailed("renameatx_np restore", "/s", ENOENT),
         "renameatx_np restore failed for /s: No such file or directory"},
        {TovikBridgeHostError::systemCallFailed("temporary socket path", "/s", EEXIST),
         "temporary socket path failed for /s: File exists"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(entry.error.localizedDescription(), entry.description);
        // The lease case alone is built with the lock file's name; the others carry the socket
        // path.
        EXPECT_EQ(entry.error.path(), entry.error.is<TovikBridgeHostError::UnsafeLeaseFile>() ? "/s.lock" : "/s");
    }
}

TEST(TovikBridgeHostSocketLeaseTest, ParsesRecordsAndRecognisesTornOnes) {
    EXPECT_EQ(Ownership::parseLeaseIdentity("tovik-bridge-lease-v1 5 7"), (Identity{5, 7}));
    // A run of ASCII whitespace counts as one separator, and leading or trailing whitespace is
    // dropped, so this still splits into the marker, 5 and 7.
    EXPECT_EQ(Ownership::parseLeaseIdentity("  tovik-bridge-lease-v1\t5   7\r"), (Identity{5, 7}));
    // Linux devices use all 64 bits.
    EXPECT_EQ(Ownership::parseLeaseIdentity("tovik-bridge-lease-v1 18446744073709551615 7"),
              (Identity{18446744073709551615ULL, 7}));
    // In order: a field missing, a field too many, another marker, a sign, a number one past the
    // 64-bit maximum, a negative number and a hexadecimal one. Numbers are plain decimal digits
    // that must fit 64 bits.
    for (const char* refused : {"tovik-bridge-lease-v1 5", "tovik-bridge-lease-v1 5 7 9", "tovik-bridge-lease-v2 5 7",
                                "tovik-bridge-lease-v1 +5 7", "tovik-bridge-lease-v1 5 18446744073709551616",
                                "tovik-bridge-lease-v1 -1 7", "tovik-bridge-lease-v1 5 0x7"}) {
        EXPECT_EQ(Ownership::parseLeaseIdentity(refused), std::nullopt) << refused;
    }
    // A torn record is a beginning of the marker, or the marker followed by at most two numbers.
    // The last entry is also a complete record, since a cut-off 3 looks like a whole one; the
    // reader therefore tries to parse a line first and asks this only when that fails.
    for (const char* torn : {"t", "tovik-br", "tovik-bridge-lease-v1", "tovik-bridge-lease-v1 ", "tovik-bridge-lease-v1 12",
                             "tovik-bridge-lease-v1 12 3"}) {
        EXPECT_TRUE(Ownership::isIncompleteLeaseRecord(torn)) << torn;
    }
    // None of these can grow into a valid record by adding bytes: a third number, a letter where
    // digits belong, a departure from the marker, or twenty nines, which overflow 64 bits.
    for (const char* whole : {"tovik-bridge-lease-v1 1 2 3", "tovik-bridge-lease-v1 x", "tovik-bridge-lease-x",
                              "tovik-bridge-lease-v1 99999999999999999999", "garbage"}) {
        EXPECT_FALSE(Ownership::isIncompleteLeaseRecord(whole)) << whole;
    }
}

TEST(TovikBridgeHostSocketLeaseTest, ReadsEveryKindOfLeaseContent) {
    // The newline decides between torn and invalid. "tovik-bridge-lease-v1 5" at the end of the
    // file may be a write cut short and is taken without an identity; the same text followed by a
    // newline is a finished line that does not parse, and the file is refused. Of several good
    // records the last wins, and a torn tail does not cancel the one before it. The final row is
    // one byte over the 65536 limit and is refused by size, though fewer bare newlines would count
    // as empty.
    const struct {
        std::string contents;
        std::optional<Identity> identity;  // when taken
        bool taken;
    } cases[] = {
        {"", std::nullopt, true},
        {"\n\n", std::nullopt, true},
        {"tovik-bridge-lease-v1 5 7", Identity{5, 7}, true},
        {"tovik-bridge-lease-v1 5 7\n", Identity{5, 7}, true},
        {"tovik-bridge-lease-v1 18446744073709551615 7\n", Identity{18446744073709551615ULL, 7}, true},
        {"tovik-bridge-lease-v1 1 2\ntovik-bridge-lease-v1 3 4\n", Identity{3, 4}, true},
        {"tovik-bridge-lease-v1 5 7\ntovik-bridge-le", Identity{5, 7}, true},
        {"tovik-bridge-lease-v1 5", std::nullopt, true},  // torn, no record
        {"tovik-bridge-lease-v1 5\n", std::nullopt, false},
        {"tovik-bridge-le\ntovik-bridge-lease-v1 5 7\n", std::nullopt, false},
        {"hello\n", std::nullopt, false},
        {"tovik-bridge-lease-v1 5 \xff\n", std::nullopt, false},
        {std::string(65537, '\n'), std::nullopt, false},
    };
    for (const auto& entry : cases) {
        // A new directory for each row keeps one row's lease file from being read by the next.
        const platform::testing::TempDir directory;
        const auto path = directory.path("bridge.sock");
        writeFile(path + ".lock", entry.contents);
        if (entry.taken) {
            const auto lease = Ownership::acquireLease(path);
            EXPECT_TRUE(lease.fileDescriptor.valid());
            EXPECT_EQ(lease.recoverableIdentity, entry.identity) << entry.contents;
        } else {
            EXPECT_HOST_ERROR(Ownership::acquireLease(path), TovikBridgeHostError::unsafeLeaseFile(path + ".lock"));
            // Refusal passes through the same release as a normal give-up, which unlinks only an
            // empty file, so the refused bytes must still be there.
            EXPECT_EQ(contentsOf(path + ".lock"), entry.contents);
            // Refused, the file is left unlocked for whoever looks next.
            EXPECT_FALSE(platform::fs::flockHeldByOther(platform::fs::atCurrentDirectory, path + ".lock",
                                                        platform::fs::LockMode::exclusive));
        }
    }
}

TEST(TovikBridgeHostSocketLeaseTest, OneHolderAtATimeAndTheRecordOutlivesIt) {
    const platform::testing::TempDir directory;
    const auto path = directory.path("bridge.sock");
    const auto leasePath = path + ".lock";
    {
        const auto lease = Ownership::acquireLease(path);
        EXPECT_EQ(lease.recoverableIdentity, std::nullopt);
        struct stat st {};
        ASSERT_EQ(::stat(leasePath.c_str(), &st), 0);
        // The mask drops the file type bits and keeps the permissions along with the setuid,
        // setgid and sticky bits.
        EXPECT_EQ(st.st_mode & 07777U, 0600U);

        const Identity identity{18446744073709551615ULL, 42};
        Ownership::recordLeaseIdentity(identity, lease.fileDescriptor.get(), path);
        EXPECT_EQ(contentsOf(leasePath), "tovik-bridge-lease-v1 18446744073709551615 42\n");
        // A second record never joins the first.
        EXPECT_HOST_ERROR(Ownership::recordLeaseIdentity(identity, lease.fileDescriptor.get(), path),
                          TovikBridgeHostError::unsafeLeaseFile(leasePath));

        // A second open makes a new file description, so its lock attempt fails even within this
        // process. That happens before the contents are read or changed, which the next check
        // confirms.
        EXPECT_HOST_ERROR(Ownership::acquireLease(path), TovikBridgeHostError::socketAlreadyOwned(path));
        EXPECT_EQ(contentsOf(leasePath), "tovik-bridge-lease-v1 18446744073709551615 42\n");
    }
    // The holder is gone (its descriptor closed): the next one takes over and learns the socket.
    {
        // Merely closing the descriptor, as the end of the block above did, releases the lock but
        // leaves the file and its record in place.
        const auto lease = Ownership::acquireLease(path);
        EXPECT_EQ(lease.recoverableIdentity, (Identity{18446744073709551615ULL, 42}));
        // Clearing truncates the file while the lock stays held, so no other host can come in
        // between.
        Ownership::clearLeaseIdentity(lease.fileDescriptor.get(), path);
        EXPECT_EQ(contentsOf(leasePath), "");
    }
    // The file still exists but is empty, and so names no socket to recover.
    EXPECT_EQ(Ownership::acquireLease(path).recoverableIdentity, std::nullopt);
}

// A holder that lets go of an empty lease removes it, so that a clean stop leaves no lease file;
// one that still records a socket (whose removal failed) stays for the next host to recognise
// that socket by; a lease file put in the name's place since is never removed.
TEST(TovikBridgeHostSocketLeaseTest, AnEmptyLeaseGoesWithItsHolderAndOneThatRecordsASocketStays) {
    const platform::testing::TempDir directory;
    const auto path = directory.path("bridge.sock");
    const auto leasePath = path + ".lock";
    struct stat st {};

    // Not const, because giving the lease up takes the descriptor by reference and resets it.
    auto empty = Ownership::acquireLease(path);
    Ownership::giveUpLease(empty.fileDescriptor, path);
    EXPECT_FALSE(empty.fileDescriptor);
    EXPECT_NE(::lstat(leasePath.c_str(), &st), 0);

    auto recording = Ownership::acquireLease(path);
    Ownership::recordLeaseIdentity(Identity{5, 7}, recording.fileDescriptor.get(), path);
    Ownership::giveUpLease(recording.fileDescriptor, path);
    EXPECT_EQ(contentsOf(leasePath), "tovik-bridge-lease-v1 5 7\n");
    // Given up: the next holder takes it and learns the socket.
    auto next = Ownership::acquireLease(path);
    EXPECT_EQ(next.recoverableIdentity, (Identity{5, 7}));
    // Emptied first, so that the size check would allow removal and only the check of the name can
    // protect the file put there below.
    Ownership::clearLeaseIdentity(next.fileDescriptor.get(), path);

    // Another file at the name: the holder's own lease is no longer the one named there.
    ASSERT_EQ(::rename(leasePath.c_str(), directory.path("aside").c_str()), 0);
    writeFile(leasePath, "");
    // Both files are empty, so their contents could not tell them apart; device and inode can.
    const auto other = testing::identityAt(leasePath);
    Ownership::giveUpLease(next.fileDescriptor, path);
    EXPECT_EQ(testing::identityAt(leasePath), other);
}

// A host that gives the lease up removes its file while it still holds it: one that opened that
// file just before, and is granted the lock once it is gone, holds a lock nobody else can see.
// It opens the name again, and holds the lease every later host is refused.
TEST(TovikBridgeHostSocketLeaseTest, ALeaseFileRemovedBetweenItsOpenAndItsLockIsOpenedAgain) {
    const platform::testing::TempDir directory;
    const auto path = directory.path("bridge.sock");
    const auto leasePath = path + ".lock";
    auto holder = Ownership::acquireLease(path);
    int opens = 0;
    // The callback runs on each attempt, after the open and before the lock. On the first, the
    // holder unlinks the file and closes it, so the lock is granted on a file without a name; the
    // name check fails and the attempt is dropped. The second attempt creates a new file and keeps
    // it, which makes two opens.
    const auto lease = Ownership::acquireLease(path, [&] {
        // The first open found the holder's file: it lets go of it now.
        if (++opens == 1) Ownership::giveUpLease(holder.fileDescriptor, path);
    });
    EXPECT_EQ(opens, 2);
    EXPECT_TRUE(platform::fs::stillNamed(platform::fs::atCurrentDirectory, leasePath, lease.fileDescriptor.get()));
    EXPECT_HOST_ERROR(Ownership::acquireLease(path), TovikBridgeHostError::socketAlreadyOwned(path));
}

TEST(TovikBridgeHostSocketLeaseTest, ExistingLeaseIsSetTo0600) {
    const platform::testing::TempDir directory;
    const auto path = directory.path("bridge.sock");
    writeFile(path + ".lock", "");
    // Set explicitly, since the mode of a file just created depends on the umask. The mode passed
    // to open applies only to a file it creates, so an existing lease needs the separate chmod
    // that acquiring performs.
    ASSERT_EQ(::chmod((path + ".lock").c_str(), 0644), 0);
    const auto lease = Ownership::acquireLease(path);
    struct stat st {};
    ASSERT_EQ(::stat((path + ".lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777U, 0600U);
}

TEST(TovikBridgeHostSocketLeaseTest, RefusesLeaseFilesThatAreNotPlainlyOurs) {
    const platform::testing::TempDir directory;
    const auto target = directory.path("target");
    // The target holds a well-formed record, so a refusal below must come from the kind of file
    // and not from its text.
    writeFile(target, "tovik-bridge-lease-v1 1 2\n");

    const auto linked = directory.path("linked.sock");
    // The exclusive create finds the name taken, and the second open, which does not follow links,
    // fails with ELOOP; that errno alone is reported as an unsafe lease file.
    ASSERT_EQ(::symlink(target.c_str(), (linked + ".lock").c_str()), 0);
    EXPECT_HOST_ERROR(Ownership::acquireLease(linked), TovikBridgeHostError::unsafeLeaseFile(linked + ".lock"));

    const auto hardLinked = directory.path("hard.sock");
    // The extra name raises the link count to 2, and a lease file must have exactly one.
    ASSERT_EQ(::link(target.c_str(), (hardLinked + ".lock").c_str()), 0);
    EXPECT_HOST_ERROR(Ownership::acquireLease(hardLinked), TovikBridgeHostError::unsafeLeaseFile(hardLinked + ".lock"));

    const auto fifo = directory.path("fifo.sock");
    // Opening a FIFO for both reading and writing does not wait for a peer on Linux, so the check
    // of the file type is reached and refuses it.
    ASSERT_EQ(::mkfifo((fifo + ".lock").c_str(), 0600), 0);
    EXPECT_HOST_ERROR(Ownership::acquireLease(fifo), TovikBridgeHostError::unsafeLeaseFile(fifo + ".lock"));

    const auto directoryLease = directory.path("directory.sock");
    // A directory cannot be opened for writing, so this ends at the open with EISDIR and is
    // reported as a failed system call, before the file type is looked at.
    ASSERT_EQ(::mkdir((directoryLease + ".lock").c_str(), 0700), 0);
    EXPECT_HOST_ERROR(Ownership::acquireLease(directoryLease),
                      TovikBridgeHostError::systemCallFailed("open", directoryLease + ".lock", EISDIR));

    EXPECT_EQ(contentsOf(target), "tovik-bridge-lease-v1 1 2\n");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The two links are the target's own name and the hard link; a symbolic link does not count.
    EXPECT_EQ(st.st_nlink, 2U);
}

TEST(TovikBridgeHostSocketLeaseTest, RefusesALeaseFileOfAnotherUser) {
    // Root can also open another user's file, so the refusal below comes from the owner check and
    // not from a failed open.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    const platform::testing::TempDir directory;
    const auto path = directory.path("bridge.sock");
    writeFile(path + ".lock", "");
    ASSERT_EQ(::chown((path + ".lock").c_str(), 65534, 65534), 0);
    EXPECT_HOST_ERROR(Ownership::acquireLease(path), TovikBridgeHostError::unsafeLeaseFile(path + ".lock"));
}

TEST(TovikBridgeHostSocketLeaseTest, PathsThatNameNoFileAreRefusedBeforeAnythingIsTouched) {
    const platform::testing::TempDir directory;
    const std::string previous = std::filesystem::current_path().string();
    // The paths below are relative, so a file created by mistake would land in this directory,
    // where the last checks look for it.
    ASSERT_EQ(::chdir(directory.path().c_str()), 0);
    // Declared after the directory, so it runs first on the way out and the process has left the
    // directory before that is destroyed.
    const platform::ScopeExit restore([&] { std::filesystem::current_path(previous); });
    // A C call would stop at the NUL and act on "bridge", a different file from the one asked for.
    const std::string withNul = std::string("bridge") + '\0' + "sock";
    for (const auto& path : {std::string(), withNul}) {
        EXPECT_HOST_ERROR(Ownership::acquireLease(path), TovikBridgeHostError::systemCallFailed("bind", path, EINVAL));
        EXPECT_HOST_ERROR(Ownership::makeListeningSocket(path, std::nullopt, -1),
                          TovikBridgeHostError::systemCallFailed("bind", path, EINVAL));
    }
    // An empty path would have given the lease name ".lock"; a name cut at its NUL would have left
    // "bridge".
    EXPECT_NE(::access(".lock", F_OK), 0);
    EXPECT_NE(::access("bridge.lock", F_OK), 0);
    EXPECT_NE(::access("bridge", F_OK), 0);
}

} // namespace
} // namespace tovik::bridge
