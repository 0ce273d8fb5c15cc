/*
 * Checks the path functions in two groups. The lexical ones are given strings and compared with
 * spelled-out results, so they need nothing on disk. The tilde and physical-path tests depend on
 * the machine: one works out its expected values from the physical home directory, the other
 * builds real folders and a link in a temporary directory. That last test also runs the lexical
 * and the physical reading on one path, to pin down where they differ.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::fs {
namespace {

// One input with the three answers expected for it, so a row shows how the functions treat the
// same string.
struct PathCase {
    const char* input;
    const char* last;
    const char* deleting;
    const char* standardized;
};

TEST(Path, ComponentsAndStandardization) {
    // Deleting the last component cuts text and resolves no dots: "/a/./b/../c" gives "/a/./b/..",
    // while standardizing gives "/a/c". A ".." with nothing before it disappears at the root
    // ("/../a" is "/a") but stays in a relative path ("a/../../b" is "../b").
    const PathCase cases[] = {
        {"/a/b/c", "c", "/a/b", "/a/b/c"},
        {"/a/b/", "b", "/a", "/a/b"},
        {"/a", "a", "/", "/a"},
        {"/", "/", "/", "/"},
        {"//", "/", "/", "/"},
        {"a", "a", "", "a"},
        {"a/b", "b", "a", "a/b"},
        {"", "", "", ""},
        {"/a//b", "b", "/a", "/a/b"},
        {"/a/./b/../c", "c", "/a/./b/..", "/a/c"},
        {"/../a", "a", "/..", "/a"},
        {"a/../../b", "b", "a/../..", "../b"},
        {"./.", ".", ".", "."},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(lastPathComponent(c.input), c.last);
        EXPECT_EQ(deletingLastPathComponent(c.input), c.deleting);
        EXPECT_EQ(standardizedPath(c.input), c.standardized);
    }
}

TEST(Path, AbsoluteStandardizationTakesRelativePathsFromTheWorkingDirectory) {
    std::vector<char> cwd(4096);
    // getcwd returns null when the directory's path does not fit the buffer, and the assertion
    // then ends the test before the buffer is read.
    ASSERT_NE(::getcwd(cwd.data(), cwd.size()), nullptr);
    // "." is dropped and "b/.." cancels out, leaving a/c.png under the working directory.
    EXPECT_EQ(absoluteStandardizedPath("a/./b/../c.png"),
              standardizedPath(std::string(cwd.data()) + "/a/c.png"));
    EXPECT_EQ(absoluteStandardizedPath("/x//y/../z/"), "/x/z");
}

TEST(Path, JoinNeverDoublesOrDropsASlash) {
    EXPECT_EQ(join("/a", "b"), "/a/b");
    EXPECT_EQ(join("/a/", "b"), "/a/b");
    EXPECT_EQ(join("/a", "/b"), "/a/b");
    EXPECT_EQ(join("/", "b"), "/b");
    EXPECT_EQ(join("a", "b/c"), "a/b/c");
    EXPECT_EQ(join("", "b"), "b");
    EXPECT_EQ(join("/a", ""), "/a");
}

TEST(Path, TildeIsTheDatabaseHome) {
    platform::testing::ScopedEnv env;
    env.set("HOME", "/not/the/home");
    const std::string home = physicalHomeDirectory();
    // The expected values come from physicalHomeDirectory(), asked after HOME was changed, so no
    // home path is spelled out here.
    EXPECT_EQ(standardizedPath("~"), standardizedPath(home));
    EXPECT_EQ(standardizedPath("~/.tovik/../.tovik/"), standardizedPath(home + "/.tovik"));
    // A tilde counts when it is the whole path or stands before the first slash; "~other" and a
    // later "~" are ordinary names.
    EXPECT_EQ(standardizedPath("~other/x"), "~other/x");
    EXPECT_EQ(standardizedPath("/a/~"), "/a/~");
    // Expanded and nothing more: its dots, doubled slashes and trailing slash stay.
    EXPECT_EQ(expandingTildeInPath("~/a/../b//"), home + "/a/../b//");
    EXPECT_EQ(expandingTildeInPath("~"), home);
    EXPECT_EQ(expandingTildeInPath("~other/x"), "~other/x");
    EXPECT_EQ(expandingTildeInPath("/a/~/b"), "/a/~/b");
}

TEST(Path, ThePhysicalPathTakesDotDotAfterALinkAsTheFileSystemDoes) {
    platform::testing::TempDir temp;
    createDirectories(temp.path("A"), 0700);
    createDirectories(temp.path("deep/B"), 0700);
    ASSERT_EQ(::symlink(temp.path("deep/B").c_str(), temp.path("A/toB").c_str()), 0);
    // The temporary directory may itself lie behind a link, so the expected paths are built on its
    // resolved form.
    const std::string base = resolvingSymlinksInPath(temp.path());
    struct Case {
        std::string path;
        std::optional<std::string> physical;
    };
    // A/toB leads to deep/B, so ".." after it is deep and not A. A missing component yields
    // nothing even when ".." follows it. The last case carries an embedded NUL, kept by the
    // explicit length 3; read as a C string it would shrink to the existing folder A.
    for (const auto& [path, physical] :
         {Case{temp.path("A/toB/.."), base + "/deep"}, Case{temp.path("A/toB"), base + "/deep/B"},
          Case{temp.path("A//./toB/../B/"), base + "/deep/B"}, Case{temp.path("A/.."), base},
          Case{temp.path("A/missing/.."), std::nullopt}, Case{temp.path("A/missing"), std::nullopt},
          Case{std::string(""), std::nullopt}, Case{temp.path("A") + std::string("\0/x", 3), std::nullopt}}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(physicalPath(path), physical);
    }
    // What the lexical reading makes of the same path: the folder that holds the link.
    EXPECT_EQ(resolvingSymlinksInPath(temp.path("A/toB/..")), base + "/A");
}

} // namespace
} // namespace platform::fs
