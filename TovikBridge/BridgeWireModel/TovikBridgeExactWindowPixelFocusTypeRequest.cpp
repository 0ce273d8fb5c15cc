/*
 * Wraps the focus-and-type request in an object with the single key "request". The fields of the
 * inner value sit one level down, and their coding is left to the inner type.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeExactWindowPixelFocusTypeRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeExactWindowPixelFocusTypeRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("request", request);
}

TovikBridgeExactWindowPixelFocusTypeRequest
TovikBridgeExactWindowPixelFocusTypeRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeExactWindowPixelFocusTypeRequest{
        object.decode<automation::ExactWindowPixelFocusTypeRequest>("request")};
}

} // namespace tovik::bridge
