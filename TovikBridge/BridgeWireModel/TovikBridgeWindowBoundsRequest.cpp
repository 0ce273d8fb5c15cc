/*
 * Builds a window bounds request and converts it to and from a JSON object, leaving the target,
 * pin and rectangle unchecked.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeWindowBoundsRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

// Target and pin are taken by value and moved into place, so a caller passing temporaries avoids a
// copy.
TovikBridgeWindowBoundsRequest::TovikBridgeWindowBoundsRequest(
    automation::WindowTarget target_, std::optional<automation::WindowMutationIdentity> expectedIdentity_,
    platform::Rect bounds_)
    : target(std::move(target_)), expectedIdentity(std::move(expectedIdentity_)), bounds(bounds_) {}

void TovikBridgeWindowBoundsRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("target", target);
    // The pin is optional on the wire, so a request without one encodes to just the target and the
    // bounds.
    object.encodeIfPresent("expectedIdentity", expectedIdentity);
    object.encode("bounds", bounds);
}

TovikBridgeWindowBoundsRequest
TovikBridgeWindowBoundsRequest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    auto target = object.decode<automation::WindowTarget>("target");
    auto expectedIdentity = object.decodeIfPresent<automation::WindowMutationIdentity>("expectedIdentity");
    // The braces call the three-argument constructor. Braced arguments are evaluated left to
    // right, and the bounds are decoded last.
    return TovikBridgeWindowBoundsRequest{std::move(target), std::move(expectedIdentity),
                                          object.decode<platform::Rect>("bounds")};
}

} // namespace tovik::bridge
