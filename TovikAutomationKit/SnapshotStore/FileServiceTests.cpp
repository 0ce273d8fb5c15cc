/*
 * Runs the snapshot file service on real directories in a temporary tree and checks what it lists,
 * measures, removes and refuses. A shared fixture fixes the clock and plants the directory
 * entries, and the cleaning tests compare a dry run with the real run after it. Expected byte
 * counts come from the files populate() writes, so a change there shifts the totals. The record
 * test checks only the JSON form of the results. The image tests extend the fixture to save a
 * small picture, checking both the written bytes and the refusals, one of them in a child process
 * without root rights.
 */
#include "TovikAutomationKit/SnapshotStore/FileService.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "Platform/Testing/PlantedEntry.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/SnapshotStore/FileServiceError.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotStoreTesting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using platform::Date;
using testing::makeMarkedDirectory;
using testing::writeTextFile;

// The five ps1_ names share one valid form, so the name does not decide their fate: populate()
// does, by the marker it writes, by leaving the marker out, or by planting a link.
const std::string kOwned = "ps1_00000000000000000000000000000001";
const std::string kOwnedToo = "ps1_00000000000000000000000000000002";
const std::string kUnmarked = "ps1_00000000000000000000000000000003";
const std::string kForeignMarker = "ps1_00000000000000000000000000000004";
const std::string kLinked = "ps1_00000000000000000000000000000005";
const std::string kStaging = ".pending-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
// Differs from kStaging in letter case alone. The tests expect this spelling to be rejected as an
// ID and its directory to be left in place.
const std::string kLowerStaging = ".pending-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
// Both legacy names have the accepted form of thirteen digits, a hyphen and four digits. Only this
// one's directory gets a snapshot.json, and only this one is expected to be cleaned.
const std::string kLegacy = "1700000000000-1234";
const std::string kLegacyWithoutRecord = "1700000000000-4321";

// Seconds since 1970. Being whole, the value converts to the integer argument of setModified
// without loss.
constexpr double kNow = 1'700'000'000;

// Creates one level only, so the parent must already exist and the directory must not. A failed
// ASSERT here returns from this helper alone: the failure is recorded, but the calling test
// carries on.
void makeDirectory(const std::string& path) {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
}

// Sets a directory's modification time to `secondsSince1970` + `nanoseconds`.
void setModified(const std::string& path, std::int64_t secondsSince1970, std::int64_t nanoseconds = 0) {
    // utimensat reads the access time from the first element and the modification time from the
    // second; both get the same value.
    const struct timespec times[2] = {{secondsSince1970, nanoseconds}, {secondsSince1970, nanoseconds}};
    // With AT_SYMLINK_NOFOLLOW a link at the path receives the time itself, and its target keeps
    // its own.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// GoogleTest builds a new fixture object for each test, so what one test removes is not missing in
// the next.
class FileServiceTest : public ::testing::Test {
protected:
    // Stays the first member: root and service are initialised from it in declaration order, and
    // it is destroyed after them.
    platform::testing::TempDir temp;
    // Only a path so far. The directory appears when a test calls makeDirectory(root) or
    // populate(), which lets a test look at a missing root as well.
    std::string root = temp.path("snapshots");
    // A clock that stands still makes the age cutoff exact, so a directory can be placed right on
    // it or just before it.
    std::shared_ptr<platform::FixedWallClock> clock =
        std::make_shared<platform::FixedWallClock>(Date::fromSecondsSince1970(kNow));
    // The second argument is the home that saveImage puts in place of a leading "~"; the clock
    // gives the moment from which cleanOldSnapshots counts back.
    FileService service{root, temp.path("home"), clock};

    // Every kind of entry the snapshot directory may hold. Sizes count visible files only:
    // kOwned 17 bytes, kOwnedToo 2, the staging directory 3, the legacy one 4.
    void populate() {
        // Fails when the root already exists, so a test calls populate() once and does not make
        // the root itself.
        makeDirectory(root);
        // The last argument is the ID written into the marker. Here it equals the directory's own
        // name, which is what makes the directory count as owned.
        const auto owned = makeMarkedDirectory(root, kOwned, kOwned);
        // These 10 bytes and the 7 of sub/x make up the 17 that count. The 5 bytes of .hidden and
        // the 100 below .cache do not: a leading dot hides a file, or a directory with everything
        // in it.
        writeTextFile(owned + "/raw.png", std::string(10, 'r'));
        writeTextFile(owned + "/.hidden", std::string(5, 'h'));
        makeDirectory(owned + "/sub");
        writeTextFile(owned + "/sub/x", std::string(7, 'x'));
        makeDirectory(owned + "/.cache");
        writeTextFile(owned + "/.cache/y", std::string(100, 'y'));
        writeTextFile(makeMarkedDirectory(root, kOwnedToo, kOwnedToo) + "/a", "aa");
        makeDirectory(platform::fs::join(root, kUnmarked));
        // The marker is present but names kOwned, so it does not make this directory owned.
        makeMarkedDirectory(root, kForeignMarker, kOwned);
        makeDirectory(platform::fs::join(root, kStaging));
        writeTextFile(platform::fs::join(root, kStaging) + "/s", "sss");
        makeDirectory(platform::fs::join(root, kLowerStaging));
        makeDirectory(platform::fs::join(root, kLegacy));
        // Two JSON objects in a row are not one valid document, yet the directory is expected to
        // be cleaned: the file has to be there, not to parse.
        writeTextFile(platform::fs::join(root, kLegacy) + "/snapshot.json", "{}{}");
        makeDirectory(platform::fs::join(root, kLegacyWithoutRecord));
        // A well-formed snapshot name on a plain file, which neither a listing nor a cleaning may
        // take for a snapshot directory.
        writeTextFile(platform::fs::join(root, "ps1_00000000000000000000000000000006"), "plain file");
        // A link to an owned directory elsewhere is never cleaned through.
        makeDirectory(temp.path("elsewhere"));
        // The target's marker matches its name, so the link is the one thing that keeps it from
        // being cleaned.
        makeMarkedDirectory(temp.path("elsewhere"), kLinked, kLinked);
        ASSERT_EQ(
            ::symlink(temp.path("elsewhere/" + kLinked).c_str(), platform::fs::join(root, kLinked).c_str()),
            0);
    }

    bool present(const std::string& name) const {
        return platform::fs::itemExists(platform::fs::join(root, name));
    }

    // Sorts the names so that the order in which the service walks the directory does not matter.
    // Expected lists must be in byte order too: "." comes before "1", and "1" before "p".
    static std::vector<std::string> namesOf(const SnapshotCleanResult& result) {
        std::vector<std::string> names;
        for (const auto& detail : result.snapshotDetails())
            names.push_back(detail.snapshotId());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Turns the outcome of a call into text for a one-line comparison. An exception of another type is
// not caught here and fails the test.
template <typename F> std::string fileServiceErrorText(F&& call) {
    try {
        call();
    } catch (const FileServiceError& error) {
        return error.localizedDescription();
    }
    return "no error";
}

TEST_F(FileServiceTest, AMissingOrEmptyDirectoryGivesEmptyResultsAndIsNeverCreated) {
    // The missing root has to come first, because the second pass creates it and it then stays.
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists);
        if (exists)
            makeDirectory(root);
        for (const bool dryRun : {false, true}) {
            EXPECT_EQ(service.cleanAllSnapshots(dryRun), SnapshotCleanResult(0, 0, {}, dryRun));
            EXPECT_EQ(service.cleanOldSnapshots(1, dryRun), SnapshotCleanResult(0, 0, {}, dryRun));
            // A well-formed ID with no directory behind it gives an empty result, not an error.
            EXPECT_EQ(service.cleanSpecificSnapshot(kOwned, dryRun), SnapshotCleanResult(0, 0, {}, dryRun));
        }
        EXPECT_TRUE(service.listSnapshots().empty());
        // Six cleaning calls and a listing have run by now, and the root may exist only if this
        // test made it.
        EXPECT_EQ(platform::fs::itemExists(root), exists);
    }
    // The default is the stores' root below the home of the user database, whatever HOME says.
    platform::testing::ScopedEnv env;
    // A default that followed HOME would give a path inside the temporary tree, and the comparison
    // below would fail.
    env.set("HOME", temp.path("elsewhere"));
    EXPECT_EQ(FileService().getSnapshotCacheDirectory(),
              platform::fs::standardizedPath(platform::fs::physicalHomeDirectory() + "/.tovik/snapshots"));
    EXPECT_EQ(service.getSnapshotCacheDirectory(), root);
}

TEST_F(FileServiceTest, CleanAllRemovesEligibleDirectoriesAndADryRunReportsTheSame) {
    populate();
    const auto dry = service.cleanAllSnapshots(true);
    EXPECT_TRUE(dry.dryRun());
    EXPECT_EQ(namesOf(dry), (std::vector<std::string>{kStaging, kLegacy, kOwned, kOwnedToo}));
    EXPECT_EQ(dry.snapshotsRemoved(), 4);
    // Adds up to 26, counting only the four removable directories; whatever the skipped entries
    // hold must not appear in it.
    EXPECT_EQ(dry.bytesFreed(), 17 + 2 + 3 + 4);
    EXPECT_EQ(dry.executionTime(), std::nullopt);
    for (const auto& name : {kOwned, kOwnedToo, kStaging, kLegacy})
        EXPECT_TRUE(present(name)) << name;
    for (const auto& detail : dry.snapshotDetails()) {
        EXPECT_EQ(detail.path(), platform::fs::join(root, detail.snapshotId()));
        EXPECT_TRUE(detail.modificationDate());
    }

    const auto real = service.cleanAllSnapshots(false);
    // Equal vectors need the same order and the same dates and sizes, so the real run has to read
    // each directory's data before it removes it.
    EXPECT_EQ(real.snapshotDetails(), dry.snapshotDetails());
    EXPECT_EQ(real.bytesFreed(), dry.bytesFreed());
    EXPECT_FALSE(real.dryRun());
    for (const auto& name : {kOwned, kOwnedToo, kStaging, kLegacy})
        EXPECT_FALSE(present(name)) << name;
    // Each of these fails one condition: no marker, a marker for another ID, lower-case letters in
    // the staging name, no snapshot.json, or a link in place of a directory.
    for (const auto& name : {kUnmarked, kForeignMarker, kLowerStaging, kLegacyWithoutRecord, kLinked})
        EXPECT_TRUE(present(name)) << name;
    // The marker behind the link is still there, so the cleaning did not go through the link and
    // empty its target.
    EXPECT_TRUE(platform::fs::itemExists(temp.path("elsewhere/" + kLinked + "/.producer-bound-reference")));
}

TEST_F(FileServiceTest, CleanOldKeepsADirectoryModifiedExactlyAtTheCutoff) {
    // The root does not exist yet, so these checks also show that bad hours are rejected before a
    // missing directory could give an empty result.
    EXPECT_EQ(fileServiceErrorText([&] { service.cleanOldSnapshots(0, true); }),
              "Retention hours must be a positive number of hours");
    EXPECT_EQ(fileServiceErrorText([&] { service.cleanOldSnapshots(-3, false); }),
              "Retention hours must be a positive number of hours");
    populate();
    // With the fixed clock this is 1,700,000,000 - 3,600 = 1,699,996,400, the limit that a call
    // with one hour must arrive at.
    const auto cutoff = static_cast<std::int64_t>(kNow) - 3600;
    // One second before the cutoff plus 0.999 seconds is one millisecond too old; a time rounded
    // up to whole seconds would land on the cutoff and be kept. The times are set after populate()
    // because adding an entry to a directory updates its modification time.
    for (const auto& name : {kOwned, kStaging, kUnmarked})
        setModified(platform::fs::join(root, name), cutoff - 1, 999'000'000);
    // Exactly on the cutoff, which is kept: the age comparison is strict.
    setModified(platform::fs::join(root, kOwnedToo), cutoff);
    setModified(platform::fs::join(root, kLegacy), cutoff + 10);

    const auto dry = service.cleanOldSnapshots(1, true);
    EXPECT_EQ(namesOf(dry), (std::vector<std::string>{kStaging, kOwned}));
    EXPECT_EQ(dry.bytesFreed(), 17 + 3);
    for (const auto& detail : dry.snapshotDetails()) {
        EXPECT_EQ(detail.creationDate(), std::nullopt);
        // Holds for the two removed directories, whose times lie a millisecond before this limit.
        EXPECT_LT(*detail.modificationDate(), clock->now().addingTimeInterval(-3600));
    }
    EXPECT_TRUE(present(kOwned));
    EXPECT_EQ(service.cleanOldSnapshots(1, false).snapshotDetails(), dry.snapshotDetails());
    EXPECT_FALSE(present(kOwned));
    EXPECT_FALSE(present(kStaging));
    EXPECT_TRUE(present(kOwnedToo));
    EXPECT_TRUE(present(kLegacy));
    // Old enough, but without a marker: age alone does not make a directory eligible.
    EXPECT_TRUE(present(kUnmarked));
}

TEST_F(FileServiceTest, CleanSpecificAcceptsThreeNameFormsAndTouchesOnlyEligibleDirectories) {
    const std::string invalid = "Invalid snapshot ID: expected ps1_ plus 32 lowercase hex digits, or a "
                                "cleanup-only legacy timestamp in "
                                "1234567890123-1234 form";
    // In order: an upper-case prefix, an upper-case hex digit, twelve and fourteen timestamp
    // digits where thirteen are needed, a lower-case staging name, and "..", which would name the
    // root's parent. The root does not exist yet, so the form of the ID is checked even with
    // nothing to clean.
    for (const auto& id : std::vector<std::string>{
             "PS1_00000000000000000000000000000001", "ps1_0000000000000000000000000000000A",
             "170000000000-1234", "17000000000000-1234", kLowerStaging, ".."})
        EXPECT_EQ(fileServiceErrorText([&] { service.cleanSpecificSnapshot(id, false); }), invalid) << id;

    populate();
    // These names are well formed but their directories are not eligible, which gives an empty
    // result and no error.
    for (const auto& name : {kUnmarked, kForeignMarker, kLegacyWithoutRecord, kLinked})
        EXPECT_EQ(service.cleanSpecificSnapshot(name, false), SnapshotCleanResult(0, 0, {}, false)) << name;

    const auto dry = service.cleanSpecificSnapshot(kOwned, true);
    // Fatal on failure, because the checks below read the first element.
    ASSERT_EQ(dry.snapshotDetails().size(), 1u);
    EXPECT_EQ(dry.bytesFreed(), 17);
    EXPECT_EQ(dry.snapshotDetails()[0].path(), platform::fs::join(root, kOwned));
    EXPECT_TRUE(present(kOwned));
    EXPECT_EQ(service.cleanSpecificSnapshot(kOwned, false).snapshotDetails(), dry.snapshotDetails());
    EXPECT_FALSE(present(kOwned));
    EXPECT_EQ(service.cleanSpecificSnapshot(kLegacy, false).bytesFreed(), 4);
    EXPECT_FALSE(present(kLegacy));
    // A staging name is accepted as an ID although the error text above mentions only the other
    // two forms.
    EXPECT_EQ(service.cleanSpecificSnapshot(kStaging, false).snapshotsRemoved(), 1);
    EXPECT_FALSE(present(kStaging));

    // A staging name passes the rule even when nothing is there, then its dates cannot be read.
    EXPECT_THROW(service.cleanSpecificSnapshot(".pending-11111111-2222-3333-4444-555555555555", true),
                 platform::PosixError);
}

TEST_F(FileServiceTest, ListingShowsOnlyOwnedDirectoriesNewestFirstWithTheirVisibleFiles) {
    populate();
    // Both times are set after populate(), whose writes would otherwise decide the order.
    // kOwnedToo is 90 seconds newer and so must be the first row.
    setModified(platform::fs::join(root, kOwned), static_cast<std::int64_t>(kNow) - 100);
    setModified(platform::fs::join(root, kOwnedToo), static_cast<std::int64_t>(kNow) - 10);
    const auto rows = service.listSnapshots();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].snapshotId(), kOwnedToo);
    // The marker is hidden, so it is not among the files of the row.
    EXPECT_EQ(rows[0].files(), std::vector<std::string>{"a"});
    EXPECT_EQ(rows[1].snapshotId(), kOwned);
    EXPECT_EQ(rows[1].size(), 17);
    EXPECT_EQ(rows[1].path(), platform::fs::join(root, kOwned));
    EXPECT_EQ(rows[1].modificationDate(), Date::fromSecondsSince1970(kNow - 100));
    // The rows have a promised order but the names within one do not, so they are sorted before
    // the comparison.
    auto files = rows[1].files();
    std::sort(files.begin(), files.end());
    // A subdirectory is listed by its own name without its contents, while .hidden, .cache and the
    // marker are left out.
    EXPECT_EQ(files, (std::vector<std::string>{"raw.png", "sub"}));

    const auto back = platform::json::decode<FileSnapshotInfo>(
        platform::json::encode(rows[1], platform::json::CoderOptions::plain()),
        platform::json::CoderOptions::plain());
    EXPECT_EQ(back, rows[1]);
}

TEST_F(FileServiceTest, MeasuringCountsVisibleRegularFilesAndNeverFollowsLinks) {
    populate();
    ASSERT_EQ(::symlink(temp.path("elsewhere").c_str(), platform::fs::join(root, kOwned + "/link").c_str()),
              0);
    // Reachable from kOwned through the link made above; a walk that followed it would count these
    // 1,000 bytes on top of the 17.
    writeTextFile(temp.path("elsewhere/big"), std::string(1000, 'b'));
    EXPECT_EQ(service.calculateDirectorySize(platform::fs::join(root, kOwned)), 17);
    // A path with nothing at it measures zero and does not throw.
    EXPECT_EQ(service.calculateDirectorySize(platform::fs::join(root, "missing")), 0);
    EXPECT_EQ(service.calculateDirectorySize(platform::fs::join(root, kLinked)), 0);
}

TEST_F(FileServiceTest, ADirectoryReachedThroughALinkIsListedAndCleanedLikeAnyOther) {
    populate();
    // A home reached through a link: the service is given a path that holds one.
    ASSERT_EQ(::symlink(temp.path().c_str(), temp.path("home-link").c_str()), 0);
    // Only a parent of the root is a link here; the root itself is a real directory. A link at the
    // root's own place is refused, as the test of refused roots shows.
    const auto linked = temp.path("home-link/snapshots");
    // Works on the same directory as the fixture's service, so present() and root see what this
    // one removes.
    FileService throughLink{linked, temp.path("home"), clock};

    std::vector<std::string> listed;
    for (const auto& row : throughLink.listSnapshots())
        listed.push_back(row.snapshotId());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{kOwned, kOwnedToo}));
    EXPECT_EQ(namesOf(throughLink.cleanSpecificSnapshot(kOwnedToo, true)), std::vector<std::string>{kOwnedToo});

    const auto cutoff = static_cast<std::int64_t>(kNow) - 3600;
    setModified(platform::fs::join(root, kStaging), cutoff - 1);
    EXPECT_EQ(namesOf(throughLink.cleanOldSnapshots(1, false)), std::vector<std::string>{kStaging});
    EXPECT_FALSE(present(kStaging));

    const auto cleaned = throughLink.cleanAllSnapshots(false);
    // The staging directory went in the age-based cleaning above, so three of the four eligible
    // directories remain, with 17 + 2 + 4 = 23 bytes.
    EXPECT_EQ(namesOf(cleaned), (std::vector<std::string>{kLegacy, kOwned, kOwnedToo}));
    EXPECT_EQ(cleaned.bytesFreed(), 17 + 2 + 4);
    for (const auto& detail : cleaned.snapshotDetails())
        EXPECT_EQ(detail.path(), platform::fs::join(root, detail.snapshotId())) << "the directory's real path";
    for (const auto& name : {kOwned, kOwnedToo, kLegacy})
        EXPECT_FALSE(present(name)) << name;
    for (const auto& name : {kUnmarked, kForeignMarker, kLowerStaging, kLegacyWithoutRecord, kLinked})
        EXPECT_TRUE(present(name)) << name;
}

TEST_F(FileServiceTest, MeasuringStopsThirtyTwoDirectoriesDown) {
    makeDirectory(root);
    // One byte at every level, 40 levels deep: the top and the 32 below it count.
    std::string level = makeMarkedDirectory(root, kOwned, kOwned);
    // Levels 0 to 39 each get one byte, so the tree is deeper than the limit. Levels 0 to 32
    // count, which makes 33 bytes; the seven at levels 33 to 39 are ignored.
    for (int depth = 0; depth < 40; ++depth) {
        writeTextFile(level + "/byte", "b");
        level += "/d";
        makeDirectory(level);
    }
    EXPECT_EQ(service.calculateDirectorySize(platform::fs::join(root, kOwned)), 33);
    // Cleaning reports its freed bytes under the same depth limit as measuring.
    EXPECT_EQ(service.cleanSpecificSnapshot(kOwned, true).bytesFreed(), 33);
}

TEST_F(FileServiceTest, EveryListingAndCleaningThroughARefusedRootFailsWithTheRootsErrorAndTouchesNothing) {
    populate();
    // Old enough for the age-based cleaning to take it.
    setModified(platform::fs::join(root, kStaging), static_cast<std::int64_t>(kNow) - 7200);
    // Covers removing, previewing and listing, since a refused root must stop each of them. They
    // run one after another on the same tree, so a removal by any of them shows up in the check
    // that follows.
    const std::vector<std::pair<std::string, std::function<void()>>> operations{
        {"cleanAllSnapshots", [&] { service.cleanAllSnapshots(false); }},
        {"cleanAllSnapshots(dryRun)", [&] { service.cleanAllSnapshots(true); }},
        {"cleanOldSnapshots", [&] { service.cleanOldSnapshots(1, false); }},
        {"cleanSpecificSnapshot", [&] { service.cleanSpecificSnapshot(kOwned, false); }},
        {"cleanSpecificSnapshot(staging)", [&] { service.cleanSpecificSnapshot(kStaging, false); }},
        {"listSnapshots", [&] { service.listSnapshots(); }},
    };
    // Gives the broken rule and the path, such as "wrongType" followed by the root. Other platform
    // errors get a prefix of their own, so they cannot pass for the expected refusal.
    const auto refusalOf = [](const std::function<void()>& operation) -> std::string {
        try {
            operation();
        } catch (const platform::fs::UnsafeFileError& error) {
            return std::string(platform::rawValue(error.failure())) + " " + error.path();
        } catch (const platform::Error& error) {
            return "another failure: " + error.localizedDescription();
        }
        return "no failure";
    };

    // One way to make the root unacceptable, with the step that takes it back. The conditions
    // share one tree, so undo must leave the root as apply found it.
    struct RootCondition {
        std::string label;
        std::string rule;
        std::function<void()> apply;
        std::function<void()> undo;
        // Where the snapshots are while the condition holds.
        std::string tree;
    };
    const auto realRoot = temp.path("real-root");
    // Tests run as root in CI, which may hand the root to another user; elsewhere a directory
    // of another user cannot be made, and the other-write bit stands in for it.
    const bool canChangeOwner = ::geteuid() == 0;
    const std::vector<RootCondition> conditions{
        {"a symbolic link", "wrongType",
         [&] {
             // The snapshots move aside and a link takes their place: the refusal must name the
             // link's path, while the files are looked for in the real directory.
             ASSERT_EQ(::rename(root.c_str(), realRoot.c_str()), 0);
             ASSERT_EQ(::symlink(realRoot.c_str(), root.c_str()), 0);
         },
         [&] {
             // Removes just the link. It has to go first, because a directory cannot be renamed
             // onto something that is not a directory.
             ASSERT_EQ(::unlink(root.c_str()), 0);
             ASSERT_EQ(::rename(realRoot.c_str(), root.c_str()), 0);
         },
         realRoot},
        canChangeOwner ? RootCondition{"another user's", "wrongOwner",
                                       [&] { ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0); },
                                       [&] { ASSERT_EQ(::chown(root.c_str(), 0, 0), 0); }, root}
                       : RootCondition{"writable by others", "forbiddenPermissions",
                                       [&] { ASSERT_EQ(::chmod(root.c_str(), 0702), 0); },
                                       [&] { ASSERT_EQ(::chmod(root.c_str(), 0700), 0); }, root},
        {"writable by its group", "forbiddenPermissions", [&] { ASSERT_EQ(::chmod(root.c_str(), 0770), 0); },
         [&] { ASSERT_EQ(::chmod(root.c_str(), 0700), 0); }, root},
    };
    const std::vector<std::string> removable{kOwned, kOwnedToo, kStaging, kLegacy};
    for (const auto& condition : conditions) {
        SCOPED_TRACE(condition.label);
        condition.apply();
        // Read after apply(), so the later comparison is with the mode the condition set, not with
        // the usual 0700.
        const auto rootMode = platform::fs::statusAt(platform::fs::atCurrentDirectory, condition.tree).mode;
        for (const auto& [name, operation] : operations)
            EXPECT_EQ(refusalOf(operation), condition.rule + " " + root) << name;
        // Looks through the tree's real path, which differs from root while the root is a link.
        for (const auto& name : removable)
            EXPECT_TRUE(platform::fs::itemExists(platform::fs::join(condition.tree, name))) << name;
        EXPECT_EQ(platform::fs::statusAt(platform::fs::atCurrentDirectory, condition.tree).mode, rootMode)
            << "a refused root is not made private either";
        condition.undo();
    }
    EXPECT_EQ(namesOf(service.cleanAllSnapshots(true)),
              (std::vector<std::string>{kStaging, kLegacy, kOwned, kOwnedToo}))
        << "a sound root again serves the same directories";
}

TEST(FileServiceRecords, OptionalFieldsAreWrittenOnlyWhenPresentAndReadBackFromNull) {
    using platform::json::CoderOptions;
    const auto at = Date::fromSecondsSince1970(kNow);
    SnapshotCleanResult result(1, 5, {SnapshotDetail("id", "/p", 5, std::nullopt, at)}, true);
    // creationDate and executionTime are empty here, so their keys must be absent, not written as
    // null.
    platform::testing::expectJsonEquals(
        platform::json::encode(result, CoderOptions::shared()),
        R"({"snapshotsRemoved":1,"bytesFreed":5,"dryRun":true,)"
        R"("snapshotDetails":[{"snapshotId":"id","path":"/p","size":5,"modificationDate":"2023-11-14T22:13:20Z"}]})");
    // The value 0.5 is exact in binary, so equality after the round trip does not hang on
    // rounding.
    result.setExecutionTime(0.5);
    EXPECT_EQ(platform::json::decode<SnapshotCleanResult>(
                  platform::json::encode(result, CoderOptions::shared()), CoderOptions::shared()),
              result);
    // A null optional field reads as empty, and the unknown key "x" is ignored.
    EXPECT_EQ(
        platform::json::decode<SnapshotCleanResult>(
            R"({"snapshotsRemoved":0,"bytesFreed":0,"snapshotDetails":[],"dryRun":false,"executionTime":null,"x":1})",
            CoderOptions::shared()),
        SnapshotCleanResult(0, 0, {}, false));
    // Both ways of being empty at once: creationDate is null and modificationDate is not there at
    // all.
    EXPECT_EQ(platform::json::decode<SnapshotDetail>(
                  R"({"snapshotId":"a","path":"/a","size":0,"creationDate":null})", CoderOptions::shared()),
              SnapshotDetail("a", "/a", 0, std::nullopt, std::nullopt));
    // snapshotDetails is missing. Unlike the optional fields it is required, so decoding fails and
    // does not assume an empty list.
    EXPECT_THROW(platform::json::decode<SnapshotCleanResult>(
                     R"({"snapshotsRemoved":0,"bytesFreed":0,"dryRun":false})", CoderOptions::shared()),
                 platform::json::DecodingError);
}

class FileServiceImageTest : public FileServiceTest {
protected:
    // Two opaque pixels, red then blue, at four bytes each: 2 x 1 x 4 gives the eight bytes passed
    // in.
    std::shared_ptr<const platform::graphics::Image> image =
        platform::graphics::Image::make(2, 1, platform::graphics::ImageAlphaInfo::premultipliedLast, 8,
                                        platform::Bytes{255, 0, 0, 255, 0, 0, 255, 255});

    // Returns the text of a TovikError or "no error". Any other exception type leaves the helper
    // and fails the test, so the image tests pin the type as well as the text.
    std::string saveFailure(const std::string& path, ImageFormat format = ImageFormat::png) {
        try {
            service.saveImage(image, path, format);
        } catch (const TovikError& error) {
            return error.localizedDescription();
        }
        return "no error";
    }
};

TEST_F(FileServiceImageTest, WritesPNGOrJPEGBelowAnExpandedHomeCreatingTheParents) {
    // The test has made none of the directories on this path, so the save must create them below
    // the fixture's home.
    service.saveImage(image, "~/shots/deep/a.png", ImageFormat::png);
    const auto png = platform::fs::readFileCapped(temp.path("home/shots/deep/a.png"), 1 << 20);
    EXPECT_EQ(png, platform::graphics::encodePNG(*image));

    const auto jpegPath = temp.path("out/b.jpg");
    service.saveImage(image, jpegPath, ImageFormat::jpg);
    // The 0.95 must match the quality saveImage uses, since another quality gives other bytes.
    EXPECT_EQ(platform::fs::readFileCapped(jpegPath, 1 << 20), platform::graphics::encodeJPEG(*image, 0.95));
    // Written in place over what was there.
    service.saveImage(image, jpegPath, ImageFormat::png);
    // The format argument decides the content, not the .jpg ending. Full equality also shows that
    // nothing of the earlier JPEG is left behind the PNG data.
    EXPECT_EQ(platform::fs::readFileCapped(jpegPath, 1 << 20), png);
}

TEST_F(FileServiceImageTest, FailuresNameTheExpandedPath) {
    // Builds the NUL as a one-character string, because a literal would end at it. A system call
    // would see only the part before it, so the check below looks for anything made at that
    // shortened path.
    const std::string withNul = temp.path("nul") + std::string(1, '\0') + "/a.png";
    EXPECT_EQ(saveFailure(withNul), "File I/O error: Invalid characters in file path: " + withNul);
    EXPECT_FALSE(platform::fs::itemExists(temp.path("nul")));

    // A plain file stands where the parent directory should be, so the parents cannot be created.
    // Only the start of the message is compared, as the rest describes the underlying cause.
    writeTextFile(temp.path("plain"), "x");
    EXPECT_TRUE(saveFailure(temp.path("plain/a.png"))
                    .starts_with("Failed to create directory for file: " + temp.path("plain/a.png") + ": "))
        << saveFailure(temp.path("plain/a.png"));

    // The link points at nothing, so a save that followed it would create target.png.
    ASSERT_EQ(::symlink(temp.path("target.png").c_str(), temp.path("link.png").c_str()), 0);
    EXPECT_EQ(saveFailure(temp.path("link.png")),
              "File I/O error: Failed to create image destination for: " + temp.path("link.png"));
    EXPECT_FALSE(platform::fs::itemExists(temp.path("target.png"))) << "a link at the path is not followed";
}

TEST_F(FileServiceImageTest, OnlyARegularFileIsWrittenAndAFIFORefusesAtOnce) {
    const auto fifo = temp.path("shot.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The same text is expected with and without a reader, although the open goes differently in
    // the two cases.
    const auto refused = "File I/O error: Image destination is not a regular file: " + fifo;
    // With nobody reading, an open that waited would never return.
    EXPECT_EQ(saveFailure(fifo), refused);

    // With a reader the open succeeds; the image must still not go into the pipe.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(saveFailure(fifo, ImageFormat::jpg), refused);
    char byte = 0;
    // Zero means end of file: the pipe is empty and no writer holds it. A stray byte would give 1,
    // and a writer still open would give -1 on this non-blocking descriptor.
    EXPECT_EQ(::read(reader, &byte, 1), 0) << "nothing was written into the FIFO";
    ::close(reader);
}

// Written in place, the image goes only into a file of the user with no other name: a second
// name of a file elsewhere, or another user's file, at the path is refused before a byte of it
// is truncated or written.
TEST_F(FileServiceImageTest, AFileWithAnotherNameOrOfAnotherUserAtThePathIsRefusedAndKept) {
    using platform::testing::PlantedEntry;
    writeTextFile(temp.path("victim"), "IMPORTANT USER DATA");
    ASSERT_EQ(::chmod(temp.path("victim").c_str(), 0644), 0);
    // Both names now lead to one file, so writing to linked.png in place would overwrite the
    // content of victim.
    ASSERT_EQ(::link(temp.path("victim").c_str(), temp.path("linked.png").c_str()), 0);
    std::vector<std::pair<std::string, std::string>> plantings = {
        {temp.path("linked.png"), " has another hard link, through which another name reaches it: remove the other link, or move the file away, and try again"}};
    // Only root can give a file to another user, so for other users the list keeps just the hard
    // link.
    if (::geteuid() == 0) {
        writeTextFile(temp.path("foreign.png"), "IMPORTANT USER DATA");
        // The mode lets everyone write, so the refusal has to come from the owner and not from the
        // permission bits.
        ASSERT_EQ(::chmod(temp.path("foreign.png").c_str(), 0666), 0);
        ASSERT_EQ(::chown(temp.path("foreign.png").c_str(), 65534, 65534), 0);
        plantings.emplace_back(temp.path("foreign.png"), " belongs to another user, and only one of this user's own is used: move it away and try again");
    }
    for (const auto& [path, failure] : plantings) {
        SCOPED_TRACE(path);
        const PlantedEntry before = PlantedEntry::at(path);
        EXPECT_EQ(saveFailure(path), "File I/O error: " + path + failure);
        EXPECT_EQ(PlantedEntry::at(path), before);
    }
}

// The user id the permission case runs as when this process is root, which may write anywhere.
constexpr uid_t kUnprivilegedUser = 65534;

// What a child process reports: the effective user it saved as, a newline, and the save's error
// text. The child gives up root first when it has it, so the case means the same for every user.
std::string saveAsUnprivilegedChild(const FileService& service,
                                    const std::shared_ptr<const platform::graphics::Image>& image,
                                    const std::string& path) {
    // The parent reads from channel[0] and the child writes to channel[1]; each closes the end it
    // does not use.
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return "pipe failed";
    // Root is given up in a child because setuid called by root changes the saved user ID too, and
    // the test process could not get its rights back.
    const pid_t child = ::fork();
    if (child < 0)
        return "fork failed";
    if (child == 0) {
        ::close(channel[0]);
        std::string report;
        // The order matters: after setuid the process may no longer change its groups, so the
        // groups and the group ID go first. The first failing call stops the chain, and the save
        // is not tried.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedUser) != 0 ||
                                 ::setuid(kUnprivilegedUser) != 0)) {
            report = "could not give up root";
        } else {
            report = std::to_string(::geteuid()) + "\n";
            // No exception may leave the child, or it would unwind into its copy of the test
            // runner and go on from there.
            try {
                service.saveImage(image, path, ImageFormat::png);
                report += "no error";
            } catch (const platform::Error& error) {
                report += error.localizedDescription();
            } catch (...) {
                report += "an unexpected exception";
            }
        }
        // write may take fewer bytes than offered: with 100 to send and 60 taken, the next round
        // offers the remaining 40.
        for (std::size_t written = 0; written < report.size();) {
            const ssize_t step = ::write(channel[1], report.data() + written, report.size() - written);
            // Exit status 2 makes the parent report a failure. _exit skips destructors, so the
            // child does not clean up temporary directories that the parent still uses.
            if (step <= 0)
                ::_exit(2);
            written += static_cast<std::size_t>(step);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    int status = 0;
    // The wait comes before the read, so the whole report must fit in the pipe's buffer; a longer
    // one would leave the child blocked in write and the parent blocked here.
    const bool exited =
        ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::string report;
    char chunk[512];
    ssize_t received = 0;
    // Ends when no process holds the writing end any more, which is why the parent has closed its
    // own copy first.
    while ((received = ::read(channel[0], chunk, sizeof chunk)) > 0)
        report.append(chunk, static_cast<std::size_t>(received));
    ::close(channel[0]);
    return exited ? report : "the child failed: " + report;
}

// A directory the caller may not write to is refused with the permission text naming the
// expanded path, and nothing is written. The tree sits below the shared temporary directory,
// whose every user may pass through it, so the unprivileged user reaches the locked directory.
TEST_F(FileServiceImageTest, ADirectoryTheCallerMayNotWriteFailsAsDeniedPermission) {
    // Set before the TempDir below is built, so that the new tree lands under /tmp.
    platform::testing::ScopedEnv environment;
    environment.set("TMPDIR", "/tmp");
    const platform::testing::TempDir reachable;
    // Mode 0711 lets other users pass through the directory without listing it, which is all the
    // child needs.
    ASSERT_EQ(::chmod(reachable.path().c_str(), 0711), 0);
    ASSERT_EQ(::mkdir(reachable.path("home").c_str(), 0711), 0);
    // Without the write bit even the owner is refused, which covers a run by an ordinary user. A
    // child that gave up root has no rights here at all.
    ASSERT_EQ(::mkdir(reachable.path("locked").c_str(), 0500), 0);
    const FileService unprivileged{root, reachable.path("home"), clock};

    // The "~" becomes the home directory and ".." leads to its sibling "locked", so home has to
    // exist for the path to resolve. The expected message keeps the ".." as it was given.
    const std::string report = saveAsUnprivilegedChild(unprivileged, image, "~/../locked/a.png");
    const auto newline = report.find('\n');
    // Fatal on failure, because the checks below split the report here. The texts for a failed
    // pipe, a failed fork or root not given up hold no newline, and this line then prints them.
    ASSERT_NE(newline, std::string::npos) << report;
    EXPECT_NE(report.substr(0, newline), "0") << "the save ran as root";
    EXPECT_EQ(report.substr(newline + 1),
              "File I/O error: Permission denied writing to: " + reachable.path("home") + "/../locked/a.png");
    EXPECT_FALSE(platform::fs::itemExists(reachable.path("locked/a.png")));
    ::chmod(reachable.path("locked").c_str(), 0700);
}

} // namespace
} // namespace tovik::automation
