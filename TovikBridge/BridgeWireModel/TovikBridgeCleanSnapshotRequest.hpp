#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Request case `cleanSnapshot`: removes one snapshot. The identifier is any string here; the store judges it.
struct TovikBridgeCleanSnapshotRequest {
    std::string snapshotId;

    static constexpr std::string_view typeName = "TovikBridgeCleanSnapshotRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeCleanSnapshotRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
