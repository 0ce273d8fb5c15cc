#include "TovikBridge/BridgeWireModel/TovikBridgeStoreAnnotatedScreenshotRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

void TovikBridgeStoreAnnotatedScreenshotRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("snapshotId", snapshotId);
    object.encode("annotatedScreenshotPath", annotatedScreenshotPath);
}

TovikBridgeStoreAnnotatedScreenshotRequest
TovikBridgeStoreAnnotatedScreenshotRequest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    auto snapshotId = object.decode<std::string>("snapshotId");
    return TovikBridgeStoreAnnotatedScreenshotRequest{std::move(snapshotId),
                                                      object.decode<std::string>("annotatedScreenshotPath")};
}

} // namespace tovik::bridge
