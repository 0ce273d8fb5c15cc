#pragma once

#include "TovikAutomationKit/AutomationVocabulary/WindowManagementServiceProtocol.hpp"

namespace tovik::automation {

// A window service that says whether its window inventory is complete.
class WindowMutationInventoryProviding : public virtual WindowManagementServiceProtocol {
public:
    virtual DesktopTargetPlanning::Inventory<ServiceWindowInfo> windowMutationInventory(const WindowTarget& target) = 0;
};

} // namespace tovik::automation
