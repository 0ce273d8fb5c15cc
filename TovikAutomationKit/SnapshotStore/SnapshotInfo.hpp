#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Time.hpp"

namespace tovik::automation {

// One row of a store listing.
struct SnapshotInfo {
    std::string id;
    std::int32_t processId = 0;
    platform::Date createdAt;
    platform::Date lastAccessedAt;
    std::int64_t sizeInBytes = 0;
    std::int64_t screenshotCount = 0;
    bool isActive = false;

    friend bool operator==(const SnapshotInfo&, const SnapshotInfo&) = default;

    static constexpr std::string_view typeName = "SnapshotInfo";
    // The dates follow the coder in use.
    void encode(platform::json::Encoder& encoder) const;
    static SnapshotInfo decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
