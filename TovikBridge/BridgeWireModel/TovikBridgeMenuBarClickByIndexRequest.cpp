#include "TovikBridge/BridgeWireModel/TovikBridgeMenuBarClickByIndexRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeMenuBarClickByIndexRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("index", index);
    object.encodeIfPresent("expectedLeafEvidence", expectedLeafEvidence);
}

TovikBridgeMenuBarClickByIndexRequest
TovikBridgeMenuBarClickByIndexRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeMenuBarClickByIndexRequest{
        object.decode<std::int64_t>("index"),
        object.decodeIfPresent<DesktopSelectedLeafEvidence>("expectedLeafEvidence")};
}

} // namespace tovik::bridge
