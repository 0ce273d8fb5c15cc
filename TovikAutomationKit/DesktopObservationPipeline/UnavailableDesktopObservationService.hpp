#pragma once

#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationServiceProtocol.hpp"

namespace tovik::automation {

// The observation pipeline of a host that has none yet, with no OCR or window-metadata provider
// behind it. It offers no capability protocol and refuses every observation with
// `TovikError.notImplemented` naming the requirement.
class UnavailableDesktopObservationService final : public DesktopObservationServiceProtocol {
public:
    DesktopObservationResult observe(const DesktopObservationRequest& request) override;
};

} // namespace tovik::automation
