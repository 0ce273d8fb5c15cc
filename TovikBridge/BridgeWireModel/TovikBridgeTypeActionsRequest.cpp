/*
 * Converts untargeted typing actions to and from a JSON object with two required keys and one
 * optional key.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeTypeActionsRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeTypeActionsRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("actions", actions);
    object.encode("cadence", cadence);
    object.encodeIfPresent("snapshotId", snapshotId);
}

TovikBridgeTypeActionsRequest TovikBridgeTypeActionsRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    // Unlike the targeted variant, this reads no process id or pin; if a payload contains them,
    // they do not reach the record.
    return TovikBridgeTypeActionsRequest{object.decode<std::vector<TypeAction>>("actions"),
                                         object.decode<TypingCadence>("cadence"),
                                         object.decodeIfPresent<std::string>("snapshotId")};
}

} // namespace tovik::bridge
