/*
 * Focuses one exact window and returns success only after reading the window back. The simpler
 * entry points pin the target and lead into a single core, which takes its validation, dispatch
 * and readback as arguments. Inside one global write operation the core validates, refuses
 * minimized or stale targets, dispatches and then captures the proof. An accumulator records each
 * dispatched step, so a failure or cancellation can be reported according to what had already been
 * sent.
 */
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

#include <exception>
#include <string>
#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementActionOutcome.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/PinnedWindowLiveState.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionSequenceAccumulator.hpp"

namespace tovik::automation {

namespace {

using FocusOutcome = DesktopActionOutcome;

// Shared by the failure paths of the core, whether the dispatch, the readback or an unexpected
// error stopped the focus. The hint also serves cancellation.
constexpr const char* focusProofMessage = "Window focus did not complete with a verified exact target.";
constexpr const char* focusProofHint = "Observe the exact window before retrying focus.";

// A minimized window is never brought forward by a focus (its application would take the keys
// while the window stays in the Dock): the focus is refused before anything is sent, and restoring
// the window is the caller's own request. One listed as shown and minimized since is a stale
// target, told in the words the host uses.
void refuseMinimizedFocusTarget(const WindowMutationIdentity& identity) {
    if (identity.isMinimized == true)
        throw DesktopActionFailure::preDispatchRefusal(
            FocusOutcome::Route::local, FocusOutcome::RefusalReason::targetUnavailable,
            "Window " + std::to_string(identity.windowID) + " is minimized; nothing was sent.",
            WindowManagementActionOutcome::restoreMinimizedFirstHint("focus"),
            std::nullopt, std::nullopt);
}

// The proof's fixed options: the window's Space is brought forward, the window never moved, and
// one main-window/raise/verify attempt with 5 s of verification.
const FocusManagementService::FocusOptions focusProofOptions{5.0, 1, true, false};

} // namespace

// Drops the result but not the failures: a focus that could not be proven still throws.
void WindowManagementService::focusWindow(const WindowTarget& target) {
    (void)focusWindowActionResult(target);
}

// Pins the target as it is now and focuses that pin, both within one main-actor call. From there
// on the window is held to the pinned identity and not looked up afresh from the caller's target.
UIAutomationActionResult<> WindowManagementService::focusWindowActionResult(const WindowTarget& target) {
    return platform::MainActor::run([&] {
        const PinnedWindowMutation pinned = pinnedWindowMutation(target);
        return focusWindowActionResult(pinned.target, pinned.identity);
    });
}

UIAutomationActionResult<>
WindowManagementService::focusWindowActionResult(const WindowTarget& target,
                                                 const WindowMutationIdentity& expectedIdentity) {
    // The proven window information is left out of the result; the outcome, target identity and
    // leaf evidence are moved across unchanged.
    auto proof = focusWindowProofActionResult(target, expectedIdentity);
    return UIAutomationActionResult<>({}, std::move(proof.outcome), std::move(proof.targetIdentity),
                                      std::move(proof.selectedLeafEvidence));
}

// Supplies the core with the service's real validation, dispatch and readback. The lambdas capture
// by reference, which holds because the core runs them before this call returns.
UIAutomationActionResult<ServiceWindowInfo>
WindowManagementService::focusWindowProofActionResult(const WindowTarget& target,
                                                      const WindowMutationIdentity& expectedIdentity) {
    const WindowFocusReadback readback{cgInfoLookup_};
    return focusWindowProofActionResult(
        target, expectedIdentity, [&] { validatePinnedWindowMutation(target, expectedIdentity); },
        [&](const FocusManagementService::FocusOptions& options,
            const FocusDispatchAccounting::OnDispatch& onDispatch) {
            FocusManagementService focus(applicationService_, operationLaneCoordinator_, waitTiming_);
            FocusManagementService::FocusWindowDispatchContext context;
            context.expectedIdentity = expectedIdentity;
            // Passes each dispatch record back to the core's accumulator. Without it a later
            // failure could not tell that input had already gone out.
            context.onDispatch = onDispatch;
            // Runs inside the operation that the core has already opened on the same coordinator,
            // hence the variant for an owned lane. The core has put the id through windowServerID
            // before this cast.
            focus.focusWindowWithOwnedLane(static_cast<std::uint32_t>(expectedIdentity.windowID), options,
                                           context);
        },
        readback);
}

UIAutomationActionResult<ServiceWindowInfo> WindowManagementService::focusWindowProofActionResult(
    const WindowTarget& target, const WindowMutationIdentity& expectedIdentity,
    const std::function<void()>& validateBeforeDispatch, const FocusDispatch& dispatch,
    const WindowFocusReadback& readback) {
    return platform::MainActor::run([&] {
        const auto* windowId = target.as<WindowTarget::WindowId>();
        // The target and the pin must name the same window, and the pin must carry bounds and a
        // usable id. These checks come before the accumulator exists, so their errors leave as
        // they are, with no receipt attached.
        if (windowId == nullptr || windowId->windowId != expectedIdentity.windowID ||
            !expectedIdentity.capturedBounds || !windowServerID(expectedIdentity.windowID))
            throw TovikError::commandFailed("Exact focus target contradicts its process-generation receipt");
        std::optional<DesktopTargetIdentity> targetIdentity;
        try {
            // Building the exact target can reject bounds that do not fit the identity. That is
            // reported as a stale snapshot, before the operation is requested.
            targetIdentity.emplace(UIAutomationTarget::ExactWindow(
                expectedIdentity, *expectedIdentity.capturedBounds, std::nullopt));
        } catch (const platform::Error&) {
            throw TovikError::snapshotStale(
                "Exact-window receipt bounds do not match the captured window identity");
        }
        const DesktopActionTargetReceipt receipt{expectedIdentity.ownerProcessIdentifier,
                                                 expectedIdentity.ownerProcessStartIdentity,
                                                 expectedIdentity.windowID};
        // Lives outside the try block, because the handlers below need the recorded steps after
        // the operation has unwound.
        DesktopActionSequenceAccumulator accumulator;
        try {
            return operationLaneCoordinator_.run(
                DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
                    logger_.info("Attempting to focus window with target: {}", target.description());
                    logger_.debug("WindowManagementService.focusWindow called with target: {}",
                                  target.description());
                    // The three checks run inside the operation and before the dispatch, so the
                    // window is judged after any wait for the lane. Moving them out would let it
                    // change between check and focus.
                    validateBeforeDispatch();
                    refuseMinimizedFocusTarget(expectedIdentity);
                    PinnedWindowLiveState::requireShownAsListed(expectedIdentity);
                    dispatch(focusProofOptions, [&](const FocusDispatchRecord& record) {
                        FocusDispatchAccounting::recordStep(accumulator, record);
                    });
                    // Sending the focus is not proof of it. If this capture throws, the steps are
                    // already recorded and the handlers report a failure after dispatch.
                    ServiceWindowInfo proven = readback.capture(expectedIdentity);
                    return UIAutomationActionResult<ServiceWindowInfo>(
                        std::move(proven),
                        FocusDispatchAccounting::verifiedFocusOutcome(accumulator.successResolution()),
                        targetIdentity);
                });
        } catch (const DesktopActionFailure& failure) {
            // Combines the failure with the recorded steps, then attaches the process and window
            // it concerns.
            throw accumulator.failure(failure, focusProofMessage, focusProofHint, std::nullopt)
                .attributed(receipt);
        } catch (const platform::CancellationError&) {
            // Cancellation becomes a failure only if the accumulator has something to report;
            // otherwise it continues as a plain cancellation, which tells the caller that no focus
            // step was recorded.
            if (auto failure = accumulator.cancellationFailure(
                    FocusOutcome::Route::local, "Window focus was cancelled after dispatch may have begun.",
                    focusProofHint, "Focus task cancelled"))
                throw failure->attributed(receipt);
            throw platform::CancellationError();
        } catch (...) {
            // Other errors are first put in the form of a refusal and then passed through the
            // accumulator, so that steps already recorded are taken into account. This handler
            // must stay last, or it would take cancellations as well.
            const DesktopActionFailure refusal = WindowManagementActionOutcome::refusal(
                platform::normalizeError(std::current_exception()), "focus window");
            throw accumulator.failure(refusal, focusProofMessage, focusProofHint, std::nullopt)
                .attributed(receipt);
        }
    });
}

} // namespace tovik::automation
