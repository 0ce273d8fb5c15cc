#include "TovikAutomationKit/SnapshotStore/PathResolver.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <optional>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

// The message of the refusal, or nothing when the path is accepted.
std::optional<std::string> pathRefusal(const std::string& path) {
    try {
        PathResolver::validatePath(path);
        return std::nullopt;
    } catch (const TovikError& error) {
        EXPECT_TRUE(error.is<TovikError::InvalidInput>()) << path;
        return error.localizedDescription();
    }
}

TEST(PathResolver, ValidatePathRefusesTraversalAndSystemDirectoriesNamingTheCallersPath) {
    struct Row {
        std::string path;
        std::optional<std::string> refusal;
    };
    const Row rows[] = {
        {"a/../b", "Invalid input: Path traversal detected: a/../b"},
        {"a\\..\\b", "Invalid input: Path traversal detected: a\\..\\b"},
        {"/tmp/../etc/passwd", "Invalid input: Path traversal detected: /tmp/../etc/passwd"},
        // A trailing ".." has no separator after it: judged on the standardised "/usr".
        {"/usr/local/..", std::nullopt},
        {"/usr/local/bin/x", "Invalid input: Path points to system directory: /usr/local/bin/x"},
        {"/usr/local/bin", "Invalid input: Path points to system directory: /usr/local/bin"},
        {"//etc/./hosts", "Invalid input: Path points to system directory: //etc/./hosts"},
        {"/usr", std::nullopt},
        {"/usrlocal/x", std::nullopt},
        {"/bin/sh", "Invalid input: Path points to system directory: /bin/sh"},
        {"/sbin/init", "Invalid input: Path points to system directory: /sbin/init"},
        {"/System/Library/x", "Invalid input: Path points to system directory: /System/Library/x"},
        {"/system/x", std::nullopt},
        {"/Library/System/x", "Invalid input: Path points to system directory: /Library/System/x"},
        {"/Library/SystemExtra/x", std::nullopt},
        {"~/Desktop/shot.png", std::nullopt},
        {"relative/shot.png", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(pathRefusal(row.path), row.refusal);
    }
}

TEST(PathResolver, ExpandPathExpandsTheHomeOfTheUserOrOfANamedUser) {
    const struct passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    const std::string name = entry->pw_name;
    const std::string home = platform::fs::physicalHomeDirectory();
    const std::string separator = home.ends_with('/') ? "" : "/";
    EXPECT_EQ(PathResolver::expandPath("~"), home);
    EXPECT_EQ(PathResolver::expandPath("~/a/b"), home + separator + "a/b");
    EXPECT_EQ(PathResolver::expandPath("~" + name), home);
    EXPECT_EQ(PathResolver::expandPath("~" + name + "/a"), home + separator + "a");
    EXPECT_EQ(PathResolver::expandPath("~no-such-user-here/a"), "~no-such-user-here/a");
    EXPECT_EQ(PathResolver::expandPath("/a/~/b"), "/a/~/b");
    EXPECT_EQ(PathResolver::expandPath("rel/a"), "rel/a");
}

TEST(PathResolver, SafeCombineFilenameKeepsTheNameWithinBudgetOnACharacterBoundary) {
    const std::string ascii300(300, 'a');
    const auto combined = PathResolver::safeCombineFilename("/out", ascii300, "", "png");
    EXPECT_EQ(combined, "/out/" + std::string(241, 'a') + ".png");
    EXPECT_EQ(combined.size() - std::string("/out/").size(), 245u);

    // Budget 255 - 1 - 5 - 10 = 239 is odd and "é" is two bytes: the cut stops at 238 bytes,
    // never inside a character.
    std::string twoByte;
    for (int i = 0; i < 200; ++i)
        twoByte += "\xC3\xA9";
    const auto cut = PathResolver::safeCombineFilename("d", twoByte, "x", "jpeg");
    const std::string base = cut.substr(2, cut.size() - 2 - std::string("x.jpeg").size());
    EXPECT_EQ(base.size(), 238u);
    EXPECT_TRUE(platform::text::isValidUTF8(base));

    EXPECT_EQ(PathResolver::safeCombineFilename("d", "abc", std::string(240, 's'), "png"),
              "d/a" + std::string(240, 's') + ".png");
    EXPECT_EQ(PathResolver::safeCombineFilename("d", "abc", std::string(241, 's'), "png"),
              "d/f" + std::string(241, 's') + ".png");
    EXPECT_EQ(PathResolver::safeCombineFilename("d/", "", "_1", "png"), "d//_1.png");
    // Nothing of a lone multi-byte character fits a budget of 1.
    EXPECT_EQ(PathResolver::safeCombineFilename("d", "\xC3\xA9", std::string(240, 's'), "png"),
              "d/" + std::string(240, 's') + ".png");
}

TEST(PathResolver, DirectoriesAreCreatedAndExaminedWithoutFailingOnWhatExists) {
    platform::testing::TempDir temp;
    const auto file = temp.path("a/b/c/out.png");
    PathResolver::createParentDirectoryIfNeeded(file);
    EXPECT_TRUE(PathResolver::isDirectory(temp.path("a/b/c")));
    PathResolver::createParentDirectoryIfNeeded(file);
    PathResolver::createParentDirectoryIfNeeded("out.png");
    PathResolver::createParentDirectoryIfNeeded("/out.png");
    EXPECT_FALSE(PathResolver::pathExists("out.png"));

    PathResolver::createDirectory(temp.path("d/e"));
    PathResolver::createDirectory(temp.path("d/e"));
    EXPECT_TRUE(PathResolver::isDirectory(temp.path("d/e")));
    ASSERT_EQ(::symlink(temp.path("d").c_str(), temp.path("link").c_str()), 0);
    PathResolver::createDirectory(temp.path("link"));
    EXPECT_TRUE(PathResolver::isDirectory(temp.path("link")));

    platform::fs::writeFileAtomically(temp.path("plain"), platform::Bytes{'x'});
    EXPECT_THROW(PathResolver::createDirectory(temp.path("plain")), platform::PosixError);
    EXPECT_THROW(PathResolver::createParentDirectoryIfNeeded(temp.path("plain/x.png")), platform::PosixError);
    EXPECT_TRUE(PathResolver::pathExists(temp.path("plain")));
    EXPECT_FALSE(PathResolver::isDirectory(temp.path("plain")));
    EXPECT_FALSE(PathResolver::pathExists(temp.path("missing")));
    EXPECT_FALSE(PathResolver::pathExists(temp.path("plain") + std::string(1, '\0') + "x"));
    EXPECT_THROW(PathResolver::createDirectory(temp.path("d") + std::string(1, '\0') + "x"),
                 platform::PosixError);

    ASSERT_EQ(::symlink(temp.path("missing").c_str(), temp.path("dangling").c_str()), 0);
    EXPECT_FALSE(PathResolver::pathExists(temp.path("dangling")));
}

} // namespace
} // namespace tovik::automation
