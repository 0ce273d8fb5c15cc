/*
 * Runs relaunch against a simulated desktop and checks the outcome, the messages, the number of
 * launches and the time spent waiting. The fixture swaps the service's clock and sleeps for a
 * counter it controls, so a five second timeout passes without real waiting, and a hook in the
 * quit sleep lets a test fail at a chosen pause. The tests follow the order of the operation:
 * success, refusals before the quit, quits that do not finish, and failures after the quit. Tests
 * change the shared configuration first and then build a service from it.
 */
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationServiceTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleRefusalError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using RelaunchSim = platform::sim::Desktop;
using RelaunchState = DesktopActionOutcome::State;
using RelaunchReason = DesktopActionOutcome::RefusalReason;
using Mechanism = DesktopActionOutcome::Delivery::Mechanism;

// A catalogued Scratch running from the first search directory; the termination polls and the
// pause before the launch move a clock only the service's own sleeps advance.
class ApplicationRelaunchTests : public ::testing::Test {
protected:
    // The members are already constructed when this body runs, so the simulated backends are in
    // place before the default service is created for its open handler.
    ApplicationRelaunchTests() {
        desktop.setBundleRoot(temp.path("root"));
        // The first search directory is used here; a later test puts a second copy with the same
        // identifier into the second one.
        scratchPath = desktop.applicationSearchDirectories()[0] + "/Scratch.app";
        RelaunchSim::AppSpec app;
        app.windows = {{.name = "scratch", .title = "Scratch", .frame = platform::Rect(40, 40, 500, 400)}};
        desktop.makeBundle(
            scratchPath, {.bundleIdentifier = "com.example.Scratch", .name = "Scratch", .application = app});
        configuration.operationLaneCoordinator = &coordinator;
        configuration.applicationSearchDirectories = desktop.applicationSearchDirectories();
        // The time is read at every call, so a deadline in the service sees each advance made by
        // the sleep handlers.
        configuration.applicationStateWaitNowProvider = [this] { return at; };
        configuration.applicationActivationSleepHandler = [this](std::chrono::nanoseconds d) { at += d; };
        configuration.applicationQuitSleepHandler = [this](std::chrono::nanoseconds d) {
            // The hook runs before the clock moves. When it throws, the pause is not added, which
            // matters for the longest possible pause: adding that could overflow the time point.
            if (duringPause)
                duringPause(d);
            at += d;
        };
        // Wraps the default open handler, so launches really happen on the simulated desktop while
        // being counted.
        configuration.applicationOpenHandler =
            [this, open = defaults()->configuration().applicationOpenHandler](
                const platform::Url& url, const std::vector<platform::Url>& documents,
                const ApplicationService::OpenConfiguration& open_) {
                // Counted before forwarding, so an open that then fails is included.
                ++opens;
                return open(url, documents, open_);
            };
    }
    // A service with its built-in configuration, used as a source of default handlers and for
    // plain lookups.
    static std::shared_ptr<ApplicationService> defaults() {
        return std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                    std::make_shared<NoopAutomationFeedbackClient>());
    }
    // Builds a new service on each call, so changes to the configuration have to be made before
    // calling this.
    std::shared_ptr<ApplicationService> service() {
        return std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                    std::make_shared<NoopAutomationFeedbackClient>(),
                                                    configuration);
    }
    // Starts the process directly on the desktop, past the service, so it does not add to the open
    // count.
    std::int32_t launchRunningScratch(RelaunchSim::QuitBehaviour quit = RelaunchSim::QuitBehaviour::quits) {
        return desktop.launch({.bundleIdentifier = "com.example.Scratch",
                               .name = "Scratch",
                               .bundlePath = scratchPath,
                               .quitBehaviour = quit});
    }
    // The start identity is dereferenced without a check, so the pid must belong to a process the
    // resolver can find.
    static ApplicationProcessIdentity identityOf(std::int32_t pid) {
        return {pid, *SystemIdentityResolver::processStartIdentity(pid)};
    }
    // Relaunches the running generation `pid` by the bundle identifier.
    static ApplicationRelaunchRequest relaunching(std::int32_t pid) {
        // Fills in each field the validation insists on: a target, its identity, something
        // launchable and activation. Tests start from this valid request and then spoil or replace
        // single parts.
        ApplicationRelaunchRequest request;
        request.targetIdentifier = "PID:" + std::to_string(pid);
        request.expectedTargetIdentity = identityOf(pid);
        request.launchRequest.applicationBundleIdentifier = "com.example.Scratch";
        request.launchRequest.activates = true;
        return request;
    }
    // A process the workspace no longer lists and one listed as terminated both count as gone.
    bool alive(std::int32_t pid) const {
        const auto application = platform::workspace::backend()->runningApplication(pid);
        return application && !application->isTerminated();
    }
    static DesktopActionFailure failureOf(const std::function<void()>& call) {
        return testing::desktopActionFailureOf(call);
    }
    static std::optional<std::int64_t> units(const DesktopActionOutcome& outcome) {
        return testing::dispatchedUnits(outcome);
    }

    RelaunchSim desktop;
    // Depends on the desktop and must stay declared after it: members are destroyed in reverse
    // order, so the backends are released while the desktop still exists.
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    // Needs the temporary directory for its path, so it has to follow it in the declaration order.
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::string scratchPath;
    // Starts at the clock's zero point and is not reset between rounds of a loop; tests that
    // measure waiting compare it with a saved start.
    platform::ContinuousClock::time_point at{};
    std::function<void(std::chrono::nanoseconds)> duringPause;
    std::int64_t opens = 0;
    ApplicationService::Configuration configuration;
};

TEST_F(ApplicationRelaunchTests, ARunningApplicationIsQuitAndLaunchedAgainAsOneConfirmedChange) {
    // Negative zero is included because it is neither below nor above zero: it must pass the
    // validation and must not cause a pause.
    for (const double wait : {0.0, -0.0}) {
        SCOPED_TRACE(wait);
        const std::int32_t pid = launchRunningScratch();
        const auto identity = identityOf(pid);
        ApplicationRelaunchRequest request = relaunching(pid);
        request.waitSeconds = wait;
        const auto start = at;
        const auto relaunched = service()->relaunchApplicationActionResult(request);
        EXPECT_FALSE(alive(pid));
        ASSERT_TRUE(relaunched.payload.processIdentity());
        // The new process has to differ in its identity, which shows that the old generation was
        // not simply reported again.
        EXPECT_NE(*relaunched.payload.processIdentity(), identity);
        EXPECT_TRUE(alive(relaunched.payload.processIdentifier));
        EXPECT_EQ(relaunched.payload.bundlePath, scratchPath);
        ASSERT_TRUE(relaunched.outcome);
        EXPECT_EQ(relaunched.outcome->state(), RelaunchState::confirmedChange);
        EXPECT_EQ(relaunched.outcome->route(), DesktopActionOutcome::Route::local);
        // The quit's background unit and the launch's foreground one.
        EXPECT_EQ(units(*relaunched.outcome), 2);
        // The quit runs in the background and the launch in the foreground; the merged outcome
        // reports foreground.
        EXPECT_EQ(relaunched.outcome->delivery(),
                  (DesktopActionOutcome::Delivery{Mechanism::nativeFramework,
                                                  DesktopActionOutcome::Delivery::Mode::foreground}));
        // The application is gone at the first check and the wait is zero, so no sleep has moved
        // the clock.
        EXPECT_EQ(at, start);
        // Ends the relaunched process so that the next round starts with only its own instance
        // running.
        desktop.quit(relaunched.payload.processIdentifier);
    }
    // One launch for each of the two rounds.
    EXPECT_EQ(opens, 2);
}

TEST_F(ApplicationRelaunchTests, TheSameBundleThroughALinkIsRelaunchedButAnotherCopyIsRefused) {
    const std::string link = temp.path("links/Scratch.app");
    std::filesystem::create_directories(temp.path("links"));
    std::filesystem::create_directory_symlink(scratchPath, link);
    const std::int32_t pid = launchRunningScratch();
    ApplicationRelaunchRequest throughLink = relaunching(pid);
    // Both selectors must not be set together here: the identifier is cleared so that the launch
    // is found through the link's path alone.
    throughLink.launchRequest.applicationBundleIdentifier.reset();
    throughLink.launchRequest.applicationIdentifier = link;
    // The link and the bundle have different paths but resolve to the same directory, so the
    // ownership check lets the request through.
    const auto relaunched = service()->relaunchApplicationActionResult(throughLink);
    EXPECT_EQ(relaunched.outcome->state(), RelaunchState::confirmedChange);
    EXPECT_FALSE(alive(pid));

    const std::string copy = desktop.applicationSearchDirectories()[1] + "/Scratch.app";
    // The copy shares identifier and name with the running application and differs only in its
    // location, so the refusal can rest on the path alone.
    desktop.makeBundle(copy, {.bundleIdentifier = "com.example.Scratch", .name = "Scratch"});
    // The first half has replaced the original process, so the second half must target the pid it
    // returned.
    const std::int32_t second = relaunched.payload.processIdentifier;
    ApplicationRelaunchRequest otherCopy = relaunching(second);
    otherCopy.launchRequest.applicationBundleIdentifier.reset();
    otherCopy.launchRequest.applicationIdentifier = copy;
    const DesktopActionFailure refused =
        failureOf([&] { (void)service()->relaunchApplicationActionResult(otherCopy); });
    EXPECT_EQ(refused.outcome().state(), RelaunchState::refused);
    EXPECT_EQ(refused.outcome().refusalReason(), RelaunchReason::invalidRequest);
    EXPECT_EQ(refused.message(),
              "Atomic relaunch requires the quit target and launch request to name the same application.");
    EXPECT_EQ(refused.hint(), "Use the selected application's bundle identifier or exact application path.");
    // Even a refusal made before the quit names the process it concerned, because the receipt is
    // attached on the way out of the public call.
    EXPECT_EQ(refused.targetReceipt()->processIdentifier, second);
    EXPECT_TRUE(alive(second));
    // Still the single launch from the first half; the refused request added none.
    EXPECT_EQ(opens, 1);
}

TEST_F(ApplicationRelaunchTests, RequestsThatCannotBeProvenAreRefusedBeforeAnythingIsQuit) {
    const std::int32_t pid = launchRunningScratch();
    const auto start = identityOf(pid).processStartIdentity;
    // Each change starts from a valid request, so the expected text belongs to the one condition
    // that the row breaks.
    struct Case {
        const char* name;
        std::function<void(ApplicationRelaunchRequest&)> change;
        std::string description;
    };
    const std::string generationChanged =
        "Command failed: The relaunch target changed process generation after initial selection";
    const std::vector<Case> cases = {
        {"NaN wait", [](auto& r) { r.waitSeconds = std::nan(""); },
         "Invalid input: Relaunch wait must be a finite, non-negative number of seconds"},
        {"endless wait", [](auto& r) { r.waitSeconds = std::numeric_limits<double>::infinity(); },
         "Invalid input: Relaunch wait must be a finite, non-negative number of seconds"},
        {"negative wait", [](auto& r) { r.waitSeconds = -1; },
         "Invalid input: Relaunch wait must be a finite, non-negative number of seconds"},
        {"background launch", [](auto& r) { r.launchRequest.activates = false; },
         "Background app relaunch is refused before quit because terminating and launching an app can "
         "interrupt the user."},
        {"running pid on the launch side",
         [pid](auto& r) {
             // The identifier is cleared so that the PID text is what the launch side has to
             // resolve.
             r.launchRequest.applicationBundleIdentifier.reset();
             r.launchRequest.applicationIdentifier = "PID:" + std::to_string(pid);
         },
         "Invalid input: Atomic relaunch requires a launchable app path or bundle identifier, not an "
         "already-running PID"},
        {"no receipt", [](auto& r) { r.expectedTargetIdentity.reset(); },
         "Command failed: Atomic relaunch requires the initially selected process-generation receipt"},
        {"restarted since selection",
         [pid, start](auto& r) {
             // Same pid with a start identity one higher, as if the number had passed to another
             // process since the selection.
             r.expectedTargetIdentity = ApplicationProcessIdentity{pid, start + 1};
         },
         generationChanged},
        {"another target", [](auto& r) { r.targetIdentifier = "Finder"; }, generationChanged},
    };
    // Must be running so that the row naming it gets past the lookup and fails on the comparison
    // of identities instead.
    desktop.launch(
        {.bundleIdentifier = "com.apple.finder", .name = "Finder", .bundlePath = "/System/Finder.app"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplicationRelaunchRequest request = relaunching(pid);
        c.change(request);
        EXPECT_EQ(
            testing::thrownDescription([&] { (void)service()->relaunchApplicationActionResult(request); }),
            c.description);
        EXPECT_TRUE(alive(pid));
    }

    // Makes the target the host process itself; the pid is otherwise valid, so only the check
    // against self can stop it.
    desktop.setCurrentProcess(pid);
    EXPECT_EQ(testing::thrownDescription(
                  [&] { (void)service()->relaunchApplicationActionResult(relaunching(pid)); }),
              "Service unavailable: A runtime host cannot relaunch itself");
    // Put back so that the next request is not stopped by the same check before it reaches the
    // bundle path.
    desktop.setCurrentProcess(0);

    // Takes the real lookup result and blanks only the path. The identity still matches, so the
    // request gets as far as the ownership check, where the whitespace is trimmed to nothing.
    configuration.relaunchTargetResolver = [this](const std::string& identifier) {
        ServiceApplicationInfo info = defaults()->findApplication(identifier);
        info.bundlePath = " \n";
        return info;
    };
    const DesktopActionFailure unproven =
        failureOf([&] { (void)service()->relaunchApplicationActionResult(relaunching(pid)); });
    EXPECT_EQ(unproven.outcome().refusalReason(), RelaunchReason::targetUnavailable);
    EXPECT_EQ(unproven.message(), "Atomic relaunch could not prove the selected application's bundle path.");
    EXPECT_TRUE(alive(pid));
    // Covers the whole test: no rejected request may have launched anything.
    EXPECT_EQ(opens, 0);
}

// A quit not accepted sent nothing; one accepted that has not ended the application may still
// end it after relaunch has stopped waiting, and then nothing starts it again: the reply says so
// and is never safe to repeat. Only a forced quit the application outlived is done with it.
TEST_F(ApplicationRelaunchTests, EachQuitStepThatDoesNotEndTheTargetStopsTheRelaunchWithoutALaunch) {
    const std::string stillRunning = "The quit step of relaunch was accepted, but the application had not ended; it "
                                     "may still end, and relaunch will not start it again.";
    const std::string lookFirst =
        "Observe whether the application is still running before retrying; launch it again if it has ended.";
    struct Case {
        const char* name;
        // The first flag says whether the request was accepted, the second whether the application
        // was seen to end.
        ApplicationService::ApplicationQuitAttempt attempt;
        bool force;
        RelaunchState state;
        std::string message;
        std::string hint;
        // Time spent on termination polls only. It stays zero when the attempt itself already
        // settles the result, because polling is not reached.
        std::chrono::nanoseconds waited;
    };
    const std::vector<Case> cases = {
        {"not accepted",
         {false, false},
         false,
         RelaunchState::refused,
         "The quit step of relaunch was not accepted for Scratch.",
         "List the running applications again (`apps`) and retry with the target it gives.",
         std::chrono::nanoseconds(0)},
        {"accepted, not terminated", {true, false}, false, RelaunchState::dispatchedUnverified, stillRunning,
         lookFirst, std::chrono::nanoseconds(0)},
        {"forced, not terminated",
         {true, false},
         true,
         RelaunchState::suspectedNoop,
         "The quit step of relaunch did not terminate the application.",
         "List the running applications again (`apps`) and retry with the target it gives.",
         std::chrono::nanoseconds(0)},
        {"reported terminated, alive 5 s later", {true, true}, false, RelaunchState::dispatchedUnverified,
         stillRunning, lookFirst, std::chrono::seconds(5)},
    };
    // One process serves all rows, because the handler below only records the request and leaves
    // the application running.
    const std::int32_t pid = launchRunningScratch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> quits;
        // Captures this round's list and case by reference, so each round must install its own
        // handler.
        configuration.relaunchQuitHandler = [&](const ApplicationQuitRequest& request) {
            quits.push_back(request.identifier);
            return c.attempt;
        };
        ApplicationRelaunchRequest request = relaunching(pid);
        request.force = c.force;
        const auto start = at;
        const DesktopActionFailure failure =
            failureOf([&] { (void)service()->relaunchApplicationActionResult(request); });
        EXPECT_EQ(failure.outcome().state(), c.state);
        EXPECT_EQ(failure.message(), c.message);
        EXPECT_EQ(failure.hint(), c.hint);
        if (c.state == RelaunchState::dispatchedUnverified) {
            EXPECT_EQ(failure.outcome().evidence(), DesktopActionOutcome::Evidence::operationStillRunning);
            // A retry could meet the application just as the earlier quit takes effect, so the
            // outcome must not present it as harmless.
            EXPECT_EQ(failure.outcome().retrySafety(), DesktopActionOutcome::RetrySafety::unsafe);
        }
        EXPECT_EQ(failure.targetReceipt()->processIdentifier, pid);
        EXPECT_EQ(at - start, c.waited);
        // Exactly one quit was requested, and it was addressed by pid.
        EXPECT_EQ(quits, std::vector<std::string>{"PID:" + std::to_string(pid)});
    }
    EXPECT_EQ(opens, 0);
}

// An application that saves before it quits, its quit held back by the desktop's own control
// until relaunch has stopped waiting for it: relaunch says the application may end without
// coming back, and it does end, with nothing launched again.
TEST_F(ApplicationRelaunchTests, AQuitThatLandsLateEndsTheApplicationWithoutALaunchAsTheReplySays) {
    const std::int32_t pid = desktop.launch({.bundleIdentifier = "com.example.Scratch",
                                             .name = "Scratch",
                                             .bundlePath = scratchPath,
                                             .quitBehaviour = RelaunchSim::QuitBehaviour::afterDelay,
                                             .quitDelay = std::chrono::milliseconds(1)});
    // Must come before the relaunch: the delay is a single millisecond, and without the hold the
    // application could end while the service is still looking.
    desktop.pauseLaterWork();
    const DesktopActionFailure failure =
        failureOf([&] { (void)service()->relaunchApplicationActionResult(relaunching(pid)); });
    EXPECT_EQ(failure.outcome().state(), RelaunchState::dispatchedUnverified);
    EXPECT_EQ(failure.outcome().retrySafety(), DesktopActionOutcome::RetrySafety::unsafe);
    // This cause comes from the quit attempt reporting no termination; the later polling by pid
    // would give a different one.
    EXPECT_EQ(failure.causeDescription(), "Scratch had not quit when relaunch stopped waiting for it.");
    EXPECT_TRUE(alive(pid));

    // Only now may the delayed quit take effect, after the reply has been checked and the
    // application found alive.
    desktop.resumeLaterWork();
    // Nothing counts this latch down, so each wait just lasts its one millisecond of real time.
    // The fixture's clock cannot be used for this, since the loop waits for the desktop's own
    // delayed work.
    platform::Latch pacing(1);
    while (alive(pid))
        (void)pacing.wait(platform::Deadline::after(std::chrono::milliseconds(1)));
    EXPECT_EQ(opens, 0);
    // Looks up by identifier instead of pid, so an instance started under a new pid would be
    // noticed too.
    EXPECT_TRUE(platform::workspace::backend()->runningApplications("com.example.Scratch").empty());
}

TEST_F(ApplicationRelaunchTests, AFailureAfterTheConfirmedQuitSaysTheApplicationMayStayStopped) {
    // A row fails either in the open handler or during the requested pause, the two places where a
    // confirmed quit can be left without a launch.
    struct Case {
        const char* name;
        bool failOpen;
        std::function<void()> duringWait;
        RelaunchState state;
        std::string hint;
    };
    const std::vector<Case> cases = {
        {"launch failure", true, nullptr, RelaunchState::indeterminate,
         "Recover by observing whether launch completed before retrying."},
        {"cancelled while waiting", false, [] { throw platform::CancellationError(); },
         RelaunchState::partial,
         "Recover by launching the application again after confirming it remains stopped."},
        {"other error while waiting", false, [] { throw TovikError::commandFailed("clock gone"); },
         RelaunchState::partial,
         "Recover by launching the application again after confirming it remains stopped."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int32_t pid = launchRunningScratch();
        // Fetched anew from the defaults, not from the configuration, which after the first round
        // holds a wrapper with references to that round's locals.
        auto open = defaults()->configuration().applicationOpenHandler;
        configuration.applicationOpenHandler =
            [&, open](const platform::Url& url, const std::vector<platform::Url>& documents,
                      const ApplicationService::OpenConfiguration& options) {
                // This handler replaces the counting one from the fixture, so it has to count for
                // itself.
                ++opens;
                if (c.failOpen)
                    throw TovikError::commandFailed("workspace refused");
                return open(url, documents, options);
            };
        duringPause = [&](std::chrono::nanoseconds d) {
            // Two seconds is the wait requested below and differs from the 100 ms polls, so the
            // error strikes in the pause before the launch and not while termination is being
            // checked.
            if (d == std::chrono::seconds(2) && c.duringWait)
                c.duringWait();
        };
        ApplicationRelaunchRequest request = relaunching(pid);
        request.waitSeconds = 2;
        const auto before = opens;
        const DesktopActionFailure failure =
            failureOf([&] { (void)service()->relaunchApplicationActionResult(request); });
        EXPECT_FALSE(alive(pid));
        EXPECT_EQ(failure.outcome().state(), c.state);
        EXPECT_EQ(failure.message(), "The application quit successfully, but relaunch did not complete.");
        EXPECT_EQ(failure.hint(), c.hint);
        EXPECT_TRUE(failure.outcome().dispatchState().mutationDispatched());
        // Repeating the request is not harmless, as the application it names has already been
        // quit.
        EXPECT_EQ(failure.outcome().retrySafety(), DesktopActionOutcome::RetrySafety::unsafe);
        // A failing open was still attempted and counts once; an error in the pause stops the
        // relaunch before the open handler.
        EXPECT_EQ(opens - before, c.failOpen ? 1 : 0);
    }
}

// A wait longer than the clock can hold is the longest pause there is, never a negative or a
// skipped one: it starts only after the confirmed quit, holds the launch back until the agent
// cancels it, and the service reports the relaunch as incomplete instead of failing the host.
TEST_F(ApplicationRelaunchTests, AWaitBeyondTheClocksRangeSaturatesAndOnlyCancellationEndsIt) {
    // Both values are finite, so they pass the validation, yet they are far more seconds than a
    // nanosecond count can hold.
    for (const double wait : {1e300, std::numeric_limits<double>::max()}) {
        SCOPED_TRACE(wait);
        const std::int32_t pid = launchRunningScratch();
        std::vector<std::chrono::nanoseconds> longPauses;
        duringPause = [&](std::chrono::nanoseconds d) {
            // The termination polls are short; anything else is the wait before the launch.
            if (d > std::chrono::nanoseconds::zero() && d <= std::chrono::seconds(1))
                return;
            // Zero and negative pauses are recorded as well, so a conversion that wrapped round
            // would show up in the comparison below.
            longPauses.push_back(d);
            // Checked inside the pause, which proves that the application was gone before the wait
            // began.
            EXPECT_FALSE(alive(pid));
            // Stands in for the agent's cancellation, and leaves the fixture's clock where it was.
            throw platform::CancellationError();
        };
        ApplicationRelaunchRequest request = relaunching(pid);
        request.waitSeconds = wait;
        const auto before = opens;
        const DesktopActionFailure failure =
            failureOf([&] { (void)service()->relaunchApplicationActionResult(request); });
        // Exactly one long pause, of the largest value the duration can hold.
        EXPECT_EQ(longPauses, (std::vector<std::chrono::nanoseconds>{std::chrono::nanoseconds::max()}));
        EXPECT_EQ(failure.outcome().state(), RelaunchState::partial);
        EXPECT_EQ(failure.message(), "The application quit successfully, but relaunch did not complete.");
        // The cancelled wait must end the relaunch and not merely cut the pause short and go on to
        // launch.
        EXPECT_EQ(opens - before, 0);
        EXPECT_FALSE(alive(pid));
    }
}

} // namespace
} // namespace tovik::automation
