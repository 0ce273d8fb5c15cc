#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Time.hpp"

namespace tovik::automation {

// The snapshot an invalidation of the on-disk store kept eligible as implicit latest
// (".implicit-latest-preserved-snapshot"): honoured while the watermark in force is not later
// than `invalidatedThrough`.
struct SnapshotImplicitLatestPreservation {
    std::string snapshotId;
    platform::Date invalidatedThrough;
    platform::Date preservedAt;

    friend bool operator==(const SnapshotImplicitLatestPreservation&,
                           const SnapshotImplicitLatestPreservation&) = default;

    static constexpr std::string_view typeName = "SnapshotImplicitLatestPreservation";
    void encode(platform::json::Encoder& encoder) const;
    static SnapshotImplicitLatestPreservation decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
