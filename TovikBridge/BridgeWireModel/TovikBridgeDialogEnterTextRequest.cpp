#include "TovikBridge/BridgeWireModel/TovikBridgeDialogEnterTextRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

void TovikBridgeDialogEnterTextRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("text", text);
    object.encodeIfPresent("fieldIdentifier", fieldIdentifier);
    object.encode("clearExisting", clearExisting);
    object.encodeIfPresent("windowTitle", windowTitle);
    object.encodeIfPresent("appName", appName);
    object.encodeIfPresent("focus", focus);
}

TovikBridgeDialogEnterTextRequest
TovikBridgeDialogEnterTextRequest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    auto text = object.decode<std::string>("text");
    auto fieldIdentifier = object.decodeIfPresent<std::string>("fieldIdentifier");
    const bool clearExisting = object.decode<bool>("clearExisting");
    auto windowTitle = object.decodeIfPresent<std::string>("windowTitle");
    auto appName = object.decodeIfPresent<std::string>("appName");
    return TovikBridgeDialogEnterTextRequest{
        std::move(text),    std::move(fieldIdentifier),
        clearExisting,      std::move(windowTitle),
        std::move(appName), object.decodeIfPresent<automation::DialogForegroundFocusPolicy>("focus")};
}

} // namespace tovik::bridge
