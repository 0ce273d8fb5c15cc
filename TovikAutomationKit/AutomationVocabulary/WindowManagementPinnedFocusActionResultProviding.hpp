#pragma once

#include "TovikAutomationKit/AutomationVocabulary/WindowManagementFocusActionResultProviding.hpp"

namespace tovik::automation {

// A window service that focuses exactly the window of a process-generation receipt.
class WindowManagementPinnedFocusActionResultProviding : public virtual WindowManagementFocusActionResultProviding {
public:
    using WindowManagementFocusActionResultProviding::focusWindowActionResult;
    virtual UIAutomationActionResult<> focusWindowActionResult(const WindowTarget& target,
                                                               const WindowMutationIdentity& expectedIdentity) = 0;
};

} // namespace tovik::automation
