/*
 * Adds six lifecycle operations that return an outcome with their result. The …Result operations
 * of the base protocol look for this type at run time and prefer it.
 */
#pragma once

#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceProtocol.hpp"

namespace tovik::automation {

// A conformer whose lifecycle operations report a canonical outcome.
class ApplicationServiceActionResultProviding : public virtual ApplicationServiceProtocol {
public:
    // All six are pure, so a conformer takes them on together. The virtual base keeps a single
    // protocol object when a service also adopts the inventory refinement.
    virtual DesktopActionResult<ServiceApplicationInfo>
    launchApplicationActionResult(const ApplicationLaunchRequest& request) = 0;
    virtual DesktopActionResult<ServiceApplicationInfo>
    relaunchApplicationActionResult(const ApplicationRelaunchRequest& request) = 0;
    virtual DesktopActionResult<>
    activateApplicationActionResult(const ApplicationActivationRequest& request) = 0;
    virtual DesktopActionResult<bool> quitApplicationActionResult(const ApplicationQuitRequest& request) = 0;
    virtual DesktopActionResult<> hideApplicationActionResult(const std::string& identifier) = 0;
    virtual DesktopActionResult<> unhideApplicationActionResult(const std::string& identifier) = 0;
};

} // namespace tovik::automation
