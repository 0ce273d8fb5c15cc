/*
 * Checks the directory listing on an empty directory, then on one with a hidden file, a plain
 * file, a subdirectory and a link.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::fs {
namespace {

TEST(DirectoryListingTest, ListsEveryEntryButDotAndDotDot) {
    platform::testing::TempDir temp;
    UniqueFd directory = openDirectory(temp.path());
    EXPECT_TRUE(listDirectory(directory.get()).empty());
    createFileExclusive(directory.get(), ".hidden");
    createFileExclusive(directory.get(), "file.json");
    ASSERT_EQ(::mkdirat(directory.get(), "sub", 0700), 0);
    // The link points nowhere; it must still be listed by name.
    ASSERT_EQ(::symlinkat("/nonexistent", directory.get(), "link"), 0);
    std::vector<std::string> names = listDirectory(directory.get());
    // The file system chooses the order, so sort before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "file.json", "link", "sub"}));
    // Would be 0 if the first listing had moved the caller's descriptor to the end.
    EXPECT_EQ(listDirectory(directory.get()).size(), 4u) << "listing twice through one descriptor";
}

} // namespace
} // namespace platform::fs
