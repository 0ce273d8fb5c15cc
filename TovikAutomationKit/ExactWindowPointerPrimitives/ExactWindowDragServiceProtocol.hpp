#pragma once

#include <optional>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowDragRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"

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
