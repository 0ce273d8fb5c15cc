#include "TovikBridge/BridgeWireModel/TovikBridgeDialogClickButtonRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

void TovikBridgeDialogClickButtonRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("buttonText", buttonText);
    object.encodeIfPresent("windowTitle", windowTitle);
    object.encodeIfPresent("appName", appName);
}

TovikBridgeDialogClickButtonRequest
TovikBridgeDialogClickButtonRequest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    auto buttonText = object.decode<std::string>("buttonText");
    auto windowTitle = object.decodeIfPresent<std::string>("windowTitle");
    return TovikBridgeDialogClickButtonRequest{std::move(buttonText), std::move(windowTitle),
                                               object.decodeIfPresent<std::string>("appName")};
}

} // namespace tovik::bridge
