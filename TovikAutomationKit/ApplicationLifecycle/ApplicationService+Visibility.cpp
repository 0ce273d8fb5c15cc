/*
 * Hides and unhides applications, one at a time or many at once, and reports each request as an
 * outcome that says how much is known about its effect. A single change fixes the process
 * generation, takes that process's lane, sends one request and reads the hidden state back until
 * it matches or time runs out. A bulk change takes the global lane, snapshots the applications
 * that need changing, sends one accessibility command and, if that fails, asks each remaining
 * application natively. Outcomes keep apart what was never sent, what was accepted, what was
 * confirmed and what is unknown, because that decides whether sending again is sensible.
 */
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <chrono>
#include <exception>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

namespace tovik::automation {

namespace {

using VisibilityOutcome = DesktopActionOutcome;
using Attempt = ApplicationService::ApplicationVisibilityAttempt;
using Dispatch = ApplicationService::ApplicationActionDispatch;

// Pause between two read-backs in confirmApplicationVisibility; the deadline is tested once per
// pause, so this also bounds how late it is noticed.
constexpr std::chrono::milliseconds visibilityReadBackInterval{50};
constexpr const char* visibilityObserveHint = "Observe the target state before retrying.";
constexpr const char* bulkVisibilityObserveHint = "Observe application visibility before retrying.";
constexpr const char* visibilityCancelledHint =
    "Submit a new request only if the application action is still wanted.";

constexpr VisibilityOutcome::Delivery nativeVisibilityDelivery{
    VisibilityOutcome::Delivery::Mechanism::nativeFramework, VisibilityOutcome::Delivery::Mode::background};
constexpr VisibilityOutcome::Delivery accessibilityVisibilityDelivery{
    VisibilityOutcome::Delivery::Mechanism::accessibilityAction,
    VisibilityOutcome::Delivery::Mode::background};

// Names the process generation by pid and start identity, so a failure tells which process it was
// about even after the pid has been reused.
DesktopActionTargetReceipt visibilityReceipt(const ApplicationProcessIdentity& identity) {
    return {identity.processIdentifier, identity.processStartIdentity, std::nullopt};
}

// Builds a failure that states nothing was sent. Use it only where that holds; once a request may
// have gone out, an indeterminate or unverified failure is the right kind.
DesktopActionFailure visibilityRefusal(VisibilityOutcome::RefusalReason reason, std::string message,
                                       std::string hint, std::optional<std::string> cause = std::nullopt) {
    return DesktopActionFailure::preDispatchRefusal(VisibilityOutcome::Route::local, reason,
                                                    std::move(message), std::move(hint), std::move(cause),
                                                    std::nullopt);
}

// Must run before a send, since its refusal claims that nothing was dispatched. It is repeated
// ahead of each step that could send, because cancellation may arrive during the reads in between.
void refuseVisibilityIfCancelled(const std::string& message) {
    if (platform::isCancelled())
        throw visibilityRefusal(VisibilityOutcome::RefusalReason::requestCancelled, message,
                                visibilityCancelledHint);
}

// A success without a send: the target was already in the wanted state, or reached it although the
// request was rejected.
DesktopActionResult<> visibilityUnchanged() {
    return DesktopActionResult<>(VisibilityOutcome::confirmedNoChange(VisibilityOutcome::Route::local));
}

// The command was taken, but no application's state is read back after it, so this must not claim
// a confirmed change.
DesktopActionResult<> bulkVisibilityAccepted() {
    return DesktopActionResult<>(VisibilityOutcome::dispatchedUnverified(
        VisibilityOutcome::Route::local, accessibilityVisibilityDelivery,
        VisibilityOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt));
}

// The units count the requests that may have taken effect, including the first accessibility
// command. The delivery is left empty when accessibility and native requests are mixed and no
// single one describes them.
DesktopActionFailure bulkIndeterminate(std::optional<VisibilityOutcome::Delivery> delivery,
                                       std::int64_t units, std::string message,
                                       std::optional<std::string> cause) {
    return DesktopActionFailure::indeterminate(VisibilityOutcome::Route::local, delivery,
                                               VisibilityOutcome::IndeterminateEvidence::completionUnknown,
                                               VisibilityOutcome::DispatchUnitCount::make(units),
                                               std::move(message), bulkVisibilityObserveHint,
                                               std::move(cause));
}

// The accessibility hide's refusal that proves nothing was sent and that the native hide may
// stand in for.
bool allowsNativeHideFallback(const std::exception_ptr& error) {
    // A typed failure must pass each of these tests: refused, nothing dispatched, safe to retry,
    // and one of two reasons. If a hide may already have gone out, a native hide would be a second
    // request on top of it.
    if (const auto* failure = platform::errorAs<DesktopActionFailure>(error)) {
        const VisibilityOutcome& outcome = failure->outcome();
        const auto reason = outcome.refusalReason();
        return outcome.state() == VisibilityOutcome::State::refused &&
               !outcome.dispatchState().mutationDispatched() &&
               outcome.retrySafety() == VisibilityOutcome::RetrySafety::safe &&
               (reason == VisibilityOutcome::RefusalReason::operationUnsupported ||
                reason == VisibilityOutcome::RefusalReason::permissionDenied);
    }
    if (const auto* ax = platform::errorAs<ulmark::AccessibilitySystemError>(error)) {
        // These two codes alone permit the fallback; any other code leaves it open whether the
        // hide was carried out.
        const auto code = static_cast<std::int32_t>(ax->axError());
        return code == -25206 || code == -25211;
    }
    // An error of an unknown kind proves nothing about the send, so it does not permit the
    // fallback.
    return false;
}

// One bulk change: the snapshot taken before dispatch, the members still needing the change
// after the accessibility command failed, and how each is asked natively.
struct BulkVisibilityChange {
    // Opens the message about cancellation; operationName opens the messages of the final result.
    std::string label;
    std::string operationName;
    std::string ambiguousMessage;
    // Reads the state afresh, so applications that the failed command changed after all are not
    // asked again.
    std::function<bool(const platform::workspace::RunningApplication&)> stillNeeded;
    // Answers whether the application accepted the request, which does not show that its
    // visibility changed.
    std::function<bool(platform::workspace::RunningApplication&)> request;
};

// Every path ends in an exception, even when each native request was accepted: the accessibility
// command before it may have had an effect too, so the whole change cannot be reported as a
// success. The callers rely on this and have no return after the call.
[[noreturn]] void
runBulkVisibilityFallback(const BulkVisibilityChange& change,
                          const std::vector<ApplicationService::RunningApplication>& snapshot,
                          const std::exception_ptr& primaryError) {
    std::vector<ApplicationService::RunningApplication> remaining;
    // The error does not show that the command had no effect, so the snapshot is filtered by the
    // present state before anyone is asked.
    for (const auto& application : snapshot)
        if (change.stillNeeded(*application))
            remaining.push_back(application);
    // Nobody is left to ask, yet the cause is uncertain: the command may have worked despite its
    // error, or applications may have stopped answering. The single unit is the accessibility
    // command.
    if (remaining.empty())
        throw bulkIndeterminate(accessibilityVisibilityDelivery, 1, change.ambiguousMessage,
                                platform::descriptionOf(primaryError));
    std::int64_t accepted = 0;
    for (const auto& application : remaining) {
        // Tested before each request, so a cancelled change stops between applications. After two
        // accepted requests it reports 2 + 1 = 3 units and no delivery; before the first, it
        // reports 1 unit with the accessibility delivery.
        if (platform::isCancelled())
            throw bulkIndeterminate(
                accepted == 0 ? std::optional(accessibilityVisibilityDelivery) : std::nullopt, accepted + 1,
                change.label + " was cancelled after AX delivery may have started and " +
                    std::to_string(accepted) + " fallback request(s) were accepted.",
                std::nullopt);
        // A refusal is left out of the count and does not stop the loop, so the other applications
        // still get their request.
        if (change.request(*application))
            ++accepted;
    }
    // The total is the number of applications still needing the change, not the size of the first
    // snapshot.
    ApplicationService::applicationVisibilityFallbackResult(
        change.operationName, accepted, static_cast<std::int64_t>(remaining.size()), primaryError);
}

// What a bulk change reads of each application, each through one bounded read off the main
// actor: an application that does not answer is left out of the change.
bool isRegularApplication(const DetachedApplicationMetadata& metadata) {
    // Limits a bulk change to applications with the regular activation policy, leaving background
    // and accessory processes alone.
    return metadata.activationPolicy == ServiceApplicationActivationPolicy::regular;
}

} // namespace

// ---- One application.

void ApplicationService::hideApplication(const std::string& identifier) {
    (void)hideApplicationResult(identifier);
}

void ApplicationService::unhideApplication(const std::string& identifier) {
    (void)unhideApplicationResult(identifier);
}

// Gives no expected identity, so the change binds to whichever process generation the identifier
// resolves to at that moment.
DesktopActionResult<> ApplicationService::hideApplicationActionResult(const std::string& identifier) {
    return performApplicationVisibilityMutation(identifier, true, std::nullopt);
}

DesktopActionResult<> ApplicationService::unhideApplicationActionResult(const std::string& identifier) {
    return performApplicationVisibilityMutation(identifier, false, std::nullopt);
}

// Resolves the identifier once and passes on a PID selector with the start identity. The request
// overload resolves again and compares, so a process that took over the pid in between is refused
// and not hidden.
UIAutomationActionResult<>
ApplicationService::hideApplicationTargetedActionResult(const std::string& identifier) {
    return platform::MainActor::run([&] {
        const ServiceApplicationInfo application = namedApplication(identifier);
        // A pid alone cannot tell a process from a later one given the same number, so a request
        // without a start identity is not built.
        if (!application.processStartIdentity)
            throw TovikError::commandFailed("Could not capture a stable process-generation identity for " +
                                            application.name);
        const ApplicationHideRequest request(
            "PID:" + std::to_string(application.processIdentifier),
            ApplicationProcessIdentity{application.processIdentifier, *application.processStartIdentity});
        return hideApplicationTargetedActionResult(request);
    });
}

// Hides exactly the generation named in the request, and puts that identity on both the success
// and the typed failures.
UIAutomationActionResult<>
ApplicationService::hideApplicationTargetedActionResult(const ApplicationHideRequest& request) {
    return platform::MainActor::run([&] {
        const ApplicationProcessIdentity& expected = request.expectedIdentity();
        // Checked before anything is sent: a pid below 1 names no process generation.
        if (expected.processIdentifier < 1)
            throw DesktopTargetIdentityError::invalidProcessIdentifier();
        try {
            const auto result = performApplicationVisibilityMutation(request.identifier(), true, expected);
            return UIAutomationActionResult<>({}, result.outcome, DesktopTargetIdentity(expected));
        } catch (const DesktopActionFailure& failure) {
            // Failures of this type gain the receipt; other errors, such as an application not
            // found, leave unchanged.
            throw failure.attributed(visibilityReceipt(expected));
        }
    });
}

// The common path of the single hide and unhide, where the flag is the state wanted at the end.
// Generation checks surround each slow or outside step, the request is sent at most once per call,
// and its answer decides between a refusal, no change and the read-back.
DesktopActionResult<> ApplicationService::performApplicationVisibilityMutation(
    const std::string& identifier, bool hidden,
    const std::optional<ApplicationProcessIdentity>& expectedIdentity) {
    return platform::MainActor::run([&] {
        const std::string operation = hidden ? "Hide application" : "Unhide application";
        const ServiceApplicationInfo application = namedApplication(identifier);
        ApplicationProcessIdentity generation;
        // The pid and the start identity must both match. If pid 500 ended and the number was
        // given to a new process, the pid still agrees but the start identity does not, and the
        // change is refused before anything is sent.
        if (expectedIdentity) {
            if (!application.processStartIdentity ||
                application.processIdentifier != expectedIdentity->processIdentifier ||
                *application.processStartIdentity != expectedIdentity->processStartIdentity)
                throw visibilityRefusal(
                    VisibilityOutcome::RefusalReason::targetUnavailable,
                    "The application visibility target changed process generation before dispatch.",
                    FreshObservationHint::applicationsChanged())
                    .attributed(visibilityReceipt(*expectedIdentity));
            generation = *expectedIdentity;
        } else if (application.processStartIdentity) {
            // Without an expectation, the generation just resolved becomes the one that the rest
            // of the call is held to.
            generation = {application.processIdentifier, *application.processStartIdentity};
        } else {
            throw TovikError::commandFailed("Could not capture a stable process-generation identity for " +
                                            application.name);
        }
        validateApplicationVisibilityIdentity(generation, application);
        // The write lane covers this process generation alone, while the bulk changes take the
        // global scope. The read-back also runs inside the lane, so the result is observed before
        // the lane is given up.
        return configuration_.operationLaneCoordinator->run(
            DesktopOperationScope::process(generation), DesktopOperationAccess::write, [&] {
                // Waiting for the lane can take time, so the check made before it may be out of
                // date by now.
                validateApplicationVisibilityIdentity(generation, application);
                const RunningApplication running =
                    platform::workspace::backend()->runningApplication(generation.processIdentifier);
                if (!running)
                    throw TovikError::appNotFound(identifier);
                // This check and the one after the read enclose it, so the hidden state belongs to
                // the intended generation and not to a successor.
                validateApplicationVisibilityIdentity(generation, application);
                const bool current = configuration_.applicationHiddenProvider(running);
                validateApplicationVisibilityIdentity(generation, application);
                // An application already in the wanted state gets no request, and the outcome says
                // that nothing changed.
                if (current == hidden)
                    return visibilityUnchanged();
                refuseVisibilityIfCancelled(operation + " was cancelled before native dispatch.");
                // The last check before the send; steps that take time should not be placed
                // between it and the request.
                validateApplicationVisibilityIdentity(generation, application);
                std::optional<Attempt> attempt;
                try {
                    attempt = requestApplicationVisibility(running, hidden);
                } catch (...) {
                    // An exception does not show whether the request went out, so it is handed on
                    // as an uncertain dispatch together with its normalized cause.
                    throw uncertainDispatchFailure(operation, VisibilityOutcome::Delivery::Mode::background,
                                                   platform::normalizeError(std::current_exception()));
                }
                // A rejection is not taken at face value: the state is read once more, because the
                // application may have reached it some other way in the meantime.
                if (attempt->is<Attempt::Rejected>()) {
                    const std::string refused =
                        "The application visibility request was not accepted for " + application.name + ".";
                    bool reached = false;
                    try {
                        reached = readApplicationHiddenState(running, generation, operation) == hidden;
                    } catch (...) {
                        // When that read fails as well, the answer is still a refusal, as the
                        // request was not accepted; the read's error is attached as the cause.
                        throw visibilityRefusal(
                            VisibilityOutcome::RefusalReason::targetUnavailable, refused,
                            FreshObservationHint::applicationsChanged(),
                            platform::descriptionOf(platform::normalizeError(std::current_exception())));
                    }
                    // Reported as no change and not as a confirmed one, since a rejected request
                    // cannot be credited with the result.
                    if (reached)
                        return visibilityUnchanged();
                    throw visibilityRefusal(VisibilityOutcome::RefusalReason::targetUnavailable, refused,
                                            FreshObservationHint::applicationsChanged());
                }
                // Accepted and ambiguous attempts both arrive here; the confirmation treats them
                // differently even when the state matches.
                return confirmApplicationVisibility(running, generation, hidden, operation, *attempt);
            });
    });
}

// Chooses the channel and sorts the answer into accepted, rejected or ambiguous. Unhide goes
// natively at once; hide tries accessibility first and turns to the native request only when the
// error proves that nothing was sent. A configured visibility handler replaces both channels.
ApplicationService::ApplicationVisibilityAttempt
ApplicationService::requestApplicationVisibility(const RunningApplication& application, bool hidden) {
    const Dispatch native{nativeVisibilityDelivery, VisibilityOutcome::DispatchUnitCount::one()};
    const Dispatch accessibility{accessibilityVisibilityDelivery,
                                 VisibilityOutcome::DispatchUnitCount::one()};
    // A native request answers yes or no, so it is never ambiguous.
    const auto nativeAnswer = [&](bool accepted) {
        return accepted ? Attempt::accepted(native) : Attempt::rejected();
    };
    if (configuration_.applicationVisibilityHandler) {
        refuseVisibilityIfCancelled(std::string(hidden ? "Hide application" : "Unhide application") +
                                    " was cancelled before native dispatch.");
        return nativeAnswer(configuration_.applicationVisibilityHandler(application, hidden));
    }
    if (!hidden) {
        refuseVisibilityIfCancelled("Unhide application was cancelled before native dispatch.");
        return nativeAnswer(configuration_.applicationNativeVisibilityHandler(application, false));
    }
    refuseVisibilityIfCancelled("Hide application was cancelled before native dispatch.");
    try {
        // This handler returns no answer: coming back without an exception counts as accepted.
        configuration_.applicationAccessibilityHideHandler(application);
        return Attempt::accepted(accessibility);
    } catch (...) {
        const std::exception_ptr error = platform::normalizeError(std::current_exception());
        // The fallback is barred here, so the error decides. A typed failure already carries its
        // own outcome and is passed on whole; any other error becomes an ambiguous attempt whose
        // effect the read-back then looks for.
        if (!allowsNativeHideFallback(error)) {
            if (platform::errorAs<DesktopActionFailure>(error) != nullptr)
                std::rethrow_exception(error);
            return Attempt::ambiguous(accessibility, platform::descriptionOf(error));
        }
    }
    // The failed accessibility attempt may have taken a while, so cancellation is tested again
    // before the second channel is used.
    refuseVisibilityIfCancelled("Hide application fallback was cancelled before native dispatch.");
    return nativeAnswer(configuration_.applicationNativeVisibilityHandler(application, true));
}

// Borrows the identity check of the quit operation and turns whatever it throws into a visibility
// refusal with a receipt. The refusal says the change came before dispatch, so this must not be
// called once a request has gone out; readApplicationHiddenState does the checking after that.
void ApplicationService::validateApplicationVisibilityIdentity(
    const ApplicationProcessIdentity& identity, const ServiceApplicationInfo& resolvedApplication) const {
    try {
        validateApplicationQuitIdentity(identity, resolvedApplication);
    } catch (...) {
        throw visibilityRefusal(VisibilityOutcome::RefusalReason::targetUnavailable,
                                "Application PID " + std::to_string(identity.processIdentifier) +
                                    " disappeared or changed process generation before visibility dispatch.",
                                FreshObservationHint::applicationsChanged(),
                                platform::descriptionOf(platform::normalizeError(std::current_exception())))
            .attributed(visibilityReceipt(identity));
    }
}

// Reads the state between two generation checks, so a process that ended and was replaced during
// the read cannot lend its state to the result. It throws plain command errors, which the callers
// turn into outcomes suited to their stage.
bool ApplicationService::readApplicationHiddenState(const RunningApplication& application,
                                                    const ApplicationProcessIdentity& expectedIdentity,
                                                    const std::string& operation) const {
    // The start identity is asked for anew each time it is called; a stored value would not notice
    // a reused pid.
    const auto sameGeneration = [&] {
        return application->processIdentifier() == expectedIdentity.processIdentifier &&
               configuration_.processStartIdentityProvider(application->processIdentifier()) ==
                   expectedIdentity.processStartIdentity;
    };
    if (!sameGeneration())
        throw TovikError::commandFailed(operation +
                                        " target changed process generation before its result observation");
    const bool hidden = configuration_.applicationHiddenProvider(application);
    // The value already read is dropped when this fails, since it may describe a different
    // process.
    if (!sameGeneration())
        throw TovikError::commandFailed(operation +
                                        " target changed process generation during its result observation");
    return hidden;
}

// Polls the hidden state until it matches or the window closes. An accepted attempt ends as
// confirmed, still running or unconfirmed; an ambiguous one ends as indeterminate however the
// polling goes. The caller must have dealt with rejected attempts already.
DesktopActionResult<> ApplicationService::confirmApplicationVisibility(
    const RunningApplication& application, const ApplicationProcessIdentity& identity, bool hidden,
    const std::string& operation, const ApplicationVisibilityAttempt& attempt) {
    const auto* ambiguous = attempt.as<Attempt::Ambiguous>();
    // The accepted form is dereferenced without a test, which relies on that precondition.
    const Dispatch dispatch = ambiguous ? ambiguous->dispatch : attempt.as<Attempt::Accepted>()->dispatch;
    const auto unknown = [&](std::string cause) {
        return DesktopActionFailure::indeterminate(
            VisibilityOutcome::Route::local, dispatch.delivery,
            VisibilityOutcome::IndeterminateEvidence::completionUnknown,
            VisibilityOutcome::DispatchUnitCount::one(),
            operation + " may have been dispatched, but completion is unknown.", visibilityObserveHint,
            std::move(cause));
    };
    // The window is measured on the continuous clock: a wall-clock step must not close or stretch it.
    const auto& now = configuration_.applicationStateWaitNowProvider;
    // Going through seconds as a double keeps a fraction: a timeout of 0.25 s becomes 250,000,000
    // ns.
    const auto deadline =
        now() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::duration<double>(configuration_.applicationVisibilityTimeout));
    try {
        for (;;) {
            // The state is read before the deadline is tested, so even a timeout of zero gets one
            // read, and a change seen at the last moment still counts.
            if (readApplicationHiddenState(application, identity, operation) == hidden)
                break;
            if (now() >= deadline) {
                if (ambiguous)
                    throw unknown(ambiguous->causeDescription);
                // A request the application took and has not acted on yet may still act later:
                // still running, not a no-op that is safe to send again.
                throw DesktopActionFailure::dispatchedUnverified(
                    VisibilityOutcome::Route::local, dispatch.delivery,
                    VisibilityOutcome::DispatchedUnverifiedEvidence::operationStillRunning,
                    VisibilityOutcome::DispatchUnitCount::one(),
                    operation + " was accepted, but the requested visibility did not change; it may still.",
                    visibilityObserveHint, std::nullopt);
            }
            // With 50 ms pauses and a 120 ms timeout, reads fall at about 0, 50, 100 and 150 ms,
            // and the last of them gives up if the state still differs.
            configuration_.applicationVisibilitySleepHandler(visibilityReadBackInterval);
        }
    } catch (const DesktopActionFailure&) {
        // The outcomes thrown inside the loop pass through whole; the handler below would
        // otherwise wrap them as a failed read.
        throw;
    } catch (...) {
        // Comes from the read-back itself, for example when the process changed generation. The
        // request had gone out by then, so this cannot be a refusal that says nothing was sent.
        const std::string cause = platform::descriptionOf(platform::normalizeError(std::current_exception()));
        if (ambiguous)
            throw unknown(cause);
        throw DesktopActionFailure::dispatchedUnverified(
            VisibilityOutcome::Route::local, dispatch.delivery,
            VisibilityOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
            VisibilityOutcome::DispatchUnitCount::one(),
            operation + " was dispatched, but completion could not be confirmed.", visibilityObserveHint,
            cause);
    }
    // The wanted state was reached, but the send ended in an error, so the change cannot be
    // credited to this request and is reported as indeterminate.
    if (ambiguous)
        throw DesktopActionFailure::indeterminate(
            VisibilityOutcome::Route::local, dispatch.delivery,
            VisibilityOutcome::IndeterminateEvidence::completionUnknown,
            VisibilityOutcome::DispatchUnitCount::one(),
            operation + " reached the requested state after an ambiguous dispatch.",
            "Observe the target before retrying.", ambiguous->causeDescription);
    // The one place that claims a confirmed change: the request was accepted and the state was
    // then seen to match.
    return DesktopActionResult<>(VisibilityOutcome::confirmedChange(VisibilityOutcome::Route::local,
                                                                    dispatch.delivery, dispatch.unitCount));
}

// ---- Many applications.

void ApplicationService::hideOtherApplications(const std::string& identifier) {
    (void)hideOtherApplicationsResult(identifier);
}

void ApplicationService::showAllApplications() {
    (void)showAllApplicationsResult();
}

// Hides the regular applications other than the named one and Finder. The target is resolved
// inside the global lane, so waiting for the lane cannot make that resolution stale.
DesktopActionResult<> ApplicationService::hideOtherApplicationsActionResult(const std::string& identifier) {
    return platform::MainActor::run([&] {
        return configuration_.operationLaneCoordinator->run(
            DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
                logger_.info("Hiding other applications except: {}", identifier);
                const ServiceApplicationInfo application = namedApplication(identifier);
                if (!application.processStartIdentity)
                    throw TovikError::commandFailed(
                        "Could not capture a stable process-generation identity for " + application.name);
                const ApplicationProcessIdentity generation{application.processIdentifier,
                                                            *application.processStartIdentity};
                // Calls the quit check directly, so its own error goes out and not the visibility
                // refusal used for single changes.
                validateApplicationQuitIdentity(generation, application);
                const RunningApplication target =
                    platform::workspace::backend()->runningApplication(generation.processIdentifier);
                if (!target)
                    throw TovikError::appNotFound(identifier);
                refuseVisibilityIfCancelled("hide other applications was cancelled before native dispatch.");
                // Holds the applications that need hiding, fixed before the command is sent; the
                // fallback works from this list and does not pick up applications started later.
                std::vector<RunningApplication> snapshot;
                for (const auto& candidate : platform::workspace::backend()->runningApplications()) {
                    if (candidate->processIdentifier() == generation.processIdentifier)
                        continue;
                    const auto metadata = answered(*candidate);
                    // An application that gives no answer is left out, as are hidden ones, so an
                    // empty snapshot means there is nothing known to hide.
                    if (metadata && isRegularApplication(*metadata) &&
                        metadata->bundleIdentifier != std::optional<std::string>("com.apple.finder") &&
                        !metadata->isHidden)
                        snapshot.push_back(candidate);
                }
                // Returns before the command is sent, so a desktop with nothing to hide is
                // reported as unchanged.
                if (snapshot.empty())
                    return visibilityUnchanged();
                // Reading each candidate took time, and the command goes to the target itself, so
                // its generation is checked once more.
                validateApplicationQuitIdentity(generation, application);
                refuseVisibilityIfCancelled("Hide other applications was cancelled before native dispatch.");
                try {
                    // Sent on the target's lane: the main actor never waits for the application.
                    (void)ElementDetectionTimeoutRunner::runDetached(
                        target->processIdentifier(), std::nullopt,
                        configuration_.applicationVisibilityTimeout, 2, [target] {
                            // The target is captured by value, so the detached work holds its own
                            // handle and does not refer to this frame.
                            const auto element = ulmark::Element::application(*target);
                            if (!element)
                                throw TovikError::commandFailed(
                                    "The application has no accessibility element");
                            // The command goes to the application that stays visible, which is
                            // asked to hide the others.
                            element->performAction("AXHideOthers");
                            return true;
                        });
                    return bulkVisibilityAccepted();
                } catch (const DesktopActionFailure&) {
                    // A typed failure already states what is known about the send, so it leaves as
                    // it is and starts no fallback.
                    throw;
                } catch (...) {
                    const std::exception_ptr error = platform::normalizeError(std::current_exception());
                    logger_.debug("AX hide-others failed; hiding apps individually");
                    // Reached after any other error, including cases where the command may have
                    // worked, which is why the fallback reads each state again. It never returns,
                    // so the lambda needs no result here.
                    runBulkVisibilityFallback(
                        {"Hide other applications", "Hide-other-applications",
                         "Hide-other-applications reached the requested state after ambiguous AX dispatch.",
                         [](const auto& a) {
                             // An application that does not answer counts as not needing the
                             // change and is not asked.
                             const auto metadata = ApplicationService::answered(a);
                             return metadata && !metadata->isHidden;
                         },
                         [](auto& a) { return a.hide(); }},
                        snapshot, error);
                }
            });
    });
}

// Mirrors the hiding of others, but has no target to resolve or check, and Finder is not left out
// of the snapshot.
DesktopActionResult<> ApplicationService::showAllApplicationsActionResult() {
    return platform::MainActor::run([&] {
        return configuration_.operationLaneCoordinator->run(
            DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
                logger_.info("Showing all applications");
                std::vector<RunningApplication> snapshot;
                // Only hidden regular applications that answer are collected, so visible ones are
                // never asked to unhide in the fallback.
                for (const auto& candidate : platform::workspace::backend()->runningApplications())
                    if (const auto metadata = answered(*candidate);
                        metadata && isRegularApplication(*metadata) && metadata->isHidden)
                        snapshot.push_back(candidate);
                if (snapshot.empty())
                    return visibilityUnchanged();
                refuseVisibilityIfCancelled("Show all applications was cancelled before native dispatch.");
                try {
                    // Goes to the system-wide element, since no single application is the target.
                    ulmark::Element::systemWide().performAction("AXShowAll");
                    return bulkVisibilityAccepted();
                } catch (const DesktopActionFailure&) {
                    throw;
                } catch (...) {
                    const std::exception_ptr error = platform::normalizeError(std::current_exception());
                    logger_.debug("AX show-all failed; unhiding apps individually");
                    runBulkVisibilityFallback(
                        {"Show all applications", "Show-all-applications",
                         "Show-all-applications reached the requested state after ambiguous AX dispatch.",
                         [](const auto& a) {
                             // The reverse of the test used for hiding: an application still needs
                             // the request while it reports itself hidden.
                             const auto metadata = ApplicationService::answered(a);
                             return metadata && metadata->isHidden;
                         },
                         [](auto& a) { return a.unhide(); }},
                        snapshot, error);
                }
            });
    });
}

// Throws in both branches despite its return type. It is used after the accessibility command has
// failed, so even a full count of accepted requests leaves the effect of that command unknown.
DesktopActionResult<> ApplicationService::applicationVisibilityFallbackResult(
    const std::string& operation, std::int64_t acceptedCount, std::int64_t snapshotCount,
    const std::exception_ptr& primaryError) {
    // With 2 of 5 requests accepted this reads "2 of 5", and it appears in both the message and
    // the cause.
    const std::string counted = std::to_string(acceptedCount) + " of " + std::to_string(snapshotCount);
    const std::string cause = "Fallback accepted " + counted + " native requests. Accessibility failure: " +
                              platform::descriptionOf(primaryError);
    // The extra unit is the accessibility command: 2 accepted requests give 3 units. The delivery
    // stays empty because two mechanisms were involved.
    if (acceptedCount >= 1)
        throw bulkIndeterminate(std::nullopt, acceptedCount + 1,
                                operation + " has mixed unknown effects after accepting " + counted +
                                    " fallback requests.",
                                cause);
    // No native request was accepted, so the accessibility command is the one thing that may have
    // had an effect: one unit, with its own delivery.
    throw bulkIndeterminate(
        accessibilityVisibilityDelivery, 1,
        operation + " may have started, but no fallback request was accepted (" + counted + ").", cause);
}

} // namespace tovik::automation
