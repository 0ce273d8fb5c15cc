#pragma once

#include <optional>

#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationRequest.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

// The observation contract as the bridge server sees it. Runs in the main domain.
class DesktopObservationServiceProtocol {
public:
    virtual ~DesktopObservationServiceProtocol() = default;

    virtual DesktopObservationResult observe(const DesktopObservationRequest& request) = 0;

    // The action-result form: the conformer's own when it provides one
    // (`DesktopObservationActionResultProviding`), else the plain observation with the outcome its
    // possible mutation implies.
    UIAutomationActionResult<DesktopObservationResult> observeResult(const DesktopObservationRequest& request);

    // The delivery of the mutation a request may cause; nothing for a read-only observation.
    static std::optional<DesktopActionOutcome::Delivery>
    observationMutationDelivery(const DesktopObservationRequest& request);
};

} // namespace tovik::automation
