#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <gtest/gtest.h>

#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationScope.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

namespace tovik::automation {
namespace {

using platform::Date;
namespace fs = platform::fs;

Date at(double seconds) { return Date::fromReferenceDateSeconds(seconds); }

std::uint32_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream(path) << contents;
}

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
    std::string tmp = temp.path("tmp");
    std::string root = tmp + "/tovik-see";
    std::string home = temp.path("home");
    std::shared_ptr<platform::FixedWallClock> clock = std::make_shared<platform::FixedWallClock>(at(1000));
    std::string source = temp.path("shot.png");

    void SetUp() override {
        ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
        writeFile(source, "pixels");
    }

    std::shared_ptr<DesktopMutationWatermarkStore> watermarks(const std::string& directory) {
        auto environment = DesktopMutationWatermarkStore::defaultEnvironment();
        environment.wallClock = clock;
        return std::make_shared<DesktopMutationWatermarkStore>(directory, environment);
    }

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

    std::vector<std::string> copyDirectories() {
        if (!exists(root))
            return {};
        return fs::listDirectory(fs::openDirectory(root).get());
    }
};

TEST_F(PublicationTest, TheWritersSequencePublishesAPendingSnapshotWithPrivateCopies) {
    auto s = store(true, watermarks(home + "/.tovik"));
    const Date start = at(990);
    const auto id = s.createSnapshot(start);
    EXPECT_TRUE(s.ownsSnapshot(id));
    EXPECT_TRUE(s.listSnapshots().empty());
    EXPECT_FALSE(s.getMostRecentSnapshot());

    s.storeScreenshot(screenshot(id, source));
    auto data = *s.getUIAutomationSnapshot(id);
    ASSERT_TRUE(data.screenshotPath);
    const auto raw = *data.screenshotPath;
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
    EXPECT_FALSE(s.invalidateImplicitLatestSnapshot(start, id, clock->now()));
    EXPECT_EQ(s.listSnapshots().size(), 1u);
    EXPECT_EQ(s.getMostRecentSnapshot(), id);
    EXPECT_EQ(s.effectiveImplicitLatestInvalidationWatermark(), start);

    clock->set(at(1002));
    const auto newer = s.createSnapshot();
    EXPECT_EQ(s.getMostRecentSnapshot(), newer) << "a snapshot created after the publication takes over";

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
    marks->advance(at(995), DesktopOperationScope::global());
    s.storeScreenshot(screenshot(id, source));
    EXPECT_FALSE(s.invalidateImplicitLatestSnapshot(at(990), id, at(1000)));
    EXPECT_EQ(s.listSnapshots().size(), 1u) << "published";
    EXPECT_FALSE(s.getMostRecentSnapshot());
    EXPECT_EQ(s.effectiveImplicitLatestInvalidationWatermark(), at(995));
}

TEST_F(PublicationTest, AWatermarkLockThatCannotBeTakenLeavesEverythingAsItWas) {
    const std::string real = temp.path("real");
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(real.c_str(), (home + "/.tovik").c_str()), 0);
    auto s = store(false, watermarks(home + "/.tovik"));
    const auto id = s.createSnapshot(at(990));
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
    request.applicationBundleId = "com.example.mail";
    s.storeScreenshot(request);
    clock->set(at(1020));
    const auto notes = s.createSnapshot();
    EXPECT_EQ(s.getMostRecentSnapshot(), notes);
    EXPECT_EQ(s.getMostRecentSnapshot("com.example.mail"), mail);
    EXPECT_FALSE(s.getMostRecentSnapshot("com.example.none"));

    EXPECT_EQ(s.invalidateImplicitLatestSnapshot(at(1015)), mail) << "the implicit latest as of the bound";
    EXPECT_EQ(s.getMostRecentSnapshot(), notes);
    EXPECT_FALSE(s.getMostRecentSnapshot("com.example.mail"));
    EXPECT_EQ(s.invalidateImplicitLatestSnapshot(at(1020)), notes);
    EXPECT_EQ(s.invalidateImplicitLatestSnapshot(at(1005)), std::nullopt);
    EXPECT_EQ(s.effectiveImplicitLatestInvalidationWatermark(), at(1020)) << "the mark never moves back";

    // A preservation without a time publishes but preserves nothing.
    const auto pending = s.createSnapshot(at(1020));
    s.invalidateImplicitLatestSnapshot(at(1020), pending);
    EXPECT_EQ(s.listSnapshots().size(), 4u) << "published; explicit snapshots are listed too";
    EXPECT_NE(s.getMostRecentSnapshot(), explicitOnly);

    // A preserved snapshot of another application is ignored for a bundle query.
    clock->set(at(1030));
    const auto preserved = s.createSnapshot(at(1025));
    s.invalidateImplicitLatestSnapshot(at(1025), preserved, at(1030));
    EXPECT_EQ(s.getMostRecentSnapshot(), preserved);
    EXPECT_FALSE(s.getMostRecentSnapshot("com.example.mail"));
    clock->set(at(1630.001));
    EXPECT_FALSE(s.getMostRecentSnapshot()) << "the preservation time left the validity window";
}

TEST_F(PublicationTest, AtomicPublicationReplacesEverythingAndRemovesTheReplacedCopies) {
    auto s = store(true);
    const auto id = s.createSnapshot();
    s.storeScreenshot(screenshot(id, source));
    const auto firstRaw = *s.getUIAutomationSnapshot(id)->screenshotPath;

    SnapshotObservationPublicationRequest request{screenshot(id, source), resultFor(id), source};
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
    SnapshotObservationPublicationRequest broken{screenshot(id, source), std::nullopt, fifo};
    EXPECT_THROW(s.storeObservationSnapshot(broken), CaptureError);
    EXPECT_EQ(copyDirectories().size(), 2u) << "the raw copy of the failed publication was removed";
    EXPECT_EQ(*s.getUIAutomationSnapshot(id), data) << "a failure leaves the entry as it was";
}

TEST_F(PublicationTest, SourcesThatAreNotRegularFilesAreRefusedAtOnce) {
    auto s = store(true);
    const auto id = s.createSnapshot();
    const std::string fifo = temp.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = temp.path("link.png");
    ASSERT_EQ(::symlink(source.c_str(), link.c_str()), 0);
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
        EXPECT_EQ(error.errorNumber(), ENOENT);
    }
    EXPECT_TRUE(copyDirectories().empty());
    EXPECT_FALSE(s.getUIAutomationSnapshot(id)->screenshotPath);
}

TEST_F(PublicationTest, AnUnsafeManagedRootIsRefused) {
    const std::string elsewhere = temp.path("elsewhere");
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), root.c_str()), 0);
    auto s = store(true);
    const auto id = s.createSnapshot();
    EXPECT_THROW(s.storeScreenshot(screenshot(id, source)), fs::UnsafeFileError);
    EXPECT_TRUE(fs::listDirectory(fs::openDirectory(elsewhere).get()).empty());

    ASSERT_EQ(::unlink(root.c_str()), 0);
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    try {
        s.storeScreenshot(screenshot(id, source));
        ADD_FAILURE() << "used a loose root";
    } catch (const fs::UnsafeFileError& error) {
        EXPECT_EQ(error.failure(), fs::FileCheckFailure::forbiddenPermissions);
    }
}

TEST_F(PublicationTest, EvictionWithCopiesOffRemovesOnlyTheCallersFile) {
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    const std::string callerDirectory = root + "/x";
    ASSERT_EQ(::mkdir(callerDirectory.c_str(), 0700), 0);
    writeFile(callerDirectory + "/shot.png", "a");
    writeFile(callerDirectory + "/other.png", "b");
    writeFile(root + "/loose.png", "c");
    writeFile(root + "/neighbour.png", "d");

    auto s = store(false);
    const auto first = s.createSnapshot();
    s.storeScreenshot(screenshot(first, callerDirectory + "/shot.png"));
    const auto second = s.createSnapshot();
    s.storeScreenshot(screenshot(second, root + "/loose.png"));
    clock->set(at(1601));
    s.listSnapshots();
    EXPECT_FALSE(s.ownsSnapshot(first));
    EXPECT_FALSE(exists(callerDirectory + "/shot.png"));
    EXPECT_TRUE(exists(callerDirectory + "/other.png")) << "the caller's directory and its other files stay";
    EXPECT_FALSE(exists(root + "/loose.png"));
    EXPECT_TRUE(exists(root + "/neighbour.png")) << "the managed root is never removed";
}

TEST_F(PublicationTest, CleanupDeletesTheCallersFilesOnlyWhenAskedTo) {
    auto s = store(false, nullptr, true);
    const auto id = s.createSnapshot();
    const std::string annotated = temp.path("annotated.png");
    writeFile(annotated, "x");
    s.storeScreenshot(screenshot(id, source));
    s.storeAnnotatedScreenshot(id, annotated);
    EXPECT_EQ(s.getUIAutomationSnapshot(id)->screenshotPath, source) << "copies off: the file in place";
    EXPECT_EQ(s.cleanAllSnapshots(), 1);
    EXPECT_FALSE(exists(source));
    EXPECT_FALSE(exists(annotated));
}

TEST_F(PublicationTest, StoredPathsKeepTheExtensionAndWindowIdsFitThirtyTwoBits) {
    auto s = store(true);
    const auto id = s.createSnapshot();
    expectNoCopyFor(s, screenshot("ps1_00000000000000000000000000000001", source));
    const std::string bare = temp.path("shot");
    const std::string jpeg = temp.path("shot.jpeg");
    writeFile(bare, "1");
    writeFile(jpeg, "2");
    s.storeScreenshot(screenshot(id, bare));
    EXPECT_EQ(fs::lastPathComponent(*s.getUIAutomationSnapshot(id)->screenshotPath), "raw.png");
    const auto request = [&](std::optional<std::int64_t> windowID) {
        auto r = screenshot(id, jpeg);
        r.windowID = windowID;
        return r;
    };
    s.storeScreenshot(request(4294967295));
    auto data = *s.getUIAutomationSnapshot(id);
    EXPECT_EQ(fs::lastPathComponent(*data.screenshotPath), "raw.jpeg");
    EXPECT_EQ(data.windowID, 4294967295u);
    EXPECT_EQ(copyDirectories().size(), 1u) << "publishing again leaves only the new copy";
    s.storeScreenshot(request(-1));
    EXPECT_FALSE(s.getUIAutomationSnapshot(id)->windowID);

    // An annotation that is the screenshot itself keeps that file.
    auto off = store(false);
    const auto other = off.createSnapshot();
    off.storeScreenshot(screenshot(other, "relative.png"));
    const auto stored = *off.getUIAutomationSnapshot(other)->screenshotPath;
    EXPECT_EQ(stored.front(), '/') << "made absolute";
    EXPECT_EQ(fs::lastPathComponent(stored), "relative.png");
}

} // namespace
} // namespace tovik::automation
