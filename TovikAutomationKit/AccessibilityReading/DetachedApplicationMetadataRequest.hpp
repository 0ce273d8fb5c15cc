#pragma once

#include <cstdint>
#include <optional>

namespace tovik::automation {

// Which process's metadata to read, and, when known, the generation it must still be.
struct DetachedApplicationMetadataRequest {
    std::int32_t processIdentifier = 0;
    // Absent: any generation is accepted and none is checked.
    std::optional<std::uint64_t> expectedProcessStartIdentity;

    friend bool operator==(const DetachedApplicationMetadataRequest&,
                           const DetachedApplicationMetadataRequest&) = default;
};

} // namespace tovik::automation
