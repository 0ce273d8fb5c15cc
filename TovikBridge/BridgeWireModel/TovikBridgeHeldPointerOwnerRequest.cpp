/*
 * Codes the request as a JSON object with the single key `owner`. Both directions must use the
 * same key, and decoding requires it: there is no default owner.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeHeldPointerOwnerRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeHeldPointerOwnerRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("owner", owner);
}

TovikBridgeHeldPointerOwnerRequest TovikBridgeHeldPointerOwnerRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeHeldPointerOwnerRequest{
        object.decode<automation::ExactWindowHeldPointerOwner>("owner")};
}

} // namespace tovik::bridge
