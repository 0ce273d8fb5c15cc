/*
 * Quits an application and reports how much of the result could be proven. The control path
 * resolves the application, fixes one process generation (pid plus start identity), takes that
 * process's write lane, sends the request and polls until the process is gone or time runs out.
 * Two flags, accepted and terminated, come back from the lane and are turned into a refusal, a
 * confirmed change or a weaker outcome. The generation is checked again at each stage, because a
 * pid can pass to another process in between. The Boolean forms reduce all this to true or false.
 */
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <algorithm>
#include <exception>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using QuitOutcome = DesktopActionOutcome;

// Goes with outcomes reported after the request was sent; the refusals raised here carry no
// delivery.
constexpr QuitOutcome::Delivery quitDelivery{QuitOutcome::Delivery::Mechanism::nativeFramework,
                                             QuitOutcome::Delivery::Mode::background};
constexpr std::chrono::milliseconds quitPollInterval{100};

// The refusal the Boolean forms read as a plain "not quit": a quit the application did not
// accept, or a process lane that was not taken in time.
bool isRejectedLegacyQuitRequest(const DesktopActionFailure& failure) {
    // All four conditions must hold. A cancelled request has another refusal reason and is
    // rethrown, and a failure after dispatch fails the last test, so a quit that may still take
    // effect is not swallowed here. An application that could not be found is refused with the
    // same route and reason, so it also reads as false.
    const QuitOutcome& outcome = failure.outcome();
    return outcome.route() == QuitOutcome::Route::local && outcome.state() == QuitOutcome::State::refused &&
           outcome.refusalReason() == QuitOutcome::RefusalReason::targetUnavailable &&
           !outcome.dispatchState().mutationDispatched();
}

} // namespace

// Clock, pause and test are passed in, so a caller can drive time itself. Returns true at the
// first test that succeeds and false only when the test after the deadline fails too. Cancellation
// leaves as an exception, never as false.
bool ApplicationService::waitForApplicationTermination(
    double timeoutSeconds, std::chrono::nanoseconds pollInterval, const std::function<bool()>& isTerminated,
    const std::function<platform::ContinuousClock::time_point()>& now,
    const std::function<void(std::chrono::nanoseconds)>& sleep) {
    // Comes before the first test, so a task that is already cancelled throws even if the process
    // has ended.
    platform::checkCancellation();
    if (isTerminated())
        return true;
    // A negative time-out is raised to 0, which puts the deadline at the current time and skips
    // the loop. The clock is first read here, after the first test has failed.
    const auto deadline = now() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::duration<double>(std::max(timeoutSeconds, 0.0)));
    // A pause is not shortened to fit the deadline: with 0.25 s and 100 ms pauses, they start at
    // 0, 100 and 200 ms and the last ends at 300 ms.
    while (now() < deadline) {
        sleep(pollInterval);
        // Checked between the pause and the test, so a cancellation during the pause wins over a
        // termination in the same pause.
        platform::checkCancellation();
        if (isTerminated())
            return true;
    }
    // One last look after the deadline; with a zero time-out this is the second and final test.
    platform::checkCancellation();
    return isTerminated();
}

void ApplicationService::validateApplicationQuitIdentity(
    const ApplicationProcessIdentity& expectedIdentity,
    const ServiceApplicationInfo& resolvedApplication) const {
    // The first two comparisons use stored values; the third asks the provider afresh, which is
    // why repeating this call can detect a change. A resolved application without a start identity
    // fails as well, since an empty optional equals no value.
    const bool holds = resolvedApplication.processIdentifier == expectedIdentity.processIdentifier &&
                       resolvedApplication.processStartIdentity == expectedIdentity.processStartIdentity &&
                       configuration_.processStartIdentityProvider(expectedIdentity.processIdentifier) ==
                           expectedIdentity.processStartIdentity;
    if (!holds) {
        throw TovikError::commandFailed("Application PID " +
                                        std::to_string(expectedIdentity.processIdentifier) +
                                        " disappeared or changed process generation");
    }
}

// The caller must already hold the process's write lane, as this method does not take it. It
// returns {false, false} for a request not accepted, {true, true} for a proven end and {true,
// false} for a process still alive after the wait.
ApplicationService::ApplicationQuitAttempt
ApplicationService::quitApplicationWithOwnedLane(const ApplicationQuitRequest& request,
                                                 const ServiceApplicationInfo& resolvedApplication,
                                                 const ApplicationProcessIdentity& expectedIdentity) {
    return platform::MainActor::run([&] {
        validateApplicationQuitIdentity(expectedIdentity, resolvedApplication);
        // The handle is bound to this generation: it reports the end of this process even when
        // a new one takes the pid.
        const RunningApplication running =
            platform::workspace::backend()->runningApplication(resolvedApplication.processIdentifier);
        if (!running)
            throw TovikError::appNotFound(request.identifier);
        logger_.debug("Sending {} signal to {}", request.force ? "force terminate" : "terminate",
                      resolvedApplication.name);
        // The handle was looked up by pid alone, so the generation is checked once more; had the
        // pid changed hands since the first check, the quit would go to the wrong process.
        validateApplicationQuitIdentity(expectedIdentity, resolvedApplication);
        // Queries the cancellation instead of letting it throw, so it becomes a refusal with its
        // own reason. This is the last point where cancelling can still mean that nothing was
        // sent.
        if (platform::isCancelled()) {
            throw DesktopActionFailure::preDispatchRefusal(
                QuitOutcome::Route::local, QuitOutcome::RefusalReason::requestCancelled,
                "Quit application was cancelled before native dispatch.",
                "Submit a new request only if the application action is still wanted.", std::nullopt,
                std::nullopt);
        }
        if (!configuration_.applicationQuitHandler(running, request.force)) {
            logger_.error("Failed to quit: {}", resolvedApplication.name);
            return ApplicationQuitAttempt{false, false};
        }
        bool terminated = false;
        // Covers only the wait: the request has been accepted by now, so an error from here on
        // must not look like a refusal.
        try {
            const std::int32_t pid = resolvedApplication.processIdentifier;
            terminated = waitForApplicationTermination(
                configuration_.applicationQuitTimeout, quitPollInterval,
                [&] {
                    // The handle is asked first. The lookup by pid alone would miss an end
                    // followed by reuse, because the new process would be found under the same
                    // pid.
                    if (hasEnded(*running))
                        return true;
                    const auto current = platform::workspace::backend()->runningApplication(pid);
                    return current == nullptr;
                },
                configuration_.applicationStateWaitNowProvider, configuration_.applicationQuitSleepHandler);
        } catch (...) {
            // A cancellation during the wait arrives here too, and is kept as the cause.
            throwDispatchedUnverified("Quit application", quitDelivery, QuitOutcome::DispatchUnitCount::one(),
                                      platform::normalizeError(std::current_exception()));
        }
        if (terminated) {
            logger_.info("Successfully quit and verified termination: {}", resolvedApplication.name);
            return ApplicationQuitAttempt{true, true};
        }
        logger_.error("{}",
                      platform::log::Public{"Quit request was accepted but the process remained alive: " +
                                            resolvedApplication.name + " (PID: " +
                                            std::to_string(resolvedApplication.processIdentifier) + ")"});
        return ApplicationQuitAttempt{true, false};
    });
}

// The payload is true only for a proven termination. A false payload still means the request was
// sent; the outcome tells a forced quit without effect from one still running.
DesktopActionResult<bool>
ApplicationService::quitApplicationActionResult(const ApplicationQuitRequest& request) {
    return platform::MainActor::run([&] {
        logger_.info("Quitting application: {} (force: {})", request.identifier, request.force);
        // The application gone, restarted or without a stable generation is found before the quit
        // is sent: it is refused, keeping its cause.
        ServiceApplicationInfo application;
        ApplicationProcessIdentity identity;
        try {
            application = namedApplication(request.identifier);
            // A caller's identity takes precedence over the resolved one, so a request made for an
            // earlier generation fails the validation below instead of quitting its successor.
            if (request.expectedIdentity) {
                identity = *request.expectedIdentity;
            } else if (application.processStartIdentity) {
                identity =
                    ApplicationProcessIdentity{application.processIdentifier, *application.processStartIdentity};
            } else {
                throw TovikError::commandFailed("Could not capture a stable process-generation identity for " +
                                                application.name);
            }
            validateApplicationQuitIdentity(identity, application);
        } catch (const TovikError&) {
            // Passes the request's identity, not the local one, which is still unset when the
            // lookup itself failed.
            throw applicationChangedRefusal(std::current_exception(), request.expectedIdentity);
        }
        const DesktopActionTargetReceipt receipt{identity.processIdentifier, identity.processStartIdentity,
                                                 std::nullopt};
        try {
            return configuration_.operationLaneCoordinator->run(
                DesktopOperationScope::process(identity), DesktopOperationAccess::write, [&] {
                    // Time may pass before the lane is granted, so the generation is checked again
                    // inside it.
                    validateApplicationQuitIdentity(identity, application);
                    const ApplicationQuitAttempt attempt =
                        quitApplicationWithOwnedLane(request, application, identity);
                    if (!attempt.requestAccepted) {
                        throw DesktopActionFailure::preDispatchRefusal(
                            QuitOutcome::Route::local, QuitOutcome::RefusalReason::targetUnavailable,
                            "The quit request was not accepted for " + application.name + ".",
                            FreshObservationHint::applicationsChanged(), std::nullopt, std::nullopt);
                    }
                    if (attempt.terminated) {
                        return DesktopActionResult<bool>(
                            true, QuitOutcome::confirmedChange(QuitOutcome::Route::local, quitDelivery,
                                                               QuitOutcome::DispatchUnitCount::one()));
                    }
                    // A forced quit that leaves the process alive probably did nothing, while an
                    // ordinary one may still be waiting, for instance on a save sheet.
                    if (request.force) {
                        return DesktopActionResult<bool>(
                            false, QuitOutcome::suspectedNoop(QuitOutcome::Route::local, quitDelivery,
                                                              QuitOutcome::DispatchUnitCount::one()));
                    }
                    return DesktopActionResult<bool>(
                        false, QuitOutcome::dispatchedUnverified(
                                   QuitOutcome::Route::local, quitDelivery,
                                   QuitOutcome::DispatchedUnverifiedEvidence::operationStillRunning,
                                   QuitOutcome::DispatchUnitCount::one()));
                });
        } catch (const DesktopActionFailure& failure) {
            throw failure.attributed(receipt);
        } catch (const TovikError&) {
            // The quit answers its own errors with an outcome once it is sent: what is left was
            // met before (the generation gone or changed), and keeps its cause.
            throw preDispatchRefusal(std::current_exception(), FreshObservationHint::applicationsChanged())
                .attributed(receipt);
        }
    });
}

bool ApplicationService::quitApplication(const std::string& identifier, bool force) {
    return quitApplication(ApplicationQuitRequest{identifier, force, std::nullopt});
}

// False covers both a process that outlived the wait and a refused request; callers that must tell
// them apart need the action result.
bool ApplicationService::quitApplication(const ApplicationQuitRequest& request) {
    try {
        return quitApplicationActionResult(request).payload;
    } catch (const DesktopActionFailure& failure) {
        if (isRejectedLegacyQuitRequest(failure))
            return false;
        throw;
    }
}

} // namespace tovik::automation
