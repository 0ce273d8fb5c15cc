/*
 * Brings one exact window to focus and keeps account of what was sent to get there. The focusing
 * entry points run on the main actor and take the global write lane, then go through one sequence:
 * identity check, optional Space change, activation of the application, main-window write and
 * raise, and a polled proof. The expected identity is checked again between these steps, because
 * the window or its process can change while the run waits. Each dispatch goes out through the
 * context's callback, from which the result-returning entry point builds its outcome, also when
 * the run fails halfway. Reads and changes that the window's owner must answer go through its lane
 * with a time limit, so a hung application cannot hold the run forever.
 */
#include "TovikAutomationKit/WindowManagementAndFocus/FocusManagementService.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikAutomationKit/AccessibilityReading/WindowReadLane.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SpaceError.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/BoundedBackgroundWindowAX.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/FocusError.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/TargetTextMatching.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

namespace tovik::automation {

namespace {

using Outcome = DesktopActionOutcome;
using Delivery = Outcome::Delivery;
using Stage = FocusDispatchStage;

// The delivery recorded says how a step was sent: activation and unpinned Space changes as native
// framework calls, the AXMain write as a value, AXRaise as an action. Pinned Space steps bring the
// delivery of their own outcome instead.
constexpr Delivery focusNativeForeground{Delivery::Mechanism::nativeFramework, Delivery::Mode::foreground};
constexpr Delivery focusValueForeground{Delivery::Mechanism::accessibilityValue, Delivery::Mode::foreground};
constexpr Delivery focusActionForeground{Delivery::Mechanism::accessibilityAction,
                                         Delivery::Mode::foreground};

// The poll interval also fixes the length of the activation wait, which counts 30 polls: 30 times
// 100 ms is 3 seconds.
constexpr std::chrono::milliseconds focusPoll{100};
// Spent after the Space stage and between two attempts to focus the window.
constexpr std::chrono::milliseconds focusPause{500};

// What the identity check observes of the target.
struct FocusTargetIdentityObservation {
    // A process number can be reused after its process ends, so the start identity is compared as
    // well.
    std::optional<std::uint64_t> liveProcessStartIdentity;
    // Empty when the catalog has no such window or its entry yields no identity. The match accepts
    // that for a window captured as minimized and for no other.
    std::optional<std::int32_t> catalogOwnerProcessIdentifier;
    std::optional<platform::Rect> catalogBounds;
    // Empty together with the two fields below when the check was made without an element.
    std::optional<std::int32_t> elementProcessIdentifier;
    std::optional<std::uint32_t> elementWindowID;
    std::optional<platform::Rect> elementBounds;
};

// Compares process, catalog and element in turn, and the first contradiction decides. The bounds
// get no tolerance here: a window captured at 640 by 480 and since resized to 641 by 480 is no
// longer the expected one, even with the same number and owner.
bool focusTargetIdentityMatches(const WindowMutationIdentity& expected,
                                const FocusTargetIdentityObservation& observation) {
    // An observation left empty differs from a start identity that is set, so a process whose
    // start cannot be read fails here.
    if (observation.liveProcessStartIdentity != expected.ownerProcessStartIdentity)
        return false;
    // For a minimized window missing from the catalog, owner and bounds are not compared at this
    // point, and the element check below still applies.
    if (!observation.catalogOwnerProcessIdentifier) {
        if (expected.isMinimized != true)
            return false;
    } else if (*observation.catalogOwnerProcessIdentifier != expected.ownerProcessIdentifier ||
               !expected.capturedBounds || !observation.catalogBounds ||
               !platform::exactlyEqualBounds(*observation.catalogBounds, *expected.capturedBounds)) {
        return false;
    }
    // Passes when nothing was read from an element. An element that gave its number or bounds but
    // not its process is a contradiction and fails.
    if (!observation.elementProcessIdentifier)
        return !observation.elementWindowID && !observation.elementBounds;
    // The observed number is an unsigned 32-bit value and the expected one is compared as a signed
    // 64-bit value; widening the observed one keeps the comparison exact.
    if (*observation.elementProcessIdentifier != expected.ownerProcessIdentifier ||
        !observation.elementWindowID ||
        static_cast<std::int64_t>(*observation.elementWindowID) != expected.windowID)
        return false;
    // Missing bounds match only an identity that was captured without bounds.
    if (!observation.elementBounds)
        return !expected.capturedBounds;
    return expected.capturedBounds &&
           platform::exactlyEqualBounds(*observation.elementBounds, *expected.capturedBounds);
}

std::shared_ptr<ApplicationServiceProtocol>
focusApplicationsOrDefault(std::shared_ptr<ApplicationServiceProtocol> given) {
    if (given)
        return given;
    // Built only when the caller gives no service. In this class it serves to look up an
    // application by name.
    return std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                std::make_shared<NoopAutomationFeedbackClient>());
}

// The workspace says which application is active; the application itself is not asked.
bool focusApplicationIsActive(const std::shared_ptr<platform::workspace::RunningApplication>& application) {
    return ApplicationService::isFrontmostApplication(application->processIdentifier());
}

void reportFocusDispatch(const FocusDispatchAccounting::OnDispatch& onDispatch,
                         const FocusDispatchRecord& record) {
    // Calling an empty std::function throws, which would turn a dispatch that succeeded into a
    // failed run.
    if (onDispatch)
        onDispatch(record);
}

// Reads the window's owner answers itself, made on its lane when asked on the main actor; an
// owner that keeps them waiting ends the focus with a time-out that names it.
template <typename F> auto focusOwnerRead(std::int32_t processIdentifier, F work) {
    return WindowReadLane::run(processIdentifier, WindowReadLane::kOwnerSeconds, "The windows", std::move(work));
}

// One accessibility change of the window, made on its owner's lane when asked on the main
// actor. A change the owner still had when the focus stopped waiting may land: it is reported as
// possibly dispatched before the time-out goes on.
std::int32_t focusWindowChange(const platform::ax::ElementRef& window, const Delivery& delivery,
                               const FocusDispatchAccounting::OnDispatch& onDispatch,
                               const std::function<std::int32_t(const platform::ax::ElementRef&)>& change) {
    const std::int32_t pid = window.pid();
    // The change holds its own copies of the window and the function, because it can still be on
    // the lane after the wait has ended. The time-out handler below may refer to the caller's
    // frame, as it reports before this call returns to it.
    return WindowReadLane::change(
        pid, WindowReadLane::kOwnerSeconds, "The windows",
        [window, change](ApplicationReadLane::DispatchGate& gate) {
            // Without admission the change is not called at all, and cannotComplete is returned as
            // its answer.
            return gate.admit() ? change(window) : platform::ax::error::cannotComplete;
        },
        [&](std::int64_t admitted) {
            // With none admitted, nothing was sent and nothing is recorded.
            if (admitted > 0)
                reportFocusDispatch(onDispatch, FocusDispatchRecord::mayHaveDispatched(delivery));
        });
}

// Gives nothing instead of throwing when the application is gone, does not answer or has no
// focused window, so a poll reads each of these as "not proven yet" and can try again.
std::optional<ulmark::Element> focusedWindowOf(const std::shared_ptr<platform::workspace::RunningApplication>& for_,
                                               double timeout) {
    // Written as a negation so that a timeout that is not a number is turned away too, along with
    // zero and negative ones.
    if (!(timeout > 0) || !for_)
        return std::nullopt;
    const auto application = ulmark::Element::application(*for_);
    if (!application)
        return std::nullopt;
    try {
        return application->withMessagingTimeout(
            static_cast<float>(timeout), [](const ulmark::Element& app) { return app.focusedWindow(); });
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

FocusManagementService::Timing FocusManagementService::Timing::live() {
    // The wait loops measure with one function and pause with the other. A replacement pair must
    // let the time advance while sleeping, or the loops that end on elapsed time would not end.
    return Timing{[] { return platform::ContinuousClock::now(); },
                  [](std::chrono::nanoseconds duration) { platform::taskSleep(duration); }};
}

// The Space service takes its sleep from the timing_ member, since the parameter has been moved
// from by then. This relies on timing_ being declared before spaceService_ in the class, because
// members are initialized in the order of declaration.
FocusManagementService::FocusManagementService(std::shared_ptr<ApplicationServiceProtocol> applications,
                                               DesktopOperationLaneCoordinator& operationLaneCoordinator,
                                               Timing timing)
    : windowIdentityService_(std::make_shared<WindowIdentityService>()), timing_(std::move(timing)),
      spaceService_(std::make_shared<NoopAutomationFeedbackClient>(), timing_.sleep),
      applications_(focusApplicationsOrDefault(std::move(applications))),
      operationLaneCoordinator_(operationLaneCoordinator) {}

double FocusManagementService::secondsSince(platform::ContinuousClock::time_point start) const {
    return std::chrono::duration<double>(timing_.now() - start).count();
}

// ---- Identity check

void FocusManagementService::requireExpectedFocusIdentity(
    const std::optional<WindowMutationIdentity>& expectedIdentity, std::uint32_t windowID,
    const std::optional<ulmark::Element>& element) {
    // An unpinned run passes each of these checks, so the callers need no test of their own.
    if (!expectedIdentity)
        return;
    const std::string id = std::to_string(windowID);
    // An identity for another window is turned down before anything is looked up.
    if (expectedIdentity->windowID != static_cast<std::int64_t>(windowID))
        throw TovikError::windowNotFound("windowId " + id + " contradicts focus receipt");
    FocusTargetIdentityObservation observation;
    const auto catalog = SystemIdentityResolver::exactWindowCatalogObservation(windowID);
    // A window absent from the catalog is not an error yet: the fields stay empty, and the match
    // decides whether a minimized window explains it.
    if (const auto* present = catalog.as<SystemIdentityResolver::ExactWindowCatalogObservation::Present>()) {
        if (const auto identity = SystemIdentityResolver::windowIdentity(present->entry)) {
            observation.catalogOwnerProcessIdentifier = identity->ownerProcessIdentifier;
            observation.catalogBounds = identity->bounds;
        }
    }
    // Read for the expected owner and not for the owner the catalog names; the match then requires
    // the two to be the same process.
    observation.liveProcessStartIdentity =
        SystemIdentityResolver::processStartIdentity(expectedIdentity->ownerProcessIdentifier);
    if (element) {
        // The work receives a copy of the observation with the catalog and process fields filled
        // in, adds the element fields and returns the whole. Nothing on the lane writes into this
        // frame, and the earlier fields survive the assignment.
        observation = focusOwnerRead(element->underlyingElement.pid(),
                                     [observation, element = *element, windows = windowIdentityService_]() mutable {
                                         observation.elementBounds = element.frame();
                                         observation.elementProcessIdentifier = element.pid();
                                         observation.elementWindowID = windows->getWindowID(element, 0.25F);
                                         return observation;
                                     });
    }
    if (!focusTargetIdentityMatches(*expectedIdentity, observation))
        throw TovikError::windowNotFound("windowId " + id + " changed exact focus identity");
}

// ---- The focus run

FocusManagementService::ResolvedFocusWindow FocusManagementService::resolveWindow(std::uint32_t windowID) {
    // Follows a chain from window number to owner process, running application and accessibility
    // element. A missing link leaves the next one empty, so a closed window, an ended process and
    // an element that cannot be found all end in the same error.
    const auto info = WindowIdentityService::exactWindowServerInfo(windowID);
    const auto application =
        info ? platform::workspace::backend()->runningApplication(info->ownerPID) : nullptr;
    const auto handle = application ? findOwnedWindow(windowID, application) : std::nullopt;
    if (!handle)
        throw FocusError::axElementNotFound(windowID);
    return ResolvedFocusWindow{application, handle->element};
}

std::optional<ulmark::AXWindowHandle> FocusManagementService::findOwnedWindow(std::uint32_t windowID,
                                                                              const RunningApplication& owner) {
    // The service and the owner are held by shared pointers inside the work, so they live as long
    // as the lane needs them.
    return focusOwnerRead(owner->processIdentifier(), [windows = windowIdentityService_, windowID, owner] {
        return windows->findWindow(windowID, owner, 1.0F);
    });
}

// Returns once the application is active and throws when it does not become so. An activation is
// sent only if the application is not active yet, with ownership and cancellation checked directly
// before, so a lost or cancelled run sends nothing.
void FocusManagementService::activateApplication(const RunningApplication& application,
                                                 const FocusWindowDispatchContext& context) {
    const auto& guard = context.dispatchGuard;
    bool accepted = false;
    if (!focusApplicationIsActive(application)) {
        if (guard)
            guard->validateOwnership(Stage::applicationActivation);
        platform::checkCancellation();
        accepted = application->activate(0);
    }
    // Covers an application that was already active, which returns at the first poll without a
    // sleep, and an activation that was not accepted, which still gets 3 seconds to become active
    // by other means. Neither adds a record, so the caller's dispatched flag stays as it was.
    if (!accepted) {
        const auto start = timing_.now();
        while (secondsSince(start) < 3.0) {
            if (focusApplicationIsActive(application))
                return;
            timing_.sleep(focusPoll);
        }
        throw FocusError::timeoutWaitingForCondition();
    }
    // Recorded before the wait, so that a time-out below still leaves the activation in the
    // account of the run.
    reportFocusDispatch(context.onDispatch, FocusDispatchRecord::accepted(focusNativeForeground));
    if (guard) {
        guard->acceptedApplicationActivationDispatch = true;
        guard->acceptedDispatch(Stage::applicationActivation);
    }
    bool active = focusApplicationIsActive(application);
    // Up to 30 pauses of 100 ms. The guard is asked before each, so a run that loses its claim
    // stops at the next poll and does not wait out the 3 seconds.
    for (std::int64_t wait = 0; wait < 30 && !active; ++wait) {
        if (guard)
            guard->validateAcceptedActivation();
        timing_.sleep(focusPoll);
        active = focusApplicationIsActive(application);
    }
    // The guard is asked once more first, so a lost claim is reported as such and not as a plain
    // time-out.
    if (!active) {
        if (guard)
            guard->validateAcceptedActivation();
        throw FocusError::timeoutWaitingForCondition();
    }
    // The stage counts as complete only after the application was seen active, not when the
    // activation was accepted.
    if (guard)
        guard->completeDispatch(Stage::applicationActivation);
}

// Runs the whole sequence and must be called with the global write lane already held, as both
// entry points below do. Steps that only read come before the first dispatch, so a missing window
// or a wrong identity ends the run with nothing sent.
void FocusManagementService::focusWindowWithOwnedLane(std::uint32_t windowID, const FocusOptions& options,
                                                      const FocusWindowDispatchContext& given) {
    // Whether this run has sent anything yet: a window found focused before any dispatch was
    // focused by someone else, and the run leaves it as it is.
    bool dispatched = false;
    FocusWindowDispatchContext context = given;
    // The wrapper refers to a local flag, so this copy of the context must not outlive the call.
    // The caller's own callback may be empty and is tested for that.
    context.onDispatch = [&dispatched, inner = given.onDispatch](const FocusDispatchRecord& record) {
        dispatched = true;
        if (inner)
            inner(record);
    };
    const auto& expected = context.expectedIdentity;
    if (!WindowIdentityService::exactWindowServerInfo(windowID))
        throw FocusError::windowNotFound(windowID);
    requireExpectedFocusIdentity(expected, windowID, std::nullopt);
    // A pinned run finds and checks the element before the Space stage, so that a mismatch is
    // noticed while no Space has been changed.
    if (expected) {
        const ResolvedFocusWindow pinned = resolveWindow(windowID);
        requireExpectedFocusIdentity(expected, windowID, pinned.element);
    }
    // A dialog is tied to its parent window; if the parent no longer matches its receipt, the run
    // ends before anything is sent.
    if (context.attachedDialog &&
        !SystemIdentityResolver::validateWindowMutationIdentity(context.attachedDialog->parentIdentity,
                                                                context.attachedDialog->parentBounds)) {
        throw FocusError::focusVerificationFailed(windowID);
    }
    if (options.bringToCurrentSpace || options.switchSpace) {
        handleSpaceFocus(windowID, options.bringToCurrentSpace, expected, context.dispatchGuard,
                         context.onDispatch);
        // Checks catalog and process only. The element is looked up anew just below and then
        // checked with them.
        requireExpectedFocusIdentity(expected, windowID, std::nullopt);
    }
    ResolvedFocusWindow window = resolveWindow(windowID);
    requireExpectedFocusIdentity(expected, windowID, window.element);
    if (!focusApplicationIsActive(window.application))
        requireExpectedFocusIdentity(expected, windowID, window.element);
    activateApplication(window.application, context);

    // The element is looked up again after the activation, first with the owner already known.
    // Only if that finds nothing is the whole chain from the window number followed again, which
    // throws when the window is gone.
    if (auto again = findOwnedWindow(windowID, window.application)) {
        window.element = again->element;
    } else {
        window = resolveWindow(windowID);
    }
    requireExpectedFocusIdentity(expected, windowID, window.element);
    if (context.attachedDialog) {
        try {
            // A dialog gets at most 0.15 seconds to show that it already holds the focus, less if
            // the caller's timeout is shorter. With proof, no write or raise is sent.
            verifyWindowFocus(window.element, windowID, std::min(options.timeout, 0.15),
                              context.attachedDialog, expected);
            return;
        } catch (const platform::CancellationError&) {
            // Cancellation must end the run. Other errors fall through to the write and raise,
            // including a changed identity, which is checked again there before anything is sent.
            throw platform::CancellationError();
        } catch (...) {
        }
    } else if (!dispatched && !context.dispatchGuard && options.retryCount >= 1 &&
               alreadyFocused(window.element, windowID, expected)) {
        // Nothing was sent and the proof already holds: a main-window write and a raise now would
        // be reported as the change that someone else had made. A guarded run's owner tells a
        // satisfied target itself, before each dispatch.
        return;
    }
    focusWindowElement(window.element, windowID, options, context);
}

// One attempt is a main-window write, a raise and a wait for proof. The proof decides and not the
// answers: without strict ownership, a write and a raise that both return errors still end in
// success if the window is then seen focused. With a retryCount of 3 there are at most three
// attempts with two pauses between them.
void FocusManagementService::focusWindowElement(const ulmark::Element& element, std::uint32_t windowID,
                                                const FocusOptions& options,
                                                const FocusWindowDispatchContext& context) {
    // The loop tests its limit at the end of an attempt, so without this line a count of 0 would
    // still send once.
    if (options.retryCount < 1)
        throw FocusError::focusVerificationFailed(windowID);
    const auto& guard = context.dispatchGuard;
    const bool strict = guard && guard->requiresStrictDispatchOwnership;
    for (std::int64_t attempt = 1;; ++attempt) {
        // Repeated for each attempt, because the wait for proof and the pause leave time for the
        // window to change.
        requireExpectedFocusIdentity(context.expectedIdentity, windowID, element);
        if (guard)
            guard->validateOwnership(Stage::setMainWindow);
        platform::checkCancellation();

        // A write answered with anything but the system's own refusal was sent: the application
        // may have made it, or may still make it, whatever it answered.
        const std::int32_t mainWrite = focusWindowChange(
            element.underlyingElement, focusValueForeground, context.onDispatch,
            [](const platform::ax::ElementRef& window) {
                return platform::ax::backend()->setAttributeValue(window, "AXMain", platform::Value::boolean(true));
            });
        // Success is recorded as accepted, and an answer that proves the call was not performed
        // leaves no record. Other errors become a possible dispatch and the attempt goes on to the
        // raise. A time-out does not reach this point: focusWindowChange has recorded it, and its
        // error leaves the method.
        if (mainWrite == platform::ax::error::success) {
            reportFocusDispatch(context.onDispatch, FocusDispatchRecord::accepted(focusValueForeground));
            if (guard)
                guard->completeDispatch(Stage::setMainWindow);
        } else if (!BoundedBackgroundWindowAX::callProvesNotPerformed(mainWrite)) {
            reportFocusDispatch(context.onDispatch,
                                FocusDispatchRecord::mayHaveDispatched(focusValueForeground));
        }

        bool raised = false;
        // Without strict ownership, any error in this block except cancellation is dropped and the
        // proof below has the last word. That includes a changed identity, which the proof checks
        // again on each poll.
        try {
            requireExpectedFocusIdentity(context.expectedIdentity, windowID, element);
            if (guard)
                guard->validateOwnership(Stage::raiseWindow);
            platform::checkCancellation();
            const std::int32_t raise = focusWindowChange(
                element.underlyingElement, focusActionForeground, context.onDispatch,
                [](const platform::ax::ElementRef& window) {
                    return platform::ax::backend()->performAction(window, "AXRaise");
                });
            if (raise == platform::ax::error::success) {
                raised = true;
                reportFocusDispatch(context.onDispatch, FocusDispatchRecord::accepted(focusActionForeground));
                // A run without strict ownership completes the stage as soon as the raise is
                // accepted, and an objection of the guard does not undo it. A strict run completes
                // it after the proof.
                if (!strict && guard) {
                    try {
                        guard->completeDispatch(Stage::raiseWindow);
                    } catch (const platform::CancellationError&) {
                        throw;
                    } catch (...) {
                    }
                }
            } else {
                if (!BoundedBackgroundWindowAX::callProvesNotPerformed(raise))
                    reportFocusDispatch(context.onDispatch,
                                        FocusDispatchRecord::mayHaveDispatched(focusActionForeground));
                // Caught by the handler just below: a strict run passes it on, another run goes on
                // to the proof.
                throw ulmark::AccessibilitySystemError(static_cast<ulmark::AXError>(raise));
            }
        } catch (const platform::CancellationError&) {
            throw platform::CancellationError();
        } catch (...) {
            if (strict)
                throw;
        }

        try {
            verifyWindowFocus(element, windowID, options.timeout, context.attachedDialog,
                              context.expectedIdentity);
        } catch (const platform::CancellationError&) {
            throw;
        } catch (...) {
            // A strict run gets no second attempt once its raise was accepted, so it cannot raise
            // the window twice. Otherwise the last attempt passes its error on: with a retryCount
            // of 3, attempts 1 and 2 pause and repeat, and attempt 3 throws.
            if ((strict && raised) || attempt >= options.retryCount)
                throw;
            timing_.sleep(focusPause);
            continue;
        }
        // The flag is set last, so it stays unset if the guard objects to the completion.
        if (raised && strict) {
            guard->completeDispatch(Stage::raiseWindow);
            guard->completedStrictTerminalDispatch = true;
        }
        return;
    }
}

// ---- Space stage

void FocusManagementService::handleSpaceFocus(std::uint32_t windowID, bool bringToCurrentSpace,
                                              const std::optional<WindowMutationIdentity>& expectedIdentity,
                                              const std::shared_ptr<FocusDispatchGuard>& dispatchGuard,
                                              const FocusDispatchAccounting::OnDispatch& onDispatch) {
    // Asked before any branch is chosen, so a run without a claim does not reach the Space
    // service.
    if (dispatchGuard)
        dispatchGuard->validateOwnership(Stage::spaceTransition);
    // For Space calls that return no outcome of their own. A throw does not tell how far the call
    // got, so it is recorded as a possible dispatch before the error goes on.
    const auto unpinned = [&](const std::function<void()>& dispatch) {
        try {
            dispatch();
        } catch (...) {
            reportFocusDispatch(onDispatch, FocusDispatchRecord::mayHaveDispatched(focusNativeForeground));
            throw;
        }
        reportFocusDispatch(onDispatch, FocusDispatchRecord::accepted(focusNativeForeground));
    };
    // Bringing the window here takes precedence when both options are set. The move must have been
    // delivered in the background, whereas the pinned switch further down must have been in the
    // foreground.
    if (bringToCurrentSpace && expectedIdentity) {
        const auto outcome = FocusDispatchAccounting::requirePinnedSpaceOutcome(
            spaceService_.moveWindowToCurrentSpaceResult(windowID, *expectedIdentity), *expectedIdentity,
            Delivery::Mode::background, "Exact-window move to current Space");
        // Replays the units of the outcome through the callback. A confirmed no-change replays
        // nothing, so the run still counts as not having sent anything and may leave an already
        // focused window alone.
        FocusDispatchAccounting::report(outcome, onDispatch);
    } else if (bringToCurrentSpace) {
        platform::checkCancellation();
        unpinned([&] {
            const auto current = spaceService_.getCurrentSpace();
            if (!current)
                throw SpaceError::failedToGetCurrentSpace();
            spaceService_.moveWindowToSpace(windowID, current->id);
        });
    } else if (expectedIdentity) {
        const auto outcome = FocusDispatchAccounting::requirePinnedSpaceOutcome(
            spaceService_.switchToWindowSpaceResult(windowID, *expectedIdentity), *expectedIdentity,
            Delivery::Mode::foreground, "Exact-window Space switch");
        FocusDispatchAccounting::report(outcome, onDispatch);
    } else {
        const auto spaces = spaceService_.getSpacesForWindow(windowID);
        // Looks at the first Space listed. When it is active, the call is made without a record,
        // so it does not count as a change; an empty list takes the recorded path.
        if (!spaces.empty() && spaces.front().isActive) {
            spaceService_.switchToWindowSpace(windowID);
        } else {
            platform::checkCancellation();
            unpinned([&] { spaceService_.switchToWindowSpace(windowID); });
        }
    }
    // Applies to each branch that did not throw, including one that changed nothing.
    timing_.sleep(focusPause);
}

// ---- Verification

std::optional<ulmark::Element> FocusManagementService::focusedWindow(const RunningApplication& for_,
                                                                     double timeout) {
    return focusedWindowOf(for_, timeout);
}

// Polls until the proof holds or the time is used up. An element without a running owner fails at
// once, because waiting cannot help. A timeout of zero or less makes no poll and ends in the
// time-out error.
void FocusManagementService::verifyWindowFocus(
    const ulmark::Element& element, std::uint32_t windowID, double timeout,
    const std::optional<AttachedDialogFocusReceipt>& attachedDialog,
    const std::optional<WindowMutationIdentity>& expectedIdentity) {
    const auto pid = element.pid();
    const auto application =
        pid && *pid > 0 ? platform::workspace::backend()->runningApplication(*pid) : nullptr;
    if (!application)
        throw FocusError::focusVerificationFailed(windowID);
    const auto start = timing_.now();
    while (secondsSince(start) < timeout) {
        requireExpectedFocusIdentity(expectedIdentity, windowID, element);
        // Each poll may use at most 0.1 seconds per read and no more than what is left. With a
        // timeout of 0.15, the second poll gets under 0.05. If the identity check has used up the
        // rest, the value is not positive and the focused window is not read.
        const double remaining = timeout - secondsSince(start);
        if (focusProven(element, windowID, *pid, application, std::min(0.1, remaining), attachedDialog))
            return;
        timing_.sleep(focusPoll);
    }
    throw FocusError::focusVerificationTimeout(windowID);
}

bool FocusManagementService::focusProven(const ulmark::Element& element, std::uint32_t windowID, std::int32_t pid,
                                         const RunningApplication& application, double readTimeout,
                                         const std::optional<AttachedDialogFocusReceipt>& attachedDialog) {
    // One poll of the owner, on its lane when asked on the main actor.
    return focusOwnerRead(pid, [element, application, attachedDialog, windowID, readTimeout, pid,
                                windows = windowIdentityService_] {
        // A state that cannot be read counts as not minimized, so the other conditions decide.
        const bool minimized = element.isMinimized().value_or(false);
        std::optional<ulmark::Element> focused;
        std::optional<std::uint32_t> focusedID;
        if (readTimeout > 0) {
            focused = focusedWindowOf(application, readTimeout);
            if (focused)
                focusedID = windows->getWindowID(*focused, static_cast<float>(readTimeout));
        }
        const auto frontmost = platform::workspace::backend()->frontmostApplication();
        const std::optional<std::int32_t> frontmostPid =
            frontmost ? std::optional<std::int32_t>(frontmost->processIdentifier()) : std::nullopt;
        // An unreadable front application or focused window leaves an empty value, which equals
        // neither the process nor the window number, so missing information does not count as
        // proof.
        if (!attachedDialog)
            return frontmostPid == pid && focusedID == windowID && !minimized;
        // For a dialog the focused window is judged against both the dialog and its parent, so the
        // plain comparison of window numbers does not apply.
        return !minimized && dialogHoldsFocusedWindow(attachedDialog->parentIdentity, pid, focused, frontmostPid,
                                                      attachedDialog->dialog, element);
    });
}

// A single poll of the proof, without a wait. A missing owner gives false and lets the run go on,
// but a changed identity still throws, because sending to such a window would be wrong.
bool FocusManagementService::alreadyFocused(const ulmark::Element& element, std::uint32_t windowID,
                                            const std::optional<WindowMutationIdentity>& expectedIdentity) {
    const auto pid = element.pid();
    const auto application =
        pid && *pid > 0 ? platform::workspace::backend()->runningApplication(*pid) : nullptr;
    if (!application)
        return false;
    requireExpectedFocusIdentity(expectedIdentity, windowID, element);
    return focusProven(element, windowID, *pid, application, 0.1, std::nullopt);
}

// ---- Public wrappers

void FocusManagementService::focusWindow(std::uint32_t windowID, const FocusOptions& options) {
    // Runs with an empty context: no expected identity, no guard and no listener. Errors reach the
    // caller as they were thrown, without an account of what was sent before.
    platform::MainActor::run([&] {
        operationLaneCoordinator_.run(DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
            focusWindowWithOwnedLane(windowID, options, FocusWindowDispatchContext{});
        });
    });
}

DesktopActionOutcome
FocusManagementService::focusWindowResult(std::uint32_t windowID, const FocusOptions& options,
                                          const std::optional<WindowMutationIdentity>& expectedIdentity) {
    return platform::MainActor::run([&] {
        // Declared outside the try block because the handlers and the success path all read it.
        DesktopActionSequenceAccumulator accumulator;
        FocusWindowDispatchContext context;
        context.expectedIdentity = expectedIdentity;
        context.onDispatch = [&accumulator](const FocusDispatchRecord& record) {
            FocusDispatchAccounting::recordStep(accumulator, record);
        };
        const std::string hint = "Observe the exact window before retrying focus.";
        try {
            operationLaneCoordinator_.run(DesktopOperationScope::global(), DesktopOperationAccess::write,
                                          [&] { focusWindowWithOwnedLane(windowID, options, context); });
        } catch (const platform::CancellationError&) {
            // A cancellation that may have come after a dispatch is reported as a failure with the
            // recorded steps. Without one, the plain cancellation goes on, so the caller can tell
            // that the desktop was not touched.
            if (auto failure = accumulator.cancellationFailure(
                    Outcome::Route::local, "Window focus was cancelled after dispatch may have begun.", hint,
                    "Focus task cancelled"))
                throw *failure;
            throw platform::CancellationError();
        } catch (...) {
            // With no recorded dispatch the original error goes on unchanged. A rejected pinned
            // Space result takes this way and keeps the outcome it carries, as it throws before
            // its units are replayed.
            if (!accumulator.mutationDisposition().mutationDispatched())
                throw;
            const std::exception_ptr error = platform::normalizeError(std::current_exception());
            const auto* failure = platform::errorAs<DesktopActionFailure>(error);
            // A failure that already has an outcome is the base as it stands. Any other error is
            // wrapped as a refusal of the step that failed, and the accumulator then joins it with
            // the steps recorded earlier, so the wrapper alone does not claim that nothing was
            // sent.
            const DesktopActionFailure base =
                failure
                    ? *failure
                    : DesktopActionFailure::preDispatchRefusal(Outcome::Route::local,
                                                               Outcome::RefusalReason::operationUnsupported,
                                                               platform::localizedDescriptionOf(error), hint,
                                                               platform::descriptionOf(error), std::nullopt);
            throw accumulator.failure(base, "Window focus did not complete with a verified exact target.",
                                      hint, std::nullopt);
        }
        // Reached only when the run returned without an error, so the proof holds. For example,
        // two accepted but unverified units become a confirmed change of two.
        return FocusDispatchAccounting::verifiedFocusOutcome(accumulator.successResolution());
    });
}

// ---- Best window

std::vector<WindowIdentityInfo>
FocusManagementService::prioritizeWindows(const std::vector<WindowIdentityInfo>& windows) {
    std::vector<WindowIdentityInfo> prioritized;
    // Keeps the incoming order and drops windows that are unlikely to be meant, such as one of 49
    // by 600, which is too narrow, or one with an alpha of 0.
    std::copy_if(windows.begin(), windows.end(), std::back_inserter(prioritized),
                 [](const WindowIdentityInfo& window) {
                     return window.layer == 0 && window.bounds.size.width >= 50 &&
                            window.bounds.size.height >= 50 && window.alpha > 0;
                 });
    // Falls back to the full list when the filter leaves nothing, so a non-empty input gives a
    // non-empty result, on which findBestWindow relies.
    return prioritized.empty() ? windows : prioritized;
}

std::optional<std::uint32_t>
FocusManagementService::findBestWindow(const std::string& applicationName,
                                       const std::optional<std::string>& windowTitle) {
    return platform::MainActor::run([&]() -> std::optional<std::uint32_t> {
        const ServiceApplicationInfo info = applications_->findApplication(applicationName);
        const auto application = platform::workspace::backend()->runningApplication(info.processIdentifier);
        if (!application)
            throw FocusError::applicationNotRunning(applicationName);
        // The window server's windows of the process; the application itself is not asked.
        const auto windows =
            windowIdentityService_->getWindows(application->processIdentifier(), std::nullopt, std::nullopt);
        // Without this check, taking the first window at the end would read from an empty list.
        if (windows.empty())
            throw FocusError::noWindowsFound(applicationName);
        const auto prioritized = prioritizeWindows(windows);
        if (windowTitle) {
            // The filtered windows are searched first, so a small or hidden window with a matching
            // title is chosen only when no ordinary one matches.
            for (const auto* list : {&prioritized, &windows}) {
                for (const auto& window : *list) {
                    if (windowTitleContains(window.title, *windowTitle))
                        return window.windowID;
                }
            }
        }
        // A title that matches nothing is not an error: the first filtered window is returned, as
        // if no title had been given.
        return prioritized.front().windowID;
    });
}

} // namespace tovik::automation
