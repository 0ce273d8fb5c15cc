/*
 * Quits a running application and launches it again while holding one global write lane, and
 * reports both steps as a single outcome. Control runs from the public call through the lane into
 * the main method, which validates everything, sends the quit, polls until the process is gone,
 * pauses if asked, and then launches. The position of a failure decides its kind: before the quit
 * it is a refusal or plain error, after an accepted quit it has to say that something was already
 * sent. The launch is prepared and compared with the target first, because after the quit there is
 * no running application left to fall back on.
 */
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <chrono>
#include <cmath>
#include <exception>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleRefusalError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionSequenceAccumulator.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/PathExpansion.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using RelaunchOutcome = DesktopActionOutcome;
using RelaunchResult = DesktopActionResult<ServiceApplicationInfo>;

constexpr RelaunchOutcome::Delivery relaunchQuitDelivery{
    RelaunchOutcome::Delivery::Mechanism::nativeFramework, RelaunchOutcome::Delivery::Mode::background};
constexpr std::chrono::milliseconds relaunchTerminationPoll{100};
// With the 100 ms poll this allows 50 sleeps and 51 checks, at 0, 100, 200 and so on up to 5000
// ms, before relaunch gives up.
constexpr double relaunchTerminationTimeoutSeconds = 5.0;
constexpr const char* relaunchIncompleteMessage =
    "The application quit successfully, but relaunch did not complete.";

// Seconds as a pause the clock can hold: a request may ask for any finite number of seconds, and
// one beyond the clock's range saturates to the longest pause, which only cancellation ends.
std::chrono::nanoseconds relaunchSeconds(double seconds) {
    // Measuring from the clock's zero point leaves its whole positive range for the pause. 1.5
    // seconds comes back as 1.5 s, while 1e300 comes back as the largest nanosecond count instead
    // of overflowing in a cast.
    const platform::ContinuousClock::time_point origin{};
    return platform::Deadline::afterSeconds(seconds, origin).remaining(origin);
}

// The quit was accepted and may still end the application after relaunch has given up on it,
// which launches nothing then: the agent has to look, and start it itself if it is gone.
DesktopActionFailure relaunchQuitStillRunning(const std::string& cause) {
    // One unit is reported as sent, since the quit request did go out; that keeps the reply from
    // reading like a refusal that may simply be repeated.
    return DesktopActionFailure::dispatchedUnverified(
        RelaunchOutcome::Route::local, relaunchQuitDelivery,
        RelaunchOutcome::DispatchedUnverifiedEvidence::operationStillRunning, RelaunchOutcome::DispatchUnitCount::one(),
        "The quit step of relaunch was accepted, but the application had not ended; it may still end, and "
        "relaunch will not start it again.",
        "Observe whether the application is still running before retrying; launch it again if it has ended.",
        cause + ".");
}

// Only for failures found before the quit has taken effect on anything: the outcome it builds says
// that nothing was dispatched.
DesktopActionFailure relaunchRefusal(RelaunchOutcome::RefusalReason reason, std::string message,
                                     std::string hint, std::optional<std::string> cause = std::nullopt) {
    return DesktopActionFailure::preDispatchRefusal(RelaunchOutcome::Route::local, reason, std::move(message),
                                                    std::move(hint), std::move(cause), std::nullopt);
}

} // namespace

// Drops the outcome and keeps the application info; failures still arrive as exceptions with all
// their detail.
ServiceApplicationInfo ApplicationService::relaunchApplication(const ApplicationRelaunchRequest& request) {
    return relaunchApplicationActionResult(request).payload;
}

RelaunchResult
ApplicationService::relaunchApplicationActionResult(const ApplicationRelaunchRequest& request) {
    return platform::MainActor::run([&] {
        try {
            // Quit, wait and launch share one lane entry, so another operation that uses the same
            // coordinator cannot slip in between them. The methods called inside expect the lane
            // to be held already and must not enter it again.
            return configuration_.operationLaneCoordinator->run(
                DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
                    return performApplicationRelaunchWithOutcomeOwnedLane(request,
                                                                          relaunchTerminationTimeoutSeconds);
                });
        } catch (const DesktopActionFailure& failure) {
            // Without an expected identity there is no process to name in a receipt, so the
            // failure goes up as it is. Plain errors such as TovikError do not enter this handler
            // and carry no receipt.
            if (!request.expectedTargetIdentity)
                throw;
            throw failure.attributed(DesktopActionTargetReceipt{
                request.expectedTargetIdentity->processIdentifier,
                request.expectedTargetIdentity->processStartIdentity, std::nullopt});
        }
    });
}

RelaunchResult
ApplicationService::performApplicationRelaunchWithOutcomeOwnedLane(const ApplicationRelaunchRequest& request,
                                                                   double terminationTimeoutSeconds) {
    // Validation: nothing has been sent, so every failure is a refusal or a plain error.
    if (!std::isfinite(request.waitSeconds) || request.waitSeconds < 0)
        throw TovikError::invalidInput("Relaunch wait must be a finite, non-negative number of seconds");
    // Converted before anything is dispatched, so no value can go wrong after the quit.
    const std::chrono::nanoseconds relaunchWait = relaunchSeconds(request.waitSeconds);
    if (!request.launchRequest.activates)
        throw ApplicationLifecycleRefusalError::backgroundLaunch(
            "Background app relaunch is refused before quit because terminating and launching an app can "
            "interrupt the user.");
    // Resolved while the target is still running, so a path or bundle identifier that leads
    // nowhere fails here and costs the user nothing.
    const PreparedApplicationLaunch launch = prepareApplicationLaunch(request.launchRequest);
    if (launch.requestedRunningApplicationIdentity)
        throw TovikError::invalidInput("Atomic relaunch requires a launchable app path or bundle identifier, "
                                       "not an already-running PID");
    if (!request.expectedTargetIdentity)
        throw TovikError::commandFailed(
            "Atomic relaunch requires the initially selected process-generation receipt");
    // A process identifier can be reused, so the pid and the start identity must both match. The
    // same pid with a start identity one higher is a different process and is rejected.
    const ApplicationProcessIdentity expected = *request.expectedTargetIdentity;
    const ServiceApplicationInfo target = resolveRelaunchTarget(request.targetIdentifier);
    if (!target.processStartIdentity || target.processIdentifier != expected.processIdentifier ||
        *target.processStartIdentity != expected.processStartIdentity)
        throw TovikError::commandFailed(
            "The relaunch target changed process generation after initial selection");
    validateRelaunchLaunchOwnership(launch, target);
    // Quitting its own process would end the code that still has to perform the launch.
    if (target.processIdentifier == platform::process::backend()->currentProcessIdentifier())
        throw TovikError::serviceUnavailable("A runtime host cannot relaunch itself");
    // From here on the target is addressed by pid, not by the caller's identifier, so a name that
    // could match some other process plays no part in the quit or in the polling.
    const std::string pidSelector = "PID:" + std::to_string(expected.processIdentifier);
    const ApplicationQuitRequest quitRequest{pidSelector, request.force, expected};
    // Last point at which a cancellation can be reported as having changed nothing; a later one
    // falls after the quit step has begun.
    if (platform::isCancelled())
        throw relaunchRefusal(RelaunchOutcome::RefusalReason::requestCancelled,
                              "Application relaunch was cancelled before native dispatch.",
                              "Submit a new request only if the application action is still wanted.");
    DesktopActionSequenceAccumulator accumulator;
    validateApplicationQuitIdentity(expected, target);

    // Quit.
    ApplicationQuitAttempt attempt;
    try {
        attempt = quitRelaunchTarget(quitRequest, target, expected);
    } catch (...) {
        throw uncertainDispatchFailure("Quit application for relaunch",
                                       RelaunchOutcome::Delivery::Mode::background,
                                       platform::normalizeError(std::current_exception()));
    }
    // Acceptance is tested before termination. An attempt that was neither accepted nor terminated
    // would otherwise be reported as a quit that went out, although it should read as a refusal.
    if (!attempt.requestAccepted)
        throw relaunchRefusal(RelaunchOutcome::RefusalReason::targetUnavailable,
                              "The quit step of relaunch was not accepted for " + target.name + ".",
                              FreshObservationHint::applicationsChanged());
    // An application still saving may quit once relaunch has stopped waiting, and then nothing
    // starts it again: the quit is still running, never a no-op. Only a forced quit it outlived
    // is done with it.
    if (!attempt.terminated && request.force)
        throw DesktopActionFailure::suspectedNoop(
            RelaunchOutcome::Route::local, relaunchQuitDelivery, RelaunchOutcome::DispatchUnitCount::one(),
            "The quit step of relaunch did not terminate the application.", FreshObservationHint::applicationsChanged(),
            std::nullopt);
    if (!attempt.terminated)
        throw relaunchQuitStillRunning(target.name + " had not quit when relaunch stopped waiting for it");

    // Termination, confirmed by pid alone: a process that takes the pid over counts as alive.
    // The deadline is read on the continuous clock so a wall-clock step cannot cut it short.
    const auto& now = configuration_.applicationStateWaitNowProvider;
    // The deadline and the checks against it must use the same provider, because a substituted
    // clock may have nothing to do with the real one.
    const platform::Deadline deadline = platform::Deadline::afterSeconds(terminationTimeoutSeconds, now());
    try {
        for (;;) {
            // The process is checked before the deadline, so an application that ends during the
            // last sleep still counts as ended, and even a timeout of zero gets one check.
            const bool running = configuration_.relaunchRunningHandler
                                     ? configuration_.relaunchRunningHandler(pidSelector)
                                     : isApplicationRunning(pidSelector);
            if (!running)
                break;
            if (deadline.hasPassed(now()))
                throw relaunchQuitStillRunning("PID " + std::to_string(expected.processIdentifier) +
                                               " still answered as running when relaunch stopped waiting for it");
            configuration_.applicationQuitSleepHandler(relaunchTerminationPoll);
        }
    } catch (...) {
        // Also covers a failing check or an interrupted sleep, such as a cancellation. The quit
        // was already accepted, so none of these may be reported as a refusal.
        throwDispatchedUnverified("Verify application termination for relaunch", relaunchQuitDelivery,
                                  RelaunchOutcome::DispatchUnitCount::one(),
                                  platform::normalizeError(std::current_exception()));
    }
    // Recorded before the launch starts, so that a launch failure combined through the accumulator
    // still counts the quit's unit.
    accumulator.record(DesktopActionSequenceAccumulator::Step::outcome(RelaunchOutcome::confirmedChange(
        RelaunchOutcome::Route::local, relaunchQuitDelivery, RelaunchOutcome::DispatchUnitCount::one())));

    // Launch: the application is known to be stopped, so a failure is at best partial.
    std::optional<RelaunchResult> launched;
    try {
        // A zero wait skips the handler altogether instead of asking it for an empty pause.
        if (request.waitSeconds > 0)
            configuration_.applicationQuitSleepHandler(relaunchWait);
        launched = performApplicationLaunchWithOutcomeOwnedLane(launch);
    } catch (const DesktopActionFailure& failure) {
        // This failure brings its own outcome from the launch, which is merged with the recorded
        // quit; whether the launch happened may be unknown, hence the advice to observe first.
        throw accumulator.failure(failure, relaunchIncompleteMessage,
                                  "Recover by observing whether launch completed before retrying.",
                                  failure.description());
    } catch (...) {
        // Any other exception, for example a cancelled pause, has no outcome to merge. Only the
        // quit's single unit is reported, as partial.
        throw DesktopActionFailure::partial(
            RelaunchOutcome::Route::local, relaunchQuitDelivery, RelaunchOutcome::DispatchUnitCount::one(),
            relaunchIncompleteMessage,
            "Recover by launching the application again after confirming it remains stopped.",
            platform::descriptionOf(platform::normalizeError(std::current_exception())));
    }
    if (!launched->outcome)
        return std::move(*launched);
    // The quit and the launch merge into one outcome: one unit for each gives two in the reply.
    accumulator.record(DesktopActionSequenceAccumulator::Step::outcome(*launched->outcome));
    return RelaunchResult(std::move(launched->payload), accumulator.successResolution().outcome);
}

ServiceApplicationInfo ApplicationService::resolveRelaunchTarget(const std::string& identifier) {
    if (configuration_.relaunchTargetResolver)
        return configuration_.relaunchTargetResolver(identifier);
    return namedApplication(identifier);
}

ApplicationService::ApplicationQuitAttempt
ApplicationService::quitRelaunchTarget(const ApplicationQuitRequest& request,
                                       const ServiceApplicationInfo& resolvedApplication,
                                       const ApplicationProcessIdentity& expectedIdentity) {
    // A configured handler replaces the whole quit and receives only the request. What it throws
    // bypasses the translation below.
    if (configuration_.relaunchQuitHandler)
        return configuration_.relaunchQuitHandler(request);
    try {
        return quitApplicationWithOwnedLane(request, resolvedApplication, expectedIdentity);
    } catch (const DesktopActionFailure&) {
        throw;
    } catch (const TovikError& error) {
        // A plain error from the quit is turned into a refusal, with its text kept as the cause. A
        // failure that already carries an outcome passes through unchanged, so its account of what
        // was sent survives.
        throw relaunchRefusal(
            RelaunchOutcome::RefusalReason::targetUnavailable,
            "The relaunch target disappeared or changed process generation before quit dispatch.",
            FreshObservationHint::applicationsChanged(), error.description());
    }
}

// Makes sure that what will be launched is what will be quit. It must run before the quit, because
// every failure here is reported as having sent nothing.
void ApplicationService::validateRelaunchLaunchOwnership(const PreparedApplicationLaunch& launch,
                                                         const ServiceApplicationInfo& target) {
    if (!launch.applicationURL)
        throw relaunchRefusal(
            RelaunchOutcome::RefusalReason::invalidRequest,
            "Atomic relaunch requires an application bundle to launch after quitting the target.",
            "Relaunch the selected application by its bundle identifier or exact application path.");
    const std::string bundlePath = target.bundlePath
                                       ? platform::text::trimmingWhitespacesAndNewlines(*target.bundlePath)
                                       : std::string();
    // A missing path and one made only of whitespace both end up empty here, so " \n" is refused
    // instead of being resolved as a path.
    if (bundlePath.empty())
        throw relaunchRefusal(RelaunchOutcome::RefusalReason::targetUnavailable,
                              "Atomic relaunch could not prove the selected application's bundle path.",
                              FreshObservationHint::applicationsChanged());
    // Links are resolved on both sides, so a link to the bundle equals the bundle itself. Bundle
    // identifiers would not be enough for this, as two copies in different directories can share
    // one.
    const std::string launchSide = platform::fs::resolvingSymlinksInPath(launch.applicationURL->path());
    const std::string targetSide =
        platform::fs::resolvingSymlinksInPath(platform::Url::fileURL(expandedPath(bundlePath)).path());
    if (launchSide != targetSide)
        throw relaunchRefusal(RelaunchOutcome::RefusalReason::invalidRequest,
                              "Atomic relaunch requires the quit target and launch request to name the same "
                              "application.",
                              "Use the selected application's bundle identifier or exact application path.");
}

} // namespace tovik::automation
