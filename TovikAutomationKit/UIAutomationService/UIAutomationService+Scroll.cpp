/*
 * Delivers a scroll through the scroll service on the main actor, then shows feedback for it where
 * that is wanted. The service calls back twice: once to resolve the window for the feedback, and
 * once with the executed result to draw it. The outcome and target identity then go back to the
 * caller.
 */
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/UIAutomationService/VisualizerTargetWindowResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/InputDriver.hpp"

namespace tovik::automation {

UIAutomationActionResult<> UIAutomationService::scrollWithOutcome(const ScrollRequest& request) {
    return platform::MainActor::run([&] {
        logger_.debug("Delegating scroll to ScrollService");
        // Filled inside the lane before delivery, read once the delivery was validated.
        std::optional<VisualizerTargetWindow> feedbackWindow;
        // Both callbacks capture locals by reference, which holds because the results are used
        // before this frame ends. Errors thrown inside pass through the snapshot normalization on
        // their way out.
        const auto result = normalizingSnapshotErrors([&] {
            return scrollService_->scrollWithLanePreparation(
                request, [&] { feedbackWindow = visualizerTargetWindow(request.snapshotId); },
                [&](const UIInputExecutionResult& executed) {
                    visualizeScroll(request, executed.anchorPoint, feedbackWindow);
                });
        });
        // A scroll has no value to return, hence the monostate.
        return UIAutomationActionResult<>(std::monostate{}, result.outcome, result.targetIdentity);
    });
}

// Drops only the result; a failed scroll still reaches the caller as an exception.
void UIAutomationService::scroll(const ScrollRequest& request) {
    (void)scrollWithOutcome(request);
}

void UIAutomationService::visualizeScroll(const ScrollRequest& request,
                                          const std::optional<platform::Point>& actionAnchor,
                                          const std::optional<VisualizerTargetWindow>& visualizerTarget) {
    // Background scrolls never show: the user's screen is not where they happen.
    if (!request.foreground)
        return;
    // Without an anchor the pointer's location is used, and the origin if that cannot be read
    // either.
    const platform::Point anchor =
        actionAnchor ? *actionAnchor : ulmark::InputDriver::currentLocation().value_or(platform::Point{0, 0});
    const auto target =
        visualizerTarget ? visualizerTarget : VisualizerTargetWindowResolver::frontmostWindow();
    try {
        (void)feedbackClient_->showScrollFeedback(anchor, request.direction, request.amount, target);
    } catch (...) {
        // Feedback never fails the scroll it shows, which has already been delivered.
    }
}

} // namespace tovik::automation
