// What an inspect leaves at its output path when it fails, and what it never replaces: the real
// client's inspect against the real demo host, over files and folders a caller already keeps.

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Testing/FolderListing.hpp"
#include "Platform/Testing/ListeningSocket.hpp"
#include "Platform/Testing/PlantedEntry.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;
using platform::testing::folderListing;
using platform::testing::PlantedEntry;

const std::string kNotes = "4194305";
const std::string kNotesWindow = "101";

class InspectOutputEndToEndTest : public EndToEndTest {
protected:
    void SetUp() override {
        host.emplace(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
        ASSERT_TRUE(host->awaitLine("ready")) << ::testing::PrintToString(host->lines()) << host->errors();
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        std::ofstream(folder + "/shot.png") << "PLANTED";
    }
    void TearDown() override { EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors(); }

    ProgramRun inspect(const std::string& path, const std::string& mode) const {
        return client({"inspect", kNotes, kNotesWindow, path, mode});
    }
    static std::string errorMessage(const ProgramRun& run) {
        return stringMember(documentMember(replyDocument(run), "error"), "message");
    }

    std::optional<DemoHost> host;
    const std::string folder = directory.path("shots");
};

TEST_F(InspectOutputEndToEndTest, AnInspectThatFailsAfterTheScreenshotWasTakenLeavesTheCallersFileAndFoldersAsTheyWere) {
    // The host's folder for the snapshot's copies is a link: the copy fails after the screenshot
    // was taken and written.
    ASSERT_TRUE(std::filesystem::create_directory(directory.path("elsewhere")));
    std::filesystem::create_directory_symlink(directory.path("elsewhere"), host->runtimeDirectory() + "/tovik-see");
    const auto planted = folderListing(directory.path());
    for (const std::string& path : {folder + "/shot.png", directory.path("fresh/sub/shot.png")}) {
        SCOPED_TRACE(path);
        const auto run = inspect(path, "accessibility");
        EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
        EXPECT_EQ(documentMember(replyDocument(run), "success"), Value(false)) << run.output;
        // What is wrong with which file, and what to do.
        EXPECT_EQ(errorMessage(run), host->runtimeDirectory() + "/tovik-see is a link or another kind of file than the one that belongs there: move it away and try again")
            << run.output;
        // Byte for byte the caller's file, no other file beside it and no folder made.
        EXPECT_EQ(folderListing(directory.path()), planted);
    }

    // The same host serves the next inspect, which replaces the file and leaves nothing else.
    std::filesystem::remove(host->runtimeDirectory() + "/tovik-see");
    const auto run = inspect(folder + "/shot.png", "accessibility");
    ASSERT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
    const auto after = folderListing(folder);
    ASSERT_EQ(after.size(), 1U) << ::testing::PrintToString(after);
    EXPECT_TRUE(after.at("/shot.png").starts_with("\x89PNG"));
}

TEST_F(InspectOutputEndToEndTest, WhatInspectNeverReplacesIsNamedAndLeftAsItStands) {
    struct Planting {
        std::string what;
        std::function<void(const std::string& at)> plant;
    };
    std::vector<Planting> plantings = {
        {"a FIFO", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    };
    const std::string socketAt = folder + "/s.png";
    if (socketAt.size() < sizeof(sockaddr_un::sun_path))
        plantings.push_back({"a socket", [](const std::string& at) { const platform::testing::ListeningSocket left(at); }});
    // Only root can make a device node or give a file to another user (as in CI).
    if (::geteuid() == 0) {
        plantings.push_back({"a character device", [](const std::string& at) {
                                 ASSERT_EQ(::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
                             }});
        plantings.push_back({"a file of another user (uid 65534)", [](const std::string& at) {
                                 std::ofstream(at) << "THEIRS";
                                 ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
                             }});
    }
    for (const Planting& planting : plantings) {
        const std::string at = folder + "/s.png";
        planting.plant(at);
        const PlantedEntry before = PlantedEntry::at(at);
        const auto planted = folderListing(directory.path());
        for (const std::string mode : {"accessibility", "pixels"}) {
            SCOPED_TRACE(planting.what + ", " + mode);
            const auto run = inspect(at, mode);
            EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
            EXPECT_EQ(errorMessage(run), "The output path \"" + at + "\" of inspect names " + planting.what +
                                             ", which inspect never replaces: give the path of a new file, or of "
                                             "a file or a link of yours.")
                << run.output;
            EXPECT_EQ(PlantedEntry::at(at), before);
            EXPECT_EQ(folderListing(directory.path()), planted);
        }
        ASSERT_EQ(::unlink(at.c_str()), 0);
    }
}

TEST_F(InspectOutputEndToEndTest, ANameOfAnyLegalLengthIsWrittenAndAPathPastTheLimitMakesNoFolder) {
    for (const std::string mode : {"accessibility", "pixels"}) {
        SCOPED_TRACE(mode);
        const std::string longest = folder + "/" + std::string(251, mode == "pixels" ? 'p' : 'a') + ".png";
        const auto run = inspect(longest, mode);
        ASSERT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
        EXPECT_EQ(stringMember(documentMember(replyDocument(run), "data"), "screenshot_path"), longest);
        EXPECT_TRUE(folderListing(folder).at(longest.substr(folder.size())).starts_with("\x89PNG"));
    }
    EXPECT_EQ(folderListing(folder).size(), 3U) << "the two screenshots and the planted file, nothing hidden";

    // Each folder of this path is a legal name, but the whole is longer than a path may be.
    std::string deep = directory.path("deep");
    while (deep.size() < 4200)
        deep += "/" + std::string(100, 'd');
    for (const std::string mode : {"accessibility", "pixels"}) {
        SCOPED_TRACE(mode);
        const auto run = inspect(deep + "/shot.png", mode);
        EXPECT_EQ(run.termination, Termination::exited(1)) << run.output.substr(0, 300) << run.errors;
        EXPECT_FALSE(pathExists(directory.path("deep")));
    }
}

} // namespace
} // namespace zef::e2e
