#include "TovikBridge/BridgeWireModel/TovikBridgeMenuExtraOpenRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeMenuExtraOpenRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("title", title);
    object.encodeIfPresent("ownerPID", ownerPID);
}

TovikBridgeMenuExtraOpenRequest TovikBridgeMenuExtraOpenRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeMenuExtraOpenRequest{object.decode<std::string>("title"),
                                           object.decodeIfPresent<std::int32_t>("ownerPID")};
}

} // namespace tovik::bridge
