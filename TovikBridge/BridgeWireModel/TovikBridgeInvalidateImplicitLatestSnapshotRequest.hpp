#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Time.hpp"

namespace tovik::bridge {

// Invalidates the implicit-latest snapshot up to a cut-off (request case
// `invalidateImplicitLatestSnapshot`). Both dates travel as plain numbers of seconds since
// 2001-01-01 UTC under "cutoffReferenceDateSeconds" and "preservedAtReferenceDateSeconds"; the
// preserved identifier and its date are independent of each other.
struct TovikBridgeInvalidateImplicitLatestSnapshotRequest {
    platform::Date cutoff;
    std::optional<std::string> preservingSnapshotId;
    std::optional<platform::Date> preservedAt;

    static constexpr std::string_view typeName = "TovikBridgeInvalidateImplicitLatestSnapshotRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeInvalidateImplicitLatestSnapshotRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
