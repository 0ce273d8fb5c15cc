#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/Core/Geometry.hpp"

namespace tovik::automation {

// The active displays in the platform's order, as a capture plan recorded them. Equal when the
// lists are equal entry by entry.
struct ScreenCaptureDisplayTopology {
    struct Display {
        std::uint32_t displayID = 0;
        platform::Rect bounds; // global points
        std::int64_t pixelWidth = 0;
        std::int64_t pixelHeight = 0;
        double rotation = 0; // degrees
        bool isMain = false;
        // The display this one mirrors.
        std::optional<std::uint32_t> mirrorOwnerDisplayID = {};
        friend bool operator==(const Display&, const Display&) = default;
    };

    std::vector<Display> displays;

    friend bool operator==(const ScreenCaptureDisplayTopology&,
                           const ScreenCaptureDisplayTopology&) = default;

    // The first display numbered `displayID`.
    const Display* display(std::uint32_t displayID) const;

    // The active displays now; nothing when there are none.
    static std::optional<ScreenCaptureDisplayTopology> current();
};

} // namespace tovik::automation
