#include "TovikBridge/BridgeWireModel/TovikBridgeCaptureFrontmostRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeCaptureFrontmostRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("visualizerMode", visualizerMode);
    object.encode("scale", scale);
}

TovikBridgeCaptureFrontmostRequest TovikBridgeCaptureFrontmostRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeCaptureFrontmostRequest{
        object.decode<automation::CaptureVisualizerMode>("visualizerMode"),
        object.decode<automation::CaptureScalePreference>("scale")};
}

} // namespace tovik::bridge
