/*
 * Runs the launch paths of the service against a simulated desktop and checks the outcome, the
 * unit count and what really happened there. The fixture installs the simulation as the platform
 * backends and wraps the service's open, activation and activity handlers, so tests can count
 * requests and script answers. Time is a fixture field moved by the service's activation sleeps,
 * which lets a timeout be measured exactly without waiting. Most cases enter through
 * launchApplicationActionResult; a few call preparation, execution or selector binding directly to
 * isolate one step.
 */
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationServiceTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleReadOnlyFailureError.hpp"
#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleRefusalError.hpp"

namespace tovik::automation {
namespace {

using Sim = platform::sim::Desktop;
using Outcome = DesktopActionOutcome;
using State = Outcome::State;
using Evidence = Outcome::Evidence;
using Reason = Outcome::RefusalReason;
using LaunchResult = DesktopActionResult<ServiceApplicationInfo>;

// A desktop whose catalogue holds Scratch (with one window) in the first search directory; the
// activation waits run on a clock only the service's own sleeps move.
class ApplicationLaunchTests : public ::testing::Test {
protected:
    // The handlers built here capture the fixture by pointer, so they depend on the fixture
    // members staying alive as long as the service.
    ApplicationLaunchTests() {
        desktop.setBundleRoot(temp.path("root"));
        scratchPath = desktop.applicationSearchDirectories()[0] + "/Scratch.app";
        Sim::AppSpec app;
        app.windows = {{.name = "scratch", .title = "Scratch", .frame = platform::Rect(40, 40, 500, 400)}};
        // The "scratch" extension makes this bundle the default application for the documents that
        // tests open without naming one.
        desktop.makeBundle(scratchPath, {.bundleIdentifier = "com.example.Scratch",
                                         .name = "Scratch",
                                         .documentExtensions = {"scratch"},
                                         .application = app});
        ApplicationService::Configuration c;
        // The configuration receives a plain pointer; the fixture keeps ownership of the
        // coordinator.
        c.operationLaneCoordinator = &coordinator;
        c.applicationSearchDirectories = desktop.applicationSearchDirectories();
        c.applicationStateWaitNowProvider = [this] { return at; };
        // A loop that polled without sleeping would not move this clock and would never reach its
        // deadline.
        c.applicationActivationSleepHandler = [this](std::chrono::nanoseconds duration) { at += duration; };
        // With no script, the simulated desktop's frontmost process decides. With {false, true}
        // the first read is false and all later ones are true; with {false} the application stays
        // inactive for good.
        c.applicationActiveProvider = [this](const ApplicationService::RunningApplication& application) {
            // The workspace's word, as the service's own provider takes it: the application is not asked.
            if (activeAnswers.empty())
                return desktop.frontmostPid() == application->processIdentifier();
            const bool answer = activeAnswers.front();
            // Keeps the last answer in the queue, so the script cannot run out and fall back to
            // the desktop's own state.
            if (activeAnswers.size() > 1)
                activeAnswers.pop_front();
            return answer;
        };
        // Counts requests as they are made, accepted or not, whereas the service adds a unit only
        // for an accepted one.
        c.applicationActivationHandler = [this](const ApplicationService::RunningApplication& application) {
            ++activationRequests;
            return application->activate(platform::workspace::kActivateAllWindows);
        };
        // The standard open handler is copied into the capture, because the service it is taken
        // from lasts only until the end of this statement.
        c.applicationOpenHandler = [this, open = defaults()->configuration().applicationOpenHandler](
                                       const platform::Url& url, const std::vector<platform::Url>& documents,
                                       const ApplicationService::OpenConfiguration& configuration) {
            // Counted and recorded before the open runs, so an open that fails still leaves its
            // trace.
            ++opens;
            openedWith = configuration;
            if (beforeOpen)
                beforeOpen();
            return open(url, documents, configuration);
        };
        service = std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                       std::make_shared<NoopAutomationFeedbackClient>(),
                                                       std::move(c));
    }

    static std::shared_ptr<ApplicationService> defaults() {
        return std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                    std::make_shared<NoopAutomationFeedbackClient>());
    }
    // Starts a process that has no window. That is why a launch waiting for a window times out on
    // it, and why it does not count as already in front with a window.
    std::int32_t launchRunningScratch() {
        return desktop.launch(
            {.bundleIdentifier = "com.example.Scratch", .name = "Scratch", .bundlePath = scratchPath});
    }
    // Asks the installed backend, not the service, so the check does not depend on the code under
    // test. Ended processes are left out because the backend may still list them.
    std::vector<std::int32_t> runningScratches() const {
        std::vector<std::int32_t> pids;
        for (const auto& application :
             platform::workspace::backend()->runningApplications("com.example.Scratch"))
            if (!application->isTerminated())
                pids.push_back(application->processIdentifier());
        return pids;
    }
    // Differs from background in a single flag, so a pair of tests can compare the two modes on
    // otherwise equal requests.
    static ApplicationLaunchRequest activating(std::optional<std::string> identifier,
                                               std::vector<platform::Url> urls = {}) {
        ApplicationLaunchRequest request = background(std::move(identifier), std::move(urls));
        request.activates = true;
        return request;
    }
    // Leaves activates untouched, and the service treats that default as a launch that must not
    // activate.
    static ApplicationLaunchRequest background(std::optional<std::string> identifier,
                                               std::vector<platform::Url> urls = {}) {
        ApplicationLaunchRequest request;
        request.applicationIdentifier = std::move(identifier);
        request.openURLs = std::move(urls);
        return request;
    }
    // Gives an empty optional when the outcome carries no count, so comparing with a number fails
    // cleanly instead of reading a missing value.
    static std::optional<std::int64_t> units(const Outcome& outcome) {
        const auto count = outcome.dispatchState().unitCount();
        return count ? std::optional<std::int64_t>(count->rawValue()) : std::nullopt;
    }
    // Catches DesktopActionFailure alone; any other exception escapes and fails the test under its
    // own type. When the call does not throw, the test is marked as failed and a placeholder
    // refusal is returned so that the function still has a value.
    DesktopActionFailure failureOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const DesktopActionFailure& failure) {
            return failure;
        }
        ADD_FAILURE() << "no failure";
        return DesktopActionFailure::refused(Outcome::Route::local, Reason::invalidRequest, "none",
                                             std::nullopt, std::nullopt);
    }

    // The order of these members matters, as they are built downwards and destroyed upwards. The
    // backends need the desktop, the coordinator needs the temporary directory, and the service
    // comes last so that it is gone before the state its handlers use.
    Sim desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::string scratchPath;
    platform::ContinuousClock::time_point at{};
    std::deque<bool> activeAnswers; // the last answer repeats; empty: the application's own
    std::int64_t activationRequests = 0;
    std::int64_t opens = 0;
    std::optional<ApplicationService::OpenConfiguration> openedWith;
    // Runs inside the open handler after the open is counted and before the real open starts,
    // which gives a test a point at which to hold the launch.
    std::function<void()> beforeOpen;
    std::shared_ptr<ApplicationService> service;
};

// Goes through the validation and lookup failures of preparation. They must all come out as
// refusals with the right reason, message and hint, and leave the desktop as it was.
TEST_F(ApplicationLaunchTests, MalformedOrUnresolvableRequestsAreRefusedBeforeAnythingIsOpened) {
    // A live process makes the PID selectors below valid in themselves, so those cases fail for
    // the combination and not for a missing process.
    const std::int32_t running = launchRunningScratch();
    const platform::Url document = platform::Url::fileURL(temp.path("notes.scratch"));
    struct Case {
        const char* name;
        ApplicationLaunchRequest request;
        Reason reason;
        std::string message;
    };
    ApplicationLaunchRequest both = activating("Scratch");
    both.applicationBundleIdentifier = "com.example.Scratch";
    ApplicationLaunchRequest blankBundle = activating(std::nullopt);
    // Trims to an empty string, which is a blank field and not an absent one, so the message
    // concerns the empty bundle identifier.
    blankBundle.applicationBundleIdentifier = " \n";
    ApplicationLaunchRequest pidNewInstance = activating("PID:" + std::to_string(running));
    pidNewInstance.createsNewInstance = true;
    const std::vector<Case> cases = {
        {"blank identifier", activating("   "), Reason::invalidRequest,
         "Invalid input: Application identifier must not be empty"},
        {"blank bundle identifier", blankBundle, Reason::invalidRequest,
         "Invalid input: Application bundle identifier must not be empty"},
        {"both", both, Reason::invalidRequest,
         "Invalid input: Application launch accepts either an application identifier or bundle identifier, "
         "not "
         "both"},
        {"nothing", activating(std::nullopt), Reason::invalidRequest,
         "Invalid input: Application launch requires an identifier or URL"},
        {"pid with a document", activating("PID:" + std::to_string(running), {document}),
         Reason::invalidRequest,
         "Invalid input: A PID launch selector cannot be combined with open targets or --new-instance; use "
         "an app "
         "path or bundle ID"},
        {"pid with a new instance", pidNewInstance, Reason::invalidRequest,
         "Invalid input: A PID launch selector cannot be combined with open targets or --new-instance; use "
         "an app "
         "path or bundle ID"},
        {"two documents without an application", activating(std::nullopt, {document, document}),
         Reason::invalidRequest, "Invalid input: Opening multiple URLs requires an application identifier"},
        {"invalid pid", activating("pid:12x"), Reason::invalidRequest,
         "Invalid input: Invalid PID launch selector: pid:12x"},
        {"unknown application", activating("Nowhere"), Reason::targetUnavailable,
         "Application 'Nowhere' not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The outer call is used because it is the one that turns a preparation error into a
        // refusal with a hint.
        const DesktopActionFailure failure =
            failureOf([&] { (void)service->launchApplicationActionResult(c.request); });
        EXPECT_EQ(failure.outcome().state(), State::refused);
        EXPECT_EQ(failure.outcome().refusalReason(), c.reason);
        EXPECT_EQ(failure.message(), c.message);
        // An application the desktop lacks is to be named another way; any other mistake is the
        // request's own, which its message names.
        EXPECT_EQ(failure.hint(),
                  c.reason == Reason::targetUnavailable
                      ? "Name an installed application exactly, by its bundle identifier or the path of its "
                        "bundle; apps lists the running applications with theirs."
                      : "Correct the request as its message says before retrying; nothing was opened.");
    }
    // Checked once after the loop, as the counters add up over all cases. The single process left
    // is the one started at the top.
    EXPECT_EQ(opens, 0);
    EXPECT_EQ(activationRequests, 0);
    EXPECT_EQ(runningScratches(), std::vector<std::int32_t>{running});
    EXPECT_TRUE(desktop.openedURLs().empty());
}

// Shows where the second unit comes from. An application that is active right after the open costs
// one unit; one that is not gets an accepted activation request, which makes two.
TEST_F(ApplicationLaunchTests,
       ACataloguedBundleOpenedByItsIdentifierIsConfirmedWithOneUnitPerAcceptedRequest) {
    struct Case {
        const char* name;
        std::deque<bool> active; // what the launch reads of the new process's activity
        std::int64_t units;
    };
    // In the second case the check after the open reads false and triggers the activation. The
    // next read is true, so the polling loop sends nothing more. No copy is running beforehand, so
    // the search for one in front consumes no answer.
    const std::vector<Case> cases = {
        {"active once open", {}, 1},
        {"activated by the launch", {false, true}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        activeAnswers = c.active;
        ApplicationLaunchRequest request = activating(std::nullopt);
        // The padding checks that the bundle identifier is trimmed before it is looked up.
        request.applicationBundleIdentifier = " com.example.Scratch ";
        request.waitUntilReady = true;
        // Can be met because the catalogued bundle opens with a window, unlike a process from
        // launchRunningScratch.
        request.waitForWindow = true;
        const LaunchResult result = service->launchApplicationActionResult(request);
        EXPECT_EQ(result.outcome->state(), State::confirmedChange);
        EXPECT_EQ(result.outcome->delivery(),
                  (Outcome::Delivery{Outcome::Delivery::Mechanism::nativeFramework,
                                     Outcome::Delivery::Mode::foreground}));
        EXPECT_EQ(units(*result.outcome), c.units);
        EXPECT_EQ(result.payload.bundlePath, scratchPath);
        EXPECT_EQ(runningScratches(), std::vector<std::int32_t>{result.payload.processIdentifier});
        EXPECT_EQ(desktop.frontmostPid(), result.payload.processIdentifier);
        // A bundle identifier is no selector to prove.
        EXPECT_FALSE(result.payload.selectorResolutionProofs.has_value());
        // Without this the next case would start with a running copy and would no longer test a
        // fresh open.
        desktop.quit(result.payload.processIdentifier);
    }
    // The values stand for activation on, no new instance, and substitution by a running copy
    // allowed. Launching by an explicit path turns the last one off.
    EXPECT_EQ(openedWith, (ApplicationService::OpenConfiguration{true, false, true}));
}

// A launch by name must show which rule picked the process, so that the caller can trust the name
// led to this one.
TEST_F(ApplicationLaunchTests, ANamedLaunchCarriesTheProofThatItsSelectorChoseTheNewProcess) {
    const LaunchResult result = service->launchApplicationActionResult(activating("Scratch"));
    EXPECT_EQ(result.outcome->state(), State::confirmedChange);
    ASSERT_TRUE(result.payload.selectorResolutionProofs);
    ASSERT_EQ(result.payload.selectorResolutionProofs->size(), 1u);
    const SelectorResolutionProof& proof = result.payload.selectorResolutionProofs->front();
    EXPECT_EQ(proof.matchKind, SelectorResolutionProof::MatchKind::exactName);
    // Ties the proof to the process in the payload; a proof about some other process would be
    // worthless.
    EXPECT_EQ(proof.selectedProcessIdentity, *result.payload.processIdentity());
    EXPECT_EQ(proof.winningCandidateCount, 1);
    EXPECT_FALSE(proof.hasWinningTie);
}

// Opening a document can be confirmed as delivered but not as having had an effect, so the outcome
// stays unverified even though the application became active.
TEST_F(ApplicationLaunchTests, DocumentsAreDeliveredButTheirEffectIsNeverClaimed) {
    const platform::Url document = platform::Url::fileURL(temp.path("notes.scratch"));
    const LaunchResult withApplication =
        service->launchApplicationActionResult(activating("Scratch", {document}));
    EXPECT_EQ(withApplication.outcome->state(), State::dispatchedUnverified);
    EXPECT_EQ(withApplication.outcome->evidence(), Evidence::deliveryAccepted);
    // The document travels in the same open as the application, so it adds no unit of its own.
    EXPECT_EQ(units(*withApplication.outcome), 1);
    // Ends the first process, so the second launch has to start the application again.
    desktop.quit(withApplication.payload.processIdentifier);

    // A lone document opens with the default application of its extension.
    const LaunchResult alone = service->launchApplicationActionResult(activating(std::nullopt, {document}));
    EXPECT_EQ(alone.outcome->state(), State::dispatchedUnverified);
    EXPECT_EQ(alone.outcome->evidence(), Evidence::deliveryAccepted);
    EXPECT_EQ(alone.payload.bundlePath, scratchPath);
    // The desktop keeps its list across both launches, which is why the same document is expected
    // twice.
    EXPECT_EQ(desktop.openedURLs(),
              (std::vector<std::string>{document.absoluteString(), document.absoluteString()}));
}

// Covers the open that throws although a process was started. Calling that a refusal would invite
// a retry that starts a second copy.
TEST_F(ApplicationLaunchTests, AnOpenThatReportsAnErrorMayHaveLaunchedTheApplication) {
    const std::string brokenPath = desktop.applicationSearchDirectories()[0] + "/Broken.app";
    // The simulated bundle starts its process first and reports the error afterwards.
    desktop.makeBundle(
        brokenPath,
        {.bundleIdentifier = "com.example.Broken", .name = "Broken", .openFailsAfterStart = true});
    const DesktopActionFailure failure =
        failureOf([&] { (void)service->launchApplicationActionResult(activating("Broken")); });
    // Indeterminate, not dispatched: the open gave no answer that proves what happened.
    EXPECT_EQ(failure.outcome().state(), State::indeterminate);
    EXPECT_EQ(failure.outcome().evidence(), Evidence::completionUnknown);
    // The one unit is the open that may have taken effect.
    EXPECT_EQ(units(failure.outcome()), 1);
    EXPECT_EQ(failure.outcome().retrySafety(), Outcome::RetrySafety::unsafe);
    EXPECT_EQ(failure.message(), "Launch application may have been dispatched, but completion is unknown.");
    EXPECT_EQ(
        failure.causeDescription(),
        platform::workspace::OpenError(platform::workspace::OpenError::Kind::launchFailed).description());
    // The process really is there, which is the situation the uncertain outcome has to allow for.
    EXPECT_EQ(platform::workspace::backend()->runningApplications("com.example.Broken").size(), 1u);
}

// Holds the open halfway, cancels the caller and then lets the open go on. The launch must wait
// for it and afterwards report the cancellation as the cause.
TEST_F(ApplicationLaunchTests, ACancelDuringTheOpenLetsItFinishAndEndsDispatchedWithTheCancellationAsCause) {
    // Tells the test thread that the open has begun, so the cancellation cannot come too early and
    // turn into a refusal.
    platform::Latch opening(1);
    const auto release = platform::OneShot<bool>::make();
    std::optional<bool> openSawCancellation;
    beforeOpen = [&] {
        opening.countDown();
        (void)release->wait();
        // Read after the release, and so after the caller was cancelled; a true value would mean
        // the cancellation had leaked into the open's own task.
        openSawCancellation = platform::isCancelled();
    };
    const auto launching = platform::Task<LaunchResult>::start(
        [&] { return service->launchApplicationActionResult(activating("Scratch")); });
    ASSERT_TRUE(opening.wait());
    launching.cancel();
    // Must follow the cancellation. Released earlier, the launch could finish successfully before
    // the cancellation arrives.
    release->deliver(true);
    const DesktopActionFailure failure = failureOf([&] { (void)launching.value(); });
    // The open returned a process, so the dispatch is certain. The first cancellation check after
    // it ends the launch before any activation, which leaves the count at 1.
    EXPECT_EQ(failure.outcome().state(), State::dispatchedUnverified);
    EXPECT_EQ(failure.outcome().evidence(), Evidence::operationStillRunning);
    EXPECT_EQ(units(failure.outcome()), 1);
    EXPECT_EQ(failure.message(), "Launch application was dispatched, but completion could not be confirmed.");
    EXPECT_EQ(failure.causeDescription(), platform::CancellationError().description());
    // The caller's cancellation never reached the open, which ran to its end.
    EXPECT_EQ(openSawCancellation, false);
    EXPECT_EQ(runningScratches().size(), 1u);
}

// The counterpart of the previous test: a cancellation seen before the open is a plain refusal.
TEST_F(ApplicationLaunchTests, ACancelBeforeTheOpenIsRefusedWithNothingOpened) {
    // Prepared outside the task, so the cancellation can only meet the execution step, which is
    // then called directly.
    const ApplicationService::PreparedApplicationLaunch prepared =
        service->prepareApplicationLaunch(activating("Scratch"));
    // Holds the task until it has been cancelled. The execution step therefore finds the
    // cancellation in place when it checks just before the open.
    platform::Latch cancelled(1);
    const auto launching = platform::Task<LaunchResult>::start([&] {
        (void)cancelled.wait();
        return service->performApplicationLaunchWithOutcomeOwnedLane(prepared);
    });
    launching.cancel();
    cancelled.countDown();
    const DesktopActionFailure failure = failureOf([&] { (void)launching.value(); });
    EXPECT_EQ(failure.outcome().state(), State::refused);
    EXPECT_EQ(failure.outcome().refusalReason(), Reason::requestCancelled);
    EXPECT_EQ(failure.message(), "Launch application was cancelled before native dispatch.");
    // The handler counts before it opens, so zero shows that it was not even entered.
    EXPECT_EQ(opens, 0);
    EXPECT_TRUE(runningScratches().empty());
}

// The wait for activity reads the continuous clock the service is given: it ends after exactly
// two seconds of it, whatever the wall clock does.
TEST_F(ApplicationLaunchTests,
       AnApplicationThatNeverBecomesActiveEndsDispatchedAfterTwoSecondsOfTheContinuousClock) {
    // A single answer repeats without end, so neither the check after the open nor any poll sees
    // the application active.
    activeAnswers = {false};
    const auto start = at;
    const DesktopActionFailure failure =
        failureOf([&] { (void)service->launchApplicationActionResult(activating("Scratch")); });
    // The clock moves by the service's sleeps alone: 40 sleeps of 50 ms make exactly two seconds.
    EXPECT_EQ(at - start, std::chrono::seconds(2));
    EXPECT_EQ(failure.outcome().state(), State::dispatchedUnverified);
    EXPECT_EQ(failure.outcome().evidence(), Evidence::operationStillRunning);
    // The open, the first activation and one accepted request per 50 ms poll.
    EXPECT_EQ(units(failure.outcome()), 1 + activationRequests);
    // One request goes out directly after the open and 40 from the polls. With the open itself the
    // launch reports 42 units.
    EXPECT_EQ(activationRequests, 1 + 40);
    EXPECT_EQ(
        failure.causeDescription(),
        TovikError::timeout("Application did not become active within 2 seconds: Scratch").description());
}

// Walks through the refusals of a background launch, then its single success, then a wait that
// fails. None of them may open or activate anything.
TEST_F(ApplicationLaunchTests, ANonActivatingLaunchSendsNothingAndOnlyConfirmsAnExactRunningInstance) {
    using Refusal = ApplicationLifecycleRefusalError;
    // These refusals have their own type and reach the caller unwrapped, so failureOf would not
    // catch them.
    const auto refusal = [&](const ApplicationLaunchRequest& request) {
        try {
            (void)service->launchApplicationActionResult(request);
        } catch (const Refusal& error) {
            return error.userMessage();
        }
        return std::string("no refusal");
    };
    const platform::Url document = platform::Url::fileURL(temp.path("a.scratch"));
    ApplicationLaunchRequest newInstance = background("Scratch");
    newInstance.createsNewInstance = true;
    // The bundle is in the catalogue but no copy is running, so only a cold start could satisfy
    // the request.
    EXPECT_EQ(refusal(background("Scratch")), "Cold background app launch is refused before dispatch; only "
                                              "an exact already-running no-op is safe.");
    EXPECT_EQ(refusal(background("Scratch", {document})),
              "Background URL or document delivery is refused before dispatch because the target app can "
              "activate.");
    EXPECT_EQ(
        refusal(newInstance),
        "Background new-instance launch is refused before dispatch because a new app process can activate.");
    // This request lacks an application as well; the message shows that documents are checked
    // first.
    EXPECT_EQ(refusal(background(std::nullopt, {document})),
              "Background URL or document delivery is refused before dispatch because the target app can "
              "activate.");
    EXPECT_TRUE(runningScratches().empty());

    const std::int32_t running = launchRunningScratch();
    // Remembered before the launches, to show that confirming a running copy does not bring it
    // forward.
    const auto frontmost = desktop.frontmostPid();
    const LaunchResult result = service->launchApplicationActionResult(background("Scratch"));
    EXPECT_EQ(result.outcome->state(), State::confirmedNoChange);
    EXPECT_EQ(result.payload.processIdentifier, running);
    // The overload that takes a string does not activate either, so it finds the same process.
    EXPECT_EQ(service->launchApplication("Scratch").processIdentifier, running);
    EXPECT_EQ(desktop.frontmostPid(), frontmost);
    EXPECT_EQ(opens + activationRequests, 0);

    // A window that never shows: the readiness failure of a read-only step, nothing sent.
    try {
        // The running process was started without a window, so this wait cannot succeed.
        ApplicationLaunchRequest waiting = background("Scratch");
        waiting.waitForWindow = true;
        (void)service->launchApplicationActionResult(waiting);
        ADD_FAILURE() << "no failure";
    } catch (const ApplicationLifecycleReadOnlyFailureError& error) {
        // The text of the original timeout is kept inside the read-only failure.
        EXPECT_EQ(
            error.userMessage(),
            "Operation timed out: Application did not expose an automatable window within 10.0 seconds");
    }
}

// A PID selector is activated in place, and the service does not go through the open handler even
// when the process is in the background.
TEST_F(ApplicationLaunchTests, APidSelectorActivatesItsRunningGenerationWithoutOpeningAnything) {
    const std::int32_t running = launchRunningScratch();
    // Puts another application in front, so the first launch has something to change.
    desktop.activate(desktop.launch({.name = "Other"}));
    const std::string selector = "PID:" + std::to_string(running);
    const LaunchResult activated = service->launchApplicationActionResult(activating(selector));
    EXPECT_EQ(activated.outcome->state(), State::confirmedChange);
    // The unit is the activation request; there was no open to add one.
    EXPECT_EQ(units(*activated.outcome), 1);
    EXPECT_EQ(activated.payload.processIdentifier, running);
    EXPECT_EQ(desktop.frontmostPid(), running);
    ASSERT_TRUE(activated.payload.selectorResolutionProofs);
    EXPECT_EQ(activated.payload.selectorResolutionProofs->front().matchKind,
              SelectorResolutionProof::MatchKind::processIdentifier);

    // The process is now active, so the same request sends nothing and reports no change.
    const LaunchResult again = service->launchApplicationActionResult(activating(selector));
    EXPECT_EQ(again.outcome->state(), State::confirmedNoChange);
    EXPECT_EQ(opens, 0);
}

// An activating launch of the one running copy, already active with its window in front, has
// nothing to change: it opens and activates nothing and says so. Any other state is sent for.
TEST_F(ApplicationLaunchTests, AnActivatingLaunchOfTheApplicationAlreadyInFrontSendsNothing) {
    // The arrange step receives the process identifier of a fresh copy and puts the desktop into
    // the state the case needs.
    struct Case {
        const char* name;
        std::function<void(std::int32_t scratch)> arrange;
        ApplicationLaunchRequest request;
        State state;
        std::int64_t opens;
    };
    ApplicationLaunchRequest byBundle = activating(std::nullopt);
    byBundle.applicationBundleIdentifier = "com.example.Scratch";
    ApplicationLaunchRequest newInstance = activating("Scratch");
    newInstance.createsNewInstance = true;
    // The window is present from the start, so both waits end at once and the launch can still
    // report no change.
    ApplicationLaunchRequest waiting = activating("Scratch");
    waiting.waitUntilReady = true;
    waiting.waitForWindow = true;
    const auto inFront = [this](std::int32_t scratch) { desktop.activate(scratch); };
    const platform::Url document = platform::Url::fileURL(temp.path("notes.scratch"));
    const std::vector<Case> cases = {
        {"by name", inFront, activating("Scratch"), State::confirmedNoChange, 0},
        {"by bundle identifier", inFront, byBundle, State::confirmedNoChange, 0},
        {"by path", inFront, activating(scratchPath), State::confirmedNoChange, 0},
        {"waiting for readiness and a window", inFront, waiting, State::confirmedNoChange, 0},
        {"another application in front",
         [this](std::int32_t) { desktop.activate(desktop.launch({.name = "Other"})); }, activating("Scratch"),
         State::confirmedChange, 1},
        {"in front without a window",
         [this](std::int32_t scratch) {
             // Closed before the activation, so the application is in front with no window to
             // show. An open could make it create one, and therefore the launch has to send it.
             desktop.closeWindow(*desktop.windowID(scratch, "scratch"));
             desktop.activate(scratch);
         },
         activating("Scratch"), State::confirmedChange, 1},
        {"with a document", inFront, activating("Scratch", {document}), State::dispatchedUnverified, 1},
        {"as a new instance", inFront, newInstance, State::confirmedChange, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the copies left by earlier cases. Two running copies would make the choice
        // ambiguous and force an open.
        for (const std::int32_t pid : runningScratches())
            desktop.quit(pid);
        // Started with a window of its own, because the shortcut requires a visible one.
        const std::int32_t scratch =
            desktop.launch({.bundleIdentifier = "com.example.Scratch",
                            .name = "Scratch",
                            .bundlePath = scratchPath,
                            .windows = {{.name = "scratch", .title = "Scratch",
                                         .frame = platform::Rect(40, 40, 500, 400)}}});
        c.arrange(scratch);
        // Set back for each case, since the handlers go on adding to the same fields.
        opens = 0;
        activationRequests = 0;
        const LaunchResult result = service->launchApplicationActionResult(c.request);
        EXPECT_EQ(result.outcome->state(), c.state);
        EXPECT_EQ(opens, c.opens);
        if (c.state == State::confirmedNoChange) {
            // Compares the whole outcome, so a stray delivery or unit count would show up as well.
            EXPECT_EQ(*result.outcome, Outcome::confirmedNoChange(Outcome::Route::local));
            EXPECT_EQ(activationRequests, 0);
            EXPECT_EQ(result.payload.processIdentifier, scratch);
        }
        // Holds whether or not something was opened: the process returned is the one in front.
        EXPECT_EQ(desktop.frontmostPid(), result.payload.processIdentifier);
    }
}

// Calls the binding step directly, so both matching and mismatching processes can be offered
// without a launch.
TEST_F(ApplicationLaunchTests, SelectorBindingProvesTheLaunchedProcessAgainstTheRightCandidates) {
    // Two copies of the same bundle satisfy the name equally well, which sets up the tie checked
    // below.
    const std::int32_t first = launchRunningScratch();
    const std::int32_t second = launchRunningScratch();
    const auto info = [&](std::int32_t pid) {
        return service->createApplicationInfo(platform::workspace::backend()->runningApplication(pid));
    };
    // Built by hand, with only the fields this step is being tested on. The second copy fails
    // because it is not the winner, and the first because its win is shared.
    ApplicationService::PreparedApplicationLaunch launch;
    launch.applicationURL = platform::Url::fileURL(scratchPath, true);
    launch.applicationIdentifier = "Scratch";
    EXPECT_EQ(
        testing::thrownDescription([&] { (void)service->bindSelectorResolution(info(second), launch); }),
        "Command failed: The launched application does not match the authoritative selector winner");
    EXPECT_EQ(testing::thrownDescription([&] { (void)service->bindSelectorResolution(info(first), launch); }),
              "Command failed: The launched application selector has more than one authoritative winner");
    // Neither copy answers to this name, so the error concerns the selector and not the choice
    // between copies.
    launch.applicationIdentifier = "Elsewhere";
    EXPECT_EQ(testing::thrownDescription([&] { (void)service->bindSelectorResolution(info(first), launch); }),
              "Command failed: The launched application does not satisfy its requested selector");

    // A new instance answers for itself alone.
    launch.applicationIdentifier = "Scratch";
    // Only the new process is a candidate now, so the tie with the other copy no longer matters
    // and the count is 1.
    launch.createsNewInstance = true;
    const ServiceApplicationInfo fresh = service->bindSelectorResolution(info(second), launch);
    ASSERT_TRUE(fresh.selectorResolutionProofs);
    EXPECT_EQ(fresh.selectorResolutionProofs->front().candidateCount, 1);
    EXPECT_EQ(fresh.selectorResolutionProofs->front().selectedProcessIdentity.processIdentifier, second);

    // With no identifier there is no selector to prove, and the information comes back unchanged.
    launch.applicationIdentifier.reset();
    EXPECT_EQ(service->bindSelectorResolution(info(first), launch), info(first));
}

// Launches through a symbolic link and expects the proof and the returned path to use the resolved
// location, so one bundle does not appear under two paths.
TEST_F(ApplicationLaunchTests, AnExplicitPathInAnotherFormIsProvenAndReturnedAsTheCanonicalPath) {
    const std::int32_t running = launchRunningScratch();
    const std::string link = temp.path("Linked.app");
    // Everything below depends on the link, so a failure to create it ends the test here.
    ASSERT_EQ(::symlink(scratchPath.c_str(), link.c_str()), 0);
    const std::string canonical = platform::fs::resolvingSymlinksInPath(scratchPath);
    // The spaces around the path show that trimming comes before the test for an explicit path.
    const ApplicationService::PreparedApplicationLaunch launch =
        service->prepareApplicationLaunch(background(" " + link + " "));
    EXPECT_TRUE(launch.disablesRunningApplicationSubstitution);
    const ServiceApplicationInfo bound = service->bindSelectorResolution(
        service->createApplicationInfo(platform::workspace::backend()->runningApplication(running)), launch);
    ASSERT_TRUE(bound.selectorResolutionProofs);
    // The selector is recorded in its resolved form, not as the link that was typed.
    EXPECT_EQ(bound.selectorResolutionProofs->front().normalizedSelector, canonical);
    EXPECT_EQ(bound.selectorResolutionProofs->front().matchKind,
              SelectorResolutionProof::MatchKind::bundlePath);
    EXPECT_EQ(bound.bundlePath, canonical);

    // The workspace is asked for exactly the named copy.
    desktop.quit(running);
    // No copy is left running, so the process returned must come from the open.
    const LaunchResult launched = service->launchApplicationActionResult(activating(link));
    EXPECT_EQ(launched.outcome->state(), State::confirmedChange);
    EXPECT_EQ(launched.payload.bundlePath, canonical);
    // The last value is false here, where a launch by bundle identifier leaves it true: the
    // workspace may not substitute a running copy for the path given.
    EXPECT_EQ(openedWith, (ApplicationService::OpenConfiguration{true, false, false}));
}

} // namespace
} // namespace tovik::automation
