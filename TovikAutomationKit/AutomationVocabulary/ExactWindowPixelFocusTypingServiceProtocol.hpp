#pragma once

#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ExactWindowPixelFocusTypeRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"

namespace tovik::automation {

// Typing into an exact window after focusing it by a click on one pixel.
class ExactWindowPixelFocusTypingServiceProtocol : public virtual UIAutomationServiceProtocol {
public:
    virtual bool supportsExactWindowPixelFocusTyping() const = 0;
    virtual std::optional<std::string> exactWindowPixelFocusTypingUnavailableReason() const = 0;
    virtual UIAutomationActionResult<TypeResult> typeActionsByFocusingPixelWithOutcome(
        const ExactWindowPixelFocusTypeRequest& request) = 0;
};

} // namespace tovik::automation
