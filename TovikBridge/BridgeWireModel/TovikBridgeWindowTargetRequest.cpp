/*
 * Writes and reads the window target request as a JSON object in which `target` is required and
 * the pin `expectedIdentity` appears only when it is set.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeWindowTargetRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

TovikBridgeWindowTargetRequest::TovikBridgeWindowTargetRequest(
    automation::WindowTarget target_, std::optional<automation::WindowMutationIdentity> expectedIdentity_)
    : target(std::move(target_)), expectedIdentity(std::move(expectedIdentity_)) {}

void TovikBridgeWindowTargetRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("target", target);
    object.encodeIfPresent("expectedIdentity", expectedIdentity);
}

TovikBridgeWindowTargetRequest
TovikBridgeWindowTargetRequest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    // Read into a local before the pin, so a request in which both values are malformed fails on
    // `target`.
    auto target = object.decode<automation::WindowTarget>("target");
    return TovikBridgeWindowTargetRequest{
        std::move(target), object.decodeIfPresent<automation::WindowMutationIdentity>("expectedIdentity")};
}

} // namespace tovik::bridge
