/*
 * Codes the hot-key request as a JSON object. Both keys are written every time and required on
 * reading, so the zero default of `holdDuration` does not stand in for a missing key.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeHotkeyRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeHotkeyRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("keys", keys);
    object.encode("holdDuration", holdDuration);
}

TovikBridgeHotkeyRequest TovikBridgeHotkeyRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeHotkeyRequest{object.decode<std::string>("keys"),
                                    object.decode<std::int64_t>("holdDuration")};
}

} // namespace tovik::bridge
