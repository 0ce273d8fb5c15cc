/*
 * Brings an application to the front and reports what was sent for it and what was proven. The
 * plain form takes the global write lane, resolves the identifier to one process generation and
 * runs a loop that checks, sends requests, checks again and sleeps until the application is in
 * front or the time is up. ActivationRequests collects the accepted requests on the way, and its
 * receipt decides how a failure reads: a refusal or plain error when nothing was accepted, a
 * dispatched but unverified outcome otherwise. The targeted form pins a generation first and then
 * goes through the plain form by pid. A launch that selects a running process uses the same loop,
 * and a launched process can be bound to the selector that asked for it.
 */
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <algorithm>
#include <exception>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using ActivationOutcome = DesktopActionOutcome;
using Mechanism = ActivationOutcome::Delivery::Mechanism;

// Longest pause between two cycles. With a timeout of 2 s and a clock that moves only while
// sleeping, cycles start at 0, 100, ... 2000 ms, which makes 21 cycles and 20 sleeps.
constexpr std::chrono::milliseconds activationCycleWait{100};

// What one verified activation has sent so far.
struct ActivationRequests {
    // Counts accepted requests of both mechanisms together, so after a mix it is no unit count for
    // either one.
    std::int64_t accepted = 0;
    std::optional<Mechanism> last;
    bool mixed = false;
    // These two flags feed the text of a failed verification; the receipt is built from the other
    // three fields.
    bool nativeAccepted = false;
    bool accessibilityAccepted = false;

    // The comparison has to come before last is overwritten. Native, native, accessibility leaves
    // accepted at 3, last at accessibility and mixed at true, and mixed stays true whatever is
    // counted later.
    void count(Mechanism mechanism) {
        if (last && *last != mechanism)
            mixed = true;
        ++accepted;
        last = mechanism;
        (mechanism == Mechanism::nativeFramework ? nativeAccepted : accessibilityAccepted) = true;
    }
    // After a mix the mechanism of the last accepted request, without a unit count.
    std::optional<ApplicationService::ApplicationActionDispatch> receipt() const {
        // An empty receipt means that no request was accepted. Callers rely on this to tell a
        // refusal, or an activation that changed nothing, from a dispatched one.
        if (!last)
            return std::nullopt;
        return ApplicationService::ApplicationActionDispatch{
            {*last, ActivationOutcome::Delivery::Mode::foreground},
            mixed ? std::nullopt : ActivationOutcome::DispatchUnitCount::make(accepted)};
    }
};

// An error met once a request may have been dispatched never claims that nothing happened.
[[noreturn]] void
throwDispatchedActivation(const std::string& operation,
                          const std::optional<ApplicationService::ApplicationActionDispatch>& receipt,
                          std::exception_ptr error) {
    // With nothing accepted the error goes on as it is. Both ways out must throw, because the
    // function is declared noreturn.
    if (!receipt)
        std::rethrow_exception(error);
    ApplicationService::throwDispatchedUnverified(operation, receipt->delivery, receipt->unitCount, error);
}

std::string frontmostDescription() {
    // Asks the workspace backend directly, while activationVerified goes by the configured
    // providers, so the name in the text and the pid that was compared come from separate reads.
    const auto frontmost = platform::workspace::backend()->frontmostApplication();
    if (!frontmost)
        return "none";
    return ApplicationService::answeredName(*frontmost, "unknown") +
           " (PID: " + std::to_string(frontmost->processIdentifier()) + ")";
}

// One accessibility request through `handler`: whether it was handed to the application, whatever
// it answered (only one that never went out was not). One handed over that has not answered
// counts as sent with what went before, and the activation may still come.
bool accessibilityActivationRequest(const std::function<bool(std::int32_t)>& handler, std::int32_t pid,
                                    const std::string& applicationName, ActivationRequests& requests) {
    try {
        // A plain answer is not counted here: the caller counts a true one. The catch below counts
        // for itself, since its throw skips the caller's count.
        return handler(pid);
    } catch (const DesktopActionFailure& unanswered) {
        // A failure that reports no dispatched mutation adds nothing to the receipt and goes on
        // unchanged.
        if (!unanswered.outcome().dispatchState().mutationDispatched())
            throw;
        requests.count(Mechanism::accessibilityAction);
        // count() has just set last, so the receipt holds a value. Without an earlier request it
        // reads one accessibility unit; after an accepted native one it names accessibility
        // without a unit count.
        const auto receipt = *requests.receipt();
        throw DesktopActionFailure::dispatchedUnverified(
            ActivationOutcome::Route::local, receipt.delivery,
            ActivationOutcome::DispatchedUnverifiedEvidence::operationStillRunning, receipt.unitCount,
            "The activation request handed to " + applicationName +
                " was not answered in time; the activation may still bring it forward.",
            "Observe the frontmost application and window before retrying.",
            unanswered.causeDescription().value_or(unanswered.message()));
    }
}

} // namespace

// Three sources must agree: the application calls itself active, the frontmost pid is its own, and
// the front window belongs to it. The window condition applies only when the target has a visible
// window, so an application without windows can still be verified. An empty frontmost pid or
// window owner never equals pid and counts as not in front.
bool ApplicationService::activationVerified(const RunningApplication& application, std::int32_t pid) const {
    const WindowServerActivationState state = configuration_.windowServerActivationStateProvider(pid);
    const bool active = configuration_.applicationActiveProvider(application);
    const auto frontmost = configuration_.frontmostProcessIdentifierProvider();
    return active && frontmost == pid &&
           (!state.targetHasVisibleWindow || state.frontmostWindowProcessIdentifier == pid);
}

// Returns once the application is verified in front, with a receipt of what was accepted, or with
// none when it got there before any request was accepted. Otherwise it throws. A cycle checks,
// sends the native request, sends the accessibility request when it is due, checks again and then
// sleeps.
std::optional<ApplicationService::ApplicationActionDispatch>
ApplicationService::requestVerifiedActivation(const RunningApplication& application,
                                              const std::string& applicationName) {
    const std::int32_t pid = application->processIdentifier();
    const auto& now = configuration_.applicationStateWaitNowProvider;
    // Fixed before the first cycle, so all cycles share one time limit however long the single
    // requests take.
    const auto deadline = now() + configuration_.applicationActivationTimeout;
    ActivationRequests requests;
    try {
        // The loop has no condition of its own: it ends by a return, a throw or the break at the
        // deadline. The deadline is tested late in the body, so one full cycle runs even with a
        // timeout of zero.
        for (bool first = true;; first = false) {
            // Checked again before each request, so a cancelled activation sends nothing more. It
            // sits inside the try because a cancellation after an accepted request must still
            // report that request.
            platform::checkCancellation();
            if (hasEnded(*application))
                throw TovikError::operationError("Failed to activate " + applicationName +
                                                 ": application terminated during activation");
            // Comes before anything is sent. In the first cycle it leaves an application that is
            // already in front alone, with an empty receipt; in later cycles it notices one that
            // came forward during the sleep.
            if (activationVerified(application, pid))
                return requests.receipt();
            platform::checkCancellation();
            const bool native = configuration_.applicationActivationHandler(application);
            if (native)
                requests.count(Mechanism::nativeFramework);
            // The first cycle falls back to accessibility only if the native request was refused.
            // From the second cycle on both are sent, since an accepted native request has then
            // failed to bring the application forward in time.
            if (!first || !native) {
                platform::checkCancellation();
                if (accessibilityActivationRequest(configuration_.applicationAccessibilityActivationHandler, pid,
                                                   applicationName, requests))
                    requests.count(Mechanism::accessibilityAction);
            }
            // Stands before the deadline test, so an application brought forward by the last
            // cycle's requests is not reported as failed.
            if (activationVerified(application, pid))
                return requests.receipt();
            const auto current = now();
            if (current >= deadline)
                break;
            // The remaining time caps the pause: with 30 ms left it sleeps 30 ms, not 100, and the
            // last cycle starts at the deadline.
            configuration_.applicationActivationSleepHandler(
                std::min<std::chrono::nanoseconds>(deadline - current, activationCycleWait));
        }
    } catch (...) {
        // The receipt is taken at the moment of the error. A termination or cancellation met
        // before any accepted request keeps its own error; after one it becomes a dispatched,
        // unverified activation.
        throwDispatchedActivation("Activate application", requests.receipt(),
                                  platform::normalizeError(std::current_exception()));
    }
    // Read anew after the loop, so the text names the window owner at the time of giving up, which
    // need not be the one the last check saw.
    const auto windowOwner =
        configuration_.windowServerActivationStateProvider(pid).frontmostWindowProcessIdentifier;
    const std::string verification =
        "Activation verification failed for " + applicationName +
        " (native accepted: " + platform::text::describe(requests.nativeAccepted) +
        ", AX accepted: " + platform::text::describe(requests.accessibilityAccepted) +
        ", frontmost: " + frontmostDescription() +
        ", frontmost window PID: " + (windowOwner ? std::to_string(*windowOwner) : std::string("none")) + ")";
    logger_.error("{}", platform::log::Public{verification});
    const auto receipt = requests.receipt();
    // With nothing accepted there is nothing that could still take effect, so this is a refusal
    // before dispatch, with the verification text as its cause.
    if (!receipt) {
        throw DesktopActionFailure::preDispatchRefusal(
            ActivationOutcome::Route::local, ActivationOutcome::RefusalReason::targetUnavailable,
            "The activation request was not accepted for " + applicationName + ".",
            FreshObservationHint::applicationsChanged(), verification, std::nullopt);
    }
    // Accepted requests the application has not acted on yet may still bring it forward, at
    // any later time: still running, never a no-op that is safe to send again.
    throw DesktopActionFailure::dispatchedUnverified(
        ActivationOutcome::Route::local, receipt->delivery,
        ActivationOutcome::DispatchedUnverifiedEvidence::operationStillRunning, receipt->unitCount,
        "Application did not become active and frontmost: " + applicationName +
            "; the activation it accepted may still bring it forward.",
        "Observe the frontmost application and window before retrying.", verification);
}

// The caller must hold the global write lane for the whole call. An empty result means that the
// application was in front without an accepted request.
std::optional<ApplicationService::ApplicationActionDispatch>
ApplicationService::performApplicationActivationWithOwnedLane(const ApplicationActivationRequest& request) {
    logger_.info("Activating application: {}", request.identifier);
    const ServiceApplicationInfo info = namedApplication(request.identifier);
    if (!info.processStartIdentity)
        throw TovikError::commandFailed(
            "Application discovery did not return a stable process generation for activation");
    const ApplicationProcessIdentity generation{info.processIdentifier, *info.processStartIdentity};
    // Pid and generation must both match. A process restarted under the same pid has another start
    // identity and is refused here, before anything is sent.
    if (request.expectedIdentity && *request.expectedIdentity != generation)
        throw TovikError::commandFailed(
            "The activation target changed process generation after initial selection");
    const RunningApplication running =
        platform::workspace::backend()->runningApplication(generation.processIdentifier);
    // The running application is fetched by pid after discovery, and the pid may have passed to
    // another process in between. Its generation is therefore compared again before the first
    // request.
    if (!running || !application(*running, generation))
        throw TovikError::operationError(
            "Failed to activate application: target process generation changed before dispatch");
    const auto dispatch = requestVerifiedActivation(running, info.name);
    // Checked once more after the loop, so that success is not reported for a process that took
    // over the pid meanwhile. If requests were accepted the error carries their receipt; if none
    // were, it stays a plain command failure.
    if (!application(*running, generation)) {
        throwDispatchedActivation(
            "Activate application", dispatch,
            std::make_exception_ptr(TovikError::commandFailed(
                "The activation target changed process generation before verification completed")));
    }
    logger_.info("Successfully activated and verified frontmost: {}", info.name);
    return dispatch;
}

DesktopActionResult<>
ApplicationService::activateApplicationActionResult(const ApplicationActivationRequest& request) {
    return platform::MainActor::run([&] {
        try {
            // Which application is in front is one state of the whole desktop, so the scope is
            // global and the access is write. All cycles run inside this one hold of the lane.
            const auto dispatch = configuration_.operationLaneCoordinator->run(
                DesktopOperationScope::global(), DesktopOperationAccess::write,
                [&] { return performApplicationActivationWithOwnedLane(request); });
            // No receipt means that no request was accepted and yet the check passed: the
            // application was in front already, which is a confirmed result without a change.
            if (!dispatch)
                return DesktopActionResult<>(
                    ActivationOutcome::confirmedNoChange(ActivationOutcome::Route::local));
            return DesktopActionResult<>(ActivationOutcome::confirmedChange(
                ActivationOutcome::Route::local, dispatch->delivery, dispatch->unitCount));
        } catch (const DesktopActionFailure& failure) {
            // A target is added only if the caller pinned one. Without a pin the failure goes on
            // as it is, not tied to a process that discovery happened to choose.
            if (!request.expectedIdentity)
                throw;
            throw failure.attributed(
                DesktopActionTargetReceipt{request.expectedIdentity->processIdentifier,
                                           request.expectedIdentity->processStartIdentity, std::nullopt});
        } catch (const TovikError&) {
            // Every step that sends a request answers its own errors with an outcome: what is
            // left was met before anything was sent (the target gone or changed, the lane not
            // taken), and keeps its cause.
            throw applicationChangedRefusal(std::current_exception(), request.expectedIdentity);
        }
    });
}

// Pins one process generation, activates exactly that one and returns its identity with the
// outcome. The call further down enters MainActor::run a second time from inside this one.
UIAutomationActionResult<>
ApplicationService::activateApplicationTargetedActionResult(const ApplicationActivationRequest& request) {
    return platform::MainActor::run([&] {
        // The application gone, restarted or without a stable generation is found before anything
        // is sent: the activation is refused, keeping its cause.
        const ApplicationProcessIdentity generation = [&] {
            try {
                const ServiceApplicationInfo info = namedApplication(request.identifier);
                const std::string unstable =
                    "Could not capture a stable process-generation identity for " + info.name;
                if (!info.processStartIdentity)
                    throw TovikError::commandFailed(unstable);
                const ApplicationProcessIdentity discovered{info.processIdentifier, *info.processStartIdentity};
                // A pinned target that is not the discovered one gets the same text as a process
                // without a generation. For pid 40 pinned at start 7 and discovered at start 8,
                // the activation ends here.
                if (request.expectedIdentity && *request.expectedIdentity != discovered)
                    throw TovikError::commandFailed(unstable);
                // If the caller pinned a target it equals the discovered one by now, so the choice
                // of value matters only for requests without a pin.
                const ApplicationProcessIdentity pinned = request.expectedIdentity.value_or(discovered);
                validateApplicationQuitIdentity(pinned, info);
                return pinned;
            } catch (const TovikError&) {
                throw applicationChangedRefusal(std::current_exception(), request.expectedIdentity);
            }
        }();
        // Checked before anything is sent: a pid below 1 names no process generation.
        if (generation.processIdentifier < 1)
            throw DesktopTargetIdentityError::invalidProcessIdentifier();
        // Built after the pid check, so a failure is not attributed to a pid below 1.
        const DesktopActionTargetReceipt receipt{generation.processIdentifier,
                                                 generation.processStartIdentity, std::nullopt};
        try {
            // Addressed by pid and generation instead of the first identifier: a name resolved a
            // second time could pick another copy. The inner call compares the generation again,
            // which catches a restart since the pinning.
            const auto result = activateApplicationActionResult(ApplicationActivationRequest(
                "PID:" + std::to_string(generation.processIdentifier), generation));
            return UIAutomationActionResult<>({}, result.outcome, DesktopTargetIdentity(generation));
        } catch (const DesktopActionFailure& failure) {
            throw failure.attributed(receipt);
        }
    });
}

// Activates the running process that a launch selected by pid, then waits for what the launch
// asked for and returns its description with the receipt. It takes no operation lane of its own,
// unlike activateApplicationActionResult.
ApplicationService::VerifiedRunningApplicationActivation
ApplicationService::activateVerifiedRunningApplication(const PreparedApplicationLaunch& launch,
                                                       const ApplicationProcessIdentity& requestedIdentity) {
    const std::string gone =
        "The PID-selected application stopped or changed process generation before activation";
    if (!launch.applicationURL)
        throw TovikError::commandFailed(gone);
    RunningApplication running;
    for (const auto& candidate : configuration_.runningApplicationsForURLProvider(*launch.applicationURL)) {
        // The null check must come first, as the others dereference the candidate. Several copies
        // can run from one URL; the requested identity singles out the one meant.
        if (candidate && !hasEnded(*candidate) && application(*candidate, *launch.applicationURL) &&
            application(*candidate, requestedIdentity)) {
            running = candidate;
            break;
        }
    }
    if (!running)
        throw TovikError::commandFailed(gone);
    const std::string name = answeredName(*running, "application");
    const auto dispatch = requestVerifiedActivation(running, name);
    // From here on errors go through the receipt. If requests were accepted the caller learns that
    // they were sent; if the application was in front already, dispatch is empty and the error
    // stays as it is.
    const auto failAfterDispatch = [&](std::exception_ptr error) {
        throwDispatchedActivation("Activate application for launch", dispatch, std::move(error));
    };
    if (!application(*running, requestedIdentity))
        failAfterDispatch(std::make_exception_ptr(TovikError::commandFailed(
            "The PID-selected application changed process generation during activation")));
    try {
        // Both waits get the requested identity along with the application, so they concern this
        // generation. Their errors come after the activation and are reported with its receipt.
        waitUntilReadyIfNeeded(running, launch.waitUntilReady, requestedIdentity);
        waitForWindowIfNeeded(running, launch.waitForWindow, requestedIdentity);
    } catch (...) {
        failAfterDispatch(platform::normalizeError(std::current_exception()));
    }
    ServiceApplicationInfo info = createApplicationInfo(running);
    // The description is read after the waits, during which the process may have been replaced. A
    // missing start identity also differs from the requested one and fails.
    if (info.processIdentifier != requestedIdentity.processIdentifier ||
        info.processStartIdentity != requestedIdentity.processStartIdentity)
        failAfterDispatch(std::make_exception_ptr(TovikError::commandFailed(
            "The PID-selected application changed process generation before its receipt was returned")));
    info.processIdentifier = requestedIdentity.processIdentifier;
    info.processStartIdentity = requestedIdentity.processStartIdentity;
    return {std::move(info), dispatch};
}

// Proves that the launched process is the one its selector names and attaches that proof to the
// description. Without an identifier or a start identity there is nothing to prove or to pin the
// proof to, and the description comes back unchanged.
ServiceApplicationInfo ApplicationService::bindSelectorResolution(const ServiceApplicationInfo& info,
                                                                  const PreparedApplicationLaunch& launch) {
    if (!launch.applicationIdentifier || !info.processStartIdentity)
        return info;
    const Candidate launched = Candidate::from(info);
    // Only an explicit path was launched as exactly that bundle; its canonical form stands for it.
    std::optional<std::string> canonicalPath;
    if (launch.disablesRunningApplicationSubstitution) {
        if (!launch.applicationURL)
            throw TovikError::commandFailed(
                "The explicit application path did not resolve to an application URL");
        canonicalPath = platform::fs::resolvingSymlinksInPath(launch.applicationURL->path());
    }
    std::string selector = ApplicationIdentifierMatcher::normalized(*launch.applicationIdentifier);
    // An explicit path may lead through a symbolic link. With the selector /links/Mixer.app and a
    // launched bundle at /apps/Mixer.app, the resolved path takes the selector's place; a selector
    // equal to the bundle path is kept.
    if (canonicalPath && launched.bundlePath != selector)
        selector = *canonicalPath;
    // The launched process and the listed candidates go through the same conversion, with the same
    // selector and canonical path, so that the matcher compares like with like.
    const Candidate target = launchSelectorCandidate(launched, canonicalPath, selector);
    std::vector<Candidate> candidates;
    if (launch.createsNewInstance) {
        // A new instance answers for itself, never for the other running copies.
        candidates = {target};
    } else {
        for (const Candidate& candidate : configuration_.applicationSelectorCandidatesProvider())
            candidates.push_back(launchSelectorCandidate(candidate, canonicalPath, selector));
    }
    auto resolution = ApplicationIdentifierMatcher::resolution(selector, candidates);
    // The index refers to the candidates vector built above, which must not be reordered in
    // between. A winner with another pid means that the selector names a different running
    // process.
    if (resolution && candidates.at(static_cast<std::size_t>(resolution->index)).processIdentifier !=
                          info.processIdentifier)
        throw TovikError::commandFailed(
            "The launched application does not match the authoritative selector winner");
    // Nobody in the list matched, so the launched process is judged alone by its own facts. It
    // fails only if it does not satisfy the selector either.
    if (!resolution) {
        resolution = ApplicationIdentifierMatcher::resolution(selector, {target});
        if (!resolution)
            throw TovikError::commandFailed(
                "The launched application does not satisfy its requested selector");
    }
    // Checked even when the chosen index is the launched process: two equal winners would leave
    // the selector ambiguous, and a proof must stand for one process.
    if (resolution->winningCandidateCount >= 2)
        throw TovikError::commandFailed(
            "The launched application selector has more than one authoritative winner");
    // The start identity was checked at the top, so it can be dereferenced. The proof holds for
    // this pid in this generation, not for a later process under the same pid.
    const SelectorResolutionProof proof = resolution->proof(
        ApplicationProcessIdentity{info.processIdentifier, *info.processStartIdentity}, std::nullopt);
    return info.withSelectorResolutionProofs(std::vector<SelectorResolutionProof>{proof}, target.bundlePath);
}

void ApplicationService::activateApplication(const std::string& identifier) {
    activateApplication(ApplicationActivationRequest(identifier));
}

// Drops the outcome, so a caller cannot tell an application that was already in front from one
// brought forward. Failures still arrive as exceptions.
void ApplicationService::activateApplication(const ApplicationActivationRequest& request) {
    (void)activateApplicationActionResult(request);
}

} // namespace tovik::automation
