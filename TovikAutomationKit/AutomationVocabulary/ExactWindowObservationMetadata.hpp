#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"

namespace tovik::automation {

// One window as the window server reported it, pinned to the owner's process generation that
// was confirmed around the read.
struct ExactWindowObservationMetadata {
    std::int32_t ownerProcessIdentifier = 0;
    std::uint64_t ownerProcessStartIdentity = 0;
    // "" when the window list reports no name.
    std::string title;
    platform::Rect bounds;
    // The owner name the window list reports.
    std::optional<std::string> applicationName;

    friend bool operator==(const ExactWindowObservationMetadata&,
                           const ExactWindowObservationMetadata&) = default;
};

} // namespace tovik::automation
