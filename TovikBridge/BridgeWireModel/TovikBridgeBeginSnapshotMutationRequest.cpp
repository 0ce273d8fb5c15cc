/*
 * Carries a snapshot identifier as a JSON object with one member.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeBeginSnapshotMutationRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

void TovikBridgeBeginSnapshotMutationRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("snapshotId", snapshotId);
}

TovikBridgeBeginSnapshotMutationRequest
TovikBridgeBeginSnapshotMutationRequest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    // The member is required and must be a string; its content passes through unchecked.
    return TovikBridgeBeginSnapshotMutationRequest{object.decode<std::string>("snapshotId")};
}

} // namespace tovik::bridge
