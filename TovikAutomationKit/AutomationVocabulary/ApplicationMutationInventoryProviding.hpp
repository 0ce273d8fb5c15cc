#pragma once

#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceProtocol.hpp"

namespace tovik::automation {

// A conformer that can list exactly the applications a mutation may be pinned to.
class ApplicationMutationInventoryProviding : public virtual ApplicationServiceProtocol {
public:
    virtual DesktopTargetPlanning::Inventory<ServiceApplicationInfo> applicationMutationInventory() = 0;
};

} // namespace tovik::automation
