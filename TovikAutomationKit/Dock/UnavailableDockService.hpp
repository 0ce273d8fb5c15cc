#pragma once

#include "TovikAutomationKit/Dock/DockServiceProtocol.hpp"

namespace tovik::automation {

// The Dock service of a host that has none yet. It offers no capability protocol and answers
// every requirement, the auto-hide question included, with `TovikError.notImplemented` naming
// the requirement: never a made-up Dock item or a pretended success.
class UnavailableDockService final : public DockServiceProtocol {
public:
    std::vector<DockItem> listDockItems(bool includeAll) override;
    void launchFromDock(const std::string& appName) override;
    void addToDock(const std::string& path, bool persistent) override;
    void removeFromDock(const std::string& appName) override;
    void rightClickDockItem(const std::string& appName, const std::optional<std::string>& menuItem) override;
    void hideDock() override;
    void showDock() override;
    bool isDockAutoHidden() override;
    DockItem findDockItem(const std::string& name) override;
};

} // namespace tovik::automation
