#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Request case `beginSnapshotMutation`: takes the one-shot mutation lease of a snapshot. The identifier is
// any string here; the store judges it.
struct TovikBridgeBeginSnapshotMutationRequest {
    std::string snapshotId;

    static constexpr std::string_view typeName = "TovikBridgeBeginSnapshotMutationRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeBeginSnapshotMutationRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
