/*
 * Checks that a TempDir sits directly under TMPDIR, or under the user temporary directory when
 * that variable is unset, and that its destructor clears a whole tree without following links.
 * Inner scopes end before the last assertions so that the destructor has already run.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::testing {
namespace {

// Uses lstat, so a link counts as present even when its target is gone.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(TempDir, PrivateDirectoryUnderTmpdirOrTheUserTemporaryDirectory) {
    TempDir outer;
    ScopedEnv env;
    env.set("TMPDIR", outer.path());
    {
        TempDir inner;
        EXPECT_EQ(fs::deletingLastPathComponent(inner.path()), outer.path());
        struct stat st {};
        ASSERT_EQ(::lstat(inner.path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777U, 0700U);
        EXPECT_EQ(inner.path("x"), inner.path() + "/x");
    }
    env.unset("TMPDIR");
    TempDir plain;
    EXPECT_EQ(fs::deletingLastPathComponent(plain.path()), fs::userTemporaryDirectory());
}

TEST(TempDir, RemovesEverythingInsideButNothingOutside) {
    TempDir outside;
    std::ofstream(outside.path("precious")) << "keep";
    std::string path;
    {
        TempDir temp;
        path = temp.path();
        ASSERT_EQ(::mkdir(temp.path("nested").c_str(), 0700), 0);
        std::ofstream(temp.path("nested/file")) << "x";
        // Mode 0 is set only once the file is inside, since a user other than root could create
        // nothing there afterwards. Removal then has to cope with a directory it may not list.
        ASSERT_EQ(::mkdir(temp.path("nested/locked").c_str(), 0700), 0);
        std::ofstream(temp.path("nested/locked/file")) << "x";
        ::chmod(temp.path("nested/locked").c_str(), 0);
        ASSERT_EQ(::symlink(outside.path().c_str(), temp.path("escape").c_str()), 0);
    }
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(exists(outside.path("precious"))) << "a link inside must be removed, not followed";
}

} // namespace
} // namespace platform::testing
