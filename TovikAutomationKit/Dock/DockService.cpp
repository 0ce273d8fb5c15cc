#include "TovikAutomationKit/Dock/DockService.hpp"

#include <utility>

namespace tovik::automation {

DockService::DockService(std::vector<std::string> applicationFolders)
    : applicationFolders_(std::move(applicationFolders)) {}

} // namespace tovik::automation
