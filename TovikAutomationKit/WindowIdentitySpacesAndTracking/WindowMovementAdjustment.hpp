#pragma once

#include <string>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// What a point taken from a snapshot becomes once its window's movement is known: the same
// point, the point shifted with the window, or no usable point at all (and why).
class WindowMovementAdjustment {
public:
    struct Unchanged {
        platform::Point point;
        friend bool operator==(const Unchanged&, const Unchanged&) = default;
    };
    struct Adjusted {
        platform::Point point;
        platform::Point delta;
        friend bool operator==(const Adjusted&, const Adjusted&) = default;
    };
    struct Stale {
        std::string message;
        friend bool operator==(const Stale&, const Stale&) = default;
    };

    static WindowMovementAdjustment unchanged(platform::Point point) {
        return WindowMovementAdjustment(Unchanged{point});
    }
    static WindowMovementAdjustment adjusted(platform::Point point, platform::Point delta) {
        return WindowMovementAdjustment(Adjusted{point, delta});
    }
    static WindowMovementAdjustment stale(std::string message) {
        return WindowMovementAdjustment(Stale{std::move(message)});
    }

    PLATFORM_PAYLOAD_ACCESSORS(WindowMovementAdjustment, Unchanged, Adjusted, Stale)
};

} // namespace tovik::automation
