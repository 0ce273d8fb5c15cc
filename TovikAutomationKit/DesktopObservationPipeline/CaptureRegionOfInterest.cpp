#include "TovikAutomationKit/DesktopObservationPipeline/CaptureRegionOfInterest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void CaptureRegionOfInterest::encode(platform::json::Encoder& encoder) const {
    encoder.object().encode("bounds", bounds);
}

CaptureRegionOfInterest CaptureRegionOfInterest::decode(const platform::json::Decoder& decoder) {
    return CaptureRegionOfInterest{decoder.object().decode<platform::Rect>("bounds")};
}

} // namespace tovik::automation
