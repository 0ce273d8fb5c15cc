#pragma once

#include <cstdint>
#include <optional>

#include "Platform/Core/Geometry.hpp"

namespace tovik::automation {

// A source of current window geometry that keeps itself current through notifications. Its
// answers may come from any thread, so an implementation guards its own state.
class WindowTrackingProviding {
public:
    virtual ~WindowTrackingProviding() = default;

    virtual std::optional<platform::Rect> windowBounds(std::uint32_t for_) = 0;
    virtual std::optional<std::int32_t> windowOwnerProcessIdentifier(std::uint32_t /*for_*/) {
        return std::nullopt;
    }
    virtual void refreshWindow(std::uint32_t /*for_*/) {}
};

} // namespace tovik::automation
