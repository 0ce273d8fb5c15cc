#pragma once

#include <cstdint>
#include <string>

#include "Platform/Core/Geometry.hpp"

namespace tovik::automation {

// How a refusal names what would have taken an input instead of its aim.
struct InputReceiverNames {
    // "Viewer (PID 42)", the name the application's own when its metadata answers in time (read
    // through the metadata pool, never where this is called), else "PID 42".
    static std::string application(std::int32_t processIdentifier);
    // "(120, 80)".
    static std::string point(platform::Point at);
};

} // namespace tovik::automation
