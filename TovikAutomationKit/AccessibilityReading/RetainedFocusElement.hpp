#pragma once

#include "Platform/Desktop/AXElementRef.hpp"

namespace tovik::automation {

// The element kept to re-read the same element later; equal when the platform calls the two
// elements equal.
struct RetainedFocusElement {
    platform::ax::ElementRef element;
    friend bool operator==(const RetainedFocusElement& a, const RetainedFocusElement& b) {
        return a.element == b.element;
    }
};

} // namespace tovik::automation
