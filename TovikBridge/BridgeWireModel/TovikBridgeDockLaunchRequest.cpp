#include "TovikBridge/BridgeWireModel/TovikBridgeDockLaunchRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeDockLaunchRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("appName", appName);
}

TovikBridgeDockLaunchRequest TovikBridgeDockLaunchRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeDockLaunchRequest{object.decode<std::string>("appName")};
}

} // namespace tovik::bridge
