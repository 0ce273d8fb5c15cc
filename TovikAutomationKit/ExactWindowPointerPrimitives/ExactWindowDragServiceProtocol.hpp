#pragma once

#include <optional>

#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowDragRequest.hpp"
#include "TovikAutomationKit/UIAutomationContract/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/UIAutomationContract/UIAutomationServiceProtocol.hpp"

namespace tovik::automation {

// A background drag inside one exact window, bound to the process generation of the caller on
// whose behalf it runs.
class ExactWindowDragServiceProtocol : public virtual UIAutomationServiceProtocol {
public:
    virtual bool supportsExactWindowDrag() const = 0;
    virtual UIAutomationActionResult<> dragExactWindow(const ExactWindowDragRequest& request,
                                                       const std::optional<ApplicationProcessIdentity>& boundTo) = 0;
};

} // namespace tovik::automation
