#include "TovikBridge/BridgeWireModel/TovikBridgeMenuClickByNameRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

TovikBridgeMenuClickByNameRequest::TovikBridgeMenuClickByNameRequest(
    std::string appIdentifier_, std::string itemName_,
    std::optional<automation::ApplicationProcessIdentity> expectedIdentity_,
    DesktopActionOutcome::Delivery::Mode deliveryMode_)
    : appIdentifier(std::move(appIdentifier_)), itemName(std::move(itemName_)),
      expectedIdentity(std::move(expectedIdentity_)), deliveryMode(deliveryMode_) {}

TovikBridgeMenuClickByNameRequest::TovikBridgeMenuClickByNameRequest(
    const automation::MenuItemByNameActionRequest& request)
    : TovikBridgeMenuClickByNameRequest(request.appIdentifier(), request.itemName(),
                                        request.expectedIdentity(), request.deliveryMode()) {}

void TovikBridgeMenuClickByNameRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("appIdentifier", appIdentifier);
    object.encode("itemName", itemName);
    object.encodeIfPresent("expectedIdentity", expectedIdentity);
    object.encodeIfPresent("deliveryMode", deliveryMode);
}

TovikBridgeMenuClickByNameRequest TovikBridgeMenuClickByNameRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    TovikBridgeMenuClickByNameRequest result;
    result.appIdentifier = object.decode<std::string>("appIdentifier");
    result.itemName = object.decode<std::string>("itemName");
    result.expectedIdentity =
        object.decodeIfPresent<automation::ApplicationProcessIdentity>("expectedIdentity");
    result.deliveryMode = object.decodeIfPresent<DesktopActionOutcome::Delivery::Mode>("deliveryMode");
    return result;
}

} // namespace tovik::bridge
