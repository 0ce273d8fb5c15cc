#pragma once

#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/TextSelectionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIElementValue.hpp"

namespace tovik::automation {

// Value, action and selection mutations of detected elements.
class ElementActionAutomationServiceProtocol : public virtual UIAutomationServiceProtocol {
public:
    virtual bool supportsTextSelection() const { return false; }
    virtual bool supportsSetValueResultTargetBinding() const { return false; }
    virtual bool supportsProcessGenerationBoundElementMutations() const { return false; }
    virtual ElementActionResult setValue(const std::string& target, const UIElementValue& value,
                                         const std::optional<std::string>& snapshotId) = 0;
    virtual ElementActionResult performAction(const std::string& target, const std::string& actionName,
                                              const std::optional<std::string>& snapshotId) = 0;
    // Refused before dispatch unless the host can report the selection with a receipt.
    virtual UIAutomationActionResult<ElementActionResult> selectText(const std::string& target,
                                                                     const TextSelectionRequest& request,
                                                                     const std::optional<std::string>& snapshotId);
};

} // namespace tovik::automation
