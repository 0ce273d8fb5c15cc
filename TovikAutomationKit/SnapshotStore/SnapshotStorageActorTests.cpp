#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/Rename.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/DirectoryEvents.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotStorageActor.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotStoreTesting.hpp"
#include "TovikFoundation/SharedVocabulary/JSONCoding.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using testing::makeMarkedDirectory;
using testing::readTextFile;
using testing::writeTextFile;
const std::string kId = "ps1_0123456789abcdef0123456789abcdef";
const std::string kStale =
    "Snapshot is stale: Snapshot '" + kId +
    "' already drove a mutation whose result requires a fresh observation. Run 'tovik see' "
    "again before another mutation. Read-only snapshot inspection is still available.. "
    "Re-run tovik see to refresh.";

class SnapshotStorageActorTest : public ::testing::Test {
protected:
    platform::testing::TempDir temp;
    std::shared_ptr<platform::FixedWallClock> clock =
        std::make_shared<platform::FixedWallClock>(platform::Date::fromReferenceDateSeconds(800000000));
    SnapshotStorageActor storage{clock};
    std::string directory = makeMarkedDirectory(temp.path(), kId, kId);

    UIAutomationSnapshot record() const {
        return UIAutomationSnapshot(1, 42, std::nullopt, std::nullopt, {}, clock->now());
    }
    std::string leasePath() const { return platform::fs::join(directory, "mutation-receipt.json"); }
    StoredSnapshotMutationLease storedLease() const {
        return JSONCoding::makeDecoder().decode<StoredSnapshotMutationLease>(readTextFile(leasePath()));
    }
    std::string leaseFailure(const SnapshotMutationLease& lease, bool requiresFreshObservation) {
        try {
            storage.finishMutation(lease, requiresFreshObservation, directory);
        } catch (const SnapshotError& error) {
            return error.localizedDescription();
        }
        return "no failure";
    }
    std::string beginFailure() {
        try {
            storage.beginMutation(kId, directory);
        } catch (const platform::Error& error) {
            return error.localizedDescription();
        }
        return "no failure";
    }
};

TEST_F(SnapshotStorageActorTest, RecordsAreSavedOnlyIntoOwnedDirectoriesAndUnusableOnesAreDropped) {
    storage.saveSnapshot(kId, record(), directory);
    EXPECT_EQ(storage.loadSnapshot(kId, directory), record());

    const std::string unowned = "ps1_11111111111111111111111111111111";
    ASSERT_EQ(::mkdir(temp.path(unowned).c_str(), 0700), 0);
    EXPECT_THROW(storage.saveSnapshot(unowned, record(), temp.path(unowned)), SnapshotError);
    EXPECT_FALSE(platform::fs::itemExists(temp.path(unowned + "/snapshot.json")));

    auto version2 = readTextFile(platform::fs::join(directory, "snapshot.json"));
    version2.replace(version2.find("\"version\" : 1"), 13, "\"version\" : 2");
    for (const auto& content : {version2, version2.substr(0, version2.size() / 2)}) {
        writeTextFile(platform::fs::join(directory, "snapshot.json"), content);
        writeTextFile(platform::fs::join(directory, "raw.png"), "png");
        EXPECT_FALSE(storage.loadSnapshot(kId, directory));
        EXPECT_FALSE(platform::fs::itemExists(platform::fs::join(directory, "snapshot.json")));
        EXPECT_TRUE(platform::fs::itemExists(platform::fs::join(directory, "raw.png")));
    }

    writeTextFile(temp.path("elsewhere.json"), JSONCoding::makeEncoder().encode(record()));
    ASSERT_EQ(::symlink(temp.path("elsewhere.json").c_str(),
                        platform::fs::join(directory, "snapshot.json").c_str()),
              0);
    EXPECT_FALSE(storage.loadSnapshot(kId, directory));
    EXPECT_THROW(storage.saveSnapshot(kId, record(), directory), SnapshotError);
    EXPECT_TRUE(platform::fs::itemExists(platform::fs::join(directory, "snapshot.json")))
        << "a link is left alone";
}

TEST_F(SnapshotStorageActorTest, OneLeaseAtATimeAndAConsumedSnapshotStaysBlocked) {
    EXPECT_THROW(storage.beginMutation(kId, directory), SnapshotError) << "no record yet";
    storage.saveSnapshot(kId, record(), directory);

    const auto first = storage.beginMutation(kId, directory);
    EXPECT_EQ(beginFailure(), kStale);
    EXPECT_EQ(storedLease().lease, first);
    EXPECT_EQ(storedLease().state, StoredSnapshotMutationLease::State::pending);
    EXPECT_NE(readTextFile(leasePath()).find(first.token.uuidString()), std::string::npos)
        << "upper-case token";

    const SnapshotMutationLease other{kId, platform::UUID::random()};
    EXPECT_EQ(leaseFailure(other, false),
              "Storage error: Mutation lease for snapshot '" + kId + "' changed before completion");
    storage.finishMutation(first, false, directory);
    EXPECT_FALSE(platform::fs::itemExists(leasePath()));
    EXPECT_EQ(leaseFailure(first, false),
              "Storage error: Mutation lease for snapshot '" + kId + "' disappeared before completion");

    const auto second = storage.beginMutation(kId, directory);
    EXPECT_NE(second.token, first.token);
    storage.finishMutation(second, true, directory);
    EXPECT_EQ(storedLease().state, StoredSnapshotMutationLease::State::requiresFreshObservation);
    EXPECT_EQ(storedLease().lease, second);
    EXPECT_EQ(beginFailure(), kStale);
    storage.finishMutation(second, false, directory);
    storage.finishMutation(second, true, directory);
    EXPECT_EQ(storedLease().state, StoredSnapshotMutationLease::State::requiresFreshObservation);
    EXPECT_EQ(leaseFailure(first, true),
              "Storage error: Mutation lease for snapshot '" + kId + "' changed before completion");
}

TEST_F(SnapshotStorageActorTest, AnUnreadableLeaseBlocksFailClosed) {
    storage.saveSnapshot(kId, record(), directory);
    const auto lease = storage.beginMutation(kId, directory);
    auto text = readTextFile(leasePath());
    // Tokens are compared by value: a lower-case token still names the lease.
    const auto token = lease.token.uuidString();
    auto lower = token;
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    text.replace(text.find(token), token.size(), lower);
    writeTextFile(leasePath(), text);
    storage.finishMutation(lease, true, directory);

    text = readTextFile(leasePath());
    text.replace(text.find("requiresFreshObservation"), 24, "released");
    writeTextFile(leasePath(), text);
    EXPECT_EQ(leaseFailure(lease, false), "Storage error: Mutation lease for snapshot '" + kId +
                                              "' is unreadable; the snapshot remains blocked");
    EXPECT_EQ(beginFailure(), kStale);
    EXPECT_EQ(readTextFile(leasePath()), text) << "a failed settlement changes nothing";
}

TEST_F(SnapshotStorageActorTest, TheLeaseIsCreatedInPlaceWithoutTheRenameSomeFileSystemsRefuse) {
    storage.saveSnapshot(kId, record(), directory);
    platform::testing::DirectoryEvents events(directory);
    const mode_t previous = ::umask(0);
    const auto lease = storage.beginMutation(kId, directory);
    ::umask(previous);
    EXPECT_EQ(events.drain(), std::vector<std::string>{"create mutation-receipt.json"})
        << "no temporary renamed into place: NFS and many FUSE file systems refuse RENAME_NOREPLACE";
    EXPECT_EQ(storedLease().lease, lease);
    EXPECT_EQ(platform::fs::statusAt(platform::fs::atCurrentDirectory, leasePath()).permissions, 0600u);
    EXPECT_EQ(beginFailure(), kStale);
}

TEST_F(SnapshotStorageActorTest, ALeaseWhoseDirectorySyncFailsIsRemovedSoNothingStaysBlocked) {
    std::function<void()> meanwhile = [] {};
    SnapshotStorageActor failingSync{
        clock, {[&](std::int32_t, const std::string&) {
                    meanwhile();
                    throw platform::PosixError(EIO, "fsync", directory);
                },
                {}}};
    storage.saveSnapshot(kId, record(), directory);
    const auto beginFailing = [&] {
        try {
            failingSync.beginMutation(kId, directory);
        } catch (const platform::Error& error) {
            return error.localizedDescription();
        }
        return std::string("no failure");
    };
    const auto reported = beginFailing();
    EXPECT_TRUE(reported.starts_with("Storage error: Could not reserve snapshot '" + kId + "' for mutation: "))
        << reported;
    EXPECT_FALSE(platform::fs::itemExists(leasePath())) << "a lease that nobody holds would block the snapshot";
    storage.finishMutation(storage.beginMutation(kId, directory), false, directory);

    // A lease file that is no longer the one this call made is somebody else's: it stays, and
    // the snapshot is reported as held.
    meanwhile = [&] {
        const StoredSnapshotMutationLease theirs{SnapshotMutationLease{kId, platform::UUID::random()},
                                                 StoredSnapshotMutationLease::State::pending, clock->now()};
        writeTextFile(platform::fs::join(directory, "theirs.json"), JSONCoding::makeEncoder().encode(theirs));
        const auto directoryFd = platform::fs::openDirectory(directory);
        platform::fs::renameAt(directoryFd.get(), "theirs.json", directoryFd.get(), "mutation-receipt.json",
                               platform::fs::RenameMode::replace);
    };
    EXPECT_EQ(beginFailing(), kStale);
    EXPECT_TRUE(platform::fs::itemExists(leasePath()));
}

TEST_F(SnapshotStorageActorTest, ABadRecordIsRemovedOnlyWhileItIsStillTheFileThatWasRead) {
    storage.saveSnapshot(kId, record(), directory);
    const auto recordPath = platform::fs::join(directory, "snapshot.json");
    const auto good = readTextFile(recordPath);
    writeTextFile(temp.path("elsewhere.json"), good);
    struct Swap {
        const char* label;
        std::function<void()> swapIn;
        platform::fs::FileType left;
    };
    const std::vector<Swap> swaps{
        // Another process saves a good record (atomically) while this one reads the bad one.
        {"a newer record", [&] { writeTextFile(recordPath, good); }, platform::fs::FileType::regular},
        {"a symbolic link",
         [&] {
             ASSERT_EQ(::unlink(recordPath.c_str()), 0);
             ASSERT_EQ(::symlink(temp.path("elsewhere.json").c_str(), recordPath.c_str()), 0);
         },
         platform::fs::FileType::symbolicLink},
    };
    for (const auto& swap : swaps) {
        SCOPED_TRACE(swap.label);
        writeTextFile(recordPath, good.substr(0, good.size() / 2));
        SnapshotStorageActor swapping{clock, {{}, swap.swapIn}};
        EXPECT_FALSE(swapping.loadSnapshot(kId, directory)) << "what was read was cut off";
        ASSERT_TRUE(platform::fs::itemExists(recordPath));
        EXPECT_EQ(platform::fs::statusAt(platform::fs::atCurrentDirectory, recordPath).type, swap.left);
        EXPECT_EQ(readTextFile(swap.left == platform::fs::FileType::regular ? recordPath
                                                                            : temp.path("elsewhere.json")),
                  good);
        ::unlink(recordPath.c_str());
    }
    writeTextFile(recordPath, good);
    EXPECT_EQ(storage.loadSnapshot(kId, directory), record()) << "the record another process saved is whole";
}

} // namespace
} // namespace tovik::automation
