/*
 * Converts a request that names an application to and from a JSON object, and lets a hide request
 * travel in the same shape by handing its two parts to the main constructor.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeAppIdentifierRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

TovikBridgeAppIdentifierRequest::TovikBridgeAppIdentifierRequest(
    std::string identifier_, std::optional<automation::ApplicationProcessIdentity> expectedIdentity_)
    : identifier(std::move(identifier_)), expectedIdentity(std::move(expectedIdentity_)) {}

TovikBridgeAppIdentifierRequest::TovikBridgeAppIdentifierRequest(
    const automation::ApplicationHideRequest& request)
    : TovikBridgeAppIdentifierRequest(request.identifier(), request.expectedIdentity()) {}

void TovikBridgeAppIdentifierRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("identifier", identifier);
    // An empty pin leaves the member out instead of writing null, and `decode` turns a missing
    // member back into an empty optional, so an unpinned request stays unpinned.
    object.encodeIfPresent("expectedIdentity", expectedIdentity);
}

TovikBridgeAppIdentifierRequest TovikBridgeAppIdentifierRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeAppIdentifierRequest{
        object.decode<std::string>("identifier"),
        object.decodeIfPresent<automation::ApplicationProcessIdentity>("expectedIdentity")};
}

} // namespace tovik::bridge
