#pragma once

#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotMutationLease.hpp"

namespace tovik::bridge {

// Returns a snapshot's mutation lease unchanged (request case `finishSnapshotMutation`);
// `requiresFreshObservation` has no default on the wire.
struct TovikBridgeFinishSnapshotMutationRequest {
    automation::SnapshotMutationLease lease;
    bool requiresFreshObservation = false;

    static constexpr std::string_view typeName = "TovikBridgeFinishSnapshotMutationRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeFinishSnapshotMutationRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
