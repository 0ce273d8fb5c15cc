#include "TovikBridge/BridgeWireModel/TovikBridgeCaptureAreaRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeCaptureAreaRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("rect", rect);
    object.encode("visualizerMode", visualizerMode);
    object.encode("scale", scale);
}

TovikBridgeCaptureAreaRequest TovikBridgeCaptureAreaRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeCaptureAreaRequest{object.decode<platform::Rect>("rect"),
                                         object.decode<automation::CaptureVisualizerMode>("visualizerMode"),
                                         object.decode<automation::CaptureScalePreference>("scale")};
}

} // namespace tovik::bridge
