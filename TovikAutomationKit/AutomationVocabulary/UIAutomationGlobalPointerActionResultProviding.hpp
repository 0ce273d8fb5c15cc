/*
 * Adds two outcome-answering forms of pointer calls to the base service, for a host to find by
 * `dynamic_cast`. Because the inheritance is virtual, a facade that adopts several capabilities
 * this way still has one base subobject and converts to it unambiguously.
 */
#pragma once

#include <cstdint>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"

namespace tovik::automation {

// Global pointer gestures that answer a canonical outcome.
class UIAutomationGlobalPointerActionResultProviding : public virtual UIAutomationServiceProtocol {
public:
    virtual UIAutomationActionResult<> dragWithOutcome(const DragOperationRequest& request) = 0;
    virtual UIAutomationActionResult<> moveMouseWithOutcome(platform::Point to, std::int64_t duration,
                                                            std::int64_t steps, const MouseMovementProfile& profile) = 0;
};

} // namespace tovik::automation
