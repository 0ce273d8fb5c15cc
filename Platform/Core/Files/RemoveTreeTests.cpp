#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Core/Files/SafeRead.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::fs {
namespace {

void writeText(const std::string& path, const std::string& text) { writeFileAtomically(path, bytesOf(text)); }

std::string readText(const std::string& path) { return stringOf(readFileCapped(path, 1024)); }

TEST(RemoveTree, RemovesADirectoryTreeButOnlyUnlinksTheLinksInIt) {
    const testing::TempDir temp;
    const std::string outside = temp.path("outside");
    ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
    writeText(outside + "/kept", "kept");

    const std::string tree = temp.path("tree");
    ASSERT_EQ(::mkdir(tree.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((tree + "/nested").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((tree + "/nested/deeper").c_str(), 0700), 0);
    writeText(tree + "/nested/deeper/file", "x");
    writeText(tree + "/top", "y");
    ASSERT_EQ(::symlink(outside.c_str(), (tree + "/nested/toDirectory").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/kept").c_str(), (tree + "/toFile").c_str()), 0);

    removeTree(tree);
    EXPECT_FALSE(itemExists(tree));
    EXPECT_EQ(readText(outside + "/kept"), "kept");
}

TEST(RemoveTree, ALinkOrAFileGivenByNameIsUnlinkedItselfAndAMissingNameIsAnError) {
    const testing::TempDir temp;
    const std::string target = temp.path("target");
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    writeText(target + "/kept", "kept");
    const std::string link = temp.path("link");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    removeTree(link);
    EXPECT_FALSE(itemExists(link));
    EXPECT_EQ(readText(target + "/kept"), "kept");

    removeTree(target + "/kept");
    EXPECT_FALSE(itemExists(target + "/kept"));

    try {
        removeTree(temp.path("missing"));
        FAIL() << "expected ENOENT";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
        EXPECT_EQ(error.path(), temp.path("missing"));
    }
}

} // namespace
} // namespace platform::fs
