/*
 * Carries a key chord request for one exact window to and from a JSON object. encode and decode
 * share the same key names, so a renamed key must change in both or a written request can no
 * longer be read back.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeExactWindowHotkeyRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeExactWindowHotkeyRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("keys", keys);
    object.encode("holdDuration", holdDuration);
    object.encode("expectedWindowIdentity", expectedWindowIdentity);
    object.encode("expectedWindowBounds", expectedWindowBounds);
    // From here on the fields are optional, and an unset one leaves its key out of the object.
    object.encodeIfPresent("expectedFocusedElement", expectedFocusedElement);
    object.encodeIfPresent("clipboardClaim", clipboardClaim);
    object.encodeIfPresent("backgroundPreparation", backgroundPreparation);
    object.encodeIfPresent("snapshotId", snapshotId);
}

TovikBridgeExactWindowHotkeyRequest
TovikBridgeExactWindowHotkeyRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    // The braces fill the struct by position, so these reads must stay in the order the fields are
    // declared in the header.
    return TovikBridgeExactWindowHotkeyRequest{
        object.decode<std::string>("keys"),
        object.decode<std::int64_t>("holdDuration"),
        object.decode<automation::WindowMutationIdentity>("expectedWindowIdentity"),
        object.decode<platform::Rect>("expectedWindowBounds"),
        object.decodeIfPresent<automation::FocusedElementIdentity>("expectedFocusedElement"),
        object.decodeIfPresent<automation::GeneralPasteboardWriteClaim>("clipboardClaim"),
        object.decodeIfPresent<automation::BackgroundWindowKeyboardPreparationMode>("backgroundPreparation"),
        object.decodeIfPresent<std::string>("snapshotId")};
}

} // namespace tovik::bridge
