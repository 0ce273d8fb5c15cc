#include "TovikBridge/BridgeWireModel/TovikBridgeStoreDetectionRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

void TovikBridgeStoreDetectionRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("snapshotId", snapshotId);
    object.encode("result", result);
}

TovikBridgeStoreDetectionRequest
TovikBridgeStoreDetectionRequest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    auto snapshotId = object.decode<std::string>("snapshotId");
    return TovikBridgeStoreDetectionRequest{std::move(snapshotId),
                                            object.decode<automation::ElementDetectionResult>("result")};
}

} // namespace tovik::bridge
