/*
 * Writes and reads the request as a JSON object with one key, snapshotId. The key is required, so
 * a missing one fails the decode rather than giving an empty identifier.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeCleanSnapshotRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

void TovikBridgeCleanSnapshotRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("snapshotId", snapshotId);
}

TovikBridgeCleanSnapshotRequest
TovikBridgeCleanSnapshotRequest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeCleanSnapshotRequest{object.decode<std::string>("snapshotId")};
}

} // namespace tovik::bridge
