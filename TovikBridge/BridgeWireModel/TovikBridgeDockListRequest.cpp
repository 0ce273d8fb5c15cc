#include "TovikBridge/BridgeWireModel/TovikBridgeDockListRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeDockListRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("includeAll", includeAll);
}

TovikBridgeDockListRequest TovikBridgeDockListRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeDockListRequest{object.decode<bool>("includeAll")};
}

} // namespace tovik::bridge
