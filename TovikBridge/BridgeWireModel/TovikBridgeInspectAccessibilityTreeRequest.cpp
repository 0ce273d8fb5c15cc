#include "TovikBridge/BridgeWireModel/TovikBridgeInspectAccessibilityTreeRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeInspectAccessibilityTreeRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("windowContext", windowContext);
}

TovikBridgeInspectAccessibilityTreeRequest
TovikBridgeInspectAccessibilityTreeRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeInspectAccessibilityTreeRequest{
        object.decodeIfPresent<automation::WindowContext>("windowContext")};
}

} // namespace tovik::bridge
