#pragma once

#include <cstdint>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Removes snapshots older than a number of days (request case `cleanSnapshotsOlderThan`). Zero
// and negative counts pass through to the store unchanged.
struct TovikBridgeCleanSnapshotsOlderRequest {
    std::int64_t days = 0;

    static constexpr std::string_view typeName = "TovikBridgeCleanSnapshotsOlderRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeCleanSnapshotsOlderRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
