#include "TovikBridge/BridgeWireModel/TovikBridgeCaptureScreenRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeCaptureScreenRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("displayIndex", displayIndex);
    object.encode("visualizerMode", visualizerMode);
    object.encode("scale", scale);
}

TovikBridgeCaptureScreenRequest TovikBridgeCaptureScreenRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeCaptureScreenRequest{object.decodeIfPresent<std::int64_t>("displayIndex"),
                                           object.decode<automation::CaptureVisualizerMode>("visualizerMode"),
                                           object.decode<automation::CaptureScalePreference>("scale")};
}

} // namespace tovik::bridge
