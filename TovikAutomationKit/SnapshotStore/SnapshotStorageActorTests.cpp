#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Core/Files/Path.hpp"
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

} // namespace
} // namespace tovik::automation
