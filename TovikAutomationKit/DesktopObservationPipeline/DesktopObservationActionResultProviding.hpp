#pragma once

#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationServiceProtocol.hpp"

namespace tovik::automation {

// An observation service that reports its own outcome, target identity and selected leaves.
class DesktopObservationActionResultProviding : public virtual DesktopObservationServiceProtocol {
public:
    virtual UIAutomationActionResult<DesktopObservationResult>
    observeActionResult(const DesktopObservationRequest& request) = 0;
};

} // namespace tovik::automation
