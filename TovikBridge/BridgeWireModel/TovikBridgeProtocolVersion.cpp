#include "TovikBridge/BridgeWireModel/TovikBridgeProtocolVersion.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

std::string TovikBridgeProtocolVersion::description() const {
    return std::to_string(major) + "." + std::to_string(minor);
}

void TovikBridgeProtocolVersion::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("major", major);
    object.encode("minor", minor);
}

TovikBridgeProtocolVersion TovikBridgeProtocolVersion::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    const std::int64_t major = object.decode<std::int64_t>("major");
    const std::int64_t minor = object.decode<std::int64_t>("minor");
    return TovikBridgeProtocolVersion{major, minor};
}

} // namespace tovik::bridge
