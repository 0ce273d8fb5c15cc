#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/DetectionTruncationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationScopedAccessibilityFallbackOrigin.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElements.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"

namespace tovik::automation {

// Turns the raw outcome of one accessibility detection into its result: the warning codes in
// their one order, the focus receipt the observed window may carry, the text selections that
// survive (only on the one element whose focus is proven against that receipt), the nine
// groups, the dialog flag and the metadata. Pure; callable from any thread.
class ElementDetectionResultBuilder {
public:
    ElementDetectionResultBuilder() = delete;

    // `elements` in walk order; `usedCache` when they came from the detection cache;
    // `windowContext` before any focus receipt; `corroboratedFocusedElementID` only breaks a
    // tie between several elements that claim focus; `additionalWarnings` follow the builder's
    // own, as given.
    static ElementDetectionResult
    makeResult(const std::string& snapshotId, const std::string& screenshotPath,
               const std::vector<DetectedElement>& elements, bool usedCache,
               const std::optional<WindowContext>& windowContext, bool isDialog, double detectionTime,
               const std::optional<DetectionTruncationInfo>& truncationInfo,
               const std::optional<ApplicationScopedAccessibilityFallbackOrigin>&
                   applicationScopedAccessibilityFallbackOrigin,
               const std::optional<std::string>& corroboratedFocusedElementID,
               const std::vector<std::string>& additionalWarnings);

    // Each element into the one group of its type, in input order; nothing changed or dropped.
    static DetectedElements group(const std::vector<DetectedElement>& elements);

    // "ax_truncated_depth", "ax_truncated_count", "ax_truncated_children",
    // "ax_truncated_deadline", "ax_incomplete_read" for the flags set, in that order.
    static std::vector<std::string>
    truncationWarnings(const std::optional<DetectionTruncationInfo>& truncationInfo);

    static constexpr const char* cacheHitWarning = "ax_cache_hit";
};

} // namespace tovik::automation
