/*
 * Drives an ApplicationService through hide, unhide, hide-others and show-all on a simulated
 * desktop, and compares the reported outcome with the hidden flag the simulated applications
 * really end up with. The fixture installs the simulated backends, a lane coordinator in a
 * temporary directory and a configuration whose pauses move a hand-kept clock, so no read-back
 * sleeps in real time. A test sets up its applications, faults and handlers first and then calls
 * service(), which builds a new service from the configuration as it stands. Outcomes that prove
 * the change come back as results, as does a bulk command that was only sent; doubtful or refused
 * single requests, and bulk commands that needed a fallback, arrive as a thrown
 * DesktopActionFailure whose state, delivery, units and message are checked. Two forwarding
 * wrappers near the end let a test act at the moment a native request has been passed on.
 */
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationServiceTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using VisibilitySim = platform::sim::Desktop;
using VisibilityState = DesktopActionOutcome::State;

// Whether the application says it is hidden, asked off the main actor as the service's own
// provider asks it.
bool answeredHidden(const ApplicationService::RunningApplication& application) {
    return ApplicationService::answered(*application).value().isHidden;
}
using VisibilityDelivery = DesktopActionOutcome::Delivery;
using VisibilityMechanism = DesktopActionOutcome::Delivery::Mechanism;

// The delivery expected when the request went to the application object's own hide or unhide, or
// to a custom visibility handler standing in for it.
constexpr VisibilityDelivery kNativeBackground{VisibilityMechanism::nativeFramework,
                                               VisibilityDelivery::Mode::background};
// The delivery expected when an accessibility action was sent, whether or not its effect could be
// proved afterwards.
constexpr VisibilityDelivery kAccessibilityBackground{VisibilityMechanism::accessibilityAction,
                                                      VisibilityDelivery::Mode::background};

// The read-backs pause on a clock only the service's own pauses move.
class ApplicationVisibilityTests : public ::testing::Test {
protected:
    // The closures capture this and read the clock and the pause hook at each call, so a test may
    // change either of them after a service has been built.
    ApplicationVisibilityTests() {
        configuration.operationLaneCoordinator = &coordinator;
        configuration.applicationStateWaitNowProvider = [this] { return at; };
        configuration.applicationVisibilitySleepHandler = [this](std::chrono::nanoseconds d) {
            // The hook runs before the clock moves. When it throws, the exception leaves the pause
            // as a cancellation would, and the pause adds nothing to the elapsed time.
            if (duringPause)
                duringPause();
            at += d;
        };
    }
    // Handlers and providers have to be in the configuration before this is called. Tests that
    // change them between steps call it again instead of keeping an earlier service.
    std::shared_ptr<ApplicationService> service() {
        return std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                    std::make_shared<NoopAutomationFeedbackClient>(),
                                                    configuration);
    }
    // The name argument replaces whatever name the spec carries. A bundle identifier is filled in
    // only when none is given, so "Mixer" becomes "app.tovik.Mixer" while Finder can keep its own.
    std::int32_t launch(const std::string& name, VisibilitySim::AppSpec spec = {}) {
        spec.name = name;
        if (!spec.bundleIdentifier)
            spec.bundleIdentifier = "app.tovik." + name;
        return desktop.launch(spec);
    }
    // Looks the application up afresh and uses the handle unchecked, so the pid must belong to an
    // application that is still running.
    static bool hidden(std::int32_t pid) {
        return answeredHidden(platform::workspace::backend()->runningApplication(pid));
    }
    // Pairs the pid with the start identity that tells two processes with the same pid apart. The
    // lookup is dereferenced without a check, so call it only for a live process.
    static ApplicationProcessIdentity identityOf(std::int32_t pid) {
        return {pid, *SystemIdentityResolver::processStartIdentity(pid)};
    }
    static DesktopActionFailure failureOf(const std::function<void()>& call) {
        return testing::desktopActionFailureOf(call);
    }
    // An empty answer means that the outcome gives no count, which differs from a count of zero.
    static std::optional<std::int64_t> units(const DesktopActionOutcome& outcome) {
        return testing::dispatchedUnits(outcome);
    }

    // Declared before the scoped backends because members are destroyed in reverse order: the
    // installed backends go first, while the desktop they came from still exists.
    VisibilitySim desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    // Starts at the clock's zero point and accumulates over a whole test, so a test with several
    // cases must compare differences, not absolute values.
    platform::ContinuousClock::time_point at{};
    std::function<void()> duringPause;
    ApplicationService::Configuration configuration;
};

// What one hide of Mixer came to with the platform's own closures.
struct HideCase {
    const char* name;
    // Whether the application offers the accessibility action at all. Without it the native
    // request is the route expected to be taken.
    bool offersHideActions;
    // The first value is the error the action returns. The second is the delay after which the
    // change happens all the same, or empty if it never happens.
    std::optional<platform::sim::ChangeFault> fault;
    bool nativeAnswers;
    VisibilityState state;
    // Empty when nothing counts as delivered, as for a refused native request.
    std::optional<VisibilityDelivery> delivery;
    // An empty message also selects the path: the call must then return a result. Any other text
    // means that it must throw a failure with exactly this message.
    std::string message;
    bool hiddenAfter;
};

// Checks when a failed accessibility hide may be followed by a native one, and what can be claimed
// after each route.
TEST_F(ApplicationVisibilityTests, AHideProvesItsEffectByTheRouteItTook) {
    using Fault = platform::sim::ChangeFault;
    // The unsupported and disabled errors show that the action did not run, so the service can ask
    // natively without risking a second hide. Any other error leaves that open: with -25200 no
    // native request follows, and the state stays indeterminate even when the application is found
    // hidden, because the command itself gave no proof.
    const std::vector<HideCase> cases = {
        {"accessibility hide", true, std::nullopt, true, VisibilityState::confirmedChange,
         kAccessibilityBackground, "", true},
        {"no accessibility hide: native", false, std::nullopt, true, VisibilityState::confirmedChange,
         kNativeBackground, "", true},
        {"unsupported action: native", true, Fault{-25206, std::nullopt}, true,
         VisibilityState::confirmedChange, kNativeBackground, "", true},
        {"accessibility disabled: native", true, Fault{-25211, std::nullopt}, true,
         VisibilityState::confirmedChange, kNativeBackground, "", true},
        {"another error, hidden anyway", true, Fault{-25200, std::chrono::nanoseconds(0)}, true,
         VisibilityState::indeterminate, kAccessibilityBackground,
         "Hide application reached the requested state after an ambiguous dispatch.", true},
        {"another error, nothing happens", true, Fault{-25200, std::nullopt}, true,
         VisibilityState::indeterminate, kAccessibilityBackground,
         "Hide application may have been dispatched, but completion is unknown.", false},
        {"native hide refused", false, std::nullopt, false, VisibilityState::refused, std::nullopt,
         "The application visibility request was not accepted for Mixer.", false},
    };
    for (const HideCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int32_t pid =
            launch("Mixer", {.offersHideActions = c.offersHideActions, .visibilityAnswers = c.nativeAnswers});
        if (c.fault)
            desktop.setActionFault(platform::ax::ElementRef::application(pid), "AXHide", c.fault);
        if (c.message.empty()) {
            const auto result = service()->hideApplicationActionResult("Mixer");
            ASSERT_TRUE(result.outcome);
            EXPECT_EQ(result.outcome->state(), c.state);
            EXPECT_EQ(result.outcome->delivery(), c.delivery);
            // One unit also in the two cases where an accessibility attempt failed first: the
            // failed attempt is not counted, only the native request that replaced it.
            EXPECT_EQ(units(*result.outcome), 1);
        } else {
            const DesktopActionFailure failure =
                failureOf([&] { (void)service()->hideApplicationActionResult("Mixer"); });
            EXPECT_EQ(failure.outcome().state(), c.state);
            EXPECT_EQ(failure.outcome().delivery(), c.delivery);
            EXPECT_EQ(failure.message(), c.message);
        }
        // The flag is checked apart from the outcome, since an indeterminate outcome is expected
        // both with the application hidden and with it still shown.
        EXPECT_EQ(hidden(pid), c.hiddenAfter);
        // The next case launches another Mixer. Quitting this one keeps the name pointing at a
        // single application with that case's settings.
        desktop.quit(pid);
    }
}

// An application whose accessibility never answers is not waited for on the main actor: its hide
// is refused, nothing having been sent, once the read of its actions meets its time-out.
TEST_F(ApplicationVisibilityTests, AnApplicationWhoseAccessibilityHangsIsRefusedBeforeAnythingIsSent) {
    // Puts the detached reads on a clock that moves only when the test advances it, so the
    // time-out cannot pass before the main actor has been tried.
    testing::HeldDetachedReads reads;
    const std::int32_t pid = launch("Mixer", {.offersHideActions = true});
    // Limits the hang to accessibility calls; it takes effect with the call below.
    desktop.setHangScope(pid, platform::sim::HangScope::accessibility);
    desktop.setHung(pid, true);
    // The hide blocks until its read times out, so it runs in a task of its own and leaves this
    // thread free to move the clock.
    auto hide = platform::Task<DesktopActionFailure>::detached(
        [&] { return failureOf([&] { (void)service()->hideApplicationActionResult("Mixer"); }); });
    // Wait until the read is really stuck in the application. Moving the clock earlier could use
    // up the second before the read had started to wait.
    desktop.waitUntilBlocked(pid, 1);
    // This returns only if the main actor is free to run it, so a hide that blocked there would
    // stop the test at this point.
    EXPECT_EQ(platform::MainActor::run([] { return std::string("free"); }), "free");
    reads.clock()->advance(std::chrono::seconds(1));
    const DesktopActionFailure failure = hide.value();
    EXPECT_EQ(failure.outcome().state(), VisibilityState::refused);
    EXPECT_EQ(failure.message(), "The application did not answer in time.");
    // Lift the hang before the final look at the flag and before the desktop and the held reads go
    // out of scope.
    desktop.setHung(pid, false);
    EXPECT_FALSE(hidden(pid));
}

// A request whose goal is already met must be answered from the flag alone, without reaching the
// handler.
TEST_F(ApplicationVisibilityTests, AnApplicationAlreadyInTheRequestedStateIsLeftAlone) {
    const std::int32_t shown = launch("Shown");
    const std::int32_t concealed = launch("Concealed", {.hidden = true});
    std::int64_t dispatches = 0;
    // Counts the requests and still carries them out, so that the later unhide has a real effect
    // to confirm.
    configuration.applicationVisibilityHandler = [&](const auto& application, bool hide) {
        ++dispatches;
        return hide ? application->hide() : application->unhide();
    };
    const auto unhide = service()->unhideApplicationActionResult("Shown");
    const auto hide = service()->hideApplicationActionResult("Concealed");
    for (const auto* result : {&unhide, &hide}) {
        EXPECT_EQ(result->outcome->state(), VisibilityState::confirmedNoChange);
        // No delivery is reported because nothing was sent, which sets this apart from a request
        // that was sent and changed nothing.
        EXPECT_FALSE(result->outcome->delivery());
    }
    EXPECT_EQ(dispatches, 0);
    EXPECT_FALSE(hidden(shown));
    EXPECT_TRUE(hidden(concealed));
    // A change is confirmed by the flag.
    const auto shownAgain = service()->unhideApplicationActionResult("Concealed");
    // The same handler now runs once: Concealed was hidden, so its unhide is a real change and the
    // count goes from 0 to 1.
    EXPECT_EQ(shownAgain.outcome->state(), VisibilityState::confirmedChange);
    EXPECT_EQ(dispatches, 1);
}

// After a dispatch the service reads the flag until it follows or a second has passed, and checks
// around the reading that the pid still belongs to the same process.
TEST_F(ApplicationVisibilityTests, TheReadBackWaitsUpToOneSecondAndNamesARestartedTarget) {
    const std::int32_t pid = launch("Mixer");
    const auto start = identityOf(pid).processStartIdentity;
    struct Case {
        const char* name;
        std::int64_t lagReads; // reads after the dispatch that still see the old flag
        // The start identity changes as soon as the request is dispatched, before the flag is read
        // again.
        bool restartBeforeRead;
        // The start identity changes inside the first flag read after the dispatch, so a check
        // made only before reading would miss it.
        bool restartDuringRead;
        VisibilityState state;
        // When empty in a failing case, the general "accepted, but did not change" message is
        // checked instead.
        std::string cause;
        // How far the fixture's clock must have moved during the call, which is the sum of the
        // service's pauses.
        std::chrono::nanoseconds waited;
    };
    // With a lag of 4, four reads answer false and each is followed by a pause; the fifth sees the
    // real flag, so 200 ms comes to 50 ms a pause. A lag of 1000 outlasts the reads that fit into
    // one second. A restart ends the wait at once, hence 0 waited.
    const std::vector<Case> cases = {
        {"flag follows after 200 ms", 4, false, false, VisibilityState::confirmedChange, "",
         std::chrono::milliseconds(200)},
        {"flag never follows", 1000, false, false, VisibilityState::dispatchedUnverified, "",
         std::chrono::seconds(1)},
        {"restart before the read", 0, true, false, VisibilityState::dispatchedUnverified,
         "Command failed: Hide application target changed process generation before its result observation",
         std::chrono::nanoseconds(0)},
        {"restart during the read", 0, false, true, VisibilityState::dispatchedUnverified,
         "Command failed: Hide application target changed process generation during its result observation",
         std::chrono::nanoseconds(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool dispatched = false;
        bool restarted = false;
        std::int64_t lag = c.lagReads;
        configuration.applicationVisibilityHandler = [&](const auto& application, bool hide) {
            // Set only here, so that reads and identity checks made before the dispatch see the
            // untouched application. A restart visible earlier would be a different case, refused
            // before anything is sent.
            dispatched = true;
            restarted = c.restartBeforeRead;
            return hide ? application->hide() : application->unhide();
        };
        configuration.applicationHiddenProvider =
            [&](const ApplicationService::RunningApplication& application) {
                if (!dispatched)
                    return answeredHidden(application);
                if (c.restartDuringRead)
                    restarted = true;
                // The counter drops with each read after the dispatch. From 4 it yields false at
                // 4, 3, 2 and 1, then the real flag from 0 on.
                return lag-- > 0 ? false : answeredHidden(application);
            };
        configuration.processStartIdentityProvider = [&](std::int32_t p) -> std::optional<std::uint64_t> {
            // Any other start value for the same pid stands for a new process, so adding one is
            // enough to simulate a restart.
            return restarted ? start + 1 : SystemIdentityResolver::processStartIdentity(p).value_or(0);
        };
        const auto before = at;
        if (c.state == VisibilityState::confirmedChange) {
            EXPECT_EQ(service()->hideApplicationActionResult("Mixer").outcome->state(), c.state);
        } else {
            const DesktopActionFailure failure =
                failureOf([&] { (void)service()->hideApplicationActionResult("Mixer"); });
            EXPECT_EQ(failure.outcome().state(), c.state);
            // The custom handler takes the place of the native request, so the failure names
            // native delivery even though the handler is the test's own.
            EXPECT_EQ(failure.outcome().delivery(), kNativeBackground);
            if (!c.cause.empty()) {
                EXPECT_EQ(failure.causeDescription(), c.cause);
            } else {
                EXPECT_EQ(failure.message(),
                          "Hide application was accepted, but the requested visibility did not change; it may "
                          "still.");
            }
        }
        EXPECT_EQ(at - before, c.waited);
        // Asks the application directly, past the service and its handler. Left hidden, it would
        // make the next case end as no change without any dispatch.
        platform::workspace::backend()->runningApplication(pid)->unhide();
    }
}

// The handler's return value or exception is weighed against the flag, and the same false can mean
// two things depending on what the flag says.
TEST_F(ApplicationVisibilityTests, ACustomHandlersAnswerDecidesBetweenRefusalNoChangeAndUnknown) {
    const std::int32_t pid = launch("Mixer");
    struct Case {
        const char* name;
        std::function<bool(const ApplicationService::RunningApplication&)> handler;
        VisibilityState state;
        std::string message;
    };
    // A complete failure made beforehand. The service must pass it on with its own state and
    // message instead of wrapping it as an unknown error.
    const auto stale =
        DesktopActionFailure::suspectedNoop(DesktopActionOutcome::Route::local, kNativeBackground,
                                            std::nullopt, "handler's own", std::nullopt, std::nullopt);
    // After false the flag decides: already hidden gives no change, still shown gives a refusal. A
    // foreign exception says nothing about whether the request went out, so the state becomes
    // indeterminate. A cancellation after true comes too late to undo the request, which therefore
    // stays dispatched but unverified.
    const std::vector<Case> cases = {
        {"false after someone else hid it",
         [](const auto& application) {
             application->hide();
             return false;
         },
         VisibilityState::confirmedNoChange, ""},
        {"false", [](const auto&) { return false; }, VisibilityState::refused,
         "The application visibility request was not accepted for Mixer."},
        {"throws a failure", [&](const auto&) -> bool { throw stale; }, VisibilityState::suspectedNoop,
         "handler's own"},
        {"throws another error", [](const auto&) -> bool { throw TovikError::commandFailed("lost"); },
         VisibilityState::indeterminate,
         "Hide application may have been dispatched, but completion is unknown."},
        {"cancelled during the read-back pause",
         [this](const auto&) {
             // Installed from inside the handler, so that only a pause after the dispatch can
             // throw.
             duringPause = [] { throw platform::CancellationError(); };
             return true;
         },
         VisibilityState::dispatchedUnverified,
         "Hide application was dispatched, but completion could not be confirmed."},
    };
    // Shared by the cases until the cancellation case puts a constant false in its place. Nothing
    // restores it afterwards, so that case has to stay last in the list.
    configuration.applicationHiddenProvider = [&](const ApplicationService::RunningApplication& application) {
        return answeredHidden(application);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        duringPause = nullptr;
        configuration.applicationVisibilityHandler = [&](const auto& application, bool) {
            return c.handler(application);
        };
        if (c.message.empty()) {
            EXPECT_EQ(service()->hideApplicationActionResult("Mixer").outcome->state(), c.state);
        } else {
            // A handler that accepts but never hides reaches the pause.
            if (c.state == VisibilityState::dispatchedUnverified)
                configuration.applicationHiddenProvider = [](const auto&) { return false; };
            const DesktopActionFailure failure =
                failureOf([&] { (void)service()->hideApplicationActionResult("Mixer"); });
            EXPECT_EQ(failure.outcome().state(), c.state);
            EXPECT_EQ(failure.message(), c.message);
        }
        // The first case leaves Mixer hidden, and the following ones need it shown to reach their
        // handler.
        platform::workspace::backend()->runningApplication(pid)->unhide();
    }
}

// A targeted hide reports which process it acted on, and a request that names a process generation
// is held to it.
TEST_F(ApplicationVisibilityTests, APinnedHideNamesItsGenerationAndRefusesAnotherBeforeDispatch) {
    const std::int32_t pid = launch("Mixer", {.offersHideActions = true});
    const auto identity = identityOf(pid);
    const auto pinned = service()->hideApplicationTargetedActionResult("Mixer");
    EXPECT_EQ(pinned.outcome->state(), VisibilityState::confirmedChange);
    // Stop here when no identity came back, as the next line dereferences it.
    ASSERT_TRUE(pinned.targetIdentity);
    EXPECT_EQ(*pinned.targetIdentity, DesktopTargetIdentity(identity));
    // Show it again, so that the later check for "not hidden" proves that the refused request did
    // nothing.
    platform::workspace::backend()->runningApplication(pid)->unhide();

    // The pid is right and the start identity is one too high, as if the caller had remembered an
    // earlier process with the same pid. The pid alone must not be enough.
    const ApplicationHideRequest stale("PID:" + std::to_string(pid),
                                       ApplicationProcessIdentity{pid, identity.processStartIdentity + 1});
    const DesktopActionFailure refused =
        failureOf([&] { (void)service()->hideApplicationTargetedActionResult(stale); });
    EXPECT_EQ(refused.outcome().state(), VisibilityState::refused);
    EXPECT_EQ(refused.message(),
              "The application visibility target changed process generation before dispatch.");
    // The receipt names the generation the caller asked for, not the one now running, so the
    // caller can see which of its targets was refused.
    EXPECT_EQ(refused.targetReceipt()->processStartIdentity, identity.processStartIdentity + 1);
    EXPECT_FALSE(hidden(pid));

    std::int64_t dispatches = 0;
    configuration.applicationVisibilityHandler = [&](const auto& application, bool) {
        ++dispatches;
        return application->hide();
    };
    // Pid 0 cannot name a target. The request fails with an identity error instead of an action
    // failure, and the handler must not be reached.
    const ApplicationHideRequest noProcess("PID:0", ApplicationProcessIdentity{0, 1});
    EXPECT_THROW((void)service()->hideApplicationTargetedActionResult(noProcess), DesktopTargetIdentityError);
    EXPECT_EQ(dispatches, 0);

    const auto legacy = service();
    legacy->hideApplication("Mixer");
    // The call without a result goes through the configured handler too, although this application
    // offers the accessibility action: a custom handler takes precedence over that route.
    EXPECT_EQ(dispatches, 1);
}

// ---- Many applications.

TEST_F(ApplicationVisibilityTests, HideOthersSendsOneCommandAndSparesFinderOtherPoliciesAndTheTarget) {
    // Offering the hide actions makes the single hide-others command available on the target's
    // element, so no fallback is needed in this test.
    const std::int32_t target = launch("Target", {.offersHideActions = true});
    const std::int32_t finder = launch("Finder", {.bundleIdentifier = "com.apple.finder"});
    const std::int32_t agent =
        launch("Agent", {.activationPolicy = platform::workspace::ActivationPolicy::accessory});
    // Only the target, Finder and an accessory application are running. None of them counts as
    // something to hide, so the result is no change.
    EXPECT_EQ(service()->hideOtherApplicationsActionResult("Target").outcome->state(),
              VisibilityState::confirmedNoChange);
    const std::int32_t other = launch("Other");
    const auto result = service()->hideOtherApplicationsActionResult("Target");
    // The application really is hidden below, yet the result claims only that the command was
    // sent; a bulk command is not read back as a confirmed change.
    EXPECT_EQ(result.outcome->state(), VisibilityState::dispatchedUnverified);
    EXPECT_EQ(result.outcome->delivery(), kAccessibilityBackground);
    // One command stands for an unknown number of hidden applications, so no unit count is given.
    EXPECT_EQ(units(*result.outcome), std::nullopt);
    EXPECT_TRUE(hidden(other));
    for (const std::int32_t spared : {target, finder, agent})
        EXPECT_FALSE(hidden(spared));
}

// When the bulk command fails, the other applications are asked one by one. The call still throws,
// because the failed command may have had effects of its own.
TEST_F(ApplicationVisibilityTests, AFallbackCountsTheNativeRequestsItHadAcceptedAndNeverSucceeds) {
    struct Case {
        const char* name;
        std::vector<bool> answers;
        std::optional<VisibilityDelivery> delivery;
        std::int64_t units;
        std::string message;
    };
    // The units are the accessibility command plus the accepted native requests: 1 + 2 = 3, 1 + 0
    // = 1 and 1 + 3 = 4. With at least one accepted request two mechanisms were involved, so no
    // single delivery is named; with none, only the accessibility one remains.
    const std::vector<Case> cases = {
        {"2 of 3",
         {true, false, true},
         std::nullopt,
         3,
         "Hide-other-applications has mixed unknown effects after accepting 2 of 3 fallback requests."},
        {"0 of 2",
         {false, false},
         kAccessibilityBackground,
         1,
         "Hide-other-applications may have started, but no fallback request was accepted (0 of 2)."},
        {"3 of 3",
         {true, true, true},
         std::nullopt,
         4,
         "Hide-other-applications has mixed unknown effects after accepting 3 of 3 fallback requests."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without "AXHideOthers" on its element the command fails as unsupported.
        const std::int32_t target = launch("Target");
        const std::int32_t finder = launch("Finder", {.bundleIdentifier = "com.apple.finder"});
        std::vector<std::int32_t> others;
        // Each answer decides both whether the native request is accepted and whether the
        // application is hidden at the end, which is why the same vector serves as the expected
        // flags below.
        for (std::size_t i = 0; i < c.answers.size(); ++i)
            others.push_back(launch("Other" + std::to_string(i), {.visibilityAnswers = c.answers[i]}));
        const DesktopActionFailure failure =
            failureOf([&] { (void)service()->hideOtherApplicationsActionResult("Target"); });
        // Holds for 3 of 3 as well: full acceptance does not turn the fallback into a success.
        EXPECT_EQ(failure.outcome().state(), VisibilityState::indeterminate);
        EXPECT_EQ(failure.outcome().delivery(), c.delivery);
        EXPECT_EQ(units(failure.outcome()), c.units);
        EXPECT_EQ(failure.message(), c.message);
        EXPECT_EQ(failure.hint(), "Observe application visibility before retrying.");
        EXPECT_TRUE(failure.causeDescription()->starts_with("Fallback accepted "));
        for (std::size_t i = 0; i < others.size(); ++i)
            EXPECT_EQ(hidden(others[i]), c.answers[i]);
        EXPECT_FALSE(hidden(finder));
        EXPECT_FALSE(hidden(target));
        // An application left over from this round would be asked again in the next one and change
        // the "of N" in its message.
        for (const std::int32_t pid : others)
            desktop.quit(pid);
        desktop.quit(finder);
        desktop.quit(target);
    }
}

// A simulated application whose native hide and unhide requests, once passed on, tell the test.
class BulkVisibilityWatchedApplication final : public platform::workspace::RunningApplication {
public:
    BulkVisibilityWatchedApplication(std::shared_ptr<platform::workspace::RunningApplication> inner,
                                     std::function<void()> requested)
        : inner_(std::move(inner)), requested_(std::move(requested)) {}
    std::int32_t processIdentifier() const override { return inner_->processIdentifier(); }
    std::optional<std::string> bundleIdentifier() const override { return inner_->bundleIdentifier(); }
    std::optional<std::string> localizedName() const override { return inner_->localizedName(); }
    std::optional<std::string> bundlePath() const override { return inner_->bundlePath(); }
    std::optional<std::string> executablePath() const override { return inner_->executablePath(); }
    platform::workspace::ActivationPolicy activationPolicy() const override {
        return inner_->activationPolicy();
    }
    bool isActive() const override { return inner_->isActive(); }
    bool isHidden() const override { return inner_->isHidden(); }
    bool isTerminated() const override { return inner_->isTerminated(); }
    bool isFinishedLaunching() const override { return inner_->isFinishedLaunching(); }
    bool activate(std::uint32_t options) override { return inner_->activate(options); }
    bool hide() override {
        // Forward first and notify second. The callback may cancel the calling task, and by then
        // the request must already have taken effect.
        const bool accepted = inner_->hide();
        requested_();
        // The real answer is handed back unchanged, so the service counts acceptance as it would
        // without the wrapper.
        return accepted;
    }
    bool unhide() override {
        const bool accepted = inner_->unhide();
        requested_();
        return accepted;
    }
    bool terminate() override { return inner_->terminate(); }
    bool forceTerminate() override { return inner_->forceTerminate(); }
    std::shared_ptr<platform::workspace::Observation>
    observeFinishedLaunching(std::function<void(bool)> handler) override {
        return inner_->observeFinishedLaunching(std::move(handler));
    }
    // Forwarded so that a wrapped handle and a plain one for the same application report the same
    // identity.
    std::uint64_t identity() const override { return inner_->identity(); }

private:
    std::shared_ptr<platform::workspace::RunningApplication> inner_;
    std::function<void()> requested_;
};

// The simulated workspace, its application list watched as above.
class BulkVisibilityWatchedWorkspace final : public platform::workspace::Backend {
public:
    BulkVisibilityWatchedWorkspace(std::shared_ptr<platform::workspace::Backend> inner,
                                   std::function<void()> requested)
        : inner_(std::move(inner)), requested_(std::move(requested)) {}
    // Only this list hands out watched applications; the other lookups return plain handles, whose
    // requests go unnoticed. Each call wraps the applications anew, and the wrappers share the
    // counter through the callback.
    platform::workspace::ApplicationList runningApplications() override {
        platform::workspace::ApplicationList list;
        for (auto& application : inner_->runningApplications())
            list.push_back(std::make_shared<BulkVisibilityWatchedApplication>(application, requested_));
        return list;
    }
    std::shared_ptr<platform::workspace::RunningApplication> frontmostApplication() override {
        return inner_->frontmostApplication();
    }
    std::shared_ptr<platform::workspace::RunningApplication> runningApplication(std::int32_t pid) override {
        return inner_->runningApplication(pid);
    }
    platform::workspace::ApplicationList runningApplications(std::string_view bundleIdentifier) override {
        return inner_->runningApplications(bundleIdentifier);
    }
    std::shared_ptr<platform::workspace::RunningApplication> currentApplication() override {
        return inner_->currentApplication();
    }
    std::shared_ptr<platform::workspace::Observation>
    addNotificationHandler(platform::workspace::Notification notification,
                           platform::workspace::ApplicationHandler handler) override {
        return inner_->addNotificationHandler(notification, std::move(handler));
    }
    std::shared_ptr<platform::workspace::Observation> observeRunningApplications(
        std::function<void(const platform::workspace::ApplicationList&)> handler) override {
        return inner_->observeRunningApplications(std::move(handler));
    }
    std::optional<std::string> bundleIdentifier(std::string_view bundlePath) override {
        return inner_->bundleIdentifier(bundlePath);
    }
    bool openURL(std::string_view url) override { return inner_->openURL(url); }

private:
    std::shared_ptr<platform::workspace::Backend> inner_;
    std::function<void()> requested_;
};

// The task is cancelled while the fallback's first native request is under way: the request
// stands, the second is never sent, and the failure counts what was accepted before.
TEST_F(ApplicationVisibilityTests, CancellingDuringAFallbackCountsTheRequestsAlreadyAccepted) {
    struct Case {
        const char* name;
        // Chooses the command and the starting state together: the two applications begin hidden
        // for show-all and shown for hide-others.
        bool showAll;
        bool firstAnswers;
        std::optional<VisibilityDelivery> delivery;
        std::int64_t units;
        std::string message;
    };
    // Units again add the accessibility command to the accepted requests: 1 + 1 = 2 or 1 + 0 = 1.
    // A refused first request leaves accessibility as the only delivery.
    const std::vector<Case> cases = {
        {"hide others, first request accepted", false, true, std::nullopt, 2,
         "Hide other applications was cancelled after AX delivery may have started and 1 fallback "
         "request(s) were accepted."},
        {"hide others, first request refused", false, false, kAccessibilityBackground, 1,
         "Hide other applications was cancelled after AX delivery may have started and 0 fallback "
         "request(s) were accepted."},
        {"show all, first request accepted", true, true, std::nullopt, 2,
         "Show all applications was cancelled after AX delivery may have started and 1 fallback "
         "request(s) were accepted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither "AXHideOthers" on the target nor "AXShowAll" is offered: the command fails.
        const std::int32_t target = launch("Target");
        // Launched before Second because the checks below depend on the fallback asking this one
        // first.
        const std::int32_t first =
            launch("First", {.hidden = c.showAll, .visibilityAnswers = c.firstAnswers});
        const std::int32_t second = launch("Second", {.hidden = c.showAll});

        // Declared ahead of the callback that cancels through it, and empty until the task has
        // been created.
        std::optional<platform::Task<void>> task;
        int requests = 0;
        auto watched = desktop.backends();
        // Replaces only the workspace in a copy of the simulated backends; the scoped object below
        // installs that copy for the rest of this round.
        watched.workspace = std::make_shared<BulkVisibilityWatchedWorkspace>(watched.workspace, [&] {
            // Cancels from within the first request, on the task's own path, so the service meets
            // the cancellation before it turns to the second application.
            if (++requests == 1)
                task->cancel();
        });
        const platform::ScopedBackends watching(watched);
        const auto visibility = service();
        // Holds the task back until its handle has been stored. Otherwise the first request could
        // arrive while the optional is still empty, and the callback would call cancel through
        // nothing.
        platform::Latch handed(1);
        task = platform::Task<void>::detached([&] {
            handed.wait();
            if (c.showAll) {
                (void)visibility->showAllApplicationsActionResult();
            } else {
                (void)visibility->hideOtherApplicationsActionResult("Target");
            }
        });
        handed.countDown();
        // Waiting for the task also makes it valid to read the request counter afterwards, as the
        // callback can no longer be running.
        const DesktopActionFailure failure = failureOf([&] { task->value(); });

        EXPECT_EQ(requests, 1);
        EXPECT_EQ(failure.outcome().state(), VisibilityState::indeterminate);
        EXPECT_EQ(failure.outcome().evidence(), DesktopActionOutcome::Evidence::completionUnknown);
        EXPECT_EQ(failure.outcome().delivery(), c.delivery);
        EXPECT_EQ(units(failure.outcome()), c.units);
        EXPECT_EQ(failure.message(), c.message);
        EXPECT_EQ(failure.hint(), "Observe application visibility before retrying.");
        // Unlike the completed fallback, which gives its tally as a cause, a cancelled one carries
        // the count in the message alone.
        EXPECT_EQ(failure.causeDescription(), std::nullopt);
        // An accepted request flips the starting state and a refused one keeps it. Hide-others
        // accepted gives false != true, so hidden; refused gives false != false, so shown;
        // show-all accepted gives true != true, so shown.
        EXPECT_EQ(hidden(first), c.showAll != c.firstAnswers) << "the request sent stands";
        EXPECT_EQ(hidden(second), c.showAll) << "the second request was never sent";
        for (const std::int32_t pid : {target, first, second})
            desktop.quit(pid);
    }
}

// Runs show-all first without the system-wide command, then with it, then with a command that
// reports an error although it worked.
TEST_F(ApplicationVisibilityTests, ShowAllUnhidesRegularApplicationsAndReportsAnAmbiguousCommand) {
    const std::int32_t first = launch("First", {.hidden = true});
    const std::int32_t agent = launch(
        "Agent", {.activationPolicy = platform::workspace::ActivationPolicy::accessory, .hidden = true});
    // Not offered: each hidden regular application is asked natively.
    const DesktopActionFailure fallback =
        failureOf([&] { (void)service()->showAllApplicationsActionResult(); });
    // The single request was accepted and First is visible, yet the call fails: the earlier
    // command's effects stay unknown.
    EXPECT_EQ(fallback.message(),
              "Show-all-applications has mixed unknown effects after accepting 1 of 1 fallback requests.");
    EXPECT_FALSE(hidden(first));
    EXPECT_TRUE(hidden(agent));
    // First is visible by now and only the accessory application is still hidden. It does not
    // count, so there is nothing left to do.
    EXPECT_EQ(service()->showAllApplicationsActionResult().outcome->state(),
              VisibilityState::confirmedNoChange);

    desktop.setSystemWideShowAllOffered(true);
    // Hide First again, or the call would end as no change before trying the command.
    platform::workspace::backend()->runningApplication(first)->hide();
    const auto shown = service()->showAllApplicationsActionResult();
    EXPECT_EQ(shown.outcome->state(), VisibilityState::dispatchedUnverified);
    EXPECT_FALSE(hidden(first));

    // The command fails although it took effect: nothing is left to ask, and nothing is claimed.
    platform::workspace::backend()->runningApplication(first)->hide();
    // The action returns an error but takes effect with no delay, so the applications are already
    // shown when the service looks for any to ask natively.
    desktop.setActionFault(platform::ax::ElementRef::systemWide(), "AXShowAll",
                           platform::sim::ChangeFault{-25200, std::chrono::nanoseconds(0)});
    const DesktopActionFailure ambiguous =
        failureOf([&] { (void)service()->showAllApplicationsActionResult(); });
    EXPECT_EQ(ambiguous.outcome().state(), VisibilityState::indeterminate);
    // Only the accessibility command is counted, since no hidden regular application was left for
    // a native request.
    EXPECT_EQ(units(ambiguous.outcome()), 1);
    EXPECT_EQ(ambiguous.message(),
              "Show-all-applications reached the requested state after ambiguous AX dispatch.");
    EXPECT_FALSE(hidden(first));
}

} // namespace
} // namespace tovik::automation
