#pragma once

#include <cstdint>
#include <optional>

#include "Platform/Core/Geometry.hpp"

namespace tovik::automation {

// What one accessible window of an application said about itself while the exact window was
// being looked for.
struct DetachedAXWindowIdentityCandidate {
    std::optional<std::int64_t> windowID;
    std::optional<platform::Rect> bounds;

    friend bool operator==(const DetachedAXWindowIdentityCandidate&, const DetachedAXWindowIdentityCandidate&) = default;
};

} // namespace tovik::automation
