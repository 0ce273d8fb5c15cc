/*
 * Converts a list of typing actions, their cadence and their target process to and from a JSON
 * object.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeTargetedTypeActionsRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeTargetedTypeActionsRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    // An empty list is still written, since the key is required when decoding.
    object.encode("actions", actions);
    object.encode("cadence", cadence);
    object.encodeIfPresent("snapshotId", snapshotId);
    object.encode("targetProcessIdentifier", targetProcessIdentifier);
    object.encodeIfPresent("expectedProcessIdentity", expectedProcessIdentity);
}

TovikBridgeTargetedTypeActionsRequest
TovikBridgeTargetedTypeActionsRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    // Only the snapshot id and the pin may be missing. Each initializer lands in the member at the
    // same position, so a new member needs its value inserted at the matching place here and its
    // key added to encode.
    return TovikBridgeTargetedTypeActionsRequest{
        object.decode<std::vector<TypeAction>>("actions"), object.decode<TypingCadence>("cadence"),
        object.decodeIfPresent<std::string>("snapshotId"),
        object.decode<std::int32_t>("targetProcessIdentifier"),
        object.decodeIfPresent<automation::ApplicationProcessIdentity>("expectedProcessIdentity")};
}

} // namespace tovik::bridge
