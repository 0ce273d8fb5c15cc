#include "TovikAutomationKit/DesktopObservationPipeline/ObservationTimings.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void ObservationTimings::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("spans", spans);
}

ObservationTimings ObservationTimings::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return ObservationTimings{object.decode<std::vector<ObservationSpan>>("spans")};
}

} // namespace tovik::automation
