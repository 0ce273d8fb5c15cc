/*
 * Runs element detection and accessibility tree inspection on the main actor, both through the
 * shared detection service. Only detection can leave something behind, by storing its result under
 * a snapshot id that later calls can name.
 */
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"

namespace tovik::automation {

ElementDetectionResult
UIAutomationService::detectElements(const platform::Bytes& in, const std::optional<std::string>& snapshotId,
                                    const std::optional<WindowContext>& windowContext) {
    return platform::MainActor::run([&] {
        logger_.debug("Delegating element detection to ElementDetectionService");
        ElementDetectionResult result =
            elementDetectionService_->detectElements(in, snapshotId, windowContext);
        // Stored only after detection returns, so a throw leaves the snapshot as it was. Without
        // an id the result goes to the caller alone.
        if (snapshotId)
            snapshotManager_->storeDetectionResult(*snapshotId, result);
        return result;
    });
}

ElementDetectionResult
UIAutomationService::inspectAccessibilityTree(const std::optional<WindowContext>& windowContext) {
    return platform::MainActor::run([&] {
        logger_.debug("Delegating accessibility tree inspection to ElementDetectionService");
        return elementDetectionService_->inspectElements(std::nullopt, windowContext);
    });
}

} // namespace tovik::automation
