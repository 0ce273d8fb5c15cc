#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationTargetResolving.hpp"

namespace tovik::automation {

UIAutomationActionResult<ResolvedObservationTarget>
ObservationTargetResolving::resolveActionResult(const DesktopObservationTargetRequest& request,
                                                const DesktopStateSnapshot& snapshot) {
    return UIAutomationActionResult<ResolvedObservationTarget>(resolve(request, snapshot), std::nullopt);
}

} // namespace tovik::automation
