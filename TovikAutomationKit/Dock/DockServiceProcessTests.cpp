/*
 * Checks how a Dock item's path becomes a preferences write and a Dock restart, and how the tools
 * doing that work are launched, waited for and reported on. The cases start with pure functions
 * that build keys, tiles and commands, then run those commands through simulated tools, then
 * through real child processes where signals, pipes and clocks matter. Fixtures install a child
 * runner for the length of a test, so the static DockService functions launch through whichever
 * runner is current. The last cases remove items from a simulated Dock and restart it to see what
 * its preferences kept.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Sim/SimProgram.hpp"
#include "Platform/Testing/ListeningSocket.hpp"
#include "Platform/Testing/TestProgram.hpp"
#include "TovikAutomationKit/Dock/DockError.hpp"
#include "TovikAutomationKit/Dock/DockServiceTesting.hpp"
#include "TovikAutomationKit/Dock/DockVisibilityCommandFailure.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ProcessExitWait.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace dock_process_tests {
namespace {

using platform::process::Termination;
using platform::sim::SimProgram;
using platform::sim::SimProgramRun;

// Runs the call and returns the message inside the TovikError it throws, so a test can compare the
// exact text. Exceptions of unrelated types are not caught here and fail the test on their own.
std::string operationMessage(const std::function<void()>& call) {
    try {
        call();
    } catch (const TovikError& error) {
        if (const auto* failure = error.as<TovikError::OperationError>())
            return failure->message;
        if (const auto* invalid = error.as<TovikError::InvalidInput>())
            return invalid->message;
    }
    // Reached when the call returns normally and also when the TovikError holds neither kind tried
    // above. ADD_FAILURE does not leave the function, so the empty result then fails the caller's
    // comparison as well.
    ADD_FAILURE() << "no TovikError";
    return {};
}

TEST(DockItemPaths, PathsAreCheckedAsWrittenAndReturnedUnchanged) {
    struct Case {
        std::string path;
        std::optional<std::string> message;
    };
    // The rows also fix the order of the checks. A blank path that holds a newline is reported as
    // empty, not as having control characters, and a leading space makes a path relative because
    // nothing is trimmed. U+200B, a zero-width space, is refused like a newline, while a trailing
    // space and an accented letter pass.
    const std::vector<Case> cases = {
        {"", "Dock path must not be empty"},
        {" \n\t", "Dock path must not be empty"},
        {" /Applications/Safari.app", "Dock path must be an absolute filesystem path"},
        {"Applications/Safari.app", "Dock path must be an absolute filesystem path"},
        {"/Applications/Safari.app\n", "Dock path must not contain control characters"},
        {"/Applications/Saf\u200Bari.app", "Dock path must not contain control characters"},
        {"/Applications/Safari.app ", std::nullopt},
        {"/Applications/Caf\u00E9 & Co.app", std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.message) {
            EXPECT_EQ(operationMessage([&] { DockService::validatedDockItemPath(c.path); }), *c.message)
                << c.path;
        } else {
            EXPECT_EQ(DockService::validatedDockItemPath(c.path), c.path);
        }
    }
}

TEST(DockItemPaths, TheKeyFollowsTheResolvedKindAndTheTileKeepsThePathAsWritten) {
    platform::testing::TempDir temp;
    platform::fs::createDirectories(temp.path("Viewer.app/Contents"), 0755);
    platform::fs::createDirectories(temp.path("Downloads"), 0755);
    platform::fs::createDirectories(temp.path("Folder.app.d"), 0755);
    platform::fs::writeFileAtomically(temp.path("notes.txt"), platform::Bytes{'x'}, 0644);
    // The link's own name has no .app ending, so it can only be filed under persistent-apps if the
    // key is taken from what the link points to.
    ASSERT_EQ(::symlink(temp.path("Viewer.app").c_str(), temp.path("Link").c_str()), 0);
    struct Case {
        std::string path;
        std::string key;
    };
    // A directory goes to persistent-others unless its resolved name ends in .app, so Folder.app.d
    // counts as a plain folder. A regular file and a path that does not exist both fall to
    // persistent-apps.
    const std::vector<Case> cases = {
        {temp.path("Viewer.app"), "persistent-apps"},  {temp.path("Link"), "persistent-apps"},
        {temp.path("Downloads"), "persistent-others"}, {temp.path("Folder.app.d"), "persistent-others"},
        {temp.path("notes.txt"), "persistent-apps"},   {temp.path("missing"), "persistent-apps"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DockService::dockPlistKey(c.path), c.key) << c.path;

    const auto command = DockService::dockDefaultsWriteCommand(temp.path("Link"), "com.apple.dock");
    EXPECT_EQ(command.executable, "/usr/bin/defaults");
    EXPECT_EQ(command.failureMessage, "Failed to add item to Dock");
    // Fatal on purpose: the checks below index arguments 2 and 4, which would read past the end of
    // a shorter list.
    ASSERT_EQ(command.arguments.size(), 5U);
    EXPECT_EQ(command.arguments[2], "persistent-apps");
    // The key came from the link's target, yet the tile must name the link itself, so resolving
    // may not leak into the stored path.
    EXPECT_NE(command.arguments[4].find("<string>" + temp.path("Link") + "</string>"), std::string::npos);
    EXPECT_EQ(DockService::dockRestartCommand(),
              (DockProcessCommand{"/usr/bin/killall", {"Dock"}, "Failed to restart Dock after adding item"}));
}

// The input already holds "&lt;", which must come out as "&amp;lt;" so that it reads back as
// typed. Were the ampersand escaped after the angle brackets, the "<" in "B<C" would turn into
// "&lt;" and then "&amp;lt;", and the two could no longer be told apart.
TEST(DockItemPaths, TheTileIsTwelveLinesWithTheAmpersandEscapedFirst) {
    EXPECT_EQ(DockService::dockTileFragment("/A&lt;B<C>\"D'.app"),
              "<dict>\n"
              "    <key>tile-data</key>\n"
              "    <dict>\n"
              "        <key>file-data</key>\n"
              "        <dict>\n"
              "            <key>_CFURLString</key>\n"
              "            <string>/A&amp;lt;B&lt;C&gt;&quot;D&apos;.app</string>\n"
              "            <key>_CFURLStringType</key>\n"
              "            <integer>0</integer>\n"
              "        </dict>\n"
              "    </dict>\n"
              "</dict>");
}

// The simulated desktop's tools, each handed back once it has ended unless a test lets one run on.
class DockToolRuns : public ::testing::Test {
protected:
    // Declaration order matters: the tool runner is built from the desktop's backends, and the
    // installed backends use both. Destruction runs in reverse, so the backends are uninstalled
    // before the runner and the desktop go away.
    platform::sim::Desktop desktop;
    const std::shared_ptr<testing::ToolsSettledBeforeTheirWait> tools =
        std::make_shared<testing::ToolsSettledBeforeTheirWait>(desktop.backends().children,
                                                               testing::simulatedDockTools());
    platform::ScopedBackends installed{testing::withChildRunner(desktop.backends(), tools)};
};

TEST_F(DockToolRuns, AToolThatFailsReportsItsStandardErrorAfterTheFailureMessage) {
    struct Case {
        std::int32_t status;
        std::string standardError;
        std::optional<std::string> message;
    };
    // Standard error counts only when the status is not 0, and is appended untrimmed, newline
    // included. Bytes that are not valid UTF-8 give "Unknown error", and 100 KiB of text is cut to
    // its first 64 KiB.
    const std::vector<Case> cases = {
        {0, "ignored", std::nullopt},
        {1, "No such domain\n", "Failed to add item to Dock: No such domain\n"},
        {3, "\xff\xfe", "Failed to add item to Dock: Unknown error"},
        {1, std::string(100 * 1024, 'e'), "Failed to add item to Dock: " + std::string(64 * 1024, 'e')},
    };
    for (const auto& c : cases) {
        // The case is captured by value, so the registered program owns its data and does not
        // refer back to the loop. Registering the same path again replaces the program of the
        // previous round.
        desktop.registerProgram("/usr/bin/defaults", SimProgram{[c](SimProgramRun& run) {
                                    run.writeStandardOutput("output nobody reads");
                                    run.writeStandardError(c.standardError);
                                    return Termination::exited(c.status);
                                }});
        const DockProcessCommand command{"/usr/bin/defaults", {"write"}, "Failed to add item to Dock"};
        if (c.message) {
            EXPECT_EQ(operationMessage([&] { DockService::runProcess(command); }), *c.message) << c.status;
        } else {
            EXPECT_NO_THROW(DockService::runProcess(command));
        }
    }
}

// Every simulated desktop serves the Dock's tools itself: no process of the host is signalled.
TEST_F(DockToolRuns, TheDockRestartReachesTheSimulatedTool) {
    // This fixture launches no Dock, so the simulated killall finds nothing to end and its
    // complaint comes back through the failure message.
    EXPECT_EQ(
        operationMessage([] { DockService::runProcess(DockService::dockRestartCommand()); }),
        "Failed to restart Dock after adding item: No matching processes belonging to you were found\n");
}

TEST_F(DockToolRuns, AKilledToolFailsWithItsSignalNumber) {
    desktop.registerProgram("/usr/bin/killall",
                            SimProgram{[](SimProgramRun&) { return Termination::signalled(9); }});
    // Ending by a signal is a failure just as a nonzero status is. The tool wrote nothing, and
    // empty standard error is still valid text, so the message stops after the colon and space
    // instead of saying "Unknown error".
    EXPECT_EQ(operationMessage([] { DockService::runProcess(DockService::dockRestartCommand()); }),
              "Failed to restart Dock after adding item: ");
}

// The wait is a suspension of the main domain: the tool below can only end once it got into
// that domain itself. Cancelling the waiting task does not cut the wait short, and the tool is
// neither signalled nor reported as timed out.
TEST_F(DockToolRuns, TheWaitFreesTheMainDomainAndOutlastsACancellation) {
    // With no tool named here, launch returns while the tool is still running. Otherwise it would
    // wait for the tool to end, and the tool waits for a latch that is only released after launch
    // has returned.
    tools->settle({});
    const auto started = std::make_shared<platform::Latch>(1);
    const auto release = std::make_shared<platform::Latch>(1);
    const auto ranInMainDomain = std::make_shared<std::atomic<bool>>(false);
    desktop.registerProgram("/usr/bin/defaults", SimProgram{[=](SimProgramRun&) {
                                started->countDown();
                                release->wait();
                                platform::MainActor::run([&] { ranInMainDomain->store(true); });
                                return Termination::exited(0);
                            }});
    const auto child = platform::process::childRunner()->launch({.executablePath = "/usr/bin/defaults"});
    // The wait runs on the main actor from a detached task, leaving the test's thread free to
    // cancel it and release the tool. Any error becomes a description, so a time-out or a
    // cancellation would show up as a value other than nullopt.
    auto waiting =
        platform::Task<std::optional<std::string>>::detached([child]() -> std::optional<std::string> {
            return platform::MainActor::run([&]() -> std::optional<std::string> {
                try {
                    waitForProcessExit(*child, 60);
                    return std::nullopt;
                } catch (...) {
                    return platform::localizedDescriptionOf(std::current_exception());
                }
            });
        });
    // The order is the point: the tool is known to be running, the task is cancelled, and only
    // then may the tool end. Releasing first could let the wait finish before the cancellation
    // arrives.
    started->wait();
    waiting.cancel();
    release->countDown();
    EXPECT_EQ(waiting.value(), std::nullopt);
    EXPECT_TRUE(ranInMainDomain->load());
    // A deadline of zero does not wait, so this shows that the exit was already recorded, and as a
    // normal exit and not a signal.
    EXPECT_EQ(child->exit()->wait(platform::Deadline::after(std::chrono::nanoseconds(0))),
              Termination::exited(0));
}

// The wait on real children of the test program, started through the host's child runner.
class DockToolWaitOnRealChildren : public ::testing::Test {
protected:
    std::shared_ptr<platform::process::Child> start(std::vector<std::string> verbs, bool pipeInput = false) {
        return platform::process::childRunner()->launch(
            {platform::testing::testProgramPath(), std::move(verbs), pipeInput, false, true});
    }
    // A command that runs the test program until it is ended from outside: it connects to a
    // socket that never accepts and waits for an answer that never comes.
    DockProcessCommand hangingTool() const {
        return {platform::testing::testProgramPath(), {"request", silent.path(), "x"}, "Failed to add item to Dock"};
    }

    // The directory comes before the socket because the socket's path lies inside it.
    platform::testing::TempDir temp;
    platform::testing::ListeningSocket silent{temp.path("silent.sock")};
    platform::ScopedBackends installed{
        platform::Backends{.children = std::make_shared<platform::linux_::ChildRunner>()}};
};

TEST_F(DockToolWaitOnRealChildren, AChildThatEndedBeforeTheWaitIsSeenAtOnce) {
    const auto child = start({"exit", "3"});
    ASSERT_EQ(child->waitUntilExit(platform::Deadline::never()), Termination::exited(3));
    // A wait that only listened for an exit still to come would last the hour.
    waitForProcessExit(*child, 3600);
    EXPECT_EQ(child->exit()->wait(platform::Deadline::after(std::chrono::nanoseconds(0))), Termination::exited(3));
}

TEST_F(DockToolWaitOnRealChildren, AChildThatIgnoresTerminationIsKilledOneSecondLater) {
    // The child's connection to this socket is the sign that it already ignores SIGTERM. Without
    // that handshake the wait could time out first, and SIGTERM would end the child before SIGKILL
    // was needed.
    platform::testing::ListeningSocket ready(temp.path("ready.sock"));
    // It ignores SIGTERM before it connects, then waits on its input, which never comes.
    const auto child = start({"ignore-term", "connect", ready.path(), "wait"}, true);
    // Through a member pointer: the listening socket's own wait honours the deadline.
    platform::fs::UniqueFd (platform::testing::ListeningSocket::*const takeConnection)(const platform::Deadline&) =
        &platform::testing::ListeningSocket::accept;
    (void)(ready.*takeConnection)(platform::Deadline::afterSeconds(120));
    const auto began = platform::ContinuousClock::now();
    // The message gives whole seconds, cut and not rounded, so 0.5 reads as 0s.
    EXPECT_EQ(operationMessage([&] { waitForProcessExit(*child, 0.5); }), "Command timed out after 0s");
    // The lower bound is the 500 ms time-out plus the 1000 ms of grace between SIGTERM and
    // SIGKILL. There is no upper bound, so a slow machine does not fail the test.
    EXPECT_GE(platform::ContinuousClock::now() - began, std::chrono::milliseconds(1500));
    EXPECT_EQ(child->exit()->wait(platform::Deadline::after(std::chrono::nanoseconds(0))),
              Termination::signalled(SIGKILL));
}

TEST_F(DockToolWaitOnRealChildren, ATerminatedChildStillFailsWithTheTimeOut) {
    const auto child = start({"request", silent.path(), "x"});
    // 1.75 tells cutting from rounding, which would have given 2s. The child does end on SIGTERM,
    // but the caller must still hear of the time-out and not of the signal.
    EXPECT_EQ(operationMessage([&] { waitForProcessExit(*child, 1.75); }), "Command timed out after 1s");
    EXPECT_EQ(child->exit()->wait(platform::Deadline::after(std::chrono::nanoseconds(0))),
              Termination::signalled(SIGTERM));
}

// 100 KiB is more than a pipe holds: a tool whose standard error is not drained while it runs
// would block until its time-out.
TEST_F(DockToolWaitOnRealChildren, AToolWritingAHundredKiBToStandardErrorEndsAndReportsIt) {
    const DockProcessCommand command{
        platform::testing::testProgramPath(), {"stderr", "102400", "exit", "2"}, "Failed to add item to Dock"};
    // The hour-long time-out keeps the clock out of the result: a blocked tool would hang visibly,
    // not pass as a slow one.
    EXPECT_EQ(operationMessage([&] { DockService::runProcess(command, 3600); }),
              "Failed to add item to Dock: " + std::string(64 * 1024, 'e'));
    // The visibility runner reports a nonzero exit through its own failure type, with status and
    // text kept apart, but cuts the text at the same 64 KiB.
    const DockVisibilityCommand read{platform::testing::testProgramPath(), {"stderr", "102400", "exit", "1"}, true};
    try {
        DockService::executeDockVisibilityCommand(read, 3600);
        ADD_FAILURE();
    } catch (const DockVisibilityCommandFailure& failure) {
        EXPECT_EQ(failure.terminationStatus, 1);
        EXPECT_EQ(failure.standardError, std::string(64 * 1024, 'e'));
    }
}

TEST_F(DockToolWaitOnRealChildren, EachToolRunnerFailsWithItsInjectedTimeOut) {
    EXPECT_EQ(operationMessage([&] { DockService::runProcess(hangingTool(), 0.25); }), "Command timed out after 0s");
    // Both output modes are tried, since a time-out must surface as a TovikError in each, unlike a
    // nonzero exit of a captured command, which raises DockVisibilityCommandFailure.
    for (const bool captured : {true, false}) {
        const DockVisibilityCommand command{hangingTool().executable, hangingTool().arguments, captured};
        EXPECT_EQ(operationMessage([&] { (void)DockService::executeDockVisibilityCommand(command, 0.25); }),
                  "Command timed out after 0s")
            << captured;
    }
}

// The Dock's own tools as the simulated desktop serves them, each hanging in turn: the service's
// injected time-out ends the addition at the tool that hangs. The tool that succeeds has ended
// before its wait begins, so only the hanging one meets the time-out, on any machine.
TEST_F(DockToolRuns, AnAdditionStopsAtTheToolThatOutlivesTheServicesTimeOut) {
    // Runs until something outside ends it; the return value is only reached after that.
    const auto hanging = SimProgram{[](SimProgramRun& run) {
        (void)run.waitUntilEnded(platform::Deadline::never());
        return Termination::exited(0);
    }};
    const auto succeeding = SimProgram{[](SimProgramRun&) { return Termination::exited(0); }};
    platform::testing::TempDir temp;
    testing::TemporaryLaneCoordinator lanes;
    // The last argument is the time-out under test, given to the service once and applied to each
    // tool it launches.
    const auto service = std::make_shared<DockService>(
        std::make_shared<NoopAutomationFeedbackClient>(), lanes.coordinator(),
        DockService::standardDockVisibilityCommandRunner(), std::vector<std::string>{}, 0.25);
    struct Case {
        bool writeHangs;
        std::vector<std::string> launches;
    };
    // An addition writes the preferences first and restarts the Dock second. If the write hangs,
    // killall must not be launched at all, because the Dock would restart without the new tile.
    const std::vector<Case> cases = {
        {true, {"/usr/bin/defaults write"}},
        {false, {"/usr/bin/defaults write", "/usr/bin/killall Dock"}},
    };
    for (const Case& c : cases) {
        // The launch list grows over the whole test, so each round compares only what it added.
        // The second round starts at 1 and checks the entries at 1 and 2.
        const auto before = tools->launches().size();
        // Only a tool that will end may be named here; naming a hanging one would block its
        // launch, and the time-out would never start.
        tools->settle(c.writeHangs ? std::set<std::string>{} : std::set<std::string>{"/usr/bin/defaults"});
        desktop.registerProgram("/usr/bin/defaults", c.writeHangs ? hanging : succeeding);
        desktop.registerProgram("/usr/bin/killall", hanging);
        EXPECT_EQ(operationMessage([&] { service->addToDock(temp.path("Folder"), true); }), "Command timed out after 0s")
            << c.writeHangs;
        const auto launches = tools->launches();
        EXPECT_EQ(std::vector<std::string>(launches.begin() + static_cast<std::ptrdiff_t>(before), launches.end()),
                  c.launches)
            << c.writeHangs;
    }
}

using DockRemoval = testing::DockSceneTest;

TEST_F(DockRemoval, RemovalPressesRemoveFromDockAndReportsAMissingEntry) {
    service->removeFromDockImpl("Viewer");
    EXPECT_EQ(service->listDockItemsImpl(false).front().title, "Documents");
    // Mail is found, but its menu has no such entry, so the error names both the item and the
    // missing entry. An item that is not in the Dock at all raises a DockError instead, as checked
    // next.
    EXPECT_EQ(operationMessage([&] { service->removeFromDockImpl("Mail"); }),
              "Failed to remove 'Mail' from Dock: Dock menu item not found: Remove from Dock");
    try {
        service->removeFromDockImpl("Nothing");
        ADD_FAILURE();
    } catch (const DockError& error) {
        EXPECT_EQ(error.errorDescription(), "Dock item not found: Nothing");
    }
}

// Removal edits the Dock's preferences, so the Dock the next restart starts has the tile no
// more: one of the Dock's own tiles, and one added through the preferences.
TEST_F(DockRemoval, ARemovedItemStaysAwayAfterTheDockRestarts) {
    const auto titles = [&] {
        std::vector<std::string> seen;
        for (const auto& item : service->listDockItemsImpl(false))
            seen.push_back(item.title);
        return seen;
    };
    const auto holds = [](const std::vector<std::string>& seen, const std::string& title) {
        return std::ranges::find(seen, title) != seen.end();
    };
    service->removeFromDockImpl("Viewer");
    EXPECT_EQ(desktop.dockPreferences().removedTiles, std::vector<std::string>{"viewer"});
    DockService::runProcess(DockService::dockRestartCommand());
    // A new process identifier proves that the Dock really was replaced, so the titles read next
    // come from the new process and not from the old one's tree.
    EXPECT_NE(service->findDockRunningApplication()->processIdentifier(), dock);
    EXPECT_FALSE(holds(titles(), "Viewer"));
    // Guards against an empty inventory, which would satisfy the check on Viewer for the wrong
    // reason.
    EXPECT_TRUE(holds(titles(), "Documents"));

    // The directory must exist before it is added: the key follows what is on disk, and a missing
    // path would be stored under persistent-apps, not in the list checked below.
    const std::string downloads = root.path("Downloads");
    (void)platform::fs::createDirectories(downloads, 0755);
    service->addToDock(downloads, true);
    // Fatal, because the later checks that the item is gone would prove nothing if it had never
    // been added.
    ASSERT_TRUE(holds(titles(), "Downloads"));
    service->removeFromDockImpl("Downloads");
    // A tile added through the preferences is taken out of its list, whereas one of the Dock's own
    // is recorded in removedTiles. That record therefore still holds only "viewer".
    EXPECT_EQ(desktop.dockPreferences().persistentOthers, std::vector<std::string>{});
    EXPECT_EQ(desktop.dockPreferences().removedTiles, std::vector<std::string>{"viewer"});
    DockService::runProcess(DockService::dockRestartCommand());
    EXPECT_FALSE(holds(titles(), "Downloads"));
    // Viewer's removal has by now also outlasted the restart made by addToDock and the one just
    // above.
    EXPECT_FALSE(holds(titles(), "Viewer"));
}

} // namespace
} // namespace dock_process_tests
} // namespace tovik::automation
