#pragma once

#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceProtocol.hpp"

namespace tovik::automation {

// A conformer whose results name the exact process generation they acted on.
class ApplicationServiceTargetedActionResultProviding : public virtual ApplicationServiceProtocol {
public:
    virtual UIAutomationActionResult<>
    activateApplicationTargetedActionResult(const ApplicationActivationRequest& request) = 0;
    virtual UIAutomationActionResult<> hideApplicationTargetedActionResult(const std::string& identifier) = 0;
    // Refuses unless the conformer pins hide to the caller's generation.
    virtual UIAutomationActionResult<>
    hideApplicationTargetedActionResult(const ApplicationHideRequest& request);
    virtual DesktopActionResult<> hideOtherApplicationsActionResult(const std::string& identifier) = 0;
    virtual DesktopActionResult<> showAllApplicationsActionResult() = 0;
};

} // namespace tovik::automation
