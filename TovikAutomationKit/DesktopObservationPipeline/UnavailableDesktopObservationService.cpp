#include "TovikAutomationKit/DesktopObservationPipeline/UnavailableDesktopObservationService.hpp"

#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

DesktopObservationResult UnavailableDesktopObservationService::observe(const DesktopObservationRequest&) {
    throw TovikError::notImplemented("observe");
}

} // namespace tovik::automation
