/*
 * Runs swipes, drags and pointer moves on the whole desktop through one shared path. Each gesture
 * goes to the main actor, is admitted against clipboard paste input, takes the global write lane,
 * shows its feedback and is then handed to the gesture service. Once the lane is entered, the
 * finalizer runs whether the gesture succeeds or throws, and the gesture's exception still reaches
 * the caller. Drags and moves then report a fixed outcome, which their plain forms discard.
 */
#include "TovikAutomationKit/Clipboard/ClipboardPasteInput.hpp"
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationScope.hpp"
#include "TovikAutomationKit/UIAutomationService/VisualizerTargetWindowResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "Ulmark/AccessibilityElementCore/InputDriver.hpp"

namespace tovik::automation {
namespace {

// Global events prove only that they were posted: whatever lay under the pointer took them.
UIAutomationActionResult<> globalGestureResult() {
    // Nothing here depends on the gesture, so a drag of ten steps and a pointer move of three
    // report equal outcomes, each counting one unit. The target identity stays empty because no
    // window is known to have received the events.
    return UIAutomationActionResult<>(
        std::monostate{},
        DesktopActionOutcome::dispatchedUnverified(
            DesktopActionOutcome::Route::local,
            DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::globalEvents,
                                           DesktopActionOutcome::Delivery::Mode::foreground},
            DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
            DesktopActionOutcome::DispatchUnitCount::one()),
        std::nullopt);
}

// The cast comes before the division to keep the fraction: 2500 gives 2.5, where integer division
// would give 2.
double gestureFeedbackSeconds(std::int64_t milliseconds) {
    return static_cast<double>(milliseconds) / 1000.0;
}

} // namespace

// Both callbacks capture their caller's arguments by reference, so they have to finish before this
// returns and must not be stored.
void UIAutomationService::runGlobalGesture(const std::function<void()>& feedback,
                                           const std::function<void()>& gesture) {
    platform::MainActor::run([&] {
        // Declared outside the lane's callback, so it outlives the lane. The unnamed form fits a
        // gesture that has no particular target process.
        const ClipboardPasteInput pasteInput = ClipboardPasteInput::admitUnnamed();
        // When the coordinator refuses the lane it throws before the callback starts, so feedback,
        // gesture and finalizer are all skipped.
        operationLaneCoordinator_->run(DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
            try {
                // Feedback goes first because a pointer move reads its starting point here, before
                // the gesture changes it.
                feedback();
            } catch (...) {
                // Feedback never decides whether a gesture runs.
            }
            try {
                gesture();
            } catch (...) {
                // A gesture that failed half-way may still have changed the desktop.
                operationFinalizer_();
                throw;
            }
            // Kept outside the try block, so a finalizer that throws here is not called a second
            // time by the handler above.
            operationFinalizer_();
        });
    });
}

void UIAutomationService::swipe(platform::Point from, platform::Point to, std::int64_t duration,
                                std::int64_t steps, const MouseMovementProfile& profile) {
    runGlobalGesture(
        [&] {
            logger_.debug("Delegating swipe to GestureService");
            (void)feedbackClient_->showSwipeGesture(from, to, gestureFeedbackSeconds(duration),
                                                    VisualizerTargetWindowResolver::frontmostWindow());
        },
        [&] { gestureService_->swipe(from, to, duration, steps, profile); });
}

// The outcome is built only after the gesture has returned; a failed drag is reported by its
// exception, not by a result.
UIAutomationActionResult<> UIAutomationService::dragWithOutcome(const DragOperationRequest& request) {
    runGlobalGesture(
        [&] {
            logger_.debug("Delegating drag to GestureService");
            (void)feedbackClient_->showSwipeGesture(request.from, request.to,
                                                    gestureFeedbackSeconds(request.duration),
                                                    VisualizerTargetWindowResolver::frontmostWindow());
        },
        [&] { gestureService_->drag(request); });
    return globalGestureResult();
}

void UIAutomationService::drag(const DragOperationRequest& request) {
    (void)dragWithOutcome(request);
}

UIAutomationActionResult<> UIAutomationService::moveMouseWithOutcome(platform::Point to,
                                                                     std::int64_t duration,
                                                                     std::int64_t steps,
                                                                     const MouseMovementProfile& profile) {
    runGlobalGesture(
        [&] {
            logger_.debug("Delegating moveMouse to GestureService");
            // Without a known pointer location the feedback starts at the destination, which shows
            // a movement of no length.
            const platform::Point start = ulmark::InputDriver::currentLocation().value_or(to);
            (void)feedbackClient_->showMouseMovement(start, to, gestureFeedbackSeconds(duration),
                                                     VisualizerTargetWindowResolver::frontmostWindow());
        },
        [&] { gestureService_->moveMouse(to, duration, steps, profile); });
    return globalGestureResult();
}

void UIAutomationService::moveMouse(platform::Point to, std::int64_t duration, std::int64_t steps,
                                    const MouseMovementProfile& profile) {
    (void)moveMouseWithOutcome(to, duration, steps, profile);
}

// Takes no lane, and hands an unknown location to the caller as empty instead of substituting a
// point.
std::optional<platform::Point> UIAutomationService::currentMouseLocation() {
    return ulmark::InputDriver::currentLocation();
}

} // namespace tovik::automation
