#include "TovikBridge/BridgeWireModel/TovikBridgeSelectTextRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeSelectTextRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("target", target);
    object.encode("request", request);
    object.encodeIfPresent("snapshotId", snapshotId);
}

TovikBridgeSelectTextRequest TovikBridgeSelectTextRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeSelectTextRequest{object.decode<std::string>("target"),
                                        object.decode<automation::TextSelectionRequest>("request"),
                                        object.decodeIfPresent<std::string>("snapshotId")};
}

} // namespace tovik::bridge
