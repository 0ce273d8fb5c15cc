/*
 * Drives a simulated desktop and checks what its backends report: a test changes the model with
 * calls such as launch, activate and quit, then reads it back through the process, workspace,
 * window list, system, capture or metadata interface. In the fixture, notifications are posted to
 * a queue that the test drains itself, so it decides when handlers run. Calls that block are made
 * from a second thread, and the test waits until that thread is known to be blocked before it
 * judges the result. The closing tests build their own desktops, refuse one allocation or thread
 * start at a chosen point, and check that waiting calls, completions and later desktops still
 * behave.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/ChildProcess.hpp"
#include "Platform/Desktop/MetadataQueryBackend.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/ScreenCaptureKitBackend.hpp"
#include "Platform/Desktop/SystemBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"

namespace platform::sim {
namespace {

using testing::editorApp;
using testing::ManualMainQueue;
using testing::mixerApp;

// Member order matters here. The queue is declared before the desktop that posts to it and so
// outlives it, and the backends are initialised from a desktop that must already exist.
class SimDesktop : public ::testing::Test {
protected:
    // Set before the test body runs, so notifications from the first launch onwards wait in the
    // queue until drain is called.
    void SetUp() override { desktop.setPostToMain(queue.poster()); }

    // Keeps the order of the list, so comparisons with the result also check the order in which
    // applications are reported.
    std::vector<std::int32_t> pids(const workspace::ApplicationList& list) const {
        std::vector<std::int32_t> out;
        for (const auto& app : list) out.push_back(app->processIdentifier());
        return out;
    }

    ManualMainQueue queue;
    Desktop desktop;
    Backends backends = desktop.backends();
};

// --- Processes and the workspace ------------------------------------------------------------

TEST_F(SimDesktop, LaunchAllocatesSimulatedProcessGenerations) {
    // With no pid asked for, launches count upwards from kFirstSimulatedPid, which makes the pids
    // predictable.
    const auto editor = desktop.launch(editorApp());
    const auto mixer = desktop.launch(mixerApp());
    EXPECT_EQ(editor, process::kFirstSimulatedPid);
    EXPECT_EQ(mixer, process::kFirstSimulatedPid + 1);
    auto& processes = *backends.process;
    // A later launch must have a greater start identity, while unique identities need only differ.
    EXPECT_LT(*processes.startIdentity(editor), *processes.startIdentity(mixer));
    EXPECT_NE(processes.uniqueIdentity(editor), processes.uniqueIdentity(mixer));
    EXPECT_TRUE(processes.isAlive(editor));
    EXPECT_EQ(processes.executablePath(editor), "/Applications/Editor.app/Contents/MacOS/Editor");

    // Copied out before the quit, because afterwards the pid has no start identity left to compare
    // with.
    const auto oldStart = *processes.startIdentity(editor);
    const auto oldUnique = *processes.uniqueIdentity(editor);
    desktop.quit(editor);
    EXPECT_FALSE(processes.isAlive(editor));
    EXPECT_EQ(processes.startIdentity(editor), std::nullopt);

    // The pid is used again by a new generation.
    auto again = editorApp();
    // Asking for the old pid forces reuse. The pid alone then no longer tells the two processes
    // apart; the start and unique identities must.
    again.pid = editor;
    ASSERT_EQ(desktop.launch(again), editor);
    EXPECT_GT(*processes.startIdentity(editor), oldStart);
    EXPECT_NE(*processes.uniqueIdentity(editor), oldUnique);
    // Zero and negative numbers name no single process (kill reads them as groups), so they must
    // come back as dead and without a start identity.
    for (std::int32_t pid : {0, -1}) {
        EXPECT_FALSE(processes.isAlive(pid));
        EXPECT_EQ(processes.startIdentity(pid), std::nullopt);
    }
    // Real processes are answered by the host.
    EXPECT_TRUE(processes.isAlive(static_cast<std::int32_t>(::getpid())));
}

TEST_F(SimDesktop, WorkspaceLooksApplicationsUp) {
    const auto editor = desktop.launch(editorApp());
    const auto mixer = desktop.launch(mixerApp());
    auto& ws = *backends.workspace;
    // The list is in launch order, and launching alone makes nothing frontmost: that stays null
    // until activate is called.
    EXPECT_EQ(pids(ws.runningApplications()), (std::vector<std::int32_t>{editor, mixer}));
    EXPECT_EQ(ws.frontmostApplication(), nullptr);
    desktop.activate(mixer);
    EXPECT_EQ(ws.frontmostApplication()->processIdentifier(), mixer);
    EXPECT_TRUE(ws.runningApplication(mixer)->isActive());
    EXPECT_FALSE(ws.runningApplication(editor)->isActive());
    EXPECT_EQ(pids(ws.runningApplications("com.example.Editor")), std::vector<std::int32_t>{editor});
    EXPECT_TRUE(ws.runningApplications("com.example.Nothing").empty());
    EXPECT_EQ(ws.runningApplication(process::kFirstSimulatedPid + 99), nullptr);

    const auto app = ws.runningApplication(editor);
    EXPECT_EQ(app->bundleIdentifier(), "com.example.Editor");
    EXPECT_EQ(app->localizedName(), "Editor");
    EXPECT_EQ(app->bundlePath(), "/Applications/Editor.app");
    EXPECT_EQ(app->activationPolicy(), workspace::ActivationPolicy::regular);
    // Compares the application objects rather than the pointers, so equality holds whether or not
    // two lookups return the same handle.
    EXPECT_TRUE(*app == *ws.runningApplications().front());
    EXPECT_FALSE(*app == *ws.runningApplication(mixer));

    // The current application is the test process itself, under its real host pid, although it was
    // not launched on the simulated desktop.
    EXPECT_EQ(ws.currentApplication()->processIdentifier(), static_cast<std::int32_t>(::getpid()));
}

TEST_F(SimDesktop, ApplicationRequests) {
    const auto editor = desktop.launch(editorApp());
    auto refusing = mixerApp();
    refusing.quitBehaviour = Desktop::QuitBehaviour::refusesTerminate;
    const auto mixer = desktop.launch(refusing);
    auto& ws = *backends.workspace;
    // This handle is kept across the whole test, since it must go on answering after its process
    // has ended.
    const auto app = ws.runningApplication(editor);

    EXPECT_TRUE(app->activate(workspace::kActivateIgnoringOtherApps));
    EXPECT_EQ(desktop.frontmostPid(), editor);
    // Hiding the active application also takes its active state away.
    EXPECT_TRUE(app->hide());
    EXPECT_TRUE(app->isHidden());
    EXPECT_FALSE(app->isActive());
    EXPECT_TRUE(app->unhide());
    EXPECT_FALSE(app->isHidden());

    // A refused terminate is still a sent request; force-terminate always ends the process.
    const auto other = ws.runningApplication(mixer);
    EXPECT_TRUE(other->terminate());
    EXPECT_FALSE(other->isTerminated());
    EXPECT_TRUE(other->forceTerminate());
    EXPECT_TRUE(other->isTerminated());
    EXPECT_EQ(ws.runningApplication(mixer), nullptr);
    // Once the process is gone a request reports false, unlike the refused terminate above, which
    // reported true because a live process received it.
    EXPECT_FALSE(other->activate(0));

    EXPECT_TRUE(app->terminate());
    EXPECT_TRUE(app->isTerminated());
    EXPECT_EQ(app->localizedName(), "Editor"); // a terminated application still answers
    EXPECT_TRUE(ws.runningApplications().empty());
}

TEST_F(SimDesktop, WorkspaceNotificationsArriveOnTheMainQueue) {
    auto& ws = *backends.workspace;
    std::vector<std::string> heard;
    // The label is captured by value because it is a parameter of listen, which has returned by
    // the time a handler runs. The vector is captured by reference and is declared before the
    // tokens, so it outlives them.
    const auto listen = [&](workspace::Notification n, const char* label) {
        return ws.addNotificationHandler(n, [&heard, label](const std::shared_ptr<workspace::RunningApplication>& app) {
            heard.push_back(std::string(label) + " " + *app->localizedName());
        });
    };
    auto launched = listen(workspace::Notification::didLaunchApplication, "launch");
    auto terminated = listen(workspace::Notification::didTerminateApplication, "terminate");
    auto activated = listen(workspace::Notification::didActivateApplication, "activate");

    const auto editor = desktop.launch(editorApp());
    const auto mixer = desktop.launch(mixerApp());
    desktop.activate(editor);
    desktop.activate(mixer);
    // Nothing may be heard before the drain, which shows that handlers are not called from inside
    // launch or activate. The drain then delivers in the order of the desktop calls, across the
    // separately registered handlers.
    EXPECT_TRUE(heard.empty());
    queue.drain();
    EXPECT_EQ(heard, (std::vector<std::string>{"launch Editor", "launch Mixer", "activate Editor", "activate Mixer"}));

    heard.clear();
    desktop.quit(mixer); // the editor's window is next in line and its owner becomes active
    // Invalidated after the quit has made the editor active but before the drain. The handler must
    // stay silent even about a change that happened while it was still registered, so the
    // terminate notice is all that is heard.
    activated->invalidate();
    queue.drain();
    EXPECT_EQ(heard, (std::vector<std::string>{"terminate Mixer"}));
    EXPECT_EQ(desktop.frontmostPid(), editor);
    EXPECT_EQ(rawValue(workspace::Notification::didLaunchApplication), "NSWorkspaceDidLaunchApplicationNotification");
}

TEST_F(SimDesktop, RunningListObservationReportsAtOnceThenEachChange) {
    auto& ws = *backends.workspace;
    const auto editor = desktop.launch(editorApp());
    std::vector<std::vector<std::int32_t>> reports;
    // The first report comes during this call, with the list as it stands, so an observer needs no
    // separate initial read. The queue is not drained in this test, so the reports do not depend
    // on it.
    auto observation = ws.observeRunningApplications(
        [&](const workspace::ApplicationList& list) { reports.push_back(pids(list)); });
    ASSERT_EQ(reports.size(), 1U);
    const auto mixer = desktop.launch(mixerApp());
    desktop.quit(editor);
    // Dropping the observation ends it. The quit that follows would otherwise add a fourth, empty
    // list to the three expected.
    observation.reset();
    desktop.quit(mixer);
    EXPECT_EQ(reports, (std::vector<std::vector<std::int32_t>>{{editor}, {editor, mixer}, {mixer}}));
}

TEST_F(SimDesktop, FinishedLaunchingFlipsAfterTheDelay) {
    auto slow = editorApp();
    slow.launchDelay = std::chrono::milliseconds(30);
    // Held until the observation is in place: neither the first read nor the observation may
    // come after the flip, however slow this thread is.
    desktop.pauseLaterWork();
    const auto pid = desktop.launch(slow);
    const auto app = backends.workspace->runningApplication(pid);
    EXPECT_FALSE(app->isFinishedLaunching());
    std::promise<bool> changed;
    // The promise accepts one value and throws on a second, so the observer must be called just
    // once, with the flip. Unlike the running list observation, it gives no report on
    // registration.
    auto observation = app->observeFinishedLaunching([&](bool finished) { changed.set_value(finished); });
    desktop.resumeLaterWork();
    // Taking the future after work has resumed loses nothing: if the flip has already happened,
    // the value is stored in the promise.
    auto future = changed.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(future.get());
    EXPECT_TRUE(app->isFinishedLaunching());
    EXPECT_TRUE(backends.workspace->runningApplication(desktop.launch(mixerApp()))->isFinishedLaunching());
}

TEST_F(SimDesktop, AHungApplicationKeepsPropertyReadersWaiting) {
    const auto pid = desktop.launch(editorApp());
    const auto app = backends.workspace->runningApplication(pid);
    // From here a read that has to ask the application, such as isHidden, blocks until the process
    // is released or gone.
    desktop.setHung(pid, true);
    EXPECT_EQ(app->processIdentifier(), pid); // known without asking the application
    std::promise<bool> hidden;
    std::thread reader([&] { hidden.set_value(app->isHidden()); });
    // Waits until one reader is really blocked on the pid. Without this the zero-length wait below
    // could time out merely because the thread had not started yet.
    desktop.waitUntilBlocked(pid, 1);
    auto future = hidden.get_future();
    // Checks up to the join are non-fatal on purpose of order: an early return here would destroy
    // a joinable thread, which terminates the process.
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    desktop.quit(pid); // an exiting process releases whoever waits on it
    // The released reader gets the fallback value false rather than an error.
    EXPECT_FALSE(future.get());
    reader.join();
    EXPECT_TRUE(app->isTerminated());
}

// A slow name is real time the reader spends inside the call: it keeps its reader waiting while
// the other properties answer, and an exit releases the reader with the name.
TEST_F(SimDesktop, ASlowNameKeepsItsReaderWaitingOnTheRealClockUntilItPassesOrTheApplicationQuits) {
    const auto pid = desktop.launch(editorApp());
    const auto app = backends.workspace->runningApplication(pid);
    // An hour is far longer than the test runs, so the quit below is what releases the reader, not
    // the passing of the delay.
    desktop.setNameLatency(pid, std::chrono::hours(1));
    EXPECT_EQ(app->bundleIdentifier(), "com.example.Editor");
    EXPECT_FALSE(app->isHidden());
    std::promise<std::optional<std::string>> name;
    std::thread reader([&] { name.set_value(app->localizedName()); });
    desktop.waitUntilBlocked(pid, 1);
    auto future = name.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    desktop.quit(pid);
    // The reader gets the real name although the process has gone, whereas the hung property read
    // in the previous test fell back to false.
    EXPECT_EQ(future.get(), "Editor");
    reader.join();

    const auto mixer = desktop.launch(mixerApp());
    desktop.setNameLatency(mixer, std::chrono::milliseconds(20));
    // Here the delay is left to run out. Just the lower bound is checked, so a slow machine cannot
    // fail the test.
    const auto asked = ContinuousClock::now();
    EXPECT_EQ(backends.workspace->runningApplication(mixer)->localizedName(), "Mixer");
    EXPECT_GE(ContinuousClock::now() - asked, std::chrono::milliseconds(20));
}

TEST_F(SimDesktop, BundlesAndUrls) {
    desktop.addBundle("/Applications/Editor.app", {.bundleIdentifier = "com.example.Editor"});
    // A bundle registered without an identifier and a path that was never registered look the same
    // to the caller: both give no identifier.
    desktop.addBundle("/Applications/Plain", {});
    auto& ws = *backends.workspace;
    EXPECT_EQ(ws.bundleIdentifier("/Applications/Editor.app"), "com.example.Editor");
    EXPECT_EQ(ws.bundleIdentifier("/Applications/Plain"), std::nullopt);
    EXPECT_EQ(ws.bundleIdentifier("/nowhere"), std::nullopt);
    const std::string settings = "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
    EXPECT_TRUE(ws.openURL(settings));
    EXPECT_FALSE(ws.openURL("not a url"));
    // A rejected URL leaves no trace, so the list holds the accepted one alone.
    EXPECT_EQ(desktop.openedURLs(), std::vector<std::string>{settings});
}

// --- Window list ----------------------------------------------------------------------------

std::vector<std::int64_t> numbers(const std::optional<Value>& list) {
    std::vector<std::int64_t> out;
    for (const auto& row : *list->arrayValue()) out.push_back(*row.find(cg::kCGWindowNumber)->int64Value());
    return out;
}

TEST_F(SimDesktop, WindowListRowsCarryTheModel) {
    const auto editor = desktop.launch(editorApp());
    const auto id = *desktop.windowID(editor, "document");
    const auto list = backends.windowList->copyWindowInfo(cg::kCGWindowListOptionOnScreenOnly, cg::kCGNullWindowID);
    ASSERT_EQ(list->arrayValue()->size(), 1U);
    // The row is compared as a whole, so an unexpected extra key fails the test just as a missing
    // one does. The keys are written as literals to hold the row to their exact text.
    const Value expected = Value::dictionary({
        {Value::string("kCGWindowNumber"), Value::integer(id)},
        {Value::string("kCGWindowOwnerPID"), Value::integer(editor)},
        {Value::string("kCGWindowOwnerName"), Value::string("Editor")},
        {Value::string("kCGWindowName"), Value::string("Untitled")},
        {Value::string("kCGWindowLayer"), Value::integer(0)},
        {Value::string("kCGWindowAlpha"), Value::real(1)},
        {Value::string("kCGWindowBounds"), Value::dictionary({{Value::string("X"), Value::real(100)},
                                                              {Value::string("Y"), Value::real(100)},
                                                              {Value::string("Width"), Value::real(600)},
                                                              {Value::string("Height"), Value::real(400)}})},
        {Value::string("kCGWindowIsOnscreen"), Value::boolean(true)},
        {Value::string("kCGWindowSharingState"), Value::integer(1)},
    });
    EXPECT_TRUE((*list->arrayValue())[0] == expected);

    // Without screen recording permission the window is still listed with its owner's name, but
    // the key for its own name is left out rather than set to an empty string.
    desktop.setScreenRecordingAllowed(false);
    const auto withheld = backends.windowList->copyWindowInfo(cg::kCGWindowListOptionOnScreenOnly, cg::kCGNullWindowID);
    EXPECT_EQ((*withheld->arrayValue())[0].find(cg::kCGWindowName), nullptr);
    EXPECT_NE((*withheld->arrayValue())[0].find(cg::kCGWindowOwnerName), nullptr);

    // An unavailable window list is reported as no value, which callers can tell from a list with
    // no windows.
    desktop.setWindowListAvailable(false);
    EXPECT_EQ(backends.windowList->copyWindowInfo(cg::kCGWindowListOptionAll, cg::kCGNullWindowID), std::nullopt);
}

TEST_F(SimDesktop, WindowListOptions) {
    const auto editor = desktop.launch(editorApp());
    const auto mixer = desktop.launch(mixerApp());
    // Opened after the mixer's own window, so it stands in front of it. Its layer is what makes it
    // count as a desktop element in the cases below.
    const auto backdrop = desktop.openWindow(
        mixer, {.name = "desktop", .frame = Rect(0, 0, 1440, 900), .layer = cg::kCGDesktopIconWindowLevel});
    const auto document = *desktop.windowID(editor, "document");
    const auto mixerWindow = *desktop.windowID(mixer, "mixer");
    // Puts the document ahead of both mixer windows. The off-screen window opened next then takes
    // the very front.
    desktop.activate(editor);
    const auto hidden = desktop.openWindow(editor, {.name = "off", .onScreen = false});
    // Front to back: hidden (off screen), document, backdrop, mixer.
    ASSERT_EQ(desktop.windowsFrontToBack(),
              (std::vector<std::uint32_t>{hidden, document, backdrop, mixerWindow}));

    struct Case {
        std::uint32_t options;
        std::uint32_t relativeTo;
        std::vector<std::int64_t> expected;
    };
    // Relative to the backdrop, above plus including gives {document, backdrop}: the off-screen
    // window is further forward but is skipped. Including alone does return an off-screen window
    // when asked for by number. With a relative window of 0, above means the whole on-screen list.
    const Case cases[] = {
        {cg::kCGWindowListOptionAll, 0, {hidden, document, backdrop, mixerWindow}},
        {cg::kCGWindowListOptionOnScreenOnly, 0, {document, backdrop, mixerWindow}},
        {cg::kCGWindowListOptionOnScreenOnly | cg::kCGWindowListExcludeDesktopElements, 0, {document, mixerWindow}},
        {cg::kCGWindowListOptionIncludingWindow, hidden, {hidden}},
        {cg::kCGWindowListOptionOnScreenBelowWindow, document, {backdrop, mixerWindow}},
        {cg::kCGWindowListOptionOnScreenAboveWindow | cg::kCGWindowListOptionIncludingWindow, backdrop, {document, backdrop}},
        {cg::kCGWindowListOptionOnScreenAboveWindow, 0, {document, backdrop, mixerWindow}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numbers(backends.windowList->copyWindowInfo(c.options, c.relativeTo)), c.expected) << c.options;
    }

    // Minimized windows and hidden applications leave the screen.
    backends.workspace->runningApplication(mixer)->hide();
    // Hiding acts on the application, so both of the mixer's windows go, the backdrop included,
    // and the document is left.
    EXPECT_EQ(numbers(backends.windowList->copyWindowInfo(cg::kCGWindowListOptionOnScreenOnly, 0)),
              (std::vector<std::int64_t>{document}));
    // The hidden window can still be found by number, but its on-screen key is absent rather than
    // false, so readers must treat a missing key as off screen.
    const auto row = (*backends.windowList->copyWindowInfo(cg::kCGWindowListOptionIncludingWindow, mixerWindow)->arrayValue())[0];
    EXPECT_EQ(row.find(cg::kCGWindowIsOnscreen), nullptr);
}

// --- System ---------------------------------------------------------------------------------

TEST_F(SimDesktop, SessionAndPermissions) {
    ScopedBackends installed(backends);
    auto& sys = *backends.system;
    // An unlocked session has no lock key at all; the key appears with the value true once the
    // screen is locked.
    EXPECT_EQ(sys.copySessionDictionary()->find(system::kCGSSessionScreenIsLocked), nullptr);
    desktop.setScreenLocked(true);
    EXPECT_EQ(sys.copySessionDictionary()->find("CGSSessionScreenIsLocked")->boolValue(), true);

    EXPECT_TRUE(sys.preflightScreenCaptureAccess());
    desktop.setScreenRecordingAllowed(false);
    EXPECT_FALSE(sys.preflightScreenCaptureAccess());
    // Requesting does not grant anything here: while access is denied, the request gives the same
    // answer as the preflight.
    EXPECT_FALSE(sys.requestScreenCaptureAccess());
    desktop.setPostEventAllowed(false);
    EXPECT_FALSE(sys.preflightPostEventAccess());
    EXPECT_FALSE(sys.requestPostEventAccess());
}

TEST_F(SimDesktop, DefaultDeliveryThread) {
    // This desktop is given no poster, unlike the fixture's, so its notifications take the default
    // route.
    Desktop threaded;
    // The handler runs on the main actor, where it asks the application nothing.
    std::vector<std::int32_t> heard;
    auto ws = threaded.backends().workspace;
    auto token =
        ws->addNotificationHandler(workspace::Notification::didLaunchApplication,
                                   [&](const auto& app) { heard.push_back(app->processIdentifier()); });
    const auto pid = threaded.launch(editorApp());
    // Must come before heard is read: the test drains no queue here, so this wait is what ensures
    // the handler has finished.
    threaded.waitForDeliveries();
    EXPECT_EQ(heard, std::vector<std::int32_t>{pid});
}

// A desktop torn down without memory at any step still ends every call that waits on it: an open
// whose completion is still to come fails, and so do a capture call held for good and one due
// after a delay; the process lives (a throw out of the teardown would end it). Each allocation of
// the teardown is refused once in turn, in a child process of the test's own.
TEST(SimDesktopTeardown, WithoutMemoryAtAnyStepEveryWaitingCallStillEnds) {
    using platform::testing::AllocationRefusal;
    using Faults = Desktop::ScreenCaptureKitFaults;
    // The threadsafe style runs the test binary afresh for the child instead of carrying on from a
    // bare fork, which matters because the sweep uses threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the child. Each round builds a new desktop with three waiting calls and refuses one
    // later allocation of its teardown. If a teardown allocated five times, rounds 1 to 5 would
    // each hit a refusal and round 6 would find none to refuse, ending the sweep with refused at
    // 5.
    const auto sweep = [] {
        std::string complaints;
        std::int64_t refused = 0;
        for (std::int64_t ordinal = 1; ordinal <= 2000; ++ordinal) {
            // Three stands for one open and two capture calls. Both counters are shared with the
            // completions, which may still be held somewhere if a round gives up waiting.
            const auto ended = std::make_shared<Latch>(3);
            const auto failures = std::make_shared<std::atomic<std::int64_t>>(0);
            const auto end = [ended, failures](const std::exception_ptr& error) {
                // The failure is counted before the latch is lowered, so once the wait succeeds
                // the failure count is complete.
                if (error) ++*failures;
                ended->countDown();
            };
            ManualMainQueue queue;
            // Declared outside the block, so the capture backend still has an owner after the
            // desktop is gone.
            std::shared_ptr<sck::Backend> capture;
            bool unmet = false;
            {
                // Held in an optional so that reset can run the destructor at an exact point,
                // between arming and lifting the refusal.
                std::optional<Desktop> desktop(std::in_place);
                desktop->setPostToMain(queue.poster());
                desktop->addBundle("/Applications/Slow.app",
                                   {.bundleIdentifier = "com.example.Slow", .openCompletionDelay = std::chrono::hours(1)});
                const Backends backends = desktop->backends();
                capture = backends.screenCaptureKit;
                backends.workspace->openApplication(Url::fileURL("/Applications/Slow.app", true), {}, {},
                                                    [end](auto, std::exception_ptr error) { end(error); });
                // Set anew before each capture call: the first is held for good, the second is due
                // in an hour. Neither can finish by itself within the test.
                desktop->setScreenCaptureKitFaults({.completion = Faults::Completion::never});
                capture->getCurrentShareableContent([end](auto, std::exception_ptr error) { end(error); });
                desktop->setScreenCaptureKitFaults(
                    {.completion = Faults::Completion::afterDelay, .delay = std::chrono::hours(1)});
                capture->getCurrentShareableContent([end](auto, std::exception_ptr error) { end(error); });
                queue.drain(); // what the calls told at once
                // Armed after all the setup, so the ordinal counts from the start of the teardown,
                // and lifted before the checks below, which allocate strings themselves.
                AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
                desktop.reset();
                unmet = AllocationRefusal::lift();
            }
            // Failures raised by the teardown may have been posted to the queue, so it is drained
            // before waiting.
            queue.drain();
            // The deadline turns a lost completion into a complaint instead of a hang. All three
            // calls must also have ended with an error, since none had a result to give.
            if (!ended->wait(Deadline::afterSeconds(60)) || failures->load() != 3)
                complaints += "allocation " + std::to_string(ordinal) + ": " + std::to_string(3 - ended->remaining()) +
                              " of 3 waiting calls ended, " + std::to_string(failures->load()) + " failed\n";
            // Tested after the checks, so the last round, whose teardown met no refusal, is held
            // to the same result.
            if (unmet)
                break;
            ++refused;
        }
        platform::testing::endSweepWithVerdict(complaints, refused, "every waiting call ended");
    };
    // Passes if the child exits with code 0 and its error output contains the verdict text, so a
    // crash or a throw out of the teardown fails the test.
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every waiting call ended");
}

// A desktop call whose later part gets no thread (none to give, or no memory for one) fails at
// once and is forgotten: its completion never runs, not even at the teardown that fails every
// call still waiting, and it is no longer counted as in flight; a metadata query does not start
// rather than gather for good; what the call did before it failed (the application it launched)
// is still told; a later call of the same kind, with threads to be had, works; and the teardown
// ends.
TEST(SimDesktopThreadless, ACallWhoseLaterPartGetsNoThreadFailsOnceAndIsForgotten) {
    using Failure = detail::ScopedThreadStartFailure::Failure;
    using Faults = Desktop::ScreenCaptureKitFaults;
    // True when the call throws the exception that belongs to the chosen failure: EAGAIN for a
    // missing thread, bad_alloc for missing memory. The failure is in force while the call runs
    // and is lifted on return, so the steps in between can start threads.
    const auto failedAsStartsFail = [](Failure failure, const std::function<void()>& call) {
        const detail::ScopedThreadStartFailure failing({}, failure);
        try {
            call();
        } catch (const PosixError& error) {
            return failure == Failure::noThread && error.errorNumber() == EAGAIN;
        } catch (const std::bad_alloc&) {
            return failure == Failure::noMemory;
        }
        // Reached when the call did not throw, which counts as a wrong outcome.
        return false;
    };
    for (const Failure failure : {Failure::noThread, Failure::noMemory}) {
        SCOPED_TRACE(failure == Failure::noThread ? "no thread" : "no memory");
        // Counts completions of the calls that threw, and must still be zero at the end. A caller
        // that got an exception must not be told a second time.
        auto told = std::make_shared<std::atomic<std::int64_t>>(0);
        std::vector<std::int32_t> launched;
        ManualMainQueue queue;
        {
            Desktop desktop;
            desktop.setPostToMain(queue.poster());
            desktop.addBundle("/Applications/Slow.app",
                              {.bundleIdentifier = "com.example.Slow", .openCompletionDelay = std::chrono::hours(1)});
            desktop.registerProgram("/usr/bin/simulated", SimProgram{[](SimProgramRun&) {
                return process::Termination::exited(7);
            }});
            const Backends backends = desktop.backends();
            const auto announced = backends.workspace->addNotificationHandler(
                workspace::Notification::didLaunchApplication,
                [&launched](const auto& app) { launched.push_back(app->processIdentifier()); });
            // The application is launched before the delayed completion fails to get its thread.
            // The call therefore throws, yet one launch notice is still expected after the drain.
            EXPECT_TRUE(failedAsStartsFail(failure, [&] {
                backends.workspace->openApplication(Url::fileURL("/Applications/Slow.app", true), {}, {},
                                                    [told](auto, std::exception_ptr) { ++*told; });
            }));
            desktop.setScreenCaptureKitFaults({.completion = Faults::Completion::afterDelay, .delay = std::chrono::hours(1)});
            EXPECT_TRUE(failedAsStartsFail(failure, [&] {
                backends.screenCaptureKit->getCurrentShareableContent([told](auto, std::exception_ptr) { ++*told; });
            }));
            // The call that threw must have taken back its place in the count, or it would look in
            // flight for good.
            EXPECT_EQ(desktop.screenCaptureKitCalls().inFlight, 0);
            EXPECT_TRUE(failedAsStartsFail(failure, [&] {
                (void)backends.children->launch(process::LaunchRequest{"/usr/bin/simulated"});
            }));
            const auto query = backends.metadataQueries->makeQuery({{"com.apple.application-bundle"}, "slow", {}});
            {
                const detail::ScopedThreadStartFailure failing({}, failure);
                // A query reports the failure by returning false rather than by throwing. It stays
                // usable: once this block has lifted the failure, the same object starts.
                EXPECT_FALSE(query->start());
            }
            EXPECT_FALSE(query->isGathering());
            EXPECT_TRUE(query->results().empty());
            EXPECT_TRUE(query->start());
            queue.drain();
            EXPECT_EQ(launched.size(), 1U);
            // The same program that could not be launched above now runs, and its exit code 7
            // shows that its own body was executed.
            const auto child = backends.children->launch(process::LaunchRequest{"/usr/bin/simulated"});
            EXPECT_EQ(child->waitUntilExit(Deadline::afterSeconds(60)), process::Termination::exited(7));
        }
        // The desktop has just been destroyed, which fails the calls still waiting. Draining first
        // means a forgotten call that was wrongly kept would show up in the count.
        queue.drain();
        EXPECT_EQ(told->load(), 0);
    }
}

// A desktop whose own queues get no thread (any one of them, none to give or no memory for one)
// is not made: its making fails with that failure, ends what it had started, and a desktop made
// afterwards works.
TEST(SimDesktopThreadless, ADesktopWhoseQueuesGetNoThreadIsNotMadeAndLeavesTheNextOneWorking) {
    using Failure = detail::ScopedThreadStartFailure::Failure;
    for (const Failure failure : {Failure::noThread, Failure::noMemory}) {
        // Fails the first thread start, then the second, and so on, with no fixed limit. If making
        // a desktop took three starts, rounds 0, 1 and 2 would fail and round 3 would see three
        // attempts, none of them refused, and stop.
        for (std::int64_t failing = 0;; ++failing) {
            SCOPED_TRACE(std::string(failure == Failure::noThread ? "no thread" : "no memory") + ", start " +
                         std::to_string(failing));
            // Stays "made" unless a catch below replaces it.
            std::string told = "made";
            std::int64_t attempts = 0;
            {
                const detail::ScopedThreadStartFailure failingStart(
                    [failing](std::int64_t attempt) { return attempt == failing; }, failure);
                try {
                    const Desktop desktop;
                } catch (const PosixError& error) {
                    told = error.errorNumber() == EAGAIN ? "no thread" : "another error";
                } catch (const std::bad_alloc&) {
                    told = "no memory";
                }
                // Read while the guard still exists, since the count belongs to it.
                attempts = failingStart.attempts();
            }
            // Attempts are numbered from 0, so a count no greater than the chosen number means the
            // refusal was not reached and the desktop must have been made.
            if (attempts <= failing) {
                EXPECT_EQ(told, "made");
                // Keeps the test from passing without testing anything: with no thread starts at
                // all, the loop would end in round 0.
                EXPECT_GT(failing, 0) << "the desktop started no thread of its own";
                break;
            }
            EXPECT_EQ(told, failure == Failure::noThread ? "no thread" : "no memory");
            ManualMainQueue queue;
            // Built after the guard has gone, so a failure here would come from something the
            // unfinished desktop left behind.
            Desktop next;
            next.setPostToMain(queue.poster());
            const auto pid = next.launch(editorApp());
            EXPECT_TRUE(next.backends().process->isAlive(pid));
        }
    }
}

} // namespace
} // namespace platform::sim
