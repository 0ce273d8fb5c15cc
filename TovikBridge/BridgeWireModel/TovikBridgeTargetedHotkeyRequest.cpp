/*
 * Converts a targeted hotkey request to and from a JSON object, carrying the key string without
 * parsing it.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeTargetedHotkeyRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeTargetedHotkeyRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("keys", keys);
    object.encode("holdDuration", holdDuration);
    object.encode("targetProcessIdentifier", targetProcessIdentifier);
    // Without a pin the key is left out, and decode reads that back as an empty optional.
    object.encodeIfPresent("expectedProcessIdentity", expectedProcessIdentity);
}

TovikBridgeTargetedHotkeyRequest TovikBridgeTargetedHotkeyRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    // Hold duration and process id are required even though both members default to 0, so leaving
    // one out is not the same as sending 0.
    return TovikBridgeTargetedHotkeyRequest{
        object.decode<std::string>("keys"), object.decode<std::int64_t>("holdDuration"),
        object.decode<std::int32_t>("targetProcessIdentifier"),
        object.decodeIfPresent<automation::ApplicationProcessIdentity>("expectedProcessIdentity")};
}

} // namespace tovik::bridge
