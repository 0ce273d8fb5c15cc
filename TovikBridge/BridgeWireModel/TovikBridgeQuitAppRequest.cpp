#include "TovikBridge/BridgeWireModel/TovikBridgeQuitAppRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

TovikBridgeQuitAppRequest::TovikBridgeQuitAppRequest(
    std::string identifier_, bool force_,
    std::optional<automation::ApplicationProcessIdentity> expectedIdentity_)
    : identifier(std::move(identifier_)), force(force_), expectedIdentity(std::move(expectedIdentity_)) {}

TovikBridgeQuitAppRequest::TovikBridgeQuitAppRequest(const automation::ApplicationQuitRequest& request)
    : TovikBridgeQuitAppRequest(request.identifier, request.force, request.expectedIdentity) {}

void TovikBridgeQuitAppRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("identifier", identifier);
    object.encode("force", force);
    object.encodeIfPresent("expectedIdentity", expectedIdentity);
}

TovikBridgeQuitAppRequest TovikBridgeQuitAppRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeQuitAppRequest{
        object.decode<std::string>("identifier"), object.decode<bool>("force"),
        object.decodeIfPresent<automation::ApplicationProcessIdentity>("expectedIdentity")};
}

} // namespace tovik::bridge
