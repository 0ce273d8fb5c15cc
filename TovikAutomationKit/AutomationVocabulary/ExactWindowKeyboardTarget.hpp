#pragma once

#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"

namespace tovik::automation {

// An exact window with the receipt of the element that must hold its focus: the target of
// exact-window typing and hot keys.
struct ExactWindowKeyboardTarget {
    WindowMutationIdentity windowIdentity;
    // As captured.
    platform::Rect windowBounds;
    FocusedElementIdentity focusedElement;

    // The bounds by their four numbers, as the identity and the receipt compare theirs.
    friend bool operator==(const ExactWindowKeyboardTarget& a, const ExactWindowKeyboardTarget& b) {
        return a.windowIdentity == b.windowIdentity &&
               platform::exactlyEqualBounds(a.windowBounds, b.windowBounds) &&
               a.focusedElement == b.focusedElement;
    }

    static constexpr std::string_view typeName = "ExactWindowKeyboardTarget";
    void encode(platform::json::Encoder& encoder) const;
    static ExactWindowKeyboardTarget decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
