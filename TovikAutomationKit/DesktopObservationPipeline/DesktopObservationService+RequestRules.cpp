// The rules the bridge applies to an observation request before any service exists, kept apart
// from the pipeline so that a program needing only them (the client) links none of it.
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"

namespace tovik::automation {

std::optional<DesktopObservationService::Delivery>
DesktopObservationService::observationMutationDelivery(const DesktopObservationRequest& request) {
    switch (request.capture.focus) {
    case CaptureFocus::background:
        if (opensMenuBarPopover(request) || mayFocusWebContent(request))
            return focusDelivery(request);
        return std::nullopt;
    case CaptureFocus::auto_:
    case CaptureFocus::foreground:
        return focusDelivery(request);
    }
    return std::nullopt;
}

DesktopObservationService::Delivery
DesktopObservationService::focusDelivery(const DesktopObservationRequest& request) {
    switch (request.capture.focus) {
    case CaptureFocus::background:
        return Delivery{Delivery::Mechanism::capturePipeline, Delivery::Mode::background};
    case CaptureFocus::auto_:
    case CaptureFocus::foreground:
        return Delivery{Delivery::Mechanism::capturePipeline, Delivery::Mode::foreground};
    }
    return Delivery{Delivery::Mechanism::capturePipeline, Delivery::Mode::foreground};
}

bool DesktopObservationService::opensMenuBarPopover(const DesktopObservationRequest& request) {
    const auto* popover = request.target.as<DesktopObservationTargetRequest::MenubarPopover>();
    return popover && popover->openIfNeeded.has_value();
}

bool DesktopObservationService::mayFocusWebContent(const DesktopObservationRequest& request) {
    return request.detection.mode != DetectionMode::none && request.detection.allowWebFocusFallback;
}

} // namespace tovik::automation
