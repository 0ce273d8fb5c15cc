#include "TovikBridge/BridgeWireModel/TovikBridgeMoveMouseRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeMoveMouseRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("to", to);
    object.encode("duration", duration);
    object.encode("steps", steps);
    object.encode("profile", profile);
}

TovikBridgeMoveMouseRequest TovikBridgeMoveMouseRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeMoveMouseRequest{
        object.decode<platform::Point>("to"), object.decode<std::int64_t>("duration"),
        object.decode<std::int64_t>("steps"), object.decode<automation::MouseMovementProfile>("profile")};
}

} // namespace tovik::bridge
