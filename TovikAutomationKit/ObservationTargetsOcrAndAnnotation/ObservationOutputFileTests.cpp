/*
 * Checks that a screenshot reaches the caller's path whole or not at all, working on real files in
 * a temporary folder made for each test. A write has two steps: stage puts the bytes in a hidden
 * folder beside the path, and place moves them onto it, while writeScreenshotFile does both in one
 * call. The tests use the single call for the plain route and the two steps where something has to
 * happen in between. Folder listings taken before and after reveal leftovers, and small helpers
 * turn thrown errors into values to compare.
 */
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationOutputFile.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationOutputWriter.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Testing/FolderListing.hpp"
#include "Platform/Testing/ListeningSocket.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/PlantedEntry.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using platform::testing::PlantedEntry;

const platform::Bytes kShot{'N', 'E', 'W', ' ', 'S', 'H', 'O', 'T'};

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using platform::testing::folderListing;

// The refusal is compared word for word, so a change to the message's wording has to be made here
// as well.
std::string refusalText(const std::string& path, const std::string& entry) {
    return "The screenshot's output path " + path + " names " + entry +
           ", which is not replaced: only a file or a link of the user there is.";
}

// Turns the outcome of a call into text. Invalid input gives its bare message, other known errors
// their description, and a call that wrongly succeeds gives "no error", which can never equal a
// refusal.
std::string described(const std::function<void()>& call) {
    try {
        call();
    } catch (const TovikError& error) {
        if (const auto* input = error.as<TovikError::InvalidInput>())
            return input->message;
        return error.localizedDescription();
    } catch (const platform::Error& error) {
        return error.localizedDescription();
    }
    return "no error";
}

// Catches PosixError alone; an error of another type passes through and fails the test instead of
// reading as "nothing thrown".
std::optional<platform::PosixError> posixErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const platform::PosixError& error) {
        return error;
    }
    return std::nullopt;
}

class ObservationOutputFileTest : public ::testing::Test {
protected:
    platform::testing::TempDir dir;
    // Entries the tests create belong to this user, so acting for user + 1 makes the same entries
    // foreign without needing a second account.
    const std::uint32_t user = ObservationOutputFile::effectiveUser();
};

TEST_F(ObservationOutputFileTest, OnlyAFileOrALinkOfTheUserIsReplacedAndAnythingElseIsRefusedAsItStands) {
    const std::string victim = dir.path("victim");
    // The unnamed stream is destroyed at the end of the statement, which flushes the text to disk
    // before anything reads it.
    std::ofstream(victim) << "IMPORTANT";
    // A socket's path must fit its address; the folder is the test's own either way.
    const std::string socketFolder = dir.path("s");
    ASSERT_EQ(::mkdir(socketFolder.c_str(), 0700), 0);
    struct Case {
        const char* what;
        std::function<void(const std::string& at)> plant;
        // The user the writer acts for: another one than the file's makes it another user's.
        std::uint32_t userID;
        std::optional<std::string> refused;
    };
    // The refusal names the entry's owner, not the user the writer acts for: with a test user of
    // 1000, the writer acts for 1001 and the message says uid 1000.
    const std::string owner = std::to_string(user);
    std::vector<Case> cases = {
        {"nothing", [](const std::string&) {}, user, std::nullopt},
        {"a file of the user", [](const std::string& at) { std::ofstream(at) << "OLD"; }, user, std::nullopt},
        {"a link of the user", [&](const std::string& at) { ASSERT_EQ(::symlink(victim.c_str(), at.c_str()), 0); },
         user, std::nullopt},
        {"a dangling link", [&](const std::string& at) { ASSERT_EQ(::symlink(dir.path("gone").c_str(), at.c_str()), 0); },
         user, std::nullopt},
        {"a FIFO", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, user, "a FIFO"},
        {"a folder", [](const std::string& at) { ASSERT_EQ(::mkdir(at.c_str(), 0700), 0); }, user, "a folder"},
        {"a file of another user", [](const std::string& at) { std::ofstream(at) << "THEIRS"; }, user + 1,
         "a file of another user (uid " + owner + ")"},
        {"a link of another user", [&](const std::string& at) { ASSERT_EQ(::symlink(victim.c_str(), at.c_str()), 0); },
         user + 1, "a link of another user (uid " + owner + ")"},
    };
    // The strict comparison keeps one byte of the address for the closing null. Where the
    // temporary folder's path is too long for that, the socket case is left out.
    const std::string socketPath = socketFolder + "/sock";
    if (socketPath.size() < sizeof(sockaddr_un::sun_path))
        cases.push_back({"a socket",
                         [](const std::string& at) { const platform::testing::ListeningSocket left(at); },
                         user, "a socket"});
    // A device node needs the right to make one (root, as in CI).
    if (::mknod(dir.path("probe").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        ::unlink(dir.path("probe").c_str());
        cases.push_back({"a character device",
                         [](const std::string& at) { ASSERT_EQ(::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0); },
                         user, "a character device"});
    }

    // What stands there before the write, and what comes to stand there after it.
    for (const bool plantedLate : {false, true}) {
        // Each case runs twice: first with the entry there before a plain write, then with the
        // entry appearing between stage and place. The second round shows that the check made at
        // placement stands on its own.
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (plantedLate ? ", planted after the write" : ""));
            // The name is a plain character pointer, so one side is made a std::string to compare
            // the text and not the addresses.
            const std::string folder = c.what == std::string("a socket") ? socketFolder : dir.path("shots");
            // Every case starts in an empty folder. Removing the old one deletes a planted link
            // itself and does not follow it, so the victim survives from case to case.
            std::filesystem::remove_all(folder);
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
            const std::string path = folder + (c.what == std::string("a socket") ? "/sock" : "/shot.png");
            if (!plantedLate)
                c.plant(path);
            // Filled at different moments: ahead of the write in the first round, but inside the
            // write in the second, because the entry does not exist until then.
            std::optional<PlantedEntry> before;
            const auto write = [&] {
                if (!plantedLate)
                    return ObservationOutputWriter::writeScreenshotFile(path, kShot, c.userID);
                // The path is still free here, so staging has nothing to refuse and the refusal
                // has to come from place.
                const auto file = ObservationOutputFile::stage(path, kShot, c.userID);
                c.plant(path);
                if (c.refused)
                    before = PlantedEntry::at(path);
                file->place();
            };
            if (!plantedLate && c.refused)
                before = PlantedEntry::at(path);
            // In the late round this listing is empty, since nothing is planted yet; that is why
            // the checks for a refusal count entries there instead of comparing listings.
            const auto planted = folderListing(folder);
            if (!c.refused) {
                write();
                EXPECT_EQ(fileText(path), "NEW SHOT");
                // A regular file with mode 0600 shows that a link at the path was itself replaced.
                // Writing through it would have left a link here and changed the victim.
                EXPECT_EQ(PlantedEntry::at(path).mode, S_IFREG | 0600);
                EXPECT_EQ(fileText(victim), "IMPORTANT");
                EXPECT_EQ(folderListing(folder).size(), 1U) << "the file alone, nothing hidden beside it";
                continue;
            }
            // This is where the write runs for a refused case, so it must come before the check
            // that the late round recorded its entry.
            EXPECT_EQ(described(write), refusalText(path, *c.refused));
            ASSERT_TRUE(before);
            EXPECT_EQ(PlantedEntry::at(path), *before);
            if (!plantedLate)
                EXPECT_EQ(folderListing(folder), planted);
            else
                EXPECT_EQ(folderListing(folder).size(), 1U) << "what was planted alone: the hidden file went";
            EXPECT_EQ(fileText(victim), "IMPORTANT");
        }
    }
}

TEST_F(ObservationOutputFileTest, AWriteThatFailsLeavesNoFileAndNoFolderItMade) {
    std::ofstream(dir.path("kept.png")) << "KEEP";
    const auto untouched = folderListing(dir.path());

    // Past the system's limits: refused before any folder is made.
    std::string deep = dir.path();
    // Each pass adds 111 bytes, and every component stays at 110, within the limit for one name.
    // Only the length of the whole path is too great.
    while (deep.size() < 4200)
        deep += "/" + std::string(110, 'd');
    // A name may have 255 bytes, so 256 is one too many, first as a folder and then, with its
    // extension, as the file. The folder "sub" does not exist beforehand, so an unchanged listing
    // also proves it was not created.
    const std::string tooLong[] = {deep + "/shot.png", dir.path("sub/" + std::string(256, 'n') + "/shot.png"),
                                   dir.path("sub/" + std::string(256, 'n') + ".png")};
    for (const std::string& path : tooLong) {
        const auto error = posixErrorOf([&] { ObservationOutputWriter::writeScreenshotFile(path, kShot); });
        ASSERT_TRUE(error) << path.substr(0, 80);
        EXPECT_EQ(error->errorNumber(), ENAMETOOLONG);
        EXPECT_EQ(error->path(), path);
        EXPECT_EQ(folderListing(dir.path()), untouched);
    }

    // A full disk (a file-size limit in a child of the test's own) at the hidden file's write:
    // into folders the write makes, and over a file that is there.
    for (const std::string& path : {dir.path("sub/deeper/shot.png"), dir.path("kept.png")}) {
        SCOPED_TRACE(path);
        // The limit is set in a child process because it would otherwise apply to every later
        // write of the test program. With the signal ignored, passing the limit is reported as
        // EFBIG instead of killing the child.
        platform::testing::ForkedChild child([&](platform::testing::ChildChannel& channel) {
            ::signal(SIGXFSZ, SIG_IGN);
            // The shot has 8 bytes and the limit is 4, so the file can take the first half and the
            // attempt to write the rest fails. A partly written hidden file is therefore what has
            // to be cleaned up.
            const rlimit limit{4, 4};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const auto error = posixErrorOf([&] { ObservationOutputWriter::writeScreenshotFile(path, kShot); });
            // The child reports each check as one letter for the parent to assert on. The parent
            // reads them in the order sent: the error number first, then the path.
            channel.send(error && error->errorNumber() == EFBIG ? 'y' : 'n');
            // The error names the caller's file, never the hidden one.
            channel.send(error && error->path() == path ? 'y' : 'n');
        });
        EXPECT_EQ(child.receive(), 'y') << "the write met the limit";
        EXPECT_EQ(child.receive(), 'y') << "and said so of the caller's file";
        EXPECT_EQ(child.wait(), 0);
        EXPECT_EQ(folderListing(dir.path()), untouched);
    }

    // A write given up before its placement takes back what it made, but keeps a folder into
    // which someone else put a file meanwhile, and every folder that was there.
    ObservationOutputFile::stage(dir.path("a/b/shot.png"), kShot)->discard();
    // Both "a" and "a/b" were made by the staging, and both are gone again.
    EXPECT_EQ(folderListing(dir.path()), untouched);
    {
        // Neither placed nor discarded, the file is cleaned up when it goes out of scope. The
        // folder "m/n" goes, but "m" now holds another file and has to stay.
        const auto file = ObservationOutputFile::stage(dir.path("m/n/shot.png"), kShot);
        std::ofstream(dir.path("m/other")) << "OTHER";
    }
    auto expected = untouched;
    expected["/m"] = "folder";
    expected["/m/other"] = "OTHER";
    EXPECT_EQ(folderListing(dir.path()), expected);
}

TEST_F(ObservationOutputFileTest, ANameOfEveryLegalLengthIsWrittenThroughAHiddenNameThatFits) {
    // Where the hidden name must cut the leaf, the cut falls inside a two- or a three-byte
    // character.
    std::string euro = "b";
    for (int i = 0; i < 84; ++i)
        euro += "\xE2\x82\xAC";
    euro += "c";
    // A hidden name adds 18 bytes to the leaf: a dot before it, then a dot and 16 digits. A leaf
    // of 237 bytes just fits in 255, and 238 is the first to need cutting. Cut at 237 bytes, the
    // euro leaf (1 + 78 × 3 + 2) ends two bytes into a character, and the last leaf (1 + 235 + 1)
    // ends one byte into its own.
    const std::string leaves[] = {"a",
                                  std::string(237, 'x'),
                                  std::string(238, 'x'),
                                  std::string(251, 'x') + ".png",
                                  std::string(255, 'y'),
                                  euro,
                                  "a" + std::string(235, 'e') + "\xC3\xA9" + std::string(17, 'e')};
    for (const std::string& leaf : leaves) {
        SCOPED_TRACE(leaf.size());
        const std::string path = dir.path(leaf);
        ObservationOutputWriter::writeScreenshotFile(path, kShot);
        EXPECT_EQ(fileText(path), "NEW SHOT");
        EXPECT_EQ(folderListing(dir.path()).size(), 1U);
        // Clears the path so that the later check that nothing stands there while the file is
        // staged means something.
        ASSERT_EQ(::unlink(path.c_str()), 0);

        // On its way there, under a hidden name of its own that fits its folder.
        const auto file = ObservationOutputFile::stage(path, kShot);
        // The staged path ends in the hidden folder and then the leaf, so dropping the last
        // component leaves the hidden name at the end.
        const std::string hidden = platform::fs::lastPathComponent(platform::fs::deletingLastPathComponent(file->stagedPath()));
        EXPECT_LE(hidden.size(), 255U);
        EXPECT_TRUE(hidden.starts_with("." + leaf.substr(0, 8)));
        EXPECT_TRUE(platform::text::isValidUTF8(hidden)) << "a cut never falls inside a character";
        EXPECT_EQ(platform::fs::lastPathComponent(file->stagedPath()), leaf) << "the file keeps the caller's name";
        EXPECT_EQ(fileText(file->stagedPath()), "NEW SHOT");
        EXPECT_FALSE(platform::fs::itemExists(path));
        // The hidden folder must be gone as soon as place returns: the listing is checked while
        // the file object is still alive, so its destructor cannot have helped.
        file->place();
        EXPECT_EQ(fileText(path), "NEW SHOT");
        EXPECT_EQ(folderListing(dir.path()).size(), 1U);
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
}

} // namespace
} // namespace tovik::automation
