/*
 * Checks how a requested output path becomes the file that gets written, by comparing resolved
 * strings and writing no screenshot. Explicit names come first, then directories and blank paths
 * that take the default name, then the directory question on its own. The temporary directories
 * are real ones because the resolver asks the file system whether a path is a directory. The last
 * test covers how the annotated copy's name follows from the raw one.
 */
#include <gtest/gtest.h>

#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationOutputPathResolver.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationOutputWriter.hpp"

namespace tovik::automation {
namespace {

namespace Resolver = ObservationOutputPathResolver;

TEST(ObservationOutputPathResolver, ExplicitFilePathsKeepOrReplaceTheirExtension) {
    const platform::testing::TempDir dir;
    const std::string base = dir.path() + "/shot";
    // Counts requests for the default name. The zero at the end shows that an explicit file name
    // never builds one.
    std::int64_t calls = 0;
    const auto name = [&] {
        ++calls;
        return std::string("default.png");
    };
    struct Case {
        std::string path;
        ImageFormat format;
        bool replacing;
        std::string expected;
    };
    // When replacing, only the format's own extension stays, compared without case: "shot.PNG"
    // keeps its capitals for png, but "shot.jpeg" becomes "shot.jpg" for jpg. A leading dot starts
    // no extension, so ".hidden" gains ".png".
    const std::vector<Case> cases = {
        {base, ImageFormat::jpg, false, base},
        {base, ImageFormat::jpg, true, base + ".jpg"},
        {dir.path() + "//a/./b/../shot", ImageFormat::png, false, dir.path() + "/a/shot"},
        {dir.path() + "/x/../shot.jpeg", ImageFormat::jpg, true, dir.path() + "/shot.jpg"},
        {base + ".jpeg", ImageFormat::jpg, false, base + ".jpeg"},
        {base + ".jpeg", ImageFormat::jpg, true, base + ".jpg"},
        {base + ".PNG", ImageFormat::png, true, base + ".PNG"},
        {base + ".PNG", ImageFormat::jpg, true, base + ".jpg"},
        {dir.path() + "/.hidden", ImageFormat::png, true, dir.path() + "/.hidden.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Resolver::resolve(c.path, c.format, name, c.replacing).path(), c.expected) << c.path;
    EXPECT_EQ(calls, 0);
}

TEST(ObservationOutputPathResolver, DirectoriesGetTheDefaultName) {
    const platform::testing::TempDir dir;
    const auto name = [] { return std::string("tovik-observation-1.png"); };
    EXPECT_EQ(Resolver::resolve(dir.path(), ImageFormat::png, name, false).path(),
              dir.path() + "/tovik-observation-1.png");
    EXPECT_EQ(Resolver::resolve(dir.path() + "/missing/", ImageFormat::png, name, false).path(),
              dir.path() + "/missing/tovik-observation-1.png");
    EXPECT_EQ(Resolver::resolve(std::string(" \n"), ImageFormat::png, name, false).path(),
              platform::fs::join(platform::fs::userTemporaryDirectory(), "tovik-observation-1.png"));
    EXPECT_EQ(Resolver::resolve(std::nullopt, ImageFormat::png, name, false).path(),
              platform::fs::join(platform::fs::userTemporaryDirectory(), "tovik-observation-1.png"));
    EXPECT_EQ(Resolver::resolve(std::string("~/shot"), ImageFormat::png, name, false).path(),
              platform::fs::physicalHomeDirectory() + "/shot");
    // "missing" is not on disk; ".." takes it back while the path is read, so the default name
    // lands in the directory itself.
    EXPECT_EQ(Resolver::resolve(dir.path() + "/missing/..", ImageFormat::png, name, false).path(),
              dir.path() + "/tovik-observation-1.png");
}

TEST(ObservationOutputPathResolver, DirectoryLikeReadsTheFileSystem) {
    const platform::testing::TempDir dir;
    EXPECT_TRUE(Resolver::isDirectoryLike(dir.path()));
    EXPECT_TRUE(Resolver::isDirectoryLike(dir.path() + "/nothing/"));
    EXPECT_TRUE(Resolver::isDirectoryLike(dir.path() + "/nothing/.."));
    EXPECT_TRUE(Resolver::isDirectoryLike("~"));
    EXPECT_FALSE(Resolver::isDirectoryLike(dir.path() + "/nothing"));
}

TEST(ObservationOutputWriter, AnnotatedPathReplacesTheLastExtension) {
    // Only the last extension goes, so "shot.tar" survives, and the dot in the folder "a.b" is not
    // taken for one.
    EXPECT_EQ(ObservationOutputWriter::annotatedScreenshotPath("/tmp/a.b/shot.tar.jpg"), "/tmp/a.b/shot.tar_annotated.png");
    EXPECT_EQ(ObservationOutputWriter::annotatedScreenshotPath("/tmp/a.b/shot"), "/tmp/a.b/shot_annotated.png");
}

} // namespace
} // namespace tovik::automation
