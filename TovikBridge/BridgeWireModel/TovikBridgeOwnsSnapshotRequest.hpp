#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Request case `ownsSnapshot`: asks whether this host reserved the snapshot. The identifier is any string
// here; the host and its store judge it.
struct TovikBridgeOwnsSnapshotRequest {
    std::string snapshotId;

    static constexpr std::string_view typeName = "TovikBridgeOwnsSnapshotRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeOwnsSnapshotRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
