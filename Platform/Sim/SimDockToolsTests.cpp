/*
 * Runs the simulated `defaults` and `killall` as child processes and checks their exit status,
 * both output streams and what they did to the desktop. Each test starts from a fresh desktop, so
 * no Dock runs and no preference is set until the test arranges it. Commands go through the
 * fixture, which launches a tool, waits for its end and then collects its output. State is checked
 * from outside the tools, through the desktop's preferences and the workspace and process
 * backends. The hang cases launch the child themselves, because they must signal it before
 * waiting.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include "Platform/Desktop/ChildProcess.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"

namespace platform::sim {
namespace {

using process::LaunchRequest;
using process::Termination;
using DockFault = Desktop::DockToolFault;

// Every call makes a new deadline, so each wait gets its own 60 seconds. It bounds a stuck child
// and is no measure of how long a tool takes.
Deadline dockToolGuard() {
    return Deadline::afterSeconds(60);
}

struct DockToolRun {
    Termination termination;
    std::string output;
    std::string error;
};

class SimDockTools : public ::testing::Test {
protected:
    // The streams are read after the wait, so they hold all that an ended tool wrote and had
    // captured.
    DockToolRun run(std::string_view tool, std::vector<std::string> arguments) {
        const auto child = backends.children->launch(
            LaunchRequest{std::string(tool), std::move(arguments), false, true, true});
        const auto end = child->waitUntilExit(dockToolGuard());
        // ASSERT cannot be used in a function that returns a value, so a timeout is recorded as a
        // failure and the run goes on. The -1 put in its place matches none of the statuses the
        // tests expect.
        EXPECT_TRUE(end.has_value());
        const Bytes output = child->standardOutput();
        const Bytes error = child->standardError();
        return {end.value_or(Termination::exited(-1)), std::string(output.begin(), output.end()),
                std::string(error.begin(), error.end())};
    }
    DockToolRun defaults(std::vector<std::string> arguments) {
        return run(Desktop::kDefaultsPath, std::move(arguments));
    }

    // The pid and start identity of the running Dock, if one runs.
    std::optional<std::pair<std::int32_t, std::uint64_t>> runningDock() {
        // Comparing with an optional passes over applications without a bundle identifier. An
        // unknown start identity becomes 0, so two Docks without one would look like the same
        // generation.
        for (const auto& application : backends.workspace->runningApplications())
            if (application->bundleIdentifier() == std::optional<std::string>("com.apple.dock"))
                return std::pair{
                    application->processIdentifier(),
                    backends.process->startIdentity(application->processIdentifier()).value_or(0)};
        return std::nullopt;
    }

    // `backends` is built from `desktop`, and members are initialised in the order they are
    // declared, so `desktop` must stay first.
    Desktop desktop;
    Backends backends = desktop.backends();
};

TEST_F(SimDockTools, DefaultsReadsAndWritesTheDockPreferences) {
    const auto missing = defaults({"read", "com.apple.dock", "autohide"});
    EXPECT_EQ(missing.termination, Termination::exited(1));
    EXPECT_EQ(missing.error, "\nThe domain/default pair of (com.apple.dock, autohide) does not exist\n");
    EXPECT_EQ(missing.output, "");

    EXPECT_EQ(defaults({"write", "com.apple.dock", "autohide", "-bool", "true"}).termination,
              Termination::exited(0));
    EXPECT_EQ(defaults({"read", "com.apple.dock", "autohide"}).output, "1\n");
    EXPECT_EQ(defaults({"write", "com.apple.dock", "autohide", "-bool", "no"}).termination,
              Termination::exited(0));
    EXPECT_EQ(defaults({"read", "com.apple.dock", "autohide"}).output, "0\n");

    // The path is escaped twice on purpose: one decoding turns `&amp;lt;` into `&lt;`, and a
    // second would wrongly give `<`. The `_CFURLStringType` key begins like `_CFURLString`, so a
    // search that took any key with that prefix could pick the wrong value.
    const std::string tile = "<dict>\n    <key>tile-data</key>\n    <dict>\n        <key>file-data</key>\n"
                             "        <dict>\n            <key>_CFURLString</key>\n"
                             "            <string>/Applications/A &amp;lt; B.app</string>\n"
                             "            <key>_CFURLStringType</key>\n            <integer>0</integer>\n"
                             "        </dict>\n    </dict>\n</dict>";
    EXPECT_EQ(defaults({"write", "com.apple.dock", "persistent-apps", "-array-add", tile}).termination,
              Termination::exited(0));
    EXPECT_EQ(defaults({"write", "com.apple.dock", "persistent-others", "-array-add", tile}).termination,
              Termination::exited(0));
    // Comparing the whole struct shows that each write reached its own list once, and that adding
    // tiles left `autohide` at the false of the last "no".
    EXPECT_EQ(
        desktop.dockPreferences(),
        (Desktop::DockPreferences{false, {"/Applications/A &lt; B.app"}, {"/Applications/A &lt; B.app"}}));

    // Refused command lines change nothing.
    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"write", "com.apple.dock", "autohide", "-bool", "maybe"},
          {"write", "com.apple.finder", "autohide", "-bool", "true"},
          {"write", "com.apple.dock", "persistent-apps", "-array-add", "<dict/>"},
          {"delete", "com.apple.dock"}}) {
        // In order: a word that is no boolean, another domain, a tile without a URL string, and an
        // unknown verb.
        const auto result = defaults(refused);
        EXPECT_EQ(result.termination, Termination::exited(1)) << refused.back();
        EXPECT_FALSE(result.error.empty());
    }
    // The write to the other domain asked for true, so a tool that ignored the domain would show
    // here. A count still at 1 shows that the empty tile was not appended.
    EXPECT_EQ(desktop.dockPreferences().autohide, false);
    EXPECT_EQ(desktop.dockPreferences().persistentApps.size(), 1U);
}

TEST_F(SimDockTools, KillallRestartsTheDockUnderANewGenerationWithTheAddedTiles) {
    EXPECT_EQ(run(Desktop::kKillallPath, {"Dock"}).error,
              "No matching processes belonging to you were found\n");

    // The items lie inside the list's frame: it spans x 100 to 500 and y 840 to 900, and the last
    // item ends at x 208, y 894.
    Desktop::NodeSpec list{.name = "tiles", .role = "AXList", .frame = Rect(100, 840, 400, 60)};
    list.children = {Desktop::NodeSpec{.name = "mail",
                                       .role = "AXDockItem",
                                       .subrole = "AXApplicationDockItem",
                                       .title = "Mail",
                                       .frame = Rect(104, 846, 48, 48)},
                     Desktop::NodeSpec{.name = "separator",
                                       .role = "AXDockItem",
                                       .subrole = "AXSeparator",
                                       .title = "",
                                       .frame = Rect(156, 846, 1, 48)},
                     Desktop::NodeSpec{.name = "bin",
                                       .role = "AXDockItem",
                                       .subrole = "AXTrashDockItem",
                                       .title = "Bin",
                                       .frame = Rect(160, 846, 48, 48)}};
    Desktop::AppSpec dock{.bundleIdentifier = "com.apple.dock", .name = "Dock"};
    dock.applicationChildren = {list};
    const std::int32_t first = desktop.launchDock(dock);
    const auto before = runningDock();
    ASSERT_TRUE(before);
    // Set while the first Dock already runs, so the restart happens with tiles that were not there
    // at its launch.
    desktop.setDockPreferences({std::nullopt, {"/Applications/Viewer.app"}, {"/Users/me/Downloads"}});

    EXPECT_EQ(run(Desktop::kKillallPath, {"Dock"}).termination, Termination::exited(0));
    const auto after = runningDock();
    ASSERT_TRUE(after);
    // The pid and the start identity must both change, since a pid alone can be used again by a
    // later process.
    EXPECT_NE(after->first, first);
    EXPECT_NE(after->second, before->second);
    EXPECT_FALSE(backends.process->isAlive(first));
    // What the restarted Dock lists is read through the Dock service's own tests.
    EXPECT_EQ(run(Desktop::kKillallPath, {}).termination, Termination::exited(1));
}

TEST_F(SimDockTools, FaultsOfTheTools) {
    // Without the fault this read would exit 1, as `autohide` is unset; the 3 and the message can
    // only come from the fault.
    desktop.setDockToolFault(Desktop::kDefaultsPath, {DockFault::Kind::exitStatus, 3, "broken\n"});
    const auto failed = defaults({"read", "com.apple.dock", "autohide"});
    EXPECT_EQ(failed.termination, Termination::exited(3));
    EXPECT_EQ(failed.error, "broken\n");

    desktop.setDockToolFault(Desktop::kDefaultsPath, {DockFault::Kind::outputFlood});
    // With a value set, the read itself succeeds, so the flood is tested together with exit status
    // 0. Each stream is cut at its own limit, and the tool still ends.
    desktop.setDockPreferences({true, {}, {}});
    const auto flooded = defaults({"read", "com.apple.dock", "autohide"});
    EXPECT_EQ(flooded.termination, Termination::exited(0));
    EXPECT_EQ(flooded.output.size(), std::size_t{process::CapturedOutput::limit});
    EXPECT_EQ(flooded.error.size(), std::size_t{process::CapturedOutput::limit});

    desktop.setDockToolFault(Desktop::kDefaultsPath, {DockFault::Kind::noEffect});
    // The write reports success but stores nothing, so the read still prints the true set above.
    // Reads answer as usual under this fault.
    EXPECT_EQ(defaults({"write", "com.apple.dock", "autohide", "-bool", "false"}).termination,
              Termination::exited(0));
    EXPECT_EQ(defaults({"read", "com.apple.dock", "autohide"}).output, "1\n");

    // A hung tool ends on SIGTERM; one ignoring it only on SIGKILL.
    for (const auto kind : {DockFault::Kind::hang, DockFault::Kind::ignoreTerminate}) {
        desktop.setDockToolFault(Desktop::kKillallPath, {kind});
        // `run` would wait out the whole guard here, because the tool does not end by itself.
        const auto child =
            backends.children->launch(LaunchRequest{std::string(Desktop::kKillallPath), {"Dock"}});
        child->terminate();
        if (kind == DockFault::Kind::hang) {
            EXPECT_TRUE(child->waitUntilExit(dockToolGuard()).has_value());
            continue;
        }
        // A deadline of zero only polls: it shows the child is still there after `terminate`,
        // without slowing the test.
        EXPECT_FALSE(child->waitUntilExit(Deadline::after(std::chrono::milliseconds(0))).has_value());
        child->kill();
        EXPECT_EQ(child->waitUntilExit(dockToolGuard()), Termination::signalled(SIGKILL));
    }
}

} // namespace
} // namespace platform::sim
