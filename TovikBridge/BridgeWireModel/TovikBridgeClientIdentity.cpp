/*
 * Converts a client's self-description to and from a JSON object. The three text fields are
 * optional both ways: left out when absent, and read back as absent when the key is missing.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeClientIdentity.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeClientIdentity::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("bundleIdentifier", bundleIdentifier);
    object.encodeIfPresent("teamIdentifier", teamIdentifier);
    object.encode("processIdentifier", processIdentifier);
    object.encodeIfPresent("hostname", hostname);
}

TovikBridgeClientIdentity TovikBridgeClientIdentity::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    TovikBridgeClientIdentity identity;
    identity.bundleIdentifier = object.decodeIfPresent<std::string>("bundleIdentifier");
    identity.teamIdentifier = object.decodeIfPresent<std::string>("teamIdentifier");
    // The only required key. Without it the decode fails, so the default of 0 is never reported as
    // a client's process.
    identity.processIdentifier = object.decode<std::int32_t>("processIdentifier");
    identity.hostname = object.decodeIfPresent<std::string>("hostname");
    return identity;
}

} // namespace tovik::bridge
