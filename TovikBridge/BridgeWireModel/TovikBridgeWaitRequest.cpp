/*
 * Converts a wait request to and from a JSON object.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeWaitRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeWaitRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("target", target);
    // Written even at its default of 0, because decode requires the key. The value is not checked
    // for being positive.
    object.encode("timeout", timeout);
    object.encodeIfPresent("snapshotId", snapshotId);
}

TovikBridgeWaitRequest TovikBridgeWaitRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    // Reading the timeout as a double lets 0.5 survive, where an integer read could not hold it.
    return TovikBridgeWaitRequest{object.decode<automation::ClickTarget>("target"),
                                  object.decode<double>("timeout"),
                                  object.decodeIfPresent<std::string>("snapshotId")};
}

} // namespace tovik::bridge
