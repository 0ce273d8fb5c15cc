#pragma once

#include <string>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"

namespace tovik::automation {

// Focuses one element inside an exact window and answers the receipt of the element that then
// holds focus.
class ExactWindowFocusedElementServiceProtocol : public virtual UIAutomationServiceProtocol {
public:
    virtual bool supportsExactWindowFocusedElementFocus() const = 0;
    virtual UIAutomationActionResult<FocusedElementIdentity> focusExactElementWithOutcome(
        const ClickTarget& target, const std::string& snapshotId, const WindowMutationIdentity& expectedWindowIdentity,
        platform::Rect expectedWindowBounds) = 0;
};

} // namespace tovik::automation
