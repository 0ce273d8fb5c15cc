/*
 * Checks how watermark records, ledgers and pending mutations are encoded, named, read and
 * written, and how the lock file and the pending directory are opened. The first two tests work on
 * values alone; the others share a fixture whose store directory lies inside a temporary
 * directory. That directory is not made in advance, so each of those tests first builds the state
 * it needs, often with raw system calls. Reading reports trouble in its result, while a refused
 * lock or pending directory throws a PosixError.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkFiles.hpp"

namespace tovik::automation {
namespace {

namespace fs = platform::fs;
using Files = DesktopMutationWatermarkFiles;
using platform::testing::expectJsonEquals;

std::string text(const platform::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(DesktopMutationWatermarkFilesTest, RecordsAreWrittenCompactWithoutAbsentMembers) {
    // The generation is the largest unsigned 64-bit value, which a double can't hold, so it has to
    // be written as an integer. The fraction .125 is one eighth and therefore exact in binary.
    EXPECT_EQ(text(Files::encodeRecord(Files::Record{1, 787654321.125, 18446744073709551615ULL})),
              R"({"version":1,"cutoffReferenceDateSeconds":787654321.125,"completionGeneration":18446744073709551615})");
    EXPECT_EQ(text(Files::encodeRecord(Files::Record{1, 5, std::nullopt})),
              R"({"version":1,"cutoffReferenceDateSeconds":5})");

    expectJsonEquals(text(Files::encodeRecord(Files::ScopedLedger::empty())),
                     R"({"version":1,"processes":{},"windows":{},"legacyShadow":{"completionGeneration":0}})");

    Files::PendingMutationRecord pending;
    pending.ownerProcessIdentifier = 812;
    pending.startedAtReferenceDateSeconds = 10.5;
    EXPECT_EQ(text(Files::encodeRecord(pending)),
              R"({"version":1,"ownerProcessIdentifier":812,"startedAtReferenceDateSeconds":10.5})");
    // 9007199254740993 is 2^53 + 1, the first whole number a double can't hold; a detour through
    // double would turn it into 9007199254740992.
    pending.ownerProcessStartIdentity = 9007199254740993ULL;
    pending.target = DesktopOperationScope::process({812, 9007199254740993ULL});
    pending.resolution = Files::PendingMutationResolution::completed(11.25, 3);
    expectJsonEquals(text(Files::encodeRecord(pending)),
                     R"({"version":1,"ownerProcessIdentifier":812,"ownerProcessStartIdentity":9007199254740993,)"
                     R"("startedAtReferenceDateSeconds":10.5,"target":{"process":{"_0":{"processIdentifier":812,)"
                     R"("processStartIdentity":9007199254740993}}},"resolution":{"completed":{)"
                     R"("cutoffReferenceDateSeconds":11.25,"completionGeneration":3}}})");
    pending.resolution = Files::PendingMutationResolution::canceled();
    const std::string canceled = text(Files::encodeRecord(pending));
    EXPECT_NE(canceled.find(R"("resolution":{"canceled":{}})"), std::string::npos) << canceled;

    Files::ScopedLedger ledger;
    ledger.aggregate = Files::ScopedMark{20, 18446744073709551615ULL};
    // The first member is the direct mark, the second the aggregate. With no direct mark, the
    // expected JSON shows only "aggregate" for this process.
    ledger.processes["812:7"] = Files::ScopedProcessMarks{std::nullopt, Files::ScopedMark{19, 4}};
    ledger.windows["812:7:47"] = Files::ScopedMark{19, 4};
    ledger.legacyShadow = Files::LegacyShadow{20, 9};
    const std::string written = text(Files::encodeRecord(ledger));
    expectJsonEquals(written, R"({"version":1,"aggregate":{"cutoffReferenceDateSeconds":20,)"
                              R"("generation":18446744073709551615},"processes":{"812:7":{"aggregate":{)"
                              R"("cutoffReferenceDateSeconds":19,"generation":4}}},"windows":{"812:7:47":{)"
                              R"("cutoffReferenceDateSeconds":19,"generation":4}},"legacyShadow":{)"
                              R"("cutoffReferenceDateSeconds":20,"completionGeneration":9}})");
    EXPECT_EQ(platform::json::decode<Files::ScopedLedger>(written, platform::json::CoderOptions::plain()), ledger)
        << "the largest generation survives a round trip";
}

TEST(DesktopMutationWatermarkFilesTest, KeysAndPendingNames) {
    // Keys are decimal numbers joined by colons, with the minus sign kept. A window key is the
    // process key plus the window number, so 812, 7 and -9 give 812:7:-9; pruning the ledger cuts
    // at the last colon to get the process key back.
    EXPECT_EQ(Files::processKey(-1, 18446744073709551615ULL), "-1:18446744073709551615");
    EXPECT_EQ(Files::windowKey({-9, 812, 7, std::nullopt, std::nullopt}), "812:7:-9");
    const auto id = platform::UUID::make("0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3");
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(Files::pendingRecordFileName(*id), "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3.json");
    // Parsing is laxer than naming: lower-case digits and a missing .json ending both lead to the
    // same id, while a name without a UUID gives nullopt.
    EXPECT_EQ(Files::pendingRecordID("0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3.json"), id);
    EXPECT_EQ(Files::pendingRecordID("0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"), id);
    EXPECT_EQ(Files::pendingRecordID("notes.txt"), std::nullopt);
}

class WatermarkFilesOnDiskTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so temp has to stay ahead of
    // directory, and directory ahead of lockPath.
    platform::testing::TempDir temp;
    std::string directory = temp.path("store");
    std::string lockPath = directory + "/desktop-mutation-watermark.lock";

    fs::UniqueFd openStore() {
        ::mkdir(directory.c_str(), 0700);
        return fs::openDirectory(directory);
    }

    // Creates or overwrites a file in the store, which must exist by then. A failed ASSERT leaves
    // only this helper, not the calling test.
    void put(const std::string& name, const std::string& contents) {
        fs::UniqueFd fd = fs::openAt(fs::atCurrentDirectory, directory + "/" + name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(::write(fd.get(), contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    }

    // The error number `openLockDescriptor` fails with; 0 when it succeeds.
    int lockFailure() {
        try {
            Files::openLockDescriptor(directory);
            return 0;
        } catch (const platform::PosixError& error) {
            // The reported path is that of the lock file even when the directory is what was
            // refused.
            EXPECT_EQ(error.path(), lockPath);
            EXPECT_EQ(error.domain(), "NSPOSIXErrorDomain");
            return error.errorNumber();
        }
    }
};

// Something present but unusable must give exists without a value. The store depends on that
// difference: it falls back to the file's timestamp for an unreadable watermark, but not for an
// absent one.
TEST_F(WatermarkFilesOnDiskTest, ReadingTellsAbsentUnreadableAndReadableApart) {
    fs::UniqueFd store = openStore();
    struct Case {
        const char* name;
        std::function<void()> make;
        bool exists;
        bool readable;
    };
    // Nobody opens the FIFO for writing, so a plain blocking open would hang the test. The link
    // leads to a valid record, so only the link itself can make that case unreadable.
    const Case cases[] = {
        {"absent", [] {}, false, false},
        {"version 1 without generation", [&] { put("r.json", R"({"version":1,"cutoffReferenceDateSeconds":4})"); },
         true, true},
        {"version 2", [&] { put("r.json", R"({"version":2,"cutoffReferenceDateSeconds":4})"); }, true, false},
        {"garbage", [&] { put("r.json", "not json"); }, true, false},
        {"wrong type", [&] { put("r.json", R"({"version":1,"cutoffReferenceDateSeconds":"4"})"); }, true, false},
        {"a symbolic link to a good record",
         [&] {
             put("good.json", R"({"version":1,"cutoffReferenceDateSeconds":4})");
             ASSERT_EQ(::symlink("good.json", (directory + "/r.json").c_str()), 0);
         },
         true, false},
        {"a FIFO (never blocks)", [&] { ASSERT_EQ(::mkfifo((directory + "/r.json").c_str(), 0600), 0); }, true,
         false},
        {"a directory", [&] { ASSERT_EQ(::mkdir((directory + "/r.json").c_str(), 0700), 0); }, true, false},
        {"far too large",
         [&] {
             fs::UniqueFd fd = fs::openAt(store.get(), "r.json", O_WRONLY | O_CREAT, 0600);
             ASSERT_EQ(::ftruncate(fd.get(), 64 * 1024 * 1024), 0);
         },
         true, false},
    };
    // Of the two removals of r.json after each case, one suits files, links and FIFOs, the other
    // directories. Their errors are ignored because at most one can succeed; without them the next
    // case would meet leftovers.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const Files::Read<Files::Record> read = Files::read<Files::Record>(store.get(), "r.json");
        EXPECT_EQ(read.exists, c.exists);
        EXPECT_EQ(read.value.has_value(), c.readable);
        if (read.value) {
            // Of these cases only the version 1 record is readable, and its missing generation
            // must stay absent instead of turning into 0.
            EXPECT_EQ(read.value->completionGeneration, std::nullopt);
        }
        ::unlinkat(store.get(), "r.json", 0);
        ::unlinkat(store.get(), "r.json", AT_REMOVEDIR);
        ::unlinkat(store.get(), "good.json", 0);
    }
}

TEST_F(WatermarkFilesOnDiskTest, ResolutionsNeedExactlyOneCase) {
    fs::UniqueFd store = openStore();
    // In order: both cases at once, no case, and a completion without its generation. Each one
    // spoils the whole pending record, not just its resolution.
    for (const char* resolution : {R"({"completed":{"cutoffReferenceDateSeconds":1,"completionGeneration":1},)"
                                   R"("canceled":{}})",
                                   "{}", R"({"completed":{"cutoffReferenceDateSeconds":1}})"}) {
        SCOPED_TRACE(resolution);
        put("p.json", std::string(R"({"version":1,"ownerProcessIdentifier":5,"startedAtReferenceDateSeconds":1,)") +
                          R"("resolution":)" + resolution + "}");
        const auto read = Files::read<Files::PendingMutationRecord>(store.get(), "p.json");
        EXPECT_TRUE(read.exists);
        EXPECT_FALSE(read.value.has_value());
    }
    put("p.json", R"({"version":1,"ownerProcessIdentifier":5,"startedAtReferenceDateSeconds":1,"extra":[1]})");
    const auto read = Files::read<Files::PendingMutationRecord>(store.get(), "p.json");
    ASSERT_TRUE(read.value.has_value()) << "unknown keys are ignored";
    EXPECT_EQ(read.value->target, std::nullopt);
    EXPECT_EQ(read.value->resolution, std::nullopt);
}

TEST_F(WatermarkFilesOnDiskTest, WritesReplaceAtomicallyWithPrivateFilesAndLeaveNoTemporary) {
    fs::UniqueFd store = openStore();
    const std::string elsewhere = temp.path("elsewhere.json");
    put("x", "");
    // The link's target doesn't exist, so a write that followed the link would create it and the
    // access check below would notice. The first write meets the link, the second a regular file.
    ASSERT_EQ(::symlink(elsewhere.c_str(), (directory + "/desktop-mutation-watermark.json").c_str()), 0);
    Files::write(store.get(), Files::watermarkFileName, Files::Record{1, 3, 2});
    Files::write(store.get(), Files::watermarkFileName, Files::Record{1, 4, 3});

    EXPECT_NE(::access(elsewhere.c_str(), F_OK), 0) << "a link in place of the file is replaced, not followed";
    struct stat status {};
    ASSERT_EQ(::lstat((directory + "/desktop-mutation-watermark.json").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    const auto read = Files::read<Files::Record>(store.get(), Files::watermarkFileName);
    ASSERT_TRUE(read.value.has_value());
    EXPECT_EQ(*read.value, (Files::Record{1, 4, 3}));
    const std::vector<std::string> names = fs::listDirectory(store.get());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"x", "desktop-mutation-watermark.json"}));
}

// A lock file that is a link fails with ELOOP; the other states, including a directory that is a
// link, fail with EACCES.
TEST_F(WatermarkFilesOnDiskTest, UnsafeDirectoriesAndLockFilesAreRefused) {
    const std::string real = temp.path("real");
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    struct Case {
        const char* name;
        std::function<void()> make;
        int errorNumber;
    };
    const Case cases[] = {
        {"directory is a symbolic link", [&] { ASSERT_EQ(::symlink(real.c_str(), directory.c_str()), 0); }, EACCES},
        {"directory writable by group",
         [&] {
             ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
             // The umask can strip the group write bit from the mode given to mkdir, so chmod sets
             // the exact mode afterwards.
             ASSERT_EQ(::chmod(directory.c_str(), 0770), 0);
         },
         EACCES},
        {"directory writable by others",
         [&] {
             ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
             ASSERT_EQ(::chmod(directory.c_str(), 0703), 0);
         },
         EACCES},
        {"directory of another user",
         [&] {
             ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
             ASSERT_EQ(::chown(directory.c_str(), 54321, 54321), 0);
         },
         EACCES},
        {"lock file is a symbolic link",
         [&] {
             ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
             put("target.lock", "");
             ASSERT_EQ(::symlink("target.lock", lockPath.c_str()), 0);
         },
         ELOOP},
        {"lock file with a second link",
         [&] {
             ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
             put("desktop-mutation-watermark.lock", "");
             ASSERT_EQ(::link(lockPath.c_str(), (directory + "/alias").c_str()), 0);
         },
         EACCES},
        {"lock file of another user",
         [&] {
             ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
             put("desktop-mutation-watermark.lock", "");
             ASSERT_EQ(::chown(lockPath.c_str(), 54321, 54321), 0);
         },
         EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Giving a file to another user needs root, so those cases are skipped otherwise. The
        // choice rests on the words in the case name, which a renamed case must keep.
        if (std::string(c.name).find("another user") != std::string::npos && ::geteuid() != 0) continue;
        c.make();
        EXPECT_EQ(lockFailure(), c.errorNumber);
        // When the directory is a link, no lock file may appear in the directory behind it, even
        // though the call fails.
        EXPECT_NE(::access((real + "/desktop-mutation-watermark.lock").c_str(), F_OK), 0);
        // The next case needs the path free. Given a link without a trailing slash, rm removes
        // only the link, so the directory behind it survives for the later checks.
        ASSERT_EQ(std::system(("rm -rf '" + directory + "'").c_str()), 0);
    }
}

TEST_F(WatermarkFilesOnDiskTest, AReadableDirectoryAndLooseLockAreTightened) {
    ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
    // With 0755 others can read but not write, which is tightened to 0700 and not refused. The
    // lock file goes from 0644 to 0600 in the same way.
    ASSERT_EQ(::chmod(directory.c_str(), 0755), 0);
    put("desktop-mutation-watermark.lock", "");
    ASSERT_EQ(::chmod(lockPath.c_str(), 0644), 0);
    EXPECT_EQ(lockFailure(), 0);
    struct stat status {};
    ASSERT_EQ(::lstat(directory.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat(lockPath.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    // None of a, b and c exists yet, so the missing parents have to be created too.
    const std::string fresh = temp.path("a/b/c");
    Files::LockDescriptor created = Files::openLockDescriptor(fresh);
    ASSERT_EQ(::lstat((fresh + "/desktop-mutation-watermark.lock").c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 0);
}

TEST_F(WatermarkFilesOnDiskTest, APendingDirectoryMustBeTheUsersOwn) {
    fs::UniqueFd store = openStore();
    EXPECT_FALSE(Files::openPendingDirectory(store.get(), directory).has_value());
    // The link leads to an existing directory, so the refusals below are due to the link and not
    // to a missing target. Without any entry, opening just returns nullopt, as checked above.
    ASSERT_EQ(::symlink(temp.path().c_str(), (directory + "/desktop-mutation-pending").c_str()), 0);
    EXPECT_THROW(Files::openPendingDirectory(store.get(), directory), platform::PosixError);
    EXPECT_THROW(Files::createPendingDirectory(store.get(), directory), platform::PosixError);
    ::unlink((directory + "/desktop-mutation-pending").c_str());
    Files::createPendingDirectory(store.get(), directory);
    struct stat status {};
    ASSERT_EQ(::lstat((directory + "/desktop-mutation-pending").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_TRUE(Files::openPendingDirectory(store.get(), directory).has_value());
}

} // namespace
} // namespace tovik::automation
