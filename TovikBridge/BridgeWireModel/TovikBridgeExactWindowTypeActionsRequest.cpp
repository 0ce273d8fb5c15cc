/*
 * Carries typing actions, their cadence and the window they are meant for to and from one JSON
 * object. The key names in encode and decode have to stay the same on both sides.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeExactWindowTypeActionsRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeExactWindowTypeActionsRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("actions", actions);
    object.encode("cadence", cadence);
    // An unset snapshotId is left out, while the window identity and bounds after it are written
    // every time.
    object.encodeIfPresent("snapshotId", snapshotId);
    object.encode("expectedWindowIdentity", expectedWindowIdentity);
    object.encode("expectedWindowBounds", expectedWindowBounds);
    object.encodeIfPresent("expectedFocusedElement", expectedFocusedElement);
}

TovikBridgeExactWindowTypeActionsRequest
TovikBridgeExactWindowTypeActionsRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    // Filled by position, so snapshotId stays between the cadence and the window identity, as in
    // the struct.
    return TovikBridgeExactWindowTypeActionsRequest{
        object.decode<std::vector<TypeAction>>("actions"),
        object.decode<TypingCadence>("cadence"),
        object.decodeIfPresent<std::string>("snapshotId"),
        object.decode<automation::WindowMutationIdentity>("expectedWindowIdentity"),
        object.decode<platform::Rect>("expectedWindowBounds"),
        object.decodeIfPresent<automation::FocusedElementIdentity>("expectedFocusedElement")};
}

} // namespace tovik::bridge
