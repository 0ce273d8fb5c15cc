// What the real demo host leaves beside its socket: nothing once it stopped cleanly, whatever
// signal stopped it; nothing beside a path whose start it refused; and, when it was killed, only
// its socket and its lease, which the next host at the path takes over and leaves nothing of.

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Testing/FolderListing.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;
using Listing = std::map<std::string, std::string>;

std::set<std::string> namesIn(const Listing& listing) {
    std::set<std::string> names;
    for (const auto& [name, what] : listing) names.insert(name);
    return names;
}

class CleanStopEndToEndTest : public EndToEndTest {
protected:
    // A listing answered by the host at `socketPath`.
    void expectServed(const std::string& socketPath) const {
        const auto run = runProgram(ZEF_DESKTOP_CLIENT, {socketPath, "apps"});
        EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
        EXPECT_EQ(documentMember(replyDocument(run), "success"), Value(true)) << run.output;
    }
};

TEST_F(CleanStopEndToEndTest, AStopByEitherSignalLeavesNothingBesideTheSocket) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        DemoHost host(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
        ASSERT_TRUE(host.awaitLine("ready")) << testing::PrintToString(host.lines()) << host.errors();
        EXPECT_EQ(namesIn(platform::testing::folderListing(directory.path())),
                  (std::set<std::string>{"/bridge.sock", "/bridge.sock.lock"}));
        expectServed(socket());
        ASSERT_EQ(::kill(host.processIdentifier(), signal), 0);
        EXPECT_EQ(host.awaitExit(), Termination::exited(0)) << host.errors();
        EXPECT_EQ(platform::testing::folderListing(directory.path()), Listing{});
    }
}

// A start refused for what stands at the path takes nothing there: no lease is left beside the
// user's file or folder, and what was there is as it was.
TEST_F(CleanStopEndToEndTest, ARefusedStartLeavesNothingBesideThePathItRefused) {
    struct Case {
        const char* name;
        std::string path;
        void (*place)(const std::string&);
    };
    for (const Case& c : {
             Case{"a file", directory.path("notes.sock"), [](const std::string& at) { std::ofstream(at) << "notes"; }},
             Case{"a folder", directory.path("folder.sock"),
                  [](const std::string& at) { ASSERT_EQ(::mkdir(at.c_str(), 0700), 0); }},
         }) {
        SCOPED_TRACE(c.name);
        c.place(c.path);
        const Listing before = platform::testing::folderListing(directory.path());
        DemoHost refused(ZEF_DEMO_SCENE, c.path, ZEF_CLIENT_IDENTIFIER);
        EXPECT_EQ(refused.awaitExit(), Termination::exited(1)) << refused.errors();
        const auto lines = refused.lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Refusing to replace a non-socket bridge path: " + c.path),
                  lines.end())
            << testing::PrintToString(lines);
        EXPECT_EQ(platform::testing::folderListing(directory.path()), before);
    }
}

// A socket in folders that are not there yet: they are made the user's alone, and the stop leaves
// them, empty.
TEST_F(CleanStopEndToEndTest, TheFoldersMadeForASocketArePrivateAndTheStopLeavesThemEmpty) {
    const std::string nested = directory.path("run/zef/bridge.sock");
    DemoHost host(ZEF_DEMO_SCENE, nested, ZEF_CLIENT_IDENTIFIER);
    ASSERT_TRUE(host.awaitLine("ready")) << testing::PrintToString(host.lines()) << host.errors();
    for (const std::string& folder : {directory.path("run"), directory.path("run/zef")}) {
        struct stat status {};
        ASSERT_EQ(::lstat(folder.c_str(), &status), 0) << folder;
        EXPECT_EQ(status.st_mode & 07777U, 0700U) << folder;
    }
    expectServed(nested);
    EXPECT_EQ(host.stop(), Termination::exited(0)) << host.errors();
    EXPECT_EQ(platform::testing::folderListing(directory.path()),
              (Listing{{"/run", "folder"}, {"/run/zef", "folder"}}));
}

// A host killed while it serves leaves its socket and its lease, which records that socket: the
// next host at the path takes both over, serves, and its own clean stop leaves nothing.
TEST_F(CleanStopEndToEndTest, WhatAKilledHostLeftIsTakenOverAndTheNextStopLeavesNothing) {
    {
        DemoHost killed(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
        ASSERT_TRUE(killed.awaitLine("ready")) << testing::PrintToString(killed.lines()) << killed.errors();
        expectServed(socket());
        ASSERT_EQ(::kill(killed.processIdentifier(), SIGKILL), 0);
        (void)killed.awaitExit();
    }
    const Listing left = platform::testing::folderListing(directory.path());
    EXPECT_EQ(left.count("/bridge.sock"), 1U);
    ASSERT_EQ(left.count("/bridge.sock.lock"), 1U);
    EXPECT_EQ(left.at("/bridge.sock.lock").rfind("tovik-bridge-lease-v1 ", 0), 0U) << left.at("/bridge.sock.lock");

    DemoHost next(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
    ASSERT_TRUE(next.awaitLine("ready")) << testing::PrintToString(next.lines()) << next.errors();
    expectServed(socket());
    EXPECT_EQ(next.stop(), Termination::exited(0)) << next.errors();
    EXPECT_EQ(platform::testing::folderListing(directory.path()), Listing{});
}

} // namespace
} // namespace zef::e2e
