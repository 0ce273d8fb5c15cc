#include "TovikBridge/BridgeWireModel/TovikBridgeOwnsSnapshotRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

void TovikBridgeOwnsSnapshotRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("snapshotId", snapshotId);
}

TovikBridgeOwnsSnapshotRequest
TovikBridgeOwnsSnapshotRequest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeOwnsSnapshotRequest{object.decode<std::string>("snapshotId")};
}

} // namespace tovik::bridge
