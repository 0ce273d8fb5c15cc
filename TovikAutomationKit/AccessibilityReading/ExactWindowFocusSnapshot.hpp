#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AccessibilityReading/RetainedFocusElement.hpp"

namespace tovik::automation {

// The facts that identify one focused element of one exact window. The frame is all zeros when
// its position or size could not be read.
struct ExactWindowFocusSnapshot {
    std::int32_t processIdentifier = 0;
    std::optional<std::int64_t> windowID;
    platform::Rect frame;
    std::optional<std::string> role;
    std::optional<std::string> subrole;
    bool subroleIsReadable = false;
    std::optional<std::string> title;
    std::optional<std::string> identifier;
    std::optional<std::string> value;
    std::optional<RetainedFocusElement> nativeElement;
    friend bool operator==(const ExactWindowFocusSnapshot&, const ExactWindowFocusSnapshot&) = default;
};

} // namespace tovik::automation
