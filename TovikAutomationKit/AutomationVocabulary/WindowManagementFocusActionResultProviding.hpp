#pragma once

#include "TovikAutomationKit/AutomationVocabulary/WindowManagementServiceProtocol.hpp"

namespace tovik::automation {

// A window service that reports a canonical outcome and the exact target of a focus.
class WindowManagementFocusActionResultProviding : public virtual WindowManagementServiceProtocol {
public:
    virtual UIAutomationActionResult<> focusWindowActionResult(const WindowTarget& target) = 0;
};

} // namespace tovik::automation
