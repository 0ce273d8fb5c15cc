#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionResponse.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponseCodingBox.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeProjectedActionResponse::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    // A box writes the response it holds as it is, so the response is written directly.
    object.encode("response", response);
    object.encodeIfPresent("outcome", outcome);
}

TovikBridgeProjectedActionResponse TovikBridgeProjectedActionResponse::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    auto response = object.decode<TovikBridgeResponseCodingBox>("response").value;
    return TovikBridgeProjectedActionResponse{
        std::move(response), object.decodeIfPresent<DesktopActionOutcome::Projection>("outcome")};
}

} // namespace tovik::bridge
