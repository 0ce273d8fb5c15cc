/*
 * Drives the in-memory store through its public calls against real files and a fixed clock that
 * the tests move by hand. The fixture gives each test a temporary directory holding the store's
 * managed root and a small source file. A typical test creates a snapshot, stores images or a
 * detection result in it, then compares the store's answers with what is left on disk. Tests about
 * ownership run further stores in forked children, because a store's copies are told apart by a
 * lock that ends with its process.
 */
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <gtest/gtest.h>

#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/DirectoryEvents.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/KilledAtSystemCall.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationScope.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

namespace tovik::automation {
namespace {

using platform::Date;
namespace fs = platform::fs;

// Times are small second counts: the fixture's clock starts at 1000, so 1601 is 601 seconds later,
// one past the 600 second validity window.
Date at(double seconds) { return Date::fromReferenceDateSeconds(seconds); }

// Looks at the path itself, not at a link's target, and masks off the file type so that the result
// compares directly with 0600 or 0700.
std::uint32_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A dangling link counts as existing, so a leftover link would not pass for a removed file.
bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

void writeFile(const std::string& path, const std::string& contents) {
    // The stream is a temporary, closed and flushed at the end of this statement, so the contents
    // are on disk before the caller goes on.
    std::ofstream(path) << contents;
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

SnapshotScreenshotRequest screenshot(std::string id, std::string path) {
    SnapshotScreenshotRequest request;
    request.snapshotId = std::move(id);
    request.screenshotPath = std::move(path);
    return request;
}

// Builds a result with one button, which becomes one entry in the snapshot's element map. Its path
// names no file the tests create, so a stored copy's path can be told from it.
ElementDetectionResult resultFor(const std::string& id) {
    DetectedElement element;
    element.id = "b1";
    element.type = ElementType::button;
    element.label = "OK";
    DetectedElements elements;
    elements.buttons = {element};
    return ElementDetectionResult{id, "/elsewhere.png", elements,
                                  DetectionMetadata(0.5, 1, "Ulmark", {}, std::nullopt, false)};
}

class PublicationTest : public ::testing::Test {
protected:
    platform::testing::TempDir temp;
    // Initialised from temp, and root from tmp, so the order of these members matters.
    std::string tmp = temp.path("tmp");
    // SetUp does not make this directory: either the store creates it with its first copy or a
    // test lays it out beforehand.
    std::string root = tmp + "/tovik-see";
    std::string home = temp.path("home");
    std::shared_ptr<platform::FixedWallClock> clock = std::make_shared<platform::FixedWallClock>(at(1000));
    std::string source = temp.path("shot.png");

    void SetUp() override {
        ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
        writeFile(source, "pixels");
    }

    // The watermark store reads the same fixed clock as the snapshot store, so its times agree
    // with those the tests set.
    std::shared_ptr<DesktopMutationWatermarkStore> watermarks(const std::string& directory) {
        auto environment = DesktopMutationWatermarkStore::defaultEnvironment();
        environment.wallClock = clock;
        return std::make_shared<DesktopMutationWatermarkStore>(directory, environment);
    }

    // The class cannot be copied; returning it by value works because the object is built directly
    // in the caller's variable. Passing tmp keeps the copies inside the test's own directory.
    InMemorySnapshotManager store(bool copies, std::shared_ptr<DesktopMutationWatermarkStore> marks = nullptr,
                                  bool deleteArtifacts = false) {
        return InMemorySnapshotManager({600, 25, deleteArtifacts, copies}, std::move(marks),
                                       &SnapshotReference::generate, clock, tmp);
    }

    // A snapshot the store never reserved: refused, and nothing is copied.
    void expectNoCopyFor(InMemorySnapshotManager& s, const SnapshotScreenshotRequest& request) {
        EXPECT_THROW(s.storeScreenshot(request), SnapshotError);
        EXPECT_TRUE(copyDirectories().empty());
    }

    // The copies' own directories in the managed root (beside them, the store's lock while it
    // keeps any).
    std::vector<std::string> copyDirectories() {
        // The root may not exist yet, which simply means that no copy was made.
        if (!exists(root))
            return {};
        std::vector<std::string> names = fs::listDirectory(fs::openDirectory(root).get());
        // Drops the lock file, and also folders on their way in or out, whose names begin with a
        // dot.
        std::erase_if(names, [](const std::string& name) { return !name.starts_with("host-snapshot-"); });
        return names;
    }
};

TEST_F(PublicationTest, TheWritersSequencePublishesAPendingSnapshotWithPrivateCopies) {
    auto s = store(true, watermarks(home + "/.tovik"));
    // Ten seconds before the clock's 1000: the moment the writer began observing, which becomes
    // the creation date of the pending snapshot.
    const Date start = at(990);
    const auto id = s.createSnapshot(start);
    EXPECT_TRUE(s.ownsSnapshot(id));
    // A pending snapshot is owned, so its writer can store into it, but it is neither listed nor
    // the implicit latest.
    EXPECT_TRUE(s.listSnapshots().empty());
    EXPECT_FALSE(s.getMostRecentSnapshot());

    s.storeScreenshot(screenshot(id, source));
    auto data = *s.getUIAutomationSnapshot(id);
    ASSERT_TRUE(data.screenshotPath);
    const auto raw = *data.screenshotPath;
    // Two levels up is the root, so the copy sits in a directory of its own directly below it.
    EXPECT_EQ(fs::deletingLastPathComponent(fs::deletingLastPathComponent(raw)), root);
    EXPECT_EQ(fs::lastPathComponent(raw), "raw.png");
    EXPECT_EQ(readFile(raw), "pixels");
    EXPECT_EQ(modeOf(raw), 0600u);
    EXPECT_EQ(modeOf(fs::deletingLastPathComponent(raw)), 0700u);
    EXPECT_EQ(modeOf(root), 0700u);

    s.storeDetectionResult(id, resultFor(id));
    EXPECT_EQ(s.getDetectionResult(id)->screenshotPath, raw) << "the result names the store's copy";
    s.storeAnnotatedScreenshot(id, source);
    data = *s.getUIAutomationSnapshot(id);
    EXPECT_EQ(fs::lastPathComponent(*data.annotatedPath), "annotated.png");
    EXPECT_EQ(data.uiMap.size(), 1u) << "annotation keeps the elements";

    clock->set(at(1001));
    // Publishes the snapshot and invalidates up to 990 in one call. The answer is empty because no
    // implicit latest stood before it.
    EXPECT_FALSE(s.invalidateImplicitLatestSnapshot(start, id, clock->now()));
    EXPECT_EQ(s.listSnapshots().size(), 1u);
    EXPECT_EQ(s.getMostRecentSnapshot(), id);
    // The mark is 990, equal to the snapshot's own creation date; being preserved keeps it the
    // answer all the same.
    EXPECT_EQ(s.effectiveImplicitLatestInvalidationWatermark(), start);

    clock->set(at(1002));
    // Created at 1002, after the preservation at 1001, so it wins over the preserved snapshot.
    const auto newer = s.createSnapshot();
    EXPECT_EQ(s.getMostRecentSnapshot(), newer) << "a snapshot created after the publication takes over";

    // One call must remove both the raw and the annotated copy, each in its own directory.
    s.cleanSnapshot(id);
    EXPECT_FALSE(exists(raw));
    EXPECT_FALSE(exists(*data.annotatedPath));
    EXPECT_TRUE(copyDirectories().empty());
    EXPECT_TRUE(exists(source)) << "the caller's file stays";
}

TEST_F(PublicationTest, AWatermarkPastTheStartPublishesButNeverMakesTheImplicitLatest) {
    const auto marks = watermarks(home + "/.tovik");
    auto s = store(false, marks);
    const auto id = s.createSnapshot(at(990));
    // Another desktop change lands at 995, between the start of the observation at 990 and its
    // publication.
    marks->advance(at(995), DesktopOperationScope::global());
    s.storeScreenshot(screenshot(id, source));
    // The preservation covers invalidation through 990 only, so the shared mark at 995 still rules
    // the snapshot out.
    EXPECT_FALSE(s.invalidateImplicitLatestSnapshot(at(990), id, at(1000)));
    EXPECT_EQ(s.listSnapshots().size(), 1u) << "published";
    EXPECT_FALSE(s.getMostRecentSnapshot());
    // The effective mark is the later of the two: 990 from this store and 995 from the shared one.
    EXPECT_EQ(s.effectiveImplicitLatestInvalidationWatermark(), at(995));
}

TEST_F(PublicationTest, AWatermarkLockThatCannotBeTakenLeavesEverythingAsItWas) {
    const std::string real = temp.path("real");
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    // The watermark directory is a link to a real directory, which the watermark store refuses
    // when it comes to lock.
    ASSERT_EQ(::symlink(real.c_str(), (home + "/.tovik").c_str()), 0);
    auto s = store(false, watermarks(home + "/.tovik"));
    const auto id = s.createSnapshot(at(990));
    // The failure must come before any change to the snapshot, so it can still be published later.
    EXPECT_THROW(s.invalidateImplicitLatestSnapshot(at(990), id, at(1000)), platform::PosixError);
    EXPECT_TRUE(s.listSnapshots().empty()) << "still pending";
    EXPECT_FALSE(s.getMostRecentSnapshot());
}

TEST_F(PublicationTest, ImplicitLatestFollowsMarksBundlesAndExplicitSnapshots) {
    auto s = store(false);
    const auto explicitOnly = s.createExplicitSnapshot();
    EXPECT_FALSE(s.getMostRecentSnapshot()) << "an explicit snapshot is never the answer";

    clock->set(at(1010));
    const auto mail = s.createSnapshot();
    auto request = screenshot(mail, source);
    // The bundle id stored with the screenshot is what the query by application matches.
    request.applicationBundleId = "com.example.mail";
    s.storeScreenshot(request);
    clock->set(at(1020));
    const auto notes = s.createSnapshot();
    EXPECT_EQ(s.getMostRecentSnapshot(), notes);
    EXPECT_EQ(s.getMostRecentSnapshot("com.example.mail"), mail);
    EXPECT_FALSE(s.getMostRecentSnapshot("com.example.none"));

    // With a bound of 1015, the snapshot of 1010 is the newest that falls within it; the one of
    // 1020 lies beyond and stays current.
    EXPECT_EQ(s.invalidateImplicitLatestSnapshot(at(1015)), mail) << "the implicit latest as of the bound";
    EXPECT_EQ(s.getMostRecentSnapshot(), notes);
    EXPECT_FALSE(s.getMostRecentSnapshot("com.example.mail"));
    // The bound is inclusive: a snapshot created exactly at 1020 is invalidated too.
    EXPECT_EQ(s.invalidateImplicitLatestSnapshot(at(1020)), notes);
    // A bound behind the mark finds nothing left to invalidate.
    EXPECT_EQ(s.invalidateImplicitLatestSnapshot(at(1005)), std::nullopt);
    EXPECT_EQ(s.effectiveImplicitLatestInvalidationWatermark(), at(1020)) << "the mark never moves back";

    // A preservation without a time publishes but preserves nothing.
    const auto pending = s.createSnapshot(at(1020));
    s.invalidateImplicitLatestSnapshot(at(1020), pending);
    // The four are the explicit snapshot, the two for mail and notes, and the one just published.
    EXPECT_EQ(s.listSnapshots().size(), 4u) << "published; explicit snapshots are listed too";
    EXPECT_NE(s.getMostRecentSnapshot(), explicitOnly);

    // A preserved snapshot of another application is ignored for a bundle query.
    clock->set(at(1030));
    const auto preserved = s.createSnapshot(at(1025));
    // With the preservation time given, the snapshot survives the very invalidation that publishes
    // it.
    s.invalidateImplicitLatestSnapshot(at(1025), preserved, at(1030));
    EXPECT_EQ(s.getMostRecentSnapshot(), preserved);
    EXPECT_FALSE(s.getMostRecentSnapshot("com.example.mail"));
    // The preservation was made at 1030 and lasts 600 seconds, so 1630.001 is just past its end.
    clock->set(at(1630.001));
    EXPECT_FALSE(s.getMostRecentSnapshot()) << "the preservation time left the validity window";
}

TEST_F(PublicationTest, AtomicPublicationReplacesEverythingAndRemovesTheReplacedCopies) {
    auto s = store(true);
    const auto id = s.createSnapshot();
    s.storeScreenshot(screenshot(id, source));
    // Kept so that the test can check this file after a second publication has replaced it.
    const auto firstRaw = *s.getUIAutomationSnapshot(id)->screenshotPath;

    SnapshotObservationPublicationRequest request{screenshot(id, source), resultFor(id), source};
    // 4294967296 is 2 to the power of 32, one more than the largest unsigned 32-bit value.
    request.screenshot.windowID = 4294967296;
    s.storeObservationSnapshot(request);
    const auto data = *s.getUIAutomationSnapshot(id);
    EXPECT_FALSE(exists(firstRaw)) << "the replaced copy is gone";
    EXPECT_EQ(copyDirectories().size(), 2u) << "one directory per stored image";
    EXPECT_FALSE(data.windowID) << "a window id beyond 32 bits is dropped";
    EXPECT_EQ(data.uiMap.size(), 1u);
    EXPECT_EQ(s.getDetectionResult(id)->screenshotPath, *data.screenshotPath);

    const std::string fifo = temp.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The raw source is good and the annotated one is a pipe, so the failure comes after the raw
    // copy has been made.
    SnapshotObservationPublicationRequest broken{screenshot(id, source), std::nullopt, fifo};
    EXPECT_THROW(s.storeObservationSnapshot(broken), CaptureError);
    EXPECT_EQ(copyDirectories().size(), 2u) << "the raw copy of the failed publication was removed";
    // Compares the whole record with the one read before the failed call, so a partial update
    // would show.
    EXPECT_EQ(*s.getUIAutomationSnapshot(id), data) << "a failure leaves the entry as it was";
}

TEST_F(PublicationTest, SourcesThatAreNotRegularFilesAreRefusedAtOnce) {
    auto s = store(true);
    const auto id = s.createSnapshot();
    const std::string fifo = temp.path("fifo");
    // Opening a pipe for reading normally waits for a writer, and none comes here, so a store that
    // opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = temp.path("link.png");
    ASSERT_EQ(::symlink(source.c_str(), link.c_str()), 0);
    // A pipe, a link and a directory. The link leads to a good regular file, so it is refused for
    // being a link and not for what it points to.
    for (const auto& path : {fifo, link, temp.path()}) {
        try {
            s.storeScreenshot(screenshot(id, path));
            ADD_FAILURE() << path;
        } catch (const CaptureError& error) {
            EXPECT_EQ(error.localizedDescription(), "File I/O error: Snapshot artifact is not a regular file: " + path);
        }
    }
    try {
        s.storeScreenshot(screenshot(id, temp.path("missing.png")));
        ADD_FAILURE() << "stored a missing file";
    } catch (const platform::PosixError& error) {
        // A source that does not exist is reported with the system's own error instead of the
        // message for irregular files.
        EXPECT_EQ(error.errorNumber(), ENOENT);
    }
    // Checked after all four refusals: none of them may leave a directory behind.
    EXPECT_TRUE(copyDirectories().empty());
    EXPECT_FALSE(s.getUIAutomationSnapshot(id)->screenshotPath);
}

TEST_F(PublicationTest, AnUnsafeManagedRootIsRefused) {
    const std::string elsewhere = temp.path("elsewhere");
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    // The target is a private directory that would do as a root, so the link alone is the reason
    // for refusal.
    ASSERT_EQ(::symlink(elsewhere.c_str(), root.c_str()), 0);
    auto s = store(true);
    const auto id = s.createSnapshot();
    EXPECT_THROW(s.storeScreenshot(screenshot(id, source)), fs::UnsafeFileError);
    // Nothing may have been written through the link.
    EXPECT_TRUE(fs::listDirectory(fs::openDirectory(elsewhere).get()).empty());

    ASSERT_EQ(::unlink(root.c_str()), 0);
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    // mkdir's mode is narrowed by the process's umask; chmod sets 0755 exactly, so the test does
    // not depend on it.
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    try {
        s.storeScreenshot(screenshot(id, source));
        ADD_FAILURE() << "used a loose root";
    } catch (const fs::UnsafeFileError& error) {
        EXPECT_EQ(error.failure(), fs::FileCheckFailure::forbiddenPermissions);
    }
}

TEST_F(PublicationTest, EvictionWithCopiesOffRemovesOnlyTheCallersFile) {
    // Laid out by hand, because a store with copies off works with the caller's files where they
    // are.
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    const std::string callerDirectory = root + "/x";
    ASSERT_EQ(::mkdir(callerDirectory.c_str(), 0700), 0);
    writeFile(callerDirectory + "/shot.png", "a");
    writeFile(callerDirectory + "/other.png", "b");
    // This file lies directly in the root, so removing its parent directory along with it would
    // take the whole root.
    writeFile(root + "/loose.png", "c");
    writeFile(root + "/neighbour.png", "d");

    auto s = store(false);
    const auto first = s.createSnapshot();
    s.storeScreenshot(screenshot(first, callerDirectory + "/shot.png"));
    const auto second = s.createSnapshot();
    s.storeScreenshot(screenshot(second, root + "/loose.png"));
    clock->set(at(1601));
    // Called for its prune: at 1601 both snapshots are past the 600 second window, and
    // ownsSnapshot below does not prune by itself.
    s.listSnapshots();
    EXPECT_FALSE(s.ownsSnapshot(first));
    EXPECT_FALSE(exists(callerDirectory + "/shot.png"));
    EXPECT_TRUE(exists(callerDirectory + "/other.png")) << "the caller's directory and its other files stay";
    EXPECT_FALSE(exists(root + "/loose.png"));
    EXPECT_TRUE(exists(root + "/neighbour.png")) << "the managed root is never removed";
}

TEST_F(PublicationTest, CleanupDeletesTheCallersFilesOnlyWhenAskedTo) {
    // Copies are off and deletion is on, the setting under which cleaning reaches files outside
    // the managed root.
    auto s = store(false, nullptr, true);
    const auto id = s.createSnapshot();
    const std::string annotated = temp.path("annotated.png");
    writeFile(annotated, "x");
    s.storeScreenshot(screenshot(id, source));
    s.storeAnnotatedScreenshot(id, annotated);
    EXPECT_EQ(s.getUIAutomationSnapshot(id)->screenshotPath, source) << "copies off: the file in place";
    // The count is of snapshots, so one snapshot with two files gives 1.
    EXPECT_EQ(s.cleanAllSnapshots(), 1);
    EXPECT_FALSE(exists(source));
    EXPECT_FALSE(exists(annotated));
}

TEST_F(PublicationTest, StoredPathsKeepTheExtensionAndWindowIdsFitThirtyTwoBits) {
    auto s = store(true);
    const auto id = s.createSnapshot();
    // The id is well formed, so the refusal is for a snapshot the store does not hold and not for
    // a malformed reference.
    expectNoCopyFor(s, screenshot("ps1_00000000000000000000000000000001", source));
    const std::string bare = temp.path("shot");
    const std::string jpeg = temp.path("shot.jpeg");
    writeFile(bare, "1");
    writeFile(jpeg, "2");
    s.storeScreenshot(screenshot(id, bare));
    // A source without an extension gets "png"; the ".jpeg" source below keeps its own.
    EXPECT_EQ(fs::lastPathComponent(*s.getUIAutomationSnapshot(id)->screenshotPath), "raw.png");
    const auto request = [&](std::optional<std::int64_t> windowID) {
        auto r = screenshot(id, jpeg);
        r.windowID = windowID;
        return r;
    };
    // 4294967295 is the largest unsigned 32-bit value and is kept, while the -1 further down does
    // not fit and is dropped.
    s.storeScreenshot(request(4294967295));
    auto data = *s.getUIAutomationSnapshot(id);
    EXPECT_EQ(fs::lastPathComponent(*data.screenshotPath), "raw.jpeg");
    EXPECT_EQ(data.windowID, 4294967295u);
    // The same snapshot has been given a screenshot twice, and the directory of the first copy
    // went when the second took its place.
    EXPECT_EQ(copyDirectories().size(), 1u) << "publishing again leaves only the new copy";
    s.storeScreenshot(request(-1));
    EXPECT_FALSE(s.getUIAutomationSnapshot(id)->windowID);

    // An annotation that is the screenshot itself keeps that file.
    auto off = store(false);
    const auto other = off.createSnapshot();
    // With copies off the file is not read, so this relative name needs no file behind it.
    off.storeScreenshot(screenshot(other, "relative.png"));
    const auto stored = *off.getUIAutomationSnapshot(other)->screenshotPath;
    EXPECT_EQ(stored.front(), '/') << "made absolute";
    EXPECT_EQ(fs::lastPathComponent(stored), "relative.png");
}

// Every way a snapshot lets go of its screenshot copies leaves nothing of them in the managed
// root: not the copy, not its directory, not the store's lock once it keeps no copy.
TEST_F(PublicationTest, EveryWayASnapshotEndsTakesItsCopiesAndTheStoresLockWithIt) {
    struct Case {
        const char* name;
        InMemorySnapshotManager::Options options;
        // Takes the owning pointer by reference so that one of the cases can destroy the store
        // itself.
        std::function<void(std::unique_ptr<InMemorySnapshotManager>&, const std::string&)> end;
    };
    const Case cases[] = {
        {"its snapshot cleaned", {600, 25, false, true}, [](auto& s, const auto& id) { s->cleanSnapshot(id); }},
        {"its snapshot cleaned with the files deleted wherever they are", {600, 25, true, true},
         [](auto& s, const auto& id) { s->cleanSnapshot(id); }},
        {"its snapshot expired", {600, 25, false, true},
         [this](auto& s, const auto&) {
             // 601 seconds after creation, past the window; the listing then prunes the snapshot.
             clock->set(at(1601));
             s->listSnapshots();
         }},
        {"its snapshot evicted by a newer one", {600, 1, false, true},
         [this](auto& s, const auto&) {
             // Later, so that the older one is the one least recently used.
             clock->set(at(1001));
             // The limit is 1, so the prune at the end of this creation has to drop one of the two
             // snapshots.
             s->createSnapshot();
         }},
        {"every snapshot cleaned, as at the host's stop", {600, 25, false, true},
         [](auto& s, const auto&) { EXPECT_EQ(s->cleanAllSnapshots(), 1); }},
        {"the store released with its snapshot", {600, 25, false, true}, [](auto& s, const auto&) { s.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases moved the clock, so each round starts it again at 1000.
        clock->set(at(1000));
        auto s = std::make_unique<InMemorySnapshotManager>(c.options, nullptr, &SnapshotReference::generate, clock,
                                                           tmp);
        const auto id = s->createSnapshot();
        const std::string annotated = temp.path("annotated.png");
        writeFile(annotated, "marks");
        s->storeScreenshot(screenshot(id, source));
        s->storeAnnotatedScreenshot(id, annotated);
        // One directory for the raw image and one for the annotated, asserted first so that an
        // empty root later really means removal.
        ASSERT_EQ(copyDirectories().size(), 2u);
        c.end(s, id);
        // Lists the root unfiltered, unlike copyDirectories, so a lock file left behind would fail
        // the case too.
        EXPECT_TRUE(fs::listDirectory(fs::openDirectory(root).get()).empty())
            << testing::PrintToString(fs::listDirectory(fs::openDirectory(root).get()));
        // Puts the source back for the next round, whatever this ending deleted.
        writeFile(source, "pixels");
    }

    // A publication that fails after its raw copy was made takes that copy back, and the lock.
    auto s = store(true);
    const auto id = s.createSnapshot();
    // The annotated source does not exist, so the publication fails once its raw copy is already
    // in place.
    SnapshotObservationPublicationRequest broken{screenshot(id, source), std::nullopt, temp.path("missing.png")};
    EXPECT_THROW(s.storeObservationSnapshot(broken), platform::PosixError);
    EXPECT_TRUE(fs::listDirectory(fs::openDirectory(root).get()).empty());
}

// Each allocation of a publication refused in turn, in a child process of the test's own: one
// that fails for want of memory after its copies were made takes them back at once, not only when
// the store ends, since no snapshot names them.
TEST_F(PublicationTest, APublicationRefusedAnAllocationAtAnyStepLeavesNoCopyOfItsOwn) {
    // In this style the child starts the test program afresh instead of continuing from a bare
    // fork, so it does not inherit a state that other threads left half done.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string annotated = temp.path("annotated.png");
    writeFile(annotated, "marks");
    const auto sweep = [&] {
        std::string complaints;
        const auto refused = platform::testing::refuseEachAllocationInTurn(
            "publication", 600, complaints, [&](const std::string& name, const auto& arm, const auto& met) {
                auto s = store(true);
                // The store and its snapshot are set up before the refusal is armed, so the sweep
                // counts allocations of the publication alone.
                const auto id = s.createSnapshot();
                const SnapshotObservationPublicationRequest request{screenshot(id, source), resultFor(id), annotated};
                bool threw = false;
                arm();
                try {
                    s.storeObservationSnapshot(request);
                } catch (...) {
                    threw = true;
                }
                // Asked straight after the publication, before the checks below allocate for
                // themselves.
                const bool refusedHere = met();
                const auto left = copyDirectories().size();
                // The two outcomes are judged apart, since a refused allocation need not make the
                // call fail: a throw must leave 0 copies, a success exactly 2, the raw and the
                // annotated.
                if (threw && left != 0)
                    complaints += name + ": " + std::to_string(left) + " copies of a failed publication stayed\n";
                if (!threw && left != 2)
                    complaints += name + ": a publication that went through holds " + std::to_string(left) +
                                  " copies\n";
                return refusedHere;
            });
        platform::testing::endSweepWithVerdict(complaints, refused, "no failed publication left a copy");
    };
    // The child must both exit with 0 and print the closing message, so one that ends early
    // without finishing the sweep does not pass.
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "no failed publication left a copy");
}

// What a store of an ended process left (its process killed before it could remove anything) is
// removed by the next store that copies; what a store running beside it keeps, and what no store
// provably made, stays.
TEST_F(PublicationTest, CopiesAStoreOfAKilledProcessLeftAreRemovedAndALivingStoresStay) {
    // The copy a killed host leaves.
    platform::testing::ForkedChild killed([this](platform::testing::ChildChannel&) {
        auto s = store(true);
        // The _exit that follows skips destructors, so the copy and the lock file stay on disk,
        // while the system releases the lock itself.
        s.storeScreenshot(screenshot(s.createSnapshot(), source));
        ::_exit(0);
    });
    ASSERT_EQ(killed.wait(), 0);
    const std::vector<std::string> left = copyDirectories();
    // Shows that the child really left a copy; without it the later check for its removal would
    // prove nothing.
    ASSERT_EQ(left.size(), 1u);
    // A host running beside the next one, which ends in its own time.
    platform::testing::ForkedChild beside([this](platform::testing::ChildChannel& channel) {
        auto s = store(true);
        s.storeScreenshot(screenshot(s.createSnapshot(), source));
        // Tells the parent that the copy exists, then the child waits, which keeps its store and
        // its lock alive.
        channel.send('H');
        channel.receive();
    });
    ASSERT_EQ(beside.receive(), 'H');
    std::vector<std::string> besides = copyDirectories();
    // Takes the dead store's directory off the list, if it is still there, to find the living
    // child's own.
    std::erase(besides, left.front());
    ASSERT_EQ(besides.size(), 1u);

    // Directories no store provably made: no marker (as an earlier build's), a marker that is a
    // link, a name that is not the store's spelling.
    const std::string unmarked = "host-snapshot-8E2C7A5B-5C3E-4C1D-9F0A-1B2C3D4E5F60";
    const std::string linked = "host-snapshot-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
    // The same identifier as the unmarked one, but in lower case, which is not how the store
    // spells its directory names.
    const std::string misspelt = "host-snapshot-8e2c7a5b-5c3e-4c1d-9f0a-1b2c3d4e5f60";
    for (const std::string& name : {unmarked, linked, misspelt}) {
        ASSERT_EQ(::mkdir((root + "/" + name).c_str(), 0700), 0);
        writeFile(root + "/" + name + "/raw.png", "secret");
    }
    // No lock file in the root bears this token, so a marker naming it points to no running store.
    // The two directories below must therefore be spared for the link and for the spelling.
    const std::string deadToken = "11111111-2222-4333-8444-555555555555";
    writeFile(temp.path("marker"), deadToken);
    ASSERT_EQ(::symlink(temp.path("marker").c_str(), (root + "/" + linked + "/.owner").c_str()), 0);
    writeFile(root + "/" + misspelt + "/.owner", deadToken);

    auto next = store(true);
    // The first copy of a store triggers the sweep of what ended stores left.
    next.storeScreenshot(screenshot(next.createSnapshot(), source));
    std::vector<std::string> now = copyDirectories();
    EXPECT_EQ(std::count(now.begin(), now.end(), left.front()), 0) << "the killed host's copy is gone";
    EXPECT_EQ(std::count(now.begin(), now.end(), besides.front()), 1) << "the living host's copy stays";
    for (const std::string& name : {unmarked, linked, misspelt})
        EXPECT_TRUE(exists(root + "/" + name + "/raw.png")) << name << " is no store's provably";
    // Five are left: the living child's copy, the three foreign directories and this store's own
    // new copy.
    EXPECT_EQ(now.size(), 5u);

    // A second store in this very process is another owner too.
    auto other = store(true);
    other.storeScreenshot(screenshot(other.createSnapshot(), source));
    // One more than before: the first store's lock is held, so the second leaves its copy alone
    // although both share a process.
    EXPECT_EQ(copyDirectories().size(), 6u);

    // Releases the waiting child; its store then goes out of scope and removes its copy on the
    // way.
    beside.send('R');
    ASSERT_EQ(beside.wait(), 0);
    now = copyDirectories();
    EXPECT_EQ(std::count(now.begin(), now.end(), besides.front()), 0) << "a host that ends removes its own";
    EXPECT_EQ(next.cleanAllSnapshots(), 1);
    EXPECT_EQ(other.cleanAllSnapshots(), 1);
    // Read without the filter, so that lock files would show up in the comparison.
    std::vector<std::string> rest = fs::listDirectory(fs::openDirectory(root).get());
    std::sort(rest.begin(), rest.end());
    std::vector<std::string> strangers{unmarked, linked, misspelt};
    std::sort(strangers.begin(), strangers.end());
    EXPECT_EQ(rest, strangers) << "only what no store provably made, and no lock file, is left";
}

// A copy directory appears under its own name only whole (marked and filled), by a rename, and
// leaves that name, by a rename, before anything in it goes: at no step does a folder of that name
// stand without its marker. What a kill leaves of one on its way in or out is named after its
// store, and the next store removes it once that store has ended, never one of a store still
// running.
TEST_F(PublicationTest, ACopyDirectoryComesAndGoesWholeAndWhatAKillLeftOfItGoesWithTheNextStore) {
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    {
        // The watch starts before the store exists, so no step in the making of the copy can
        // escape it.
        platform::testing::DirectoryEvents events(root);
        auto s = store(true);
        const auto id = s.createSnapshot();
        s.storeScreenshot(screenshot(id, source));
        // Takes the events up to here, which keeps the making apart from the removal drained
        // further down.
        const std::vector<std::string> made = events.drain();
        const auto copy = copyDirectories();
        ASSERT_EQ(copy.size(), 1u);
        EXPECT_EQ(std::count(made.begin(), made.end(), "create " + copy.front()), 0)
            << testing::PrintToString(made);
        EXPECT_EQ(std::count(made.begin(), made.end(), "moved-to " + copy.front()), 1)
            << testing::PrintToString(made);
        s.cleanSnapshot(id);
        const std::vector<std::string> removed = events.drain();
        ASSERT_FALSE(removed.empty());
        // The first event of the removal must be the rename away from the final name; deleting the
        // contents comes after it.
        EXPECT_EQ(removed.front(), "moved-from " + copy.front()) << testing::PrintToString(removed);
        EXPECT_TRUE(fs::listDirectory(fs::openDirectory(root).get()).empty());
    }

    // Killed as its marker is placed: its folder stands under the name that says whose it is.
    platform::testing::ForkedChild killed([this](platform::testing::ChildChannel&) {
        auto s = store(true);
        const auto id = s.createSnapshot();
        // Armed after the snapshot is created, so the child ends at the first such rename of the
        // storing itself, before any copy is complete.
        platform::testing::endAtTheFirstOf({{__NR_renameat2, RENAME_NOREPLACE}});
        s.storeScreenshot(screenshot(id, source));
    });
    // A child that ran to its end would give 0, so this shows that the rename was reached.
    ASSERT_EQ(killed.wait(), -1) << "the store was not ended as it placed its marker";
    std::vector<std::string> left = fs::listDirectory(fs::openDirectory(root).get());
    // The leading dot sets a folder still being made or removed apart from a finished copy
    // directory.
    std::erase_if(left, [](const std::string& name) { return !name.starts_with(".host-snapshot-"); });
    ASSERT_EQ(left.size(), 1u);

    // A store running beside the next one, half-way through a folder of its own.
    const std::string liveToken = "11111111-2222-4333-8444-555555555555";
    const std::string liveLock = root + "/" + InMemorySnapshotManager::ownerLockFileName(liveToken);
    // The test holds this lock itself for the rest of the run, playing the part of a store that is
    // still alive.
    const fs::UniqueFd held(::open(liveLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fs::tryLock(held.get(), fs::LockMode::exclusive));
    // The owner's token ends the name, so the folder can be assigned to its store even while it
    // holds no marker.
    const std::string liveMoving = ".host-snapshot-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D." + liveToken;
    ASSERT_EQ(::mkdir((root + "/" + liveMoving).c_str(), 0700), 0);

    auto next = store(true);
    // Making the first copy runs the sweep, which meets one folder whose lock is free and one
    // whose lock is held.
    next.storeScreenshot(screenshot(next.createSnapshot(), source));
    EXPECT_FALSE(exists(root + "/" + left.front())) << "the killed store's folder is gone";
    EXPECT_TRUE(exists(root + "/" + liveMoving)) << "the living store's folder stays";
    EXPECT_EQ(next.cleanAllSnapshots(), 1);
    // The sweep in cleanAllSnapshots also respects the held lock, and the store's own lock file
    // has gone with its copies.
    EXPECT_EQ(fs::listDirectory(fs::openDirectory(root).get()).size(), 2u) << "the living store's lock and folder";
}

} // namespace
} // namespace tovik::automation
