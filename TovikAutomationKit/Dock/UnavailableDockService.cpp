#include "TovikAutomationKit/Dock/UnavailableDockService.hpp"

#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

std::vector<DockItem> UnavailableDockService::listDockItems(bool) {
    throw TovikError::notImplemented("listDockItems");
}

void UnavailableDockService::launchFromDock(const std::string&) { throw TovikError::notImplemented("launchFromDock"); }

void UnavailableDockService::addToDock(const std::string&, bool) { throw TovikError::notImplemented("addToDock"); }

void UnavailableDockService::removeFromDock(const std::string&) { throw TovikError::notImplemented("removeFromDock"); }

void UnavailableDockService::rightClickDockItem(const std::string&, const std::optional<std::string>&) {
    throw TovikError::notImplemented("rightClickDockItem");
}

void UnavailableDockService::hideDock() { throw TovikError::notImplemented("hideDock"); }

void UnavailableDockService::showDock() { throw TovikError::notImplemented("showDock"); }

bool UnavailableDockService::isDockAutoHidden() { throw TovikError::notImplemented("isDockAutoHidden"); }

DockItem UnavailableDockService::findDockItem(const std::string&) { throw TovikError::notImplemented("findDockItem"); }

} // namespace tovik::automation
