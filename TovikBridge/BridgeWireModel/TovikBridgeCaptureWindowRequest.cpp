#include "TovikBridge/BridgeWireModel/TovikBridgeCaptureWindowRequest.hpp"

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {

namespace json = platform::json;

std::optional<std::uint32_t> TovikBridgeCaptureWindowRequest::validatedWindowID() const {
    if (!windowId)
        return std::nullopt;
    // Compared at full width, so a value that does not fit is refused, never wrapped.
    if (*windowId < 1 || *windowId > 4294967295LL) {
        throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest,
                                       "captureWindow windowId must be between 1 and 4294967295");
    }
    return platform::narrow<std::uint32_t>(*windowId);
}

void TovikBridgeCaptureWindowRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("appIdentifier", appIdentifier);
    object.encodeIfPresent("windowIndex", windowIndex);
    object.encodeIfPresent("windowId", windowId);
    object.encode("visualizerMode", visualizerMode);
    object.encode("scale", scale);
}

TovikBridgeCaptureWindowRequest TovikBridgeCaptureWindowRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeCaptureWindowRequest{object.decode<std::string>("appIdentifier"),
                                           object.decodeIfPresent<std::int64_t>("windowIndex"),
                                           object.decodeIfPresent<std::int64_t>("windowId"),
                                           object.decode<automation::CaptureVisualizerMode>("visualizerMode"),
                                           object.decode<automation::CaptureScalePreference>("scale")};
}

} // namespace tovik::bridge
