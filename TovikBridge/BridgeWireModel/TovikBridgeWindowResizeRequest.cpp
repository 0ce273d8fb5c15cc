/*
 * Writes and reads the window resize request as a JSON object with the keys `target`,
 * `expectedIdentity` and `size`; both directions spell out the same names, so what one writes the
 * other can read.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeWindowResizeRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

TovikBridgeWindowResizeRequest::TovikBridgeWindowResizeRequest(
    automation::WindowTarget target_, std::optional<automation::WindowMutationIdentity> expectedIdentity_,
    platform::Size size_)
    : target(std::move(target_)), expectedIdentity(std::move(expectedIdentity_)), size(size_) {}

void TovikBridgeWindowResizeRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("target", target);
    // An empty pin leaves its key out altogether, and decode reads the missing key as an empty pin
    // again, so "no expectation" survives the round trip.
    object.encodeIfPresent("expectedIdentity", expectedIdentity);
    object.encode("size", size);
}

TovikBridgeWindowResizeRequest
TovikBridgeWindowResizeRequest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    auto target = object.decode<automation::WindowTarget>("target");
    auto expectedIdentity = object.decodeIfPresent<automation::WindowMutationIdentity>("expectedIdentity");
    return TovikBridgeWindowResizeRequest{std::move(target), std::move(expectedIdentity),
                                          object.decode<platform::Size>("size")};
}

} // namespace tovik::bridge
