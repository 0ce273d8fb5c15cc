#include "TovikBridge/BridgeWireModel/TovikBridgeMenuListRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeMenuListRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("appIdentifier", appIdentifier);
}

TovikBridgeMenuListRequest TovikBridgeMenuListRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeMenuListRequest{object.decode<std::string>("appIdentifier")};
}

} // namespace tovik::bridge
