#pragma once

#include "TovikAutomationKit/AutomationVocabulary/WindowManagementPinnedFocusActionResultProviding.hpp"

namespace tovik::automation {

// A window service that proves a pinned focus with the focused window's record.
class WindowManagementFocusProofProviding : public virtual WindowManagementPinnedFocusActionResultProviding {
public:
    virtual UIAutomationActionResult<ServiceWindowInfo>
    focusWindowProofActionResult(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity) = 0;
};

} // namespace tovik::automation
