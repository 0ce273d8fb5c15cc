/*
 * Exercises tree removal and same-file removal on real temporary directories. The tree tests place
 * links to content outside the tree and check that it survives. The same-file tests take a file's
 * status first, then let other saves land through the hooks at chosen steps of the removal. The
 * refusals of some file systems are played by hooks that answer an errno value, so each fallback
 * runs on any machine.
 */
#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Core/Files/SafeRead.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::fs {
namespace {

// Each call puts a new file at the name, so a rewritten path no longer matches a status taken
// before, even with equal text.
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
    // A walk that followed this link would empty the outside directory; its status is read without
    // following, so it is unlinked like a file.
    ASSERT_EQ(::symlink(outside.c_str(), (tree + "/nested/toDirectory").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/kept").c_str(), (tree + "/toFile").c_str()), 0);

    // Children go before their directory at each level, since AT_REMOVEDIR only removes an empty
    // one.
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
        // The lookup uses just the last component under the opened parent, yet the error has to
        // name the whole path the caller gave.
        EXPECT_EQ(error.path(), temp.path("missing"));
    }
}

TEST(RemoveTree, ASameFileRemovalTakesOnlyTheFileItWasShown) {
    const testing::TempDir temp;
    const UniqueFd directory = openDirectory(temp.path());
    writeText(temp.path("file"), "x");
    ASSERT_EQ(::mkdir(temp.path("empty").c_str(), 0700), 0);
    const FileStatus file = statusAt(directory.get(), "file");
    const FileStatus empty = statusAt(directory.get(), "empty");
    ASSERT_EQ(::symlink(temp.path("file").c_str(), temp.path("link").c_str()), 0);
    writeText(temp.path("other"), "y");

    struct Case {
        const char* name;
        FileStatus expected;
        bool removed;
    };
    // The link comes while its target still exists: followed, it would match the expected file and
    // be removed. The missing name makes the status call throw, which is answered as false.
    for (const auto& c : {Case{"link", file, false}, Case{"other", file, false}, Case{"missing", file, false},
                          Case{"file", file, true}, Case{"empty", empty, true}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(removeIfSameFile(directory.get(), c.name, c.expected), c.removed);
        // An entry is expected to remain unless it was removed or never existed: "link" gives true
        // and not false, so present; "file" gives true and not true, so gone.
        EXPECT_EQ(itemExists(temp.path(c.name)), std::string(c.name) != "missing" && !c.removed);
    }
    EXPECT_EQ(readText(temp.path("other")), "y");
}

TEST(RemoveTree, ASameFileRemovalNeverTakesASaveThatLandsWhileItWorks) {
    // Another process saves the name atomically (a new file renamed over it) at some step of the
    // removal of the file that was read: that save is never what goes.
    struct Case {
        const char* label;
        bool saveAfterIdentityCheck;
        bool saveAfterSetAside;
        bool removed;
        // What the name holds afterwards, and what is left under an aside name.
        const char* left;
        std::vector<std::string> asideContents;
    };
    // In the first case the save is what gets renamed aside, fails the identity comparison and
    // goes back. In the second the file read is already aside, so it is unlinked while the save
    // takes the free name. In the third, save 1 is aside and cannot return because save 2 holds
    // the name.
    const std::vector<Case> cases{
        {"a save after the identity check is put back", true, false, false, "save 1", {}},
        {"a save after the entry was set aside keeps the name", false, true, true, "save 1", {}},
        {"a save at both steps: the newer keeps the name, the other waits aside",
         true,
         true,
         false,
         "save 2",
         {"save 1"}},
        {"no save: the file read goes", false, false, true, nullptr, {}},
    };
    // File systems that refuse the rename that replaces nothing (EINVAL), and some of those
    // links as well, give the same outcome by other calls.
    struct FileSystem {
        const char* label;
        // Zero leaves the hook empty, so the real call runs; the same holds for the link error.
        int renameWithoutReplacingError;
        int hardLinkError;
    };
    // With EINVAL the entry is set aside by a plain rename and returned by a hard link. If links
    // are refused too, it is renamed back only while the name is free, so in the case with two
    // saves save 1 stays aside on all four.
    const std::vector<FileSystem> fileSystems{
        {"every call works", 0, 0},
        {"no rename without replacing", EINVAL, 0},
        {"no rename without replacing and no links (EPERM)", EINVAL, EPERM},
        {"no rename without replacing and no links (EOPNOTSUPP)", EINVAL, EOPNOTSUPP},
    };
    // The name relative to an open directory, or a whole path from the working directory: the
    // entry is set aside in its own directory either way.
    for (const auto& fileSystem : fileSystems)
        for (const bool wholePath : {false, true})
            for (const auto& c : cases) {
                SCOPED_TRACE(c.label);
                SCOPED_TRACE(wholePath ? "a whole path" : "a name in an open directory");
                SCOPED_TRACE(fileSystem.label);
                // Made anew for each of the 32 combinations, so a file left aside by one cannot
                // appear in another's listing.
                const testing::TempDir temp;
                const UniqueFd directory = openDirectory(temp.path());
                writeText(temp.path("record"), "read");
                // Taken before any save, this is the identity the removal must stick to.
                const FileStatus read = statusAt(directory.get(), "record");
                int saves = 0;
                // The counter numbers the saves in the order they land, so the text found later
                // tells which one holds the name and which one is aside.
                const auto save = [&] { writeText(temp.path("record"), "save " + std::to_string(++saves)); };
                SameFileRemovalHooks hooks;
                if (c.saveAfterIdentityCheck)
                    hooks.afterIdentityCheck = save;
                if (c.saveAfterSetAside)
                    hooks.afterSetAside = save;
                // The one hook serves both setting aside and putting back, so a refusal sends both
                // steps to their fallbacks.
                if (fileSystem.renameWithoutReplacingError != 0)
                    hooks.renameWithoutReplacing = [&](std::int32_t, const std::string&, const std::string&) {
                        return fileSystem.renameWithoutReplacingError;
                    };
                if (fileSystem.hardLinkError != 0)
                    hooks.hardLink = [&](std::int32_t, const std::string&, const std::string&) {
                        return fileSystem.hardLinkError;
                    };

                // With a whole path the aside name is built after the last slash, so the entry
                // stays in the directory listed below.
                EXPECT_EQ(wholePath ? removeIfSameFile(atCurrentDirectory, temp.path("record"), read, hooks)
                                    : removeIfSameFile(directory.get(), "record", read, hooks),
                          c.removed);
                if (c.left) {
                    const bool kept = itemExists(temp.path("record"));
                    EXPECT_TRUE(kept) << "the save is lost";
                    if (kept) {
                        EXPECT_EQ(readText(temp.path("record")), c.left);
                    }
                } else {
                    EXPECT_FALSE(itemExists(temp.path("record")));
                }
                std::vector<std::string> aside;
                for (const auto& name : listDirectory(directory.get(), temp.path())) {
                    if (name == "record")
                        continue;
                    // The aside name is a dot, the leaf and ".removing-" with a random suffix, so
                    // here it begins with ".record." even when a whole path was given.
                    EXPECT_TRUE(name.starts_with(".record.")) << name;
                    aside.push_back(readText(temp.path(name)));
                }
                // An empty list demands that nothing is left behind; no case expects more than one
                // entry, so the listing order does not matter.
                EXPECT_EQ(aside, c.asideContents);
            }
}

} // namespace
} // namespace platform::fs
