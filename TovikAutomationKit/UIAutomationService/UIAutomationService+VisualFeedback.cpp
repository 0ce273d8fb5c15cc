/*
 * Chooses the window that visual feedback is shown against, on the main actor: the window recorded
 * in the snapshot's detection result when it resolves to a target, else the frontmost one.
 */
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/UIAutomationService/VisualizerTargetWindowResolver.hpp"

namespace tovik::automation {

std::optional<VisualizerTargetWindow>
UIAutomationService::visualizerTargetWindow(const std::optional<std::string>& snapshotId) {
    return platform::MainActor::run([&]() -> std::optional<VisualizerTargetWindow> {
        if (!snapshotId)
            return VisualizerTargetWindowResolver::frontmostWindow();
        std::optional<ElementDetectionResult> result;
        try {
            result = snapshotManager_->getDetectionResult(*snapshotId);
        } catch (const platform::Error&) {
            // Feedback is best effort: a store that cannot answer leaves the frontmost window.
        }
        // Covers two cases: the lookup failed and left the result empty, or the store answered
        // with nothing for that id.
        if (!result)
            return VisualizerTargetWindowResolver::frontmostWindow();
        // An empty target is not returned from here; it falls through to the frontmost window.
        if (auto target = VisualizerTargetWindowResolver::target(result->metadata.windowContext))
            return target;
        return VisualizerTargetWindowResolver::frontmostWindow();
    });
}

} // namespace tovik::automation
