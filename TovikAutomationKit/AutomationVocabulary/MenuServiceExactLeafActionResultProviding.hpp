#pragma once

#include "TovikAutomationKit/AutomationVocabulary/MenuServiceActionResultProviding.hpp"

namespace tovik::automation {

// A menu-bar item click that keeps the evidence of the exact status item it pressed.
class MenuServiceExactLeafActionResultProviding : public virtual MenuServiceActionResultProviding {
public:
    using MenuServiceActionResultProviding::clickMenuBarItemActionResult;
    virtual UIAutomationActionResult<ClickResult> clickMenuBarItemActionResult(const MenuBarItemActionRequest& request) = 0;
};

} // namespace tovik::automation
