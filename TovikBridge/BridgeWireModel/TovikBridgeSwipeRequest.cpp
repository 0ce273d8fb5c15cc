/*
 * Turns a swipe request into a keyed JSON object and back, using the same five keys in both
 * directions.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeSwipeRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeSwipeRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("from", from);
    object.encode("to", to);
    object.encode("duration", duration);
    object.encode("steps", steps);
    object.encode("profile", profile);
}

TovikBridgeSwipeRequest TovikBridgeSwipeRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    // The braces fill the members by position, so swapping the two points or the two integers
    // would still compile. The member defaults are never used here, because every key is decoded
    // as required.
    return TovikBridgeSwipeRequest{
        object.decode<platform::Point>("from"), object.decode<platform::Point>("to"),
        object.decode<std::int64_t>("duration"), object.decode<std::int64_t>("steps"),
        object.decode<automation::MouseMovementProfile>("profile")};
}

} // namespace tovik::bridge
