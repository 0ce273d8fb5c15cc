#include "TovikBridge/BridgeWireModel/TovikBridgePerformActionRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgePerformActionRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("target", target);
    object.encode("actionName", actionName);
    object.encodeIfPresent("snapshotId", snapshotId);
}

TovikBridgePerformActionRequest TovikBridgePerformActionRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgePerformActionRequest{object.decode<std::string>("target"),
                                           object.decode<std::string>("actionName"),
                                           object.decodeIfPresent<std::string>("snapshotId")};
}

} // namespace tovik::bridge
