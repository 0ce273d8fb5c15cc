#include "TovikAutomationKit/Dock/DockService.hpp"

#include <utility>

namespace tovik::automation {

DockService::DockService(std::vector<std::string> applicationFolders,
                         DockVisibilityCommandRunner dockVisibilityCommandRunner)
    : applicationFolders_(std::move(applicationFolders)),
      dockVisibilityCommandRunner_(std::move(dockVisibilityCommandRunner)) {}

} // namespace tovik::automation
