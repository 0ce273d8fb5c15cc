#include "TovikBridge/BridgeWireModel/TovikBridgeDialogFindRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

void TovikBridgeDialogFindRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("windowTitle", windowTitle);
    object.encodeIfPresent("appName", appName);
}

TovikBridgeDialogFindRequest TovikBridgeDialogFindRequest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    auto windowTitle = object.decodeIfPresent<std::string>("windowTitle");
    return TovikBridgeDialogFindRequest{std::move(windowTitle),
                                        object.decodeIfPresent<std::string>("appName")};
}

} // namespace tovik::bridge
