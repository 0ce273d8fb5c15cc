// A screenshot write killed anywhere on its way leaves its hidden folder beside the caller's
// file; the next write of that path removes it, and only it: never a living writer's, never
// anything of another shape, of another user or outside the caller's folder, never through a
// link.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/Rename.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/FolderListing.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/KilledAtSystemCall.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationOutputWriter.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationOutputFile.hpp"

namespace tovik::automation {
namespace {

using platform::testing::folderListing;
using Listing = std::map<std::string, std::string>;

const platform::Bytes kKilledWriteShot{'N', 'E', 'W', ' ', 'S', 'H', 'O', 'T'};
const platform::Bytes kKilledWriteOld{'O', 'L', 'D'};
constexpr const char* kKilledWriteHidden = "/.shot.png.<hidden>";

// The folder's listing with each hidden name of shot.png (one the write gives) written as one
// placeholder, so that listings of random names compare.
Listing killedWriteListing(const std::string& folder) {
    Listing shown;
    for (const auto& [name, what] : folderListing(folder)) {
        std::string key = name;
        const std::size_t end = name.find('/', 1);
        const std::string top = name.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        if (platform::fs::isHiddenTemporaryName(top, "shot.png"))
            key = kKilledWriteHidden + (end == std::string::npos ? "" : name.substr(end));
        EXPECT_EQ(shown.count(key), 0U) << "two hidden folders of shot.png in " << folder;
        shown[key] = what;
    }
    return shown;
}

void makeKilledWriteFolder(const std::string& path, mode_t mode) {
    ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

class ObservationOutputKilledWriteTest : public ::testing::Test {
protected:
    platform::testing::TempDir dir;
    const std::uint32_t user = ObservationOutputFile::effectiveUser();
};

// A write killed at each of its steps: before its folder, with its folder made (before its mode
// is set, before its lock), with its file made, written, synced and waiting, and on its way into
// place (before the rename, and after it with only the empty folder left). What the kill left is
// shown as it is, and the next write of the path leaves the new file alone beside nothing.
TEST_F(ObservationOutputKilledWriteTest, WhatAKilledWriteLeftGoesWithTheNextWriteOfThePath) {
    const struct {
        const char* name;
        std::vector<platform::testing::KilledCall> killedAt; // none: killed while it waits
        bool placing;
        Listing left;
    } steps[] = {
        {"at its folder", {{__NR_mkdirat, std::nullopt}}, false, {}},
        {"at its folder's mode", {{__NR_fchmod, std::nullopt}}, false, {{kKilledWriteHidden, "folder"}}},
        {"at its folder's lock", {{__NR_flock, std::nullopt}}, false, {{kKilledWriteHidden, "folder"}}},
        {"at its bytes",
         {{__NR_write, std::nullopt}},
         false,
         {{kKilledWriteHidden, "folder"}, {std::string(kKilledWriteHidden) + "/shot.png", ""}}},
        {"at its sync",
         {{__NR_fsync, std::nullopt}},
         false,
         {{kKilledWriteHidden, "folder"}, {std::string(kKilledWriteHidden) + "/shot.png", "OLD"}}},
        {"while it waits for its request",
         {},
         false,
         {{kKilledWriteHidden, "folder"}, {std::string(kKilledWriteHidden) + "/shot.png", "OLD"}}},
        {"at its placement",
         {{__NR_renameat2, std::nullopt}},
         true,
         {{kKilledWriteHidden, "folder"}, {std::string(kKilledWriteHidden) + "/shot.png", "OLD"}}},
        {"after its placement", platform::testing::firstUnlink(), true,
         {{kKilledWriteHidden, "folder"}, {"/shot.png", "OLD"}}},
    };
    int index = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const std::string folder = dir.path(std::to_string(++index));
        makeKilledWriteFolder(folder, 0700);
        const std::string path = folder + "/shot.png";
        platform::testing::ForkedChild write([&](platform::testing::ChildChannel& channel) {
            if (step.placing) {
                const auto file = ObservationOutputFile::stage(path, kKilledWriteOld);
                platform::testing::endAtTheFirstOf(step.killedAt);
                file->place();
            } else if (!step.killedAt.empty()) {
                platform::testing::endAtTheFirstOf(step.killedAt);
                (void)ObservationOutputFile::stage(path, kKilledWriteOld);
            } else {
                const auto file = ObservationOutputFile::stage(path, kKilledWriteOld);
                channel.send('s');
                channel.receive();
            }
            ::_exit(0);
        });
        if (step.killedAt.empty()) {
            ASSERT_EQ(write.receive(), 's');
            ASSERT_EQ(::kill(write.pid(), SIGKILL), 0);
        }
        EXPECT_EQ(write.wait(), -1) << "killed";
        EXPECT_EQ(killedWriteListing(folder), step.left) << "a kill removes nothing itself";

        ObservationOutputWriter::writeScreenshotFile(path, kKilledWriteShot);
        EXPECT_EQ(folderListing(folder), (Listing{{"/shot.png", "NEW SHOT"}}));
    }
}

// Two writers of one path in two processes: the one that was killed leaves its folder to the
// next write, the one that lives keeps its own, and finishes its write as it would have.
TEST_F(ObservationOutputKilledWriteTest, ALiveWriterBesideKeepsItsFolderWhileAKilledOnesGoes) {
    const std::string path = dir.path("shot.png");
    const auto waitingWriter = [&](const platform::Bytes& bytes) {
        return [&path, bytes](platform::testing::ChildChannel& channel) {
            const auto file = ObservationOutputFile::stage(path, bytes);
            channel.send('s');
            if (channel.receive() == 'p')
                file->place();
            ::_exit(0);
        };
    };
    platform::testing::ForkedChild killed(waitingWriter(kKilledWriteOld));
    ASSERT_EQ(killed.receive(), 's');
    ASSERT_EQ(::kill(killed.pid(), SIGKILL), 0);
    EXPECT_EQ(killed.wait(), -1);
    const Listing killedLeft = folderListing(dir.path());
    ASSERT_EQ(killedLeft.size(), 2U) << "the killed write's folder and its file";

    const platform::Bytes liveBytes{'L', 'I', 'V', 'E'};
    platform::testing::ForkedChild live(waitingWriter(liveBytes));
    ASSERT_EQ(live.receive(), 's');
    const Listing liveWaiting = folderListing(dir.path());
    ASSERT_EQ(liveWaiting.size(), 2U) << "the living writer swept the killed one's folder";
    EXPECT_NE(liveWaiting, killedLeft);

    ObservationOutputWriter::writeScreenshotFile(path, kKilledWriteShot);
    Listing expected = liveWaiting;
    expected["/shot.png"] = "NEW SHOT";
    EXPECT_EQ(folderListing(dir.path()), expected) << "the living writer's folder stays";

    live.send('p');
    EXPECT_EQ(live.wait(), 0);
    EXPECT_EQ(folderListing(dir.path()), (Listing{{"/shot.png", "LIVE"}}));
}

// Beside an abandoned folder of the path's shape, what the next write keeps: names of another
// shape (upper-case digits, one digit short or over, another file's name), a link of the shape
// (and what it points to), a file of the shape, a folder others may read, a folder a living
// description holds locked, a writer of this process waiting, the same shape one folder up, and
// a folder of another user. The abandoned folder goes with a link inside it, never followed.
TEST_F(ObservationOutputKilledWriteTest, OnlyAnUnheldPrivateFolderOfTheUserUnderThePathsHiddenNamesIsRemoved) {
    const std::string outside = dir.path("outside");
    makeKilledWriteFolder(outside, 0700);
    std::ofstream(outside + "/victim") << "VICTIM";
    const std::string folder = dir.path("shots");
    makeKilledWriteFolder(folder, 0700);
    const std::string path = folder + "/shot.png";
    const auto at = [&](const std::string& name) { return folder + "/" + name; };

    const std::string abandoned = ".shot.png.0123456789abcdef";
    makeKilledWriteFolder(at(abandoned), 0700);
    std::ofstream(at(abandoned + "/shot.png")) << "LEFT";
    ASSERT_EQ(::symlink(outside.c_str(), at(abandoned + "/escape").c_str()), 0);
    for (const char* name : {".shot.png.0123456789ABCDEF", ".shot.png.0123456789abcde",
                             ".shot.png.0123456789abcdef0", ".other.png.0123456789abcdef",
                             ".shot.png0123456789abcdef.", "..shot.png.0123456789abcdef"}) {
        makeKilledWriteFolder(at(name), 0700);
        std::ofstream(at(std::string(name) + "/shot.png")) << "KEPT";
    }
    ASSERT_EQ(::symlink(outside.c_str(), at(".shot.png.1123456789abcdef").c_str()), 0);
    std::ofstream(at(".shot.png.2123456789abcdef")) << "A TEMPORARY FILE";
    makeKilledWriteFolder(at(".shot.png.3123456789abcdef"), 0750);
    makeKilledWriteFolder(at(".shot.png.4123456789abcdef"), 0700);
    const auto held = platform::fs::openDirectory(at(".shot.png.4123456789abcdef"));
    ASSERT_TRUE(platform::fs::tryLock(held.get(), platform::fs::LockMode::exclusive));
    const auto waiting = ObservationOutputFile::stage(path, kKilledWriteOld);
    makeKilledWriteFolder(dir.path(".shot.png.5123456789abcdef"), 0700);

    Listing expected = folderListing(dir.path());
    const std::string gone = "/shots/" + abandoned;
    for (auto entry = expected.begin(); entry != expected.end();)
        entry = entry->first == gone || entry->first.starts_with(gone + "/") ? expected.erase(entry)
                                                                              : std::next(entry);
    ObservationOutputWriter::writeScreenshotFile(path, kKilledWriteShot);
    expected["/shots/shot.png"] = "NEW SHOT";
    EXPECT_EQ(folderListing(dir.path()), expected);

    // A folder of another user stays: here, the writer writes for another user than the owner.
    const std::string theirs = dir.path("theirs");
    makeKilledWriteFolder(theirs, 0700);
    makeKilledWriteFolder(theirs + "/" + abandoned, 0700);
    ObservationOutputWriter::writeScreenshotFile(theirs + "/shot.png", kKilledWriteShot, user + 1);
    EXPECT_EQ(folderListing(theirs), (Listing{{"/" + abandoned, "folder"}, {"/shot.png", "NEW SHOT"}}));
    ObservationOutputWriter::writeScreenshotFile(theirs + "/shot.png", kKilledWriteShot, user);
    EXPECT_EQ(folderListing(theirs), (Listing{{"/shot.png", "NEW SHOT"}}));
}

} // namespace
} // namespace tovik::automation
