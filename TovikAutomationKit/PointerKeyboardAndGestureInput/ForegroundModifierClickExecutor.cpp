// Where the modifier click sends input, and what proves, at the moment it goes out, that it lands
// where it is aimed. Its modifier keys, press and release are posted to the whole system in one
// sequence, so the proof precedes the first of them.
//
// - The focusing of the exact window first: its application activated, the window made main and
//   raised, each step's foreground observed afterwards and any other owner refused.
// - The modifier keys and the click (`preparedClick`): right before, the target's generation is
//   frontmost with the exact window focused, the cursor's shared owner is unchanged, and the
//   window list and the hit test at the point both answer that window (`validateFinalPointerRoute`).
// - The focus restored afterwards: to the window and application that held it before, each
//   checked by its read-back.

#include "TovikAutomationKit/PointerKeyboardAndGestureInput/ForegroundModifierClickExecutor.hpp"

#include <cmath>
#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using Executor = ForegroundModifierClickExecutor;
using Outcome = DesktopActionOutcome;
using ModifierClickReason = DesktopActionOutcome::RefusalReason;
using SequenceStep = DesktopActionSequenceAccumulator::Step;

// Goes with failures where the click may already have landed, so the caller looks at the target
// before repeating it.
constexpr const char* modifierClickObserveHint = "Observe the exact target before deciding whether to retry.";
// Used where restoring the cursor or the focus failed: the whole desktop may differ from what the
// caller last saw, not just the target.
constexpr const char* modifierClickInspectHint =
    "Inspect the shared desktop state before taking another input action.";
constexpr const char* modifierClickRouteHint = "Observe the exact target again before retrying.";
constexpr const char* modifierClickFocusRestorationMessage =
    "Modifier-click could not restore the prior foreground window or application.";

// A refusal speaks only for the step that raised it. Input sent by earlier steps is kept in the
// sequence accumulator and joined to the refusal in `requireSuccessfulCleanupAndAction`.
DesktopActionFailure modifierClickRefusal(ModifierClickReason reason, std::string message,
                                          std::optional<std::string> hint = std::nullopt,
                                          std::optional<std::string> cause = std::nullopt) {
    return DesktopActionFailure::preDispatchRefusal(Outcome::Route::local, reason, std::move(message),
                                                    std::move(hint), std::move(cause), std::nullopt);
}

// For steps that may or may not have reached the system. An empty `unitCount` means that the
// number of dispatched units is not known, which is different from zero.
DesktopActionFailure modifierClickIndeterminate(Outcome::Delivery::Mechanism mechanism,
                                                std::optional<Outcome::DispatchUnitCount> unitCount,
                                                std::string message, std::optional<std::string> hint,
                                                std::optional<std::string> cause) {
    return DesktopActionFailure::indeterminate(
        Outcome::Route::local, Outcome::Delivery{mechanism, Outcome::Delivery::Mode::foreground},
        Outcome::IndeterminateEvidence::completionUnknown, unitCount, std::move(message), std::move(hint),
        std::move(cause));
}

bool modifierClickCancelled(const std::exception_ptr& error) {
    return platform::errorAs<platform::CancellationError>(error) != nullptr;
}

// Throws a wrapper rather than the plain refusal, because `attemptClick` recognises the wrapper
// type, turns all restoration off, and then unwraps the refusal for the caller.
[[noreturn]] void loseFinalPointerRoute(std::string message) {
    throw ModifierClickPointerRouteLossFailure(modifierClickRefusal(
        ModifierClickReason::targetUnavailable, std::move(message), modifierClickRouteHint));
}

} // namespace

Executor::ForegroundModifierClickExecutor(DesktopOperationLaneCoordinator& laneCoordinator,
                                          Dependencies dependencies)
    : laneCoordinator_(laneCoordinator), dependencies_(std::move(dependencies)) {}

UIAutomationActionResult<ForegroundModifierClickResult>
Executor::execute(const ForegroundModifierClickRequest& request) {
    // An identity without captured bounds skips this comparison. When both are present they must
    // agree before the lane is requested, so a contradictory request never waits for the desktop.
    const WindowMutationIdentity& identity = request.windowIdentity;
    if (identity.capturedBounds &&
        !platform::exactlyEqualBounds(*identity.capturedBounds, request.windowBounds))
        throw TovikError::snapshotStale(
            "Exact-window receipt bounds do not match the captured window identity");
    const UIAutomationTarget::ExactWindow target(identity, request.windowBounds, std::nullopt);
    // Tells a cancellation while waiting for the lane from one raised by the work itself. Only the
    // first can be reported as a refusal with certainty that nothing was sent; once the lambda has
    // started, the cancellation is passed on unchanged.
    bool started = false;
    try {
        // Foreground application, focus, cursor and modifier keys belong to the whole session, so
        // the lane is global and exclusive rather than tied to the target window.
        return laneCoordinator_.run(DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
            started = true;
            return executeOwned(request, target);
        });
    } catch (const platform::CancellationError&) {
        if (started)
            throw;
        throw modifierClickRefusal(
            ModifierClickReason::requestCancelled,
            "Modifier-click was cancelled before acquiring its foreground operation lane.");
    }
}

UIAutomationActionResult<ForegroundModifierClickResult>
Executor::executeOwned(const ForegroundModifierClickRequest& request,
                       const UIAutomationTarget::ExactWindow& target) {
    // Everything that can be refused without touching the desktop comes first. Validation and
    // event preparation both run before focusing, so a bad point or a missing permission leaves
    // the foreground as it was.
    validate(request, target);
    const PreparedClick preparedClick = prepareClickBeforeForegroundSetup(request);

    // Must be read before focusing, which overwrites it. Without both the prior application and
    // its exact window there would be nothing to restore to, so the click is refused while the
    // desktop is still unchanged.
    const std::optional<ApplicationProcessIdentity> priorProcess = dependencies_.currentFrontmostIdentity();
    if (!priorProcess)
        throw modifierClickRefusal(
            ModifierClickReason::targetUnavailable,
            "Modifier-click could not capture the prior foreground application for restoration.");
    const std::optional<UIAutomationTarget::ExactWindow> priorWindow =
        dependencies_.currentFocusedExactWindow();
    if (!priorWindow)
        throw modifierClickRefusal(
            ModifierClickReason::targetUnavailable,
            "Modifier-click could not capture the exact prior focused window for restoration.");
    // Only checks that the cursor can be read; the position is dropped here. `attemptClick` reads
    // it again just before the click, and that later value is the one restored.
    if (!dependencies_.currentCursorLocation())
        throw modifierClickRefusal(ModifierClickReason::targetUnavailable,
                                   "Modifier-click could not capture the physical cursor for restoration.");
    // Baseline for the rest of the run. `attemptClick` compares a fresh token with it, so it has
    // to be taken before focusing starts or input during the focusing would go unnoticed.
    const SharedInputActivityToken startToken = requireReleasedInputActivity();

    const ApplicationProcessIdentity owner = request.windowIdentity.processIdentity();
    // Shared with the guard given to `focusExactWindow`, and read again here once focusing has
    // ended or thrown. It starts from the prior focus with both activation flags false; `expected`
    // later tells the restoration which focus it should find.
    auto ownership = std::make_shared<TargetFocusOwnershipState>(
        TargetFocusOwnershipState{FocusObservation{*priorProcess, priorWindow}, false, false});
    const TargetFocusObservation targetObservation{owner, target};
    DesktopActionSequenceAccumulator sequence;
    CleanupFailures cleanupFailures;

    // Restores the prior focus when the session still shows `token`; the restoration's steps
    // join the sequence.
    auto restoreFocus =
        [&](const SharedInputActivityToken& token) -> std::optional<SharedDesktopRestorationStatus> {
        // Has to be read before `sequence` is replaced by the restoration's copy. With 1 step
        // before and 2 after, a failed restoration counts as having recorded a step, which changes
        // how its error is classified.
        const std::int64_t stepsBefore = sequence.completedStepCount();
        ModifierClickFocusRestorationAttempt restoration =
            restoreFocusAcrossCancellationBoundary(ModifierClickFocusRestorationContext{
                *priorProcess, priorWindow, target, ownership->expected, token, sequence});
        sequence = restoration.sequence;
        if (restoration.status)
            return restoration.status;
        // A failed restoration is stored, not thrown, so the remaining cleanup can still run.
        // Callers get an empty status, and the stored entry later makes
        // `requireSuccessfulCleanupAndAction` throw.
        cleanupFailures.emplace_back(
            "Focus restoration",
            focusRestorationCleanupFailure(restoration.error, sequence.completedStepCount() > stepsBefore));
        return std::nullopt;
    };

    try {
        const Outcome focusOutcome = dependencies_.focusExactWindow(
            target, makeTargetFocusGuard(target, targetObservation, startToken, ownership));
        // Recorded before the checks below, so that a focusing which did go out still counts when
        // one of them refuses.
        sequence.record(SequenceStep::reportedOutcome(focusOutcome, Outcome::DispatchUnitCount::one()));
        // A confirmed outcome alone is not enough. The frontmost process, the focused window and
        // the window's identity and bounds are read again, and a mismatch in one of them ends the
        // run before a modifier key is pressed.
        if (!focusOutcome.isConfirmed() || dependencies_.currentFrontmostIdentity() != owner ||
            dependencies_.currentFocusedExactWindow() != target ||
            !dependencies_.validateExactWindow(request.windowIdentity, request.windowBounds))
            throw modifierClickRefusal(ModifierClickReason::targetUnavailable,
                                       "Modifier-click could not confirm the exact foreground window.");
    } catch (...) {
        // Two kinds of failure meet here. If focus ownership was lost to someone else, the wrapper
        // is removed and nothing is restored; for other errors the prior focus is restored,
        // provided no activation is pending and the input token still holds.
        std::exception_ptr primary = std::current_exception();
        if (const auto* loss = platform::errorAs<ModifierClickFocusOwnershipLossFailure>(primary)) {
            // The desktop now shows newer state: nothing is restored over it.
            primary = std::make_exception_ptr(loss->failure);
            if (ownership->hasAcceptedApplicationActivation)
                primary = acceptedActivationFailure(primary, sequence);
        } else {
            // Runs before `restoreFocus` on purpose. It adds an activation step only if the
            // sequence shows no mutation yet, and a step recorded by the restoration would hide
            // that the activation was missing.
            if (ownership->hasAcceptedApplicationActivation)
                primary = acceptedActivationFailure(primary, sequence);
            // A pending activation may still bring the target forward.
            if (!ownership->hasPendingApplicationActivation && tokenHolds(startToken))
                (void)restoreFocus(startToken);
        }
        // Does not return here: `primary` is set, and with a primary failure each path through
        // that method throws. The click below is therefore reached only after a confirmed
        // focusing.
        requireSuccessfulCleanupAndAction(std::move(cleanupFailures), primary, sequence);
    }

    // Failures around the click come back inside `attempt` instead of being thrown, so that cursor
    // and focus can be put back before the error is raised. The sequence is passed as a copy and
    // replaced by the returned one.
    ClickAttempt attempt = attemptClick(request, target, preparedClick, startToken, sequence);
    sequence = attempt.sequence;
    SharedDesktopRestorationStatus cursorStatus = SharedDesktopRestorationStatus::notNeeded;
    SharedDesktopRestorationStatus focusStatus = SharedDesktopRestorationStatus::notNeeded;
    bool cursorRestorationRan = false;
    // When the token no longer holds, someone else's input is newer and the focus stays as it is.
    // That is reported as `preservedNewerState` if a click may have gone out or cursor restoration
    // was tried, and as `notNeeded` otherwise.
    auto decideFocusRestoration = [&](const SharedInputActivityToken& token) {
        if (!tokenHolds(token)) {
            focusStatus = attempt.clickMayHaveDispatched || cursorRestorationRan
                              ? SharedDesktopRestorationStatus::preservedNewerState
                              : SharedDesktopRestorationStatus::notNeeded;
            return;
        }
        focusStatus = restoreFocus(token).value_or(SharedDesktopRestorationStatus::notNeeded);
    };

    // Chooses what to put back. Lost ownership restores neither cursor nor focus; an attempt that
    // never reached the click restores only focus; a click that may have gone out restores the
    // cursor first and then the focus.
    if (!attempt.cursorRestorationAllowed) {
        // Ownership was lost: nothing is restored.
    } else if (!attempt.clickMayHaveDispatched || attempt.cursorUntouched) {
        if (attempt.expectedInputActivity) {
            decideFocusRestoration(*attempt.expectedInputActivity);
        } else {
            focusStatus = attempt.clickMayHaveDispatched ? SharedDesktopRestorationStatus::preservedNewerState
                                                         : SharedDesktopRestorationStatus::notNeeded;
        }
    } else if (!attempt.expectedInputActivity) {
        focusStatus = SharedDesktopRestorationStatus::preservedNewerState;
    } else {
        // A copy, because a successful restoration moves the cursor itself and must be added to
        // the expected count. If `moved` was 4 after the click, the restoring move makes it 5;
        // without the adjustment that own move would look like newer user input and block the
        // focus restoration.
        SharedInputActivityToken expected = *attempt.expectedInputActivity;
        // Set before the call, so a restoration that throws also counts as having run when the
        // focus status is chosen.
        cursorRestorationRan = true;
        try {
            // `cursorBeforeClick` holds a value here: this branch needs `clickMayHaveDispatched`,
            // which `attemptClick` sets only after the cursor was read successfully.
            cursorStatus = dependencies_.restoreCursor(*attempt.cursorBeforeClick, request.point, expected);
            if (cursorStatus == SharedDesktopRestorationStatus::restored) {
                sequence.record(
                    SequenceStep::dispatched(Outcome::Route::local,
                                             Outcome::Delivery{Outcome::Delivery::Mechanism::globalEvents,
                                                               Outcome::Delivery::Mode::foreground},
                                             Outcome::DispatchUnitCount::one()));
                // The restoring move is the executor's own input.
                if (expected.tracksActivity)
                    expected.moved += 1;
            }
        } catch (...) {
            // An error that already describes its own dispatch is kept as it is, and a
            // cancellation becomes a refusal. Anything else is indeterminate with no unit count,
            // since the restoring move may or may not have taken place.
            const std::exception_ptr error = std::current_exception();
            const std::string cause = platform::localizedDescriptionOf(error);
            constexpr const char* message = "Modifier-click could not restore the physical cursor.";
            if (const auto* failure = platform::errorAs<DesktopActionFailure>(error)) {
                cleanupFailures.emplace_back("Cursor restoration", *failure);
            } else if (modifierClickCancelled(error)) {
                cleanupFailures.emplace_back("Cursor restoration",
                                             modifierClickRefusal(ModifierClickReason::requestCancelled,
                                                                  message, std::nullopt, cause));
            } else {
                cleanupFailures.emplace_back(
                    "Cursor restoration",
                    modifierClickIndeterminate(Outcome::Delivery::Mechanism::globalEvents, std::nullopt,
                                               message, modifierClickInspectHint, cause));
            }
            // Only a placeholder: the entry just added to `cleanupFailures` makes the run throw,
            // so this status never reaches a result.
            cursorStatus = SharedDesktopRestorationStatus::notNeeded;
        }
        // Reached after a failed cursor restoration too, so one failing cleanup does not prevent
        // the other. `expected` then lacks the additional move.
        decideFocusRestoration(expected);
    }

    // All cleanup is over by now. The click's error and the cleanup errors are combined into one
    // failure, so neither hides the other.
    if (!cleanupFailures.empty() || attempt.attemptError)
        requireSuccessfulCleanupAndAction(std::move(cleanupFailures), attempt.attemptError, sequence);

    // Without a combined outcome the steps cannot be reported as a success, even though none of
    // them threw. The units known so far are carried into the failure.
    const DesktopActionSequenceAccumulator::Resolution resolution = sequence.successResolution();
    if (!resolution.outcome)
        throw modifierClickIndeterminate(Outcome::Delivery::Mechanism::globalEvents,
                                         resolution.mutationDisposition.unitCount(),
                                         "Modifier-click completed without a composable action outcome.",
                                         modifierClickObserveHint, std::nullopt);
    return UIAutomationActionResult<ForegroundModifierClickResult>(
        ForegroundModifierClickResult{cursorStatus, focusStatus}, resolution.outcome,
        DesktopTargetIdentity(target));
}

void Executor::validate(const ForegroundModifierClickRequest& request,
                        const UIAutomationTarget::ExactWindow& exactWindow) {
    const platform::Point point = request.point;
    // The finite check is separate so that a NaN or infinite coordinate is refused without relying
    // on how `contains` compares it.
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !exactWindow.bounds().contains(point))
        throw modifierClickRefusal(ModifierClickReason::invalidRequest,
                                   "Modifier-click point must be finite and inside the exact target window.");
    // Duplicates show up as a size difference: `control` listed twice gives a set of 1 against a
    // list of 2 and is refused as invalid, before the later rule on Control is reached.
    const std::set<PointerModifier> distinct(request.modifiers.begin(), request.modifiers.end());
    if (request.modifiers.empty() || distinct.size() != request.modifiers.size())
        throw modifierClickRefusal(ModifierClickReason::invalidRequest,
                                   "Modifier-click requires one or more unique modifiers.");
    if (request.clickType == ClickType::longPress)
        throw modifierClickRefusal(ModifierClickReason::operationUnsupported,
                                   "Modifier-click does not support long press.");
    // On macOS a Control-click acts as a secondary click and can open a contextual menu, so a left
    // click with `control` is refused together with `right`.
    if (request.clickType == ClickType::right || distinct.count(PointerModifier::control) != 0)
        throw modifierClickRefusal(
            ModifierClickReason::operationUnsupported,
            "Modifier-click does not support contextual right- or Control-click restoration.");
    // A window id that is no 32-bit window number cannot be the receipted window: it is never
    // truncated into another one.
    const std::optional<std::uint32_t> windowNumber =
        platform::narrow<std::uint32_t>(request.windowIdentity.windowID);
    // Zero is refused as well as an id that does not fit: 4294967297 has no 32-bit value, where a
    // plain cast would make it window 1. The short circuit means the live window is checked only
    // with a usable number.
    if (!windowNumber || *windowNumber < 1 ||
        !dependencies_.validateExactWindow(request.windowIdentity, request.windowBounds))
        throw modifierClickRefusal(ModifierClickReason::targetUnavailable,
                                   "Modifier-click exact-window receipt is stale.");
}

Executor::PreparedClick
Executor::prepareClickBeforeForegroundSetup(const ForegroundModifierClickRequest& request) {
    // The handlers go from specific to general. A `DesktopActionFailure` already has the right
    // form and passes unchanged; the others are rewritten as refusals, because nothing has been
    // sent at this stage.
    try {
        return dependencies_.prepareClick(request.point, request.clickType, request.modifiers);
    } catch (const DesktopActionFailure&) {
        throw;
    } catch (const TovikError& error) {
        // Only a missing event-synthesizing permission is reported as `permissionDenied`, which
        // the caller can solve by granting it. Other `TovikError` values become
        // `operationUnsupported`.
        const bool missingPermission = error.is<TovikError::PermissionDeniedEventSynthesizing>();
        throw modifierClickRefusal(
            missingPermission ? ModifierClickReason::permissionDenied
                              : ModifierClickReason::operationUnsupported,
            "Modifier-click could not prepare its event sequence before foreground setup.",
            "Grant Event Synthesizing permission or inspect the runtime before retrying.",
            error.localizedDescription());
    } catch (...) {
        throw modifierClickRefusal(
            ModifierClickReason::operationUnsupported,
            "Modifier-click could not prepare its event sequence before foreground setup.",
            "Inspect the runtime before retrying.",
            platform::localizedDescriptionOf(std::current_exception()));
    }
}

SharedInputActivityToken Executor::requireReleasedInputActivity() {
    // Input held down now would continue into the newly focused window and mix with the click's
    // modifiers, so all three held fields must be zero. The same token is returned as the
    // baseline, so the check and the later comparisons refer to one reading.
    const SharedInputActivityToken token = dependencies_.sharedInputActivityToken();
    if (token.heldKeysLow != 0 || token.heldKeysHigh != 0 || token.heldMouseButtons != 0)
        throw modifierClickRefusal(ModifierClickReason::targetUnavailable,
                                   "Modifier-click requires every autorepeating key or held mouse button to "
                                   "be released before focus.",
                                   "Release held input and retry from a fresh observation.");
    return token;
}

Executor::ClickAttempt
Executor::attemptClick(const ForegroundModifierClickRequest& request,
                       const UIAutomationTarget::ExactWindow& exactWindow, const PreparedClick& preparedClick,
                       const std::optional<SharedInputActivityToken>& inputActivityToken,
                       DesktopActionSequenceAccumulator sequence) {
    // Starts from the most cautious state: restoration not allowed, cursor untouched, nothing
    // dispatched. Each permission is granted below only after its condition has been shown.
    ClickAttempt attempt{std::move(sequence), std::nullopt, nullptr, std::nullopt, true, false, false};
    // A different token means that shared input arrived while the target was being focused. The
    // early return leaves restoration forbidden, so `executeOwned` does not disturb the newer
    // state.
    const SharedInputActivityToken clickToken = dependencies_.sharedInputActivityToken();
    if (!inputActivityToken || *inputActivityToken != clickToken) {
        attempt.attemptError = std::make_exception_ptr(
            modifierClickRefusal(ModifierClickReason::targetUnavailable,
                                 "Modifier-click detected newer shared input while focusing its target.",
                                 "Observe the shared desktop before deciding whether to retry."));
        return attempt;
    }
    // From here an error may still restore the prior focus, because the session is known to show
    // no input newer than the baseline.
    attempt.expectedInputActivity = inputActivityToken;
    attempt.cursorRestorationAllowed = true;
    attempt.cursorBeforeClick = dependencies_.currentCursorLocation();
    if (!attempt.cursorBeforeClick) {
        attempt.attemptError = std::make_exception_ptr(modifierClickRefusal(
            ModifierClickReason::targetUnavailable,
            "Modifier-click could not recapture the physical cursor immediately before clicking."));
        return attempt;
    }
    // Once this is false, a click that may have gone out leads `executeOwned` to restore the
    // cursor as well as the focus.
    attempt.cursorUntouched = false;
    bool invokedClick = false;
    try {
        // The focus was confirmed by `executeOwned`, but it may have changed since. This refusal
        // is not wrapped, so restoration stays allowed and is decided by the input token.
        if (dependencies_.currentFrontmostIdentity() != request.windowIdentity.processIdentity() ||
            dependencies_.currentFocusedExactWindow() != exactWindow)
            throw modifierClickRefusal(
                ModifierClickReason::targetUnavailable,
                "Modifier-click exact foreground ownership changed before click dispatch.");
        // Checked both before and after the route validation, because its window and Accessibility
        // lookups take time. A mouse movement between the two checks passes the first and fails
        // the second.
        if (!tokenHolds(clickToken))
            throw ModifierClickInputActivityLossFailure(modifierClickRefusal(
                ModifierClickReason::targetUnavailable,
                "Modifier-click physical cursor activity changed before click dispatch."));
        validateFinalPointerRoute(request);
        if (!tokenHolds(clickToken))
            throw ModifierClickInputActivityLossFailure(
                modifierClickRefusal(ModifierClickReason::targetUnavailable,
                                     "Modifier-click physical input changed during final route validation."));
        // Last point at which a cancellation is known to precede the click. The flag below is set
        // next, and from then on errors are treated as a possible dispatch.
        platform::checkCancellation();
        // Must be set before the call: if `preparedClick` throws halfway, some events may already
        // have gone out, and `clickMayHaveDispatched` has to say so.
        invokedClick = true;
        const Outcome clickOutcome = preparedClick(clickEventProof(request, exactWindow));
        attempt.sequence.record(
            SequenceStep::reportedOutcome(clickOutcome, Outcome::DispatchUnitCount::one()));
        // Derives the token the session should show after this click alone, from the click type
        // and modifiers. The restoration compares against it, so the click's own events are not
        // taken for user input. If the click throws, the token from before the click stays in
        // place.
        attempt.expectedInputActivity = clickToken.afterModifierClick(request.clickType, request.modifiers);
        attempt.clickMayHaveDispatched = true;
        return attempt;
    } catch (...) {
        // The three wrapper types mark failures after which nothing may be restored. Each is
        // replaced by the failure it carries, because later code looks for a plain
        // `DesktopActionFailure`. Other errors keep restoration allowed.
        std::exception_ptr error = std::current_exception();
        if (const auto* loss = platform::errorAs<ModifierClickInputActivityLossFailure>(error)) {
            error = std::make_exception_ptr(loss->failure);
            attempt.cursorRestorationAllowed = false;
        } else if (const auto* routeLoss = platform::errorAs<ModifierClickPointerRouteLossFailure>(error)) {
            error = std::make_exception_ptr(routeLoss->failure);
            attempt.cursorRestorationAllowed = false;
        } else if (const auto* barrier = platform::errorAs<ModifierClickDispatchBarrierFailure>(error)) {
            error = std::make_exception_ptr(barrier->failure);
            attempt.cursorRestorationAllowed = false;
        }
        attempt.attemptError = error;
        attempt.clickMayHaveDispatched = invokedClick;
        return attempt;
    }
}

platform::cg::InputGate::Proof Executor::clickEventProof(const ForegroundModifierClickRequest& request,
                                                         const UIAutomationTarget::ExactWindow& exactWindow) {
    // Holds `this` and the request by reference but the window by value, so the proof must not
    // outlive the `execute` call. An empty result lets the event pass; a text is the reason for
    // stopping it.
    return [this, &request, exactWindow](const platform::cg::Event& next) -> std::optional<std::string> {
        if (dependencies_.currentFrontmostIdentity() != request.windowIdentity.processIdentity() ||
            dependencies_.currentFocusedExactWindow() != exactWindow)
            return "The exact window no longer holds the foreground.";
        // Modifier key events have no position to verify, so the window and hit-test lookups are
        // made only for mouse events. The foreground check above applies to both.
        if (platform::cg::isMouseEventType(next.type())) {
            try {
                // Errors must not escape the proof, whose way to refuse is a text. The route-loss
                // wrapper is therefore turned into its description here.
                validateFinalPointerRoute(request);
            } catch (...) {
                return platform::localizedDescriptionOf(std::current_exception());
            }
        }
        return std::nullopt;
    };
}

void Executor::validateFinalPointerRoute(const ForegroundModifierClickRequest& request) {
    const WindowMutationIdentity& identity = request.windowIdentity;
    // Validation refused every id that is no 32-bit window number.
    const std::uint32_t windowNumber = platform::narrow<std::uint32_t>(identity.windowID).value_or(0);
    // The window list and the Accessibility hit test are two independent views of the same point,
    // and both have to name the target. Having no answer counts as a loss, just like a wrong one.
    const std::optional<BackgroundInputDriver::MouseWindowRouteCandidate> row =
        dependencies_.exactWindowRouteAtPoint(request.point, windowNumber);
    if (!row)
        loseFinalPointerRoute("Modifier-click exact target has no provable on-screen WindowServer row.");
    const std::optional<BackgroundInputDriver::PointerReceiverIdentity> receiver =
        dependencies_.pointerReceiverAtPoint(request.point);
    if (!receiver)
        loseFinalPointerRoute("Modifier-click point has no provable Accessibility receiver.");
    // Asked after both lookups, so a window that closed or moved while they ran is still noticed.
    if (!dependencies_.validateExactWindow(identity, request.windowBounds))
        loseFinalPointerRoute("Modifier-click exact-window identity changed before event dispatch.");
    // With target window 40 and another window 91 covering the point, the receiver answers 91 and
    // the route is lost even if the row for 40 is correct. The receiver's process is compared with
    // the row's, which has already been matched to the owner by then.
    if (row->windowID != windowNumber || row->processIdentifier != identity.ownerProcessIdentifier ||
        !platform::exactlyEqualBounds(row->bounds, request.windowBounds) ||
        receiver->windowID != windowNumber || receiver->processIdentifier != row->processIdentifier)
        loseFinalPointerRoute(
            "Modifier-click exact target or Accessibility receiver changed before dispatch.");
}

void Executor::requireSuccessfulCleanupAndAction(CleanupFailures cleanupFailures,
                                                 const std::exception_ptr& primaryFailure,
                                                 const DesktopActionSequenceAccumulator& sequence) {
    // Always throws when called with a cleanup failure or a primary failure, and callers must
    // supply at least one. The copy is needed because the caller's sequence is read-only and
    // outcomes are added below.
    DesktopActionSequenceAccumulator combined = sequence;
    if (!cleanupFailures.empty()) {
        // The primary failure goes to the front, so the combined cause tells the events in the
        // order they happened.
        if (primaryFailure)
            cleanupFailures.insert(cleanupFailures.begin(),
                                   {"Primary action", primaryActionFailure(primaryFailure)});
        std::string cause;
        for (std::size_t index = 0; index < cleanupFailures.size(); ++index) {
            const auto& [phase, failure] = cleanupFailures[index];
            // The last entry is left out because it is handed to `combined.failure` as the failure
            // itself. With primary, cursor and focus entries, the first two are recorded and the
            // focus entry is passed on.
            if (index + 1 < cleanupFailures.size())
                combined.record(SequenceStep::outcome(failure.outcome()));
            // An entry without a cause ends in a space after its message, which the trimming
            // removes before the texts are joined.
            const std::string text = platform::text::trimmingWhitespacesAndNewlines(
                phase + ": " + failure.message() + " " + failure.causeDescription().value_or(""));
            cause += (cause.empty() ? "" : " ") + text;
        }
        throw combined.failure(cleanupFailures.back().second,
                               "Modifier-click cleanup did not fully restore the shared desktop.",
                               modifierClickInspectHint, cause);
    }
    // Without cleanup entries the primary failure is set, as callers guarantee. A cancellation is
    // a clean refusal only if no step changed anything; after an accepted activation it becomes an
    // indeterminate failure further down.
    const bool mutationRecorded = combined.mutationDisposition().mutationDispatched();
    if (modifierClickCancelled(primaryFailure) && !mutationRecorded)
        throw modifierClickRefusal(ModifierClickReason::requestCancelled,
                                   "Modifier-click was cancelled before click dispatch.");
    DesktopActionFailure failure = [&] {
        if (const auto* actionFailure = platform::errorAs<DesktopActionFailure>(primaryFailure))
            return *actionFailure;
        // The rethrow leaves the whole method, not just the lambda: an error of a foreign type
        // keeps its own form while nothing has been changed.
        if (!mutationRecorded)
            std::rethrow_exception(primaryFailure);
        return primaryActionFailure(primaryFailure);
    }();
    throw combined.failure(failure, "Modifier-click failed after foreground setup began.",
                           modifierClickObserveHint, std::nullopt);
}

// Gives a foreign error the form that cleanup entries need. Because it says nothing about what was
// sent, completion is reported as unknown with no unit count.
DesktopActionFailure Executor::primaryActionFailure(const std::exception_ptr& error) {
    if (const auto* failure = platform::errorAs<DesktopActionFailure>(error))
        return *failure;
    return modifierClickIndeterminate(Outcome::Delivery::Mechanism::globalEvents, std::nullopt,
                                      "Modifier-click completion is unknown.", modifierClickObserveHint,
                                      platform::localizedDescriptionOf(error));
}

std::exception_ptr Executor::acceptedActivationFailure(const std::exception_ptr& error,
                                                       DesktopActionSequenceAccumulator& sequence) {
    const auto* failure = platform::errorAs<DesktopActionFailure>(error);
    // The failure already states that something was dispatched, so replacing it would lose detail
    // and recording a step would add nothing.
    if (failure != nullptr && failure->outcome().dispatchState().mutationDispatched())
        return error;
    // An accepted activation has changed the desktop even if focusing threw before its outcome was
    // recorded. One unit is added for it, but only if the sequence shows no mutation, so it is not
    // counted twice.
    if (!sequence.mutationDisposition().mutationDispatched())
        sequence.record(
            SequenceStep::dispatched(Outcome::Route::local,
                                     Outcome::Delivery{Outcome::Delivery::Mechanism::nativeFramework,
                                                       Outcome::Delivery::Mode::foreground},
                                     Outcome::DispatchUnitCount::one()));
    // The refusal covers only the part that did not complete; the accepted activation is in the
    // sequence, and the original error is kept as the cause.
    return std::make_exception_ptr(
        modifierClickRefusal(ModifierClickReason::targetUnavailable,
                             "Modifier-click target activation was accepted but did not observably complete.",
                             "Observe the shared desktop before deciding whether to retry.",
                             platform::localizedDescriptionOf(error)));
}

DesktopActionFailure Executor::focusRestorationCleanupFailure(const std::exception_ptr& error,
                                                              bool recordedAStep) {
    if (const auto* failure = platform::errorAs<DesktopActionFailure>(error))
        return *failure;
    const std::string cause = platform::localizedDescriptionOf(error);
    // Comes before the cancellation test: once the restoration has recorded a step, that step is
    // in the sequence and even a cancelled restoration needs the hint to inspect the desktop.
    if (recordedAStep)
        return modifierClickRefusal(ModifierClickReason::targetUnavailable,
                                    modifierClickFocusRestorationMessage, modifierClickInspectHint, cause);
    if (modifierClickCancelled(error))
        return modifierClickRefusal(ModifierClickReason::requestCancelled,
                                    modifierClickFocusRestorationMessage, std::nullopt, cause);
    // No step was recorded and the error is no cancellation, so it stays open whether the
    // restoration changed the foreground.
    return modifierClickIndeterminate(Outcome::Delivery::Mechanism::nativeFramework, std::nullopt,
                                      modifierClickFocusRestorationMessage, modifierClickInspectHint, cause);
}

} // namespace tovik::automation
