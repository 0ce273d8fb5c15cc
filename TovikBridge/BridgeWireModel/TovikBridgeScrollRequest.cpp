#include "TovikBridge/BridgeWireModel/TovikBridgeScrollRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeScrollRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("request", request);
}

TovikBridgeScrollRequest TovikBridgeScrollRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeScrollRequest{object.decode<automation::ScrollRequest>("request")};
}

} // namespace tovik::bridge
