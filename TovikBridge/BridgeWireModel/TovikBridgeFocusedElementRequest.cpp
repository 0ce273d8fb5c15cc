/*
 * Codes a process identifier and an optional identity for that process as one JSON object. The
 * number is required, and the identity is read and written only when it is present.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeFocusedElementRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;
using automation::ApplicationProcessIdentity;

void TovikBridgeFocusedElementRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("targetProcessIdentifier", targetProcessIdentifier);
    object.encodeIfPresent("expectedProcessIdentity", expectedProcessIdentity);
}

TovikBridgeFocusedElementRequest TovikBridgeFocusedElementRequest::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    const std::int32_t targetProcessIdentifier = object.decode<std::int32_t>("targetProcessIdentifier");
    // An absent identity stays an empty optional, so the receiver can tell that no identity was
    // pinned.
    return TovikBridgeFocusedElementRequest{
        targetProcessIdentifier,
        object.decodeIfPresent<ApplicationProcessIdentity>("expectedProcessIdentity")};
}

} // namespace tovik::bridge
