#include "TovikBridge/BridgeWireModel/TovikBridgeMenuBarClickByNameRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeMenuBarClickByNameRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("name", name);
    object.encodeIfPresent("expectedLeafEvidence", expectedLeafEvidence);
}

TovikBridgeMenuBarClickByNameRequest
TovikBridgeMenuBarClickByNameRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeMenuBarClickByNameRequest{
        object.decode<std::string>("name"),
        object.decodeIfPresent<DesktopSelectedLeafEvidence>("expectedLeafEvidence")};
}

} // namespace tovik::bridge
