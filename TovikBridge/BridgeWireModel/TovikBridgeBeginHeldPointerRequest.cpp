/*
 * Carries a held-pointer press as a JSON object with two required members, each encoded and
 * decoded by its own type.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeBeginHeldPointerRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeBeginHeldPointerRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("owner", owner);
    object.encode("request", request);
}

TovikBridgeBeginHeldPointerRequest TovikBridgeBeginHeldPointerRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    // Braced initialisers run left to right, so when both members are bad the error is the one for
    // `owner`.
    return TovikBridgeBeginHeldPointerRequest{
        object.decode<automation::ExactWindowHeldPointerOwner>("owner"),
        object.decode<automation::ExactWindowHeldPointerRequest>("request")};
}

} // namespace tovik::bridge
