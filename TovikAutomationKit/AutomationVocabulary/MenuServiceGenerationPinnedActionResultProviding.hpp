/*
 * Adds click overloads that take a whole pinned request in place of loose strings, so the expected
 * process identity reaches the service together with the item.
 */
#pragma once

#include "TovikAutomationKit/AutomationVocabulary/MenuItemActionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuItemByNameActionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuServiceActionResultProviding.hpp"

namespace tovik::automation {

// Menu item clicks pinned to one process generation.
class MenuServiceGenerationPinnedActionResultProviding : public virtual MenuServiceActionResultProviding {
public:
    using MenuServiceActionResultProviding::clickMenuItemActionResult;
    using MenuServiceActionResultProviding::clickMenuItemByNameActionResult;
    // Declaring this name here would hide the inherited string overload, which is why the using
    // declarations above bring it back.
    virtual UIAutomationActionResult<> clickMenuItemActionResult(const MenuItemActionRequest& request) = 0;
    virtual UIAutomationActionResult<> clickMenuItemByNameActionResult(const MenuItemByNameActionRequest& request) = 0;
};

} // namespace tovik::automation
