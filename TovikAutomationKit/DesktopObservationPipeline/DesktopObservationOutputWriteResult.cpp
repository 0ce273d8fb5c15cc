#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationOutputWriteResult.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void DesktopObservationOutputWriteResult::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("files", files);
    object.encode("spans", spans);
}

DesktopObservationOutputWriteResult
DesktopObservationOutputWriteResult::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return DesktopObservationOutputWriteResult{object.decode<DesktopObservationFiles>("files"),
                                               object.decode<std::vector<ObservationSpan>>("spans")};
}

} // namespace tovik::automation
