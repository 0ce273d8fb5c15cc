#include "TovikBridge/BridgeWireModel/TovikBridgeSetValueRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeSetValueRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("target", target);
    object.encode("value", value);
    object.encodeIfPresent("snapshotId", snapshotId);
}

TovikBridgeSetValueRequest TovikBridgeSetValueRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeSetValueRequest{object.decode<std::string>("target"),
                                      object.decode<automation::UIElementValue>("value"),
                                      object.decodeIfPresent<std::string>("snapshotId")};
}

} // namespace tovik::bridge
