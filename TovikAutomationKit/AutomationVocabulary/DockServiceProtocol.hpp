#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/DockItem.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionResult.hpp"

namespace tovik::automation {

// The Dock service as the bridge server sees it. Runs in the main domain; the requirements may
// suspend there.
class DockServiceProtocol {
public:
    virtual ~DockServiceProtocol() = default;

    virtual std::vector<DockItem> listDockItems(bool includeAll) = 0;
    virtual void launchFromDock(const std::string& appName) = 0;
    virtual void addToDock(const std::string& path, bool persistent) = 0;
    virtual void removeFromDock(const std::string& appName) = 0;
    virtual void rightClickDockItem(const std::string& appName,
                                    const std::optional<std::string>& menuItem) = 0;
    virtual void hideDock() = 0;
    virtual void showDock() = 0;
    // False when the preference cannot be read.
    virtual bool isDockAutoHidden() = 0;
    virtual DockItem findDockItem(const std::string& name) = 0;

    // The conformer's outcome-bearing form when it has one (`DockServiceActionResultProviding`);
    // otherwise the plain requirement, answered with the outcome its delivery implies.
    UIAutomationActionResult<> launchFromDockResult(const std::string& appName);
    UIAutomationActionResult<> rightClickDockItemResult(const std::string& appName,
                                                        const std::optional<std::string>& menuItem);
    DesktopActionResult<> hideDockResult();
    DesktopActionResult<> showDockResult();
};

} // namespace tovik::automation
