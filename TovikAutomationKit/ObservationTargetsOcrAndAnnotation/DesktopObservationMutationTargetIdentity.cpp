#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationMutationTargetIdentity.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

DesktopObservationMutationTargetIdentity DesktopObservationMutationTargetIdentity::from(
    const DesktopTargetIdentity& identity) {
    if (const auto exact = identity.exactWindow()) {
        return DesktopObservationMutationTargetIdentity{exact->identity().processIdentity(), exact->identity(),
                                                        exact->bounds()};
    }
    return DesktopObservationMutationTargetIdentity{identity.processIdentity(), std::nullopt, std::nullopt};
}

void DesktopObservationMutationTargetIdentity::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("processIdentity", processIdentity);
    object.encodeIfPresent("windowIdentity", windowIdentity);
    object.encodeIfPresent("windowBounds", windowBounds);
}

DesktopObservationMutationTargetIdentity DesktopObservationMutationTargetIdentity::decode(
    const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return DesktopObservationMutationTargetIdentity{object.decode<ApplicationProcessIdentity>("processIdentity"),
                                                    object.decodeIfPresent<WindowMutationIdentity>("windowIdentity"),
                                                    object.decodeIfPresent<platform::Rect>("windowBounds")};
}

} // namespace tovik::automation
