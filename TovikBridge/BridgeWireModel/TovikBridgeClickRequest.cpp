/*
 * Converts a plain click to and from a JSON object. target and clickType are required, so decode
 * throws when either is missing or unreadable.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeClickRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;
using automation::ClickTarget;

void TovikBridgeClickRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("target", target);
    object.encode("clickType", clickType);
    // Absence leaves the key out while an empty string is written, so the two remain distinct
    // after a round trip.
    object.encodeIfPresent("snapshotId", snapshotId);
}

TovikBridgeClickRequest TovikBridgeClickRequest::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    ClickTarget target = object.decode<ClickTarget>("target");
    const ClickType clickType = object.decode<ClickType>("clickType");
    return TovikBridgeClickRequest{std::move(target), clickType,
                                   object.decodeIfPresent<std::string>("snapshotId")};
}

} // namespace tovik::bridge
