/*
 * Declares the click operations that a menu service implements when it can state the outcome
 * itself. MenuServiceProtocol finds this interface with a run-time cast and then prefers it to the
 * plain clicks. Inheritance is virtual so that a service combining several refinements still has a
 * single protocol base.
 */
#pragma once

#include "TovikAutomationKit/AutomationVocabulary/MenuServiceProtocol.hpp"

namespace tovik::automation {

// A menu service whose clicks report a canonical outcome and their target themselves.
class MenuServiceActionResultProviding : public virtual MenuServiceProtocol {
public:
    virtual UIAutomationActionResult<> clickMenuItemActionResult(const std::string& app,
                                                                 const std::string& itemPath) = 0;
    virtual UIAutomationActionResult<> clickMenuItemByNameActionResult(const std::string& app,
                                                                       const std::string& itemName) = 0;
    virtual UIAutomationActionResult<> clickMenuExtraActionResult(const std::string& title) = 0;
    virtual UIAutomationActionResult<ClickResult> clickMenuBarItemActionResult(const std::string& named) = 0;
    virtual UIAutomationActionResult<ClickResult> clickMenuBarItemActionResult(std::int64_t at) = 0;
};

} // namespace tovik::automation
