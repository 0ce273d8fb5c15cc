#pragma once

#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/UIAutomationContract/FocusedElementIdentity.hpp"

namespace tovik::automation {

// An exact window with the receipt of the element that must hold its focus: the target of
// exact-window typing and hot keys.
struct ExactWindowKeyboardTarget {
    WindowMutationIdentity windowIdentity;
    // As captured.
    platform::Rect windowBounds;
    FocusedElementIdentity focusedElement;

    friend bool operator==(const ExactWindowKeyboardTarget&, const ExactWindowKeyboardTarget&) = default;

    static constexpr std::string_view typeName = "ExactWindowKeyboardTarget";
    void encode(platform::json::Encoder& encoder) const;
    static ExactWindowKeyboardTarget decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
