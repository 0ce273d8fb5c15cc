#pragma once

#include <cstdint>

namespace tovik::automation {

// What one detached window enumeration reads and for how long.
struct DetachedAXWindowEnumerationRequest {
    std::int32_t processIdentifier = 0;
    // The process generation the process must still have.
    std::uint64_t expectedProcessStartIdentity = 0;
    // The worker's own budget in seconds.
    double timeoutSeconds = 0;
    // The most windows whose descriptors are read; a negative value counts as 0.
    std::int64_t maximumWindowCount = 0;

    friend bool operator==(const DetachedAXWindowEnumerationRequest&, const DetachedAXWindowEnumerationRequest&) = default;
};

} // namespace tovik::automation
