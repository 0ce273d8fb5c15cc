#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationEvidencePolicy.hpp"

#include <algorithm>

#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectionTruncationInfo.hpp"

namespace tovik::automation {

std::optional<TovikError> DesktopObservationEvidencePolicy::freshAccessibilityEvidenceError(
    const std::optional<DetectionMetadata>& metadata, bool requested) {
    if (!requested) return std::nullopt;
    const bool proven = metadata && metadata->usedAccessibilityCache() == false && metadata->windowContext &&
                        metadata->windowContext->requiresFreshAccessibilityTree == true;
    if (proven) return std::nullopt;
    return TovikError::accessibilityIncomplete(
        "Fresh Accessibility was requested, but the host did not prove an uncached AX traversal. Update the runtime "
        "host or observe again; cached or unproven results cannot satisfy this request.");
}

void DesktopObservationEvidencePolicy::requireFreshAccessibilityEvidence(
    const std::optional<DetectionMetadata>& metadata, bool requested) {
    if (auto error = freshAccessibilityEvidenceError(metadata, requested)) throw *error;
}

std::optional<TovikError> DesktopObservationEvidencePolicy::accessibilityEvidenceError(
    const std::optional<ElementDetectionResult>& detection, const ResolvedObservationTarget& target,
    const CaptureResult& capture, const DesktopObservationRequest& request) {
    const std::optional<DetectionMetadata> metadata =
        detection ? std::optional<DetectionMetadata>(detection->metadata) : std::nullopt;
    if (auto error = freshAccessibilityEvidenceError(metadata, request.detection.requiresFreshAccessibilityTree)) {
        return error;
    }
    if (request.detection.mode == DetectionMode::none) return std::nullopt;

    std::optional<std::int64_t> windowID;
    if (metadata && metadata->windowContext) windowID = metadata->windowContext->windowID;
    if (!windowID && target.detectionContext()) windowID = target.detectionContext()->windowID;
    if (!windowID && target.window()) windowID = target.window()->windowID;
    if (!windowID && capture.metadata.windowInfo()) windowID = capture.metadata.windowInfo()->windowID;
    if (!windowID) return std::nullopt;

    const std::optional<AXTraversalBudget> requestBudget = request.detection.traversalBudget;
    if (!detection) return TovikError::accessibilityIncomplete(emptyExactWindowMessage(*windowID, requestBudget));
    if (!detection->elements.all().empty()) return std::nullopt;

    const auto& truncation = detection->metadata.truncationInfo;
    if (truncation && truncation->isTruncated()) {
        const auto& context = detection->metadata.windowContext;
        const std::optional<AXTraversalBudget> budget =
            context && context->traversalBudget ? context->traversalBudget : requestBudget;
        const auto& warnings = detection->metadata.warnings;
        const bool fallback = std::find(warnings.begin(), warnings.end(),
                                        "ax_application_scoped_fallback_observation_only") != warnings.end();
        std::string message = truncation->remediationMessage(budget, fallback);
        if (truncation->deadlineReached) return TovikError::timeout(std::move(message));
        if (truncation->incompleteAccessibilityRead) return TovikError::accessibilityIncomplete(std::move(message));
        return TovikError::operationError(std::move(message));
    }
    return TovikError::accessibilityIncomplete(emptyExactWindowMessage(*windowID, requestBudget));
}

void DesktopObservationEvidencePolicy::requireUsableAccessibilityEvidence(
    const std::optional<ElementDetectionResult>& detection, const ResolvedObservationTarget& target,
    const CaptureResult& capture, const DesktopObservationRequest& request) {
    if (auto error = accessibilityEvidenceError(detection, target, capture, request)) throw *error;
}

std::string DesktopObservationEvidencePolicy::emptyExactWindowMessage(std::int64_t windowID,
                                                                      const std::optional<AXTraversalBudget>& budget) {
    DetectionTruncationInfo incompleteRead;
    incompleteRead.incompleteAccessibilityRead = true;
    return "Exact window " + platform::text::describe(windowID) + " returned no usable Accessibility elements. " +
           incompleteRead.remediationMessage(budget, false);
}

} // namespace tovik::automation
