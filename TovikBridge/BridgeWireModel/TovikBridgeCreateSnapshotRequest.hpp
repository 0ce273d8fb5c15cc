#pragma once

#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Time.hpp"

namespace tovik::bridge {

// Reserves a snapshot identifier (request case `createSnapshot`). The pending time travels as a
// plain number of seconds since 2001-01-01 UTC under "pendingAtReferenceDateSeconds", never as
// the bridge's date text.
struct TovikBridgeCreateSnapshotRequest {
    std::optional<platform::Date> pendingAt;
    std::optional<bool> explicitOnly;

    static constexpr std::string_view typeName = "TovikBridgeCreateSnapshotRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeCreateSnapshotRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
