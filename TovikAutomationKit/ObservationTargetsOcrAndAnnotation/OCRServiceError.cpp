/*
 * An incomplete run is described by its own reason, or by a stock sentence when that is empty;
 * undecodable image data has one fixed sentence.
 */
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRServiceError.hpp"

namespace tovik::automation {

std::optional<std::string> OCRServiceError::errorDescription() const {
    if (const auto* incomplete = as<Incomplete>()) {
        if (incomplete->reason.empty()) return "OCR was incomplete; missing text does not prove absence";
        return incomplete->reason;
    }
    return "OCR could not decode the captured image";
}

} // namespace tovik::automation
