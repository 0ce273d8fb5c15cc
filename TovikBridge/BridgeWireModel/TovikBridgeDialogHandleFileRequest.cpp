#include "TovikBridge/BridgeWireModel/TovikBridgeDialogHandleFileRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

void TovikBridgeDialogHandleFileRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("path", path);
    object.encodeIfPresent("filename", filename);
    object.encodeIfPresent("actionButton", actionButton);
    object.encodeIfPresent("ensureExpanded", ensureExpanded);
    object.encodeIfPresent("appName", appName);
}

TovikBridgeDialogHandleFileRequest
TovikBridgeDialogHandleFileRequest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    auto path = object.decodeIfPresent<std::string>("path");
    auto filename = object.decodeIfPresent<std::string>("filename");
    auto actionButton = object.decodeIfPresent<std::string>("actionButton");
    const auto ensureExpanded = object.decodeIfPresent<bool>("ensureExpanded");
    return TovikBridgeDialogHandleFileRequest{std::move(path), std::move(filename), std::move(actionButton),
                                              ensureExpanded, object.decodeIfPresent<std::string>("appName")};
}

} // namespace tovik::bridge
