#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Testing/ScopedEnv.hpp"

namespace platform::fs {
namespace {

struct PathCase {
    const char* input;
    const char* last;
    const char* deleting;
    const char* standardized;
};

TEST(Path, ComponentsAndStandardization) {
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
    ASSERT_NE(::getcwd(cwd.data(), cwd.size()), nullptr);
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
    EXPECT_EQ(standardizedPath("~"), standardizedPath(home));
    EXPECT_EQ(standardizedPath("~/.tovik/../.tovik/"), standardizedPath(home + "/.tovik"));
    EXPECT_EQ(standardizedPath("~other/x"), "~other/x");
    EXPECT_EQ(standardizedPath("/a/~"), "/a/~");
}

} // namespace
} // namespace platform::fs
