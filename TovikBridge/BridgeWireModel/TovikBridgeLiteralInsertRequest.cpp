#include "TovikBridge/BridgeWireModel/TovikBridgeLiteralInsertRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeLiteralInsertRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("snapshot", snapshot);
    object.encode("text", text);
}

TovikBridgeLiteralInsertRequest TovikBridgeLiteralInsertRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    auto snapshot = object.decode<std::string>("snapshot");
    return TovikBridgeLiteralInsertRequest{std::move(snapshot), object.decode<std::string>("text")};
}

} // namespace tovik::bridge
