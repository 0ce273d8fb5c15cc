/*
 * Writes and reads the owner and receipt of a held pointer as two required keys. Nothing in the
 * object says whether the hold is released or revoked, so that choice must travel outside it.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeFinishHeldPointerRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeFinishHeldPointerRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("owner", owner);
    object.encode("receipt", receipt);
}

TovikBridgeFinishHeldPointerRequest
TovikBridgeFinishHeldPointerRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeFinishHeldPointerRequest{
        object.decode<automation::ExactWindowHeldPointerOwner>("owner"),
        object.decode<automation::ExactWindowHeldPointerReceipt>("receipt")};
}

} // namespace tovik::bridge
