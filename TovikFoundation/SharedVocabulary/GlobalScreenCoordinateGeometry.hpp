#pragma once

#include <optional>

#include "Platform/Core/Geometry.hpp"

namespace tovik {

// Flips between the AppKit space (origin at the bottom left of the primary screen, y up) and
// the global display space (origin at its top left, y down). Without a primary screen frame
// nothing can be flipped and the input is returned as it is.
class GlobalScreenCoordinateGeometry {
public:
    GlobalScreenCoordinateGeometry() = delete;

    static platform::Point appKitPoint(platform::Point fromGlobalDisplay,
                                       const std::optional<platform::Rect>& primaryScreenFrame);
    // The result is standardised; the null and the infinite rectangle come back unchanged.
    static platform::Rect appKitRect(const platform::Rect& fromGlobalDisplay,
                                     const std::optional<platform::Rect>& primaryScreenFrame);
    // The same flip, which is its own inverse.
    static platform::Rect globalDisplayRect(const platform::Rect& fromAppKit,
                                            const std::optional<platform::Rect>& primaryScreenFrame);
};

} // namespace tovik
