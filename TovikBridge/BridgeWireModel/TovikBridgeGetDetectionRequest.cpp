/*
 * Codes the snapshot identifier as the one required key of a JSON object. The text passes through
 * without a check of its form, so a bad identifier is not caught here.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeGetDetectionRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

void TovikBridgeGetDetectionRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("snapshotId", snapshotId);
}

TovikBridgeGetDetectionRequest
TovikBridgeGetDetectionRequest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeGetDetectionRequest{object.decode<std::string>("snapshotId")};
}

} // namespace tovik::bridge
