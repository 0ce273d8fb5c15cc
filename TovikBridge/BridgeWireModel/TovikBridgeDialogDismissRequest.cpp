#include "TovikBridge/BridgeWireModel/TovikBridgeDialogDismissRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

void TovikBridgeDialogDismissRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("force", force);
    object.encodeIfPresent("windowTitle", windowTitle);
    object.encodeIfPresent("appName", appName);
}

TovikBridgeDialogDismissRequest
TovikBridgeDialogDismissRequest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    const bool force = object.decode<bool>("force");
    auto windowTitle = object.decodeIfPresent<std::string>("windowTitle");
    return TovikBridgeDialogDismissRequest{force, std::move(windowTitle),
                                           object.decodeIfPresent<std::string>("appName")};
}

} // namespace tovik::bridge
