#include "TovikBridge/BridgeWireModel/TovikBridgeDockRightClickRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeDockRightClickRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("appName", appName);
    object.encodeIfPresent("menuItem", menuItem);
}

TovikBridgeDockRightClickRequest TovikBridgeDockRightClickRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeDockRightClickRequest{object.decode<std::string>("appName"),
                                            object.decodeIfPresent<std::string>("menuItem")};
}

} // namespace tovik::bridge
