/*
 * Carries a mutation lease and the fresh-observation flag to and from JSON.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeFinishSnapshotMutationRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

void TovikBridgeFinishSnapshotMutationRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("lease", lease);
    object.encode("requiresFreshObservation", requiresFreshObservation);
}

TovikBridgeFinishSnapshotMutationRequest
TovikBridgeFinishSnapshotMutationRequest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    // The lease is read into a local first and then moved into the result. The flag is read with
    // decode, so the member's default of false does not fill in for a missing key.
    auto lease = object.decode<automation::SnapshotMutationLease>("lease");
    return TovikBridgeFinishSnapshotMutationRequest{std::move(lease),
                                                    object.decode<bool>("requiresFreshObservation")};
}

} // namespace tovik::bridge
