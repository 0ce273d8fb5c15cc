/*
 * Builds a window move request and converts it to and from a JSON object, with a point where the
 * bounds request has a rectangle.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeWindowMoveRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

// Accepts any coordinates, including negative or infinite ones; an infinite coordinate is only
// rejected once the request is encoded.
TovikBridgeWindowMoveRequest::TovikBridgeWindowMoveRequest(
    automation::WindowTarget target_, std::optional<automation::WindowMutationIdentity> expectedIdentity_,
    platform::Point position_)
    : target(std::move(target_)), expectedIdentity(std::move(expectedIdentity_)), position(position_) {}

void TovikBridgeWindowMoveRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("target", target);
    // Omitted when empty, so encoding a request decoded with a null pin yields no such key.
    object.encodeIfPresent("expectedIdentity", expectedIdentity);
    object.encode("position", position);
}

TovikBridgeWindowMoveRequest TovikBridgeWindowMoveRequest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    auto target = object.decode<automation::WindowTarget>("target");
    auto expectedIdentity = object.decodeIfPresent<automation::WindowMutationIdentity>("expectedIdentity");
    // Both locals are moved from here and must not be read afterwards. The point is a required
    // key, so a payload with only a target fails to decode.
    return TovikBridgeWindowMoveRequest{std::move(target), std::move(expectedIdentity),
                                        object.decode<platform::Point>("position")};
}

} // namespace tovik::bridge
