#include "TovikBridge/BridgeWireModel/TovikBridgeMenuClickRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

TovikBridgeMenuClickRequest::TovikBridgeMenuClickRequest(
    std::string appIdentifier_, std::string itemPath_,
    std::optional<automation::ApplicationProcessIdentity> expectedIdentity_,
    DesktopActionOutcome::Delivery::Mode deliveryMode_)
    : appIdentifier(std::move(appIdentifier_)), itemPath(std::move(itemPath_)),
      expectedIdentity(std::move(expectedIdentity_)), deliveryMode(deliveryMode_) {}

TovikBridgeMenuClickRequest::TovikBridgeMenuClickRequest(const automation::MenuItemActionRequest& request)
    : TovikBridgeMenuClickRequest(request.appIdentifier(), request.itemPath(), request.expectedIdentity(),
                                  request.deliveryMode()) {}

void TovikBridgeMenuClickRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("appIdentifier", appIdentifier);
    object.encode("itemPath", itemPath);
    object.encodeIfPresent("expectedIdentity", expectedIdentity);
    object.encodeIfPresent("deliveryMode", deliveryMode);
}

TovikBridgeMenuClickRequest TovikBridgeMenuClickRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    TovikBridgeMenuClickRequest result;
    result.appIdentifier = object.decode<std::string>("appIdentifier");
    result.itemPath = object.decode<std::string>("itemPath");
    result.expectedIdentity =
        object.decodeIfPresent<automation::ApplicationProcessIdentity>("expectedIdentity");
    result.deliveryMode = object.decodeIfPresent<DesktopActionOutcome::Delivery::Mode>("deliveryMode");
    return result;
}

} // namespace tovik::bridge
