#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/AXTraversalBudget.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationRequest.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ResolvedObservationTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectionMetadata.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureResult.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// Whether an accessibility detection result is evidence a caller may rely on. Pure rules: each
// answers with the error to report, or nothing.
class DesktopObservationEvidencePolicy {
public:
    DesktopObservationEvidencePolicy() = delete;

    // When fresh evidence was requested, the result must prove an uncached traversal.
    static std::optional<TovikError> freshAccessibilityEvidenceError(const std::optional<DetectionMetadata>& metadata,
                                                                      bool requested);
    static void requireFreshAccessibilityEvidence(const std::optional<DetectionMetadata>& metadata, bool requested);

    // An exact window observed with element detection must yield an element or say why not.
    static std::optional<TovikError> accessibilityEvidenceError(const std::optional<ElementDetectionResult>& detection,
                                                                const ResolvedObservationTarget& target,
                                                                const CaptureResult& capture,
                                                                const DesktopObservationRequest& request);
    static void requireUsableAccessibilityEvidence(const std::optional<ElementDetectionResult>& detection,
                                                   const ResolvedObservationTarget& target,
                                                   const CaptureResult& capture,
                                                   const DesktopObservationRequest& request);

private:
    static std::string emptyExactWindowMessage(std::int64_t windowID, const std::optional<AXTraversalBudget>& budget);
};

} // namespace tovik::automation
