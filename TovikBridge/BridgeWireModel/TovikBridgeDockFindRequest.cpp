#include "TovikBridge/BridgeWireModel/TovikBridgeDockFindRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeDockFindRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("name", name);
}

TovikBridgeDockFindRequest TovikBridgeDockFindRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeDockFindRequest{object.decode<std::string>("name")};
}

} // namespace tovik::bridge
