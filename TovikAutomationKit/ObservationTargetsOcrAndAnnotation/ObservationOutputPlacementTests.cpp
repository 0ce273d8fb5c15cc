/*
 * Follows staged screenshots from the output writer into a bound placement and on to one of three
 * ends: placed, dropped with the answer, or stopped by a name that cannot be taken. Each test
 * opens a placement with deferring, lets the writer or the test itself hand files over, and then
 * compares what is on disk. A file planted at the caller's path beforehand shows whether anything
 * was replaced too early.
 */
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationOutputPlacement.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Testing/FolderListing.hpp"
#include "Platform/Testing/ImageTesting.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationResult.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationOutputWriter.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using platform::testing::folderListing;

platform::Bytes bytesOf(const std::string& text) { return platform::Bytes(text.begin(), text.end()); }

class ObservationOutputPlacementTest : public ::testing::Test {
protected:
    // Old contents at the target path make an early placement visible, because the text would
    // change.
    void SetUp() override { std::ofstream(dir.path("shot.png")) << "PLANTED"; }

    CaptureResult capture() const {
        return CaptureResult{png, std::nullopt,
                             CaptureMetadata(platform::Size{4, 3}, CaptureMode::window, std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt, platform::Date()),
                             std::nullopt};
    }
    DesktopObservationOutputOptions options() const {
        DesktopObservationOutputOptions saved;
        saved.path = dir.path("shot.png");
        saved.saveRawScreenshot = true;
        return saved;
    }

    platform::testing::TempDir dir;
    // Encoded once, so the bytes handed to the writer can be compared exactly with what is read
    // back.
    const platform::Bytes png =
        platform::graphics::encodePNG(*platform::testing::makeSolidImage(4, 3, {10, 20, 30, 255}));
    ObservationOutputWriter writer{nullptr, std::make_shared<ObservationAnnotationRenderer>(false)};
};

TEST_F(ObservationOutputPlacementTest, AWrittenScreenshotWaitsForItsNameUntilTheOwnerOfTheAnswerPlacesIt) {
    const std::string shot = dir.path("shot.png");
    ObservationOutputPlacement::deferring([&](ObservationOutputPlacement& placement) {
        const auto written = writer.write(capture(), std::nullopt, options());
        // The result already names the caller's path although the new bytes are not there yet.
        EXPECT_EQ(written.files.rawScreenshotPath, shot);
        EXPECT_EQ(fileText(shot), "PLANTED") << "the caller's file stays until the answer is sure";
        EXPECT_TRUE(placement.holdsFiles());
        // Whatever reads the file for this answer meanwhile reads the one that waits.
        const std::string waiting = ObservationOutputPlacement::currentLocation(shot);
        EXPECT_NE(waiting, shot);
        // Asked for the caller's path, the read returns the new image while the old text still
        // stands there, so it must go through the waiting location.
        EXPECT_EQ(DesktopObservationResult::readArtifact(shot, "raw screenshot", 1 << 20), png);
        placement.place();
        EXPECT_FALSE(platform::fs::itemExists(waiting));
        // Nothing is held for the path any more, so the lookup falls back to the path itself.
        EXPECT_EQ(ObservationOutputPlacement::currentLocation(shot), shot);
    });
    EXPECT_EQ(fileText(shot), std::string(png.begin(), png.end()));
    EXPECT_EQ(folderListing(dir.path()).size(), 1U);
}

TEST_F(ObservationOutputPlacementTest, AnAnswerGivenWithoutItsFilesRemovesThemAndOnesThatComeLater) {
    const auto planted = folderListing(dir.path());
    // Keeps the placement alive after deferring has returned, as a late observation would, so that
    // a file can be handed to it once it is released.
    std::shared_ptr<ObservationOutputPlacement> let;
    // The owner answers otherwise (a failure, a time-out): the files it holds go.
    EXPECT_THROW(ObservationOutputPlacement::deferring([&](ObservationOutputPlacement&) {
                     let = ObservationOutputPlacement::current();
                     writer.write(capture(), std::nullopt, options());
                     throw platform::PosixError(ENOSPC, "write", "receipt archive");
                 }),
                 platform::PosixError);
    EXPECT_EQ(folderListing(dir.path()), planted);
    // An observation that goes on after its caller was answered hands its file over too late.
    ASSERT_TRUE(let);
    // Staging succeeds first and creates the folder "late"; hold then discards the file before it
    // throws, and the unchanged listing shows that the folder went too.
    EXPECT_THROW(let->hold(ObservationOutputFile::stage(dir.path("late/shot.png"), bytesOf("LATE"))),
                 platform::CancellationError);
    EXPECT_EQ(folderListing(dir.path()), planted);
}

TEST_F(ObservationOutputPlacementTest, AFileThatCannotTakeItsNameIsRemovedWithTheOnesAfterIt) {
    // The FIFO is made under a spare name, because one already at "b.png.later" would be there
    // when that file is staged. Renaming it afterwards puts it in the way just before placement.
    ASSERT_EQ(::mkfifo(dir.path("b.png").c_str(), 0600), 0);
    ObservationOutputPlacement::deferring([&](ObservationOutputPlacement& placement) {
        placement.hold(ObservationOutputFile::stage(dir.path("a.png"), bytesOf("A")));
        placement.hold(ObservationOutputFile::stage(dir.path("b.png.later"), bytesOf("B")));
        // Staged into a folder that does not exist yet, so its removal also has to take back "c".
        placement.hold(ObservationOutputFile::stage(dir.path("c/c.png"), bytesOf("C")));
        // Someone makes the second name a FIFO while the answer is being made.
        ASSERT_EQ(::rename(dir.path("b.png").c_str(), dir.path("b.png.later").c_str()), 0);
        // The files are taken in order: "a.png" gets its name, the second meets the FIFO and
        // throws, and the third is never tried.
        EXPECT_THROW(placement.place(), TovikError);
        EXPECT_FALSE(placement.holdsFiles());
    });
    // "a.png" stays although the call failed, the FIFO is untouched, and neither "c" nor a hidden
    // folder remains.
    auto expected = std::map<std::string, std::string>{
        {"/a.png", "A"}, {"/b.png.later", "special"}, {"/shot.png", "PLANTED"}};
    EXPECT_EQ(folderListing(dir.path()), expected);
}

} // namespace
} // namespace tovik::automation
