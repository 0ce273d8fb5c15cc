/*
 * Runs ApplicationService against a simulated desktop, so launches, quits, activations and windows
 * are set up in memory and read back through the same workspace backend the service uses. The
 * fixture installs the simulator's backends, and each test then launches what it needs and builds
 * a service with its own configuration. Some tests call static helpers directly, others go through
 * the service and compare the text of what it throws. Time is simulated where a wait is tested:
 * the sleep handler moves the clock the service reads, so a ten-second time-out costs no real
 * time.
 */
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Platform/Core/Files/Path.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceActionResultProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceTargetedActionResultProviding.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationServiceTesting.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using Sim = platform::sim::Desktop;
// Returns "no error" when the call does not throw, so comparing it with an expected message also
// fails if nothing was thrown. Exceptions that are not a platform::Error pass through it.
const auto description = testing::thrownDescription;

// Stands in for the feedback client and counts connect() calls. One instance is shared by the
// services a test makes, so the count adds up across them.
class ConnectCountingClient final : public AutomationFeedbackClient {
public:
    void connect() override { ++connections; }
    std::atomic<std::int64_t> connections = 0;
};

class ApplicationServiceTest : public ::testing::Test {
protected:
    // Each call builds a separate service with fresh permissions but the fixture's client. The
    // configuration is moved in, so a test must set it up completely before calling this.
    std::shared_ptr<ApplicationService> makeService(ApplicationService::Configuration configuration = {}) {
        return std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(), client,
                                                    std::move(configuration));
    }
    ApplicationService::RunningApplication app(std::int32_t pid) {
        return platform::workspace::backend()->runningApplication(pid);
    }

    // Order matters here: the backends are taken from the desktop, so it must be built first, and
    // as members are destroyed in reverse, the override ends before the desktop it refers to.
    Sim desktop;
    platform::ScopedBackends backends{desktop.backends()};
    std::shared_ptr<ConnectCountingClient> client = std::make_shared<ConnectCountingClient>();
};

TEST_F(ApplicationServiceTest, ConnectsTheFeedbackClientUnlessItRunsInsideTheMacApp) {
    // The identifier has to be set before makeService(), because building the service is what
    // connects the client. The counter is not reset between the two halves: it stays 0 for the
    // host and becomes 1 after the command-line identifier.
    desktop.setMainBundleIdentifier("app.tovik.mac.host");
    makeService();
    EXPECT_EQ(client->connections, 0);
    desktop.setMainBundleIdentifier("app.tovik.cli");
    makeService();
    EXPECT_EQ(client->connections, 1);
}

TEST_F(ApplicationServiceTest, EveryLifecycleCapabilityIsAnnouncedAndTheContractReachesTheOutcomeForms) {
    const auto pid = desktop.launch({.name = "Mixer"});
    platform::testing::TempDir temp;
    // The configuration holds a plain pointer to this coordinator. Declared before the service, it
    // outlives it, and the temporary directory outlives both.
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    ApplicationService::Configuration configuration;
    configuration.operationLaneCoordinator = &coordinator;
    auto service = makeService(std::move(configuration));
    EXPECT_TRUE(
        service->supportsApplicationLaunchOptions() &&
        service->supportsSafeBackgroundApplicationLaunchNoOp() &&
        service->supportsNewApplicationInstanceLaunch() && service->supportsApplicationWindowReadiness() &&
        service->supportsProcessGenerationPinnedApplicationQuit() &&
        service->supportsProcessGenerationPinnedApplicationActivation() &&
        service->supportsApplicationRelaunch() && service->supportsProcessGenerationPinnedApplicationHide());
    // Calls through the base reference show that the overrides are reached by virtual dispatch, as
    // a caller holding just the protocol would reach them.
    ApplicationServiceProtocol& contract = *service;
    EXPECT_EQ(contract.hideApplicationTargetedResult("Mixer").outcome->state(),
              DesktopActionOutcome::State::confirmedChange);
    // The outcome is the service's own claim of a confirmed change; this checks the simulated
    // application itself, so a report without an effect would fail.
    EXPECT_TRUE(app(pid)->isHidden());
    EXPECT_EQ(contract.unhideApplicationResult("Mixer").outcome->state(),
              DesktopActionOutcome::State::confirmedChange);
    EXPECT_FALSE(app(pid)->isHidden());
    EXPECT_NE(dynamic_cast<ApplicationServiceActionResultProviding*>(service.get()), nullptr);
    EXPECT_NE(dynamic_cast<ApplicationServiceTargetedActionResultProviding*>(service.get()), nullptr);
}

TEST_F(ApplicationServiceTest, IdentifierCandidatesFollowNameAndPolicyFallbacks) {
    const auto named = desktop.launch(
        {.bundleIdentifier = "app.tovik.mixer", .name = "Mixer", .bundlePath = "/Applications/Mixer.app"});
    const auto unnamed =
        desktop.launch({.bundleIdentifier = "app.tovik.helper",
                        .activationPolicy = platform::workspace::ActivationPolicy::accessory});
    const auto anonymous =
        desktop.launch({.activationPolicy = platform::workspace::ActivationPolicy::prohibited});
    // Name fallback in three steps: a given name is kept, a missing one becomes the bundle
    // identifier ("app.tovik.helper"), and with neither the result is "Unknown". The accessory
    // application still allows fuzzy matching although it is not regular; the prohibited one does
    // not.
    const auto mixer = ApplicationService::identifierCandidate(*app(named));
    EXPECT_EQ(mixer.name, "Mixer");
    EXPECT_EQ(mixer.bundlePath, "/Applications/Mixer.app");
    EXPECT_TRUE(mixer.allowsFuzzyMatching && mixer.isRegularApplication);
    const auto helper = ApplicationService::identifierCandidate(*app(unnamed));
    EXPECT_EQ(helper.name, "app.tovik.helper");
    EXPECT_TRUE(helper.allowsFuzzyMatching);
    EXPECT_FALSE(helper.isRegularApplication);
    const auto daemon = ApplicationService::identifierCandidate(*app(anonymous));
    EXPECT_EQ(daemon.name, "Unknown");
    EXPECT_FALSE(daemon.allowsFuzzyMatching);
}

TEST_F(ApplicationServiceTest, SelectionPrefersTheActiveThenTheSmallestPidAndPinsGenerations) {
    // Offsets put the launch order (900, 700, 800) out of step with the pid order, so picking the
    // first in the list cannot pass for picking the smallest.
    const auto base = platform::process::kFirstSimulatedPid;
    const auto a900 = desktop.launch({.pid = base + 900, .name = "A"});
    const auto a700 = desktop.launch({.pid = base + 700, .name = "A"});
    const auto a800 = desktop.launch({.pid = base + 800, .name = "A"});
    EXPECT_EQ(ApplicationService::preferredRunningApplication({app(a900), app(a700)})->processIdentifier(),
              a700);
    // Once active, 800 must win although 700 is smaller and 800 comes last in the list.
    desktop.activate(a800);
    EXPECT_EQ(ApplicationService::preferredRunningApplication({app(a900), app(a700), app(a800)})
                  ->processIdentifier(),
              a800);
    EXPECT_EQ(ApplicationService::preferredRunningApplication({}), nullptr);

    auto service = makeService();
    const auto identity = service->captureLaunchProcessIdentity(*app(a700));
    EXPECT_EQ(service->selectRunningApplication({app(a900), app(a700)}, identity)->processIdentifier(), a700);
    // Adding 1 to the start identity describes another process that had the same pid. Selection
    // must then return null and not settle for the pid alone, and validation must throw.
    EXPECT_EQ(service->selectRunningApplication(
                  {app(a700)}, ApplicationProcessIdentity{a700, identity.processStartIdentity + 1}),
              nullptr);
    EXPECT_EQ(description([&] {
                  service->validateLaunchProcessIdentity(
                      ApplicationProcessIdentity{a700, identity.processStartIdentity + 1}, *app(a700));
              }),
              "Command failed: Application changed process generation during launch readiness");
}

TEST_F(ApplicationServiceTest, IdentityObservationsClassifyTheProcess) {
    const auto pid = desktop.launch({.name = "Mixer"});
    auto service = makeService();
    // The observation keeps apart two cases that a plain optional would merge: a pid that cannot
    // be observed (0) and a process that has ended. The plain provider used at the end of the test
    // gives nullopt for -1.
    const auto& observe = service->configuration().mutationIdentityObservationProvider;
    EXPECT_EQ(observe(0), platform::process::StartIdentityObservation::unavailable());
    EXPECT_TRUE(observe(pid).is<platform::process::StartIdentityObservation::Identity>());
    desktop.quit(pid);
    EXPECT_EQ(observe(pid), platform::process::StartIdentityObservation::absent());
    EXPECT_EQ(service->configuration().processStartIdentityProvider(-1), std::nullopt);
}

TEST_F(ApplicationServiceTest, WindowServerChecksSkipTransparentAndTinyWindows) {
    const auto front =
        desktop.launch({.name = "Ghost", .windows = {{.frame = {0, 0, 400, 300}, .alpha = 0}}});
    const auto behind = desktop.launch({.name = "Mixer", .windows = {{.frame = {0, 0, 400, 300}}}});
    const auto thin = desktop.launch({.name = "Thin", .windows = {{.frame = {500, 0, 1, 300}}}});
    // Ghost is activated last, so it is the frontmost application while its single window has
    // alpha 0. That is the case in which the active application and the owner of the frontmost
    // visible window differ.
    desktop.activate(behind);
    desktop.activate(front);
    const auto state = ApplicationService::windowServerActivationState(front);
    EXPECT_FALSE(state.targetHasVisibleWindow);
    EXPECT_TRUE(ApplicationService::windowServerActivationState(behind).targetHasVisibleWindow);
    // Ghost is active, yet its transparent window must not count as the frontmost one.
    EXPECT_NE(state.frontmostWindowProcessIdentifier, front);
    EXPECT_TRUE(ApplicationService::hasWindowServerWindow(behind));
    // A window 1 point wide is too small to count, even though it is opaque and 300 points high.
    EXPECT_FALSE(ApplicationService::hasWindowServerWindow(thin));
}

TEST_F(ApplicationServiceTest, ExplicitPathsAndLaunchCandidatesCompareResolvedPaths) {
    platform::testing::TempDir dir;
    const std::string bundle = dir.path() + "/Mixer.app";
    ASSERT_EQ(::mkdir(bundle.c_str(), 0700), 0);
    const std::string link = dir.path() + "/Link.app";
    ASSERT_EQ(::symlink(bundle.c_str(), link.c_str()), 0);

    EXPECT_TRUE(ApplicationService::isExplicitApplicationPath(bundle));
    EXPECT_FALSE(ApplicationService::isExplicitApplicationPath(dir.path() + "/Missing.app"));
    EXPECT_FALSE(ApplicationService::isExplicitApplicationPath("Mixer.app"));
    // A C path call stops at the first null character and would see the existing bundle, so a
    // string with one inside must be refused. It is built with a count because a "\0" literal
    // would convert to an empty string.
    EXPECT_FALSE(ApplicationService::isExplicitApplicationPath(bundle + std::string(1, '\0')));

    ApplicationService::Candidate candidate;
    candidate.name = "Mixer";
    // The candidate names the symlink while the launch names the real bundle. They are equal only
    // after resolution, and then the candidate takes the proof path.
    candidate.bundlePath = link;
    // The temporary directory may itself lie behind a symlink, so the expected path is resolved
    // too.
    const auto canonical = platform::fs::resolvingSymlinksInPath(bundle);
    EXPECT_EQ(
        ApplicationService::launchSelectorCandidate(candidate, canonical, "/proof/Mixer.app").bundlePath,
        "/proof/Mixer.app");
    // Resolution goes as far as the path exists: the link is replaced and the missing tail is kept
    // as written.
    EXPECT_EQ(platform::fs::resolvingSymlinksInPath(link + "/Contents/Missing"),
              canonical + "/Contents/Missing");
    // A relative path or no path at all cannot be matched to the launched bundle, so the candidate
    // comes back unchanged.
    candidate.bundlePath = "Link.app";
    EXPECT_EQ(ApplicationService::launchSelectorCandidate(candidate, canonical, "/proof/Mixer.app"),
              candidate);
    candidate.bundlePath = std::nullopt;
    EXPECT_EQ(ApplicationService::launchSelectorCandidate(candidate, canonical, "/proof/Mixer.app"),
              candidate);
}

TEST_F(ApplicationServiceTest, AnUncertainDispatchIsIndeterminateUnlessItAlreadyIsAFailure) {
    const auto refusal = DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::operationUnsupported, "no",
        std::nullopt, std::nullopt, std::nullopt);
    // An error that is already a DesktopActionFailure keeps its own message; wrapping it would
    // turn a known refusal into an unknown result.
    EXPECT_EQ(ApplicationService::uncertainDispatchFailure("Launch application",
                                                           DesktopActionOutcome::Delivery::Mode::foreground,
                                                           std::make_exception_ptr(refusal))
                  .message(),
              "no");
    const auto failure = ApplicationService::uncertainDispatchFailure(
        "Launch application", DesktopActionOutcome::Delivery::Mode::foreground,
        std::make_exception_ptr(TovikError::commandFailed("boom")));
    EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::indeterminate);
    EXPECT_EQ(failure.outcome().delivery()->mode, DesktopActionOutcome::Delivery::Mode::foreground);
    EXPECT_EQ(failure.message(), "Launch application may have been dispatched, but completion is unknown.");
    EXPECT_EQ(failure.hint(), "Observe the target state before retrying.");
    // The original error survives as the cause, since the message itself speaks just of the
    // uncertain dispatch.
    EXPECT_EQ(failure.causeDescription(), TovikError::commandFailed("boom").description());
}

// The waits measure the continuous clock the service is given, never the wall clock, so a
// wall-clock step cannot stretch them.
TEST_F(ApplicationServiceTest, ReadinessWaitsEndOnTheContinuousClock) {
    // With an hour's launch delay and a readiness handler that answers false, the wait can end
    // just by time-out.
    const auto pid = desktop.launch({.name = "Slow", .launchDelay = std::chrono::hours(1)});
    auto now = platform::ContinuousClock::now();
    std::int64_t sleeps = 0;
    ApplicationService::Configuration configuration;
    // The lambdas capture locals by reference, so both locals are declared before the service that
    // calls them.
    configuration.applicationStateWaitNowProvider = [&] { return now; };
    configuration.applicationActivationSleepHandler = [&](std::chrono::nanoseconds duration) {
        ++sleeps;
        now += duration;
    };
    configuration.applicationReadinessHandler = [](const auto&) { return false; };
    auto service = makeService(std::move(configuration));
    const auto slow = app(pid);
    const auto identity = service->captureLaunchProcessIdentity(*slow);

    EXPECT_EQ(description([&] { service->waitUntilReadyIfNeeded(slow, true, identity); }),
              "Operation timed out: Application did not become ready within 10.0 seconds");
    // 100 sleeps that fill 10.0 seconds come to 0.1 seconds each on average. This is checked
    // before the window wait, which adds to the same counter.
    EXPECT_EQ(sleeps, 100);
    // The clock already stands at the end of the first wait, so this wait must measure its 10.0
    // seconds from its own start.
    EXPECT_EQ(description([&] { service->waitForWindowIfNeeded(slow, true, identity); }),
              "Operation timed out: Application did not expose an automatable window within 10.0 seconds");
    // With the flag false the call must return at once; the handler still answers false, so
    // waiting would end in a throw and fail the test.
    service->waitUntilReadyIfNeeded(slow, false, identity);

    // After the quit the pinned identity no longer holds, and that must be reported instead of a
    // time-out.
    desktop.quit(pid);
    EXPECT_EQ(description([&] { service->waitUntilReadyIfNeeded(slow, true, identity); }),
              "Command failed: Application changed process generation during launch readiness");
}

TEST_F(ApplicationServiceTest, RunningTestsResolveOverTheSelectorCandidates) {
    desktop.launch({.bundleIdentifier = "app.tovik.mixer", .name = "Mixer"});
    desktop.launch({.bundleIdentifier = "app.tovik.mixer", .name = "Mixer"});
    desktop.launch({.name = "TextEditor"});
    auto service = makeService();
    EXPECT_TRUE(service->isApplicationRunning("TextEditor"));
    EXPECT_FALSE(service->isApplicationRunning("Nothing"));
    try {
        // Two running applications share this identifier, so the question is refused as ambiguous
        // and not answered with true.
        service->isApplicationRunning("app.tovik.mixer");
        FAIL();
    } catch (const TovikError& error) {
        EXPECT_TRUE(error.is<TovikError::AmbiguousAppIdentifier>());
    }
}

} // namespace
} // namespace tovik::automation
