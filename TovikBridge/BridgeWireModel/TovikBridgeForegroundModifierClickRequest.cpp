/*
 * Nests the click request under the single key "request" in both directions. The click's own
 * fields are coded by the inner type, so a change to them needs no edit here.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeForegroundModifierClickRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeForegroundModifierClickRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("request", request);
}

TovikBridgeForegroundModifierClickRequest
TovikBridgeForegroundModifierClickRequest::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    return TovikBridgeForegroundModifierClickRequest{
        object.decode<automation::ForegroundModifierClickRequest>("request")};
}

} // namespace tovik::bridge
