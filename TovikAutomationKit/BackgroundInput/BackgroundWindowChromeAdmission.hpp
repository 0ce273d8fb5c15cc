#pragma once

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AccessibilityReading/RetainedFocusElement.hpp"

namespace tovik::automation {

// What a chrome read proved: the exact window's native element and a blank title-bar point of
// it, in screen points.
struct BackgroundWindowChromeAdmission {
    RetainedFocusElement window;
    platform::Point point;
    friend bool operator==(const BackgroundWindowChromeAdmission&,
                           const BackgroundWindowChromeAdmission&) = default;
};

} // namespace tovik::automation
