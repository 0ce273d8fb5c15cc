#pragma once

#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"

namespace tovik::automation {

// Element detection and accessibility-tree inspection that answer a canonical outcome. A facade
// that adopts it takes over the outcome forms of detection and inspection completely.
class UIAutomationObservationActionResultProviding : public virtual UIAutomationServiceProtocol {
public:
    virtual UIAutomationActionResult<ElementDetectionResult> detectElementsWithOutcome(
        const platform::Bytes& in, const std::optional<std::string>& snapshotId,
        const std::optional<WindowContext>& windowContext, std::optional<double> requestTimeoutSec) = 0;
    virtual UIAutomationActionResult<ElementDetectionResult> inspectAccessibilityTreeWithOutcome(
        const std::optional<WindowContext>& windowContext) = 0;
};

} // namespace tovik::automation
