#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"

namespace tovik::automation {

// One window of the window server's catalog as the window, dialog, focus and detection
// services use it.
struct WindowIdentityInfo {
    std::uint32_t windowID = 0;
    std::optional<std::string> title;
    platform::Rect bounds;
    std::int32_t ownerPID = 0;
    std::optional<std::string> applicationName;
    std::optional<std::string> bundleIdentifier;
    std::int64_t layer = 0;
    double alpha = 1.0;
    std::optional<std::string> axIdentifier;

    std::int64_t windowLayer() const { return layer; }
    // Layer 0, at least 50 × 50 points, not fully transparent.
    bool isRenderable() const { return layer == 0 && bounds.size.width >= 50 && bounds.size.height >= 50 && alpha > 0; }
    bool isMainWindow() const { return layer == 0 && alpha > 0; }
    bool isDialog() const { return layer >= 10 && layer <= 999; }

    friend bool operator==(const WindowIdentityInfo&, const WindowIdentityInfo&) = default;
};

} // namespace tovik::automation
