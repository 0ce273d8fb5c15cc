#pragma once

#include "TovikAutomationKit/AutomationVocabulary/DockServiceProtocol.hpp"

namespace tovik::automation {

// A Dock service whose actions report their canonical outcome and exact Dock target.
class DockServiceActionResultProviding : public virtual DockServiceProtocol {
public:
    virtual UIAutomationActionResult<> launchFromDockActionResult(const std::string& appName) = 0;
    virtual UIAutomationActionResult<>
    rightClickDockItemActionResult(const std::string& appName,
                                   const std::optional<std::string>& menuItem) = 0;
    virtual DesktopActionResult<> hideDockActionResult() = 0;
    virtual DesktopActionResult<> showDockActionResult() = 0;
};

} // namespace tovik::automation
