#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIFocusInfo.hpp"

namespace tovik::automation {

// The receipt of the element that must hold the keyboard focus when exact-window keyboard
// input is delivered. It never depends on the element's content or the application's naming.
struct FocusedElementIdentity {
    std::int32_t processIdentifier = 0;
    std::int64_t windowID = 0;
    std::string role;
    std::optional<std::string> title;
    std::optional<std::string> identifier;
    // In screen coordinates; compared exactly.
    platform::Rect frame;

    // The receipt of a focus description; nothing without a window id, with a process id
    // outside the 32-bit range, or with an empty frame.
    [[nodiscard]] static std::optional<FocusedElementIdentity> make(const UIFocusInfo& info);

    // Every field; the frame by its four numbers, so the same area drawn from its other corner
    // is another receipt.
    friend bool operator==(const FocusedElementIdentity& a, const FocusedElementIdentity& b) {
        return a.processIdentifier == b.processIdentifier && a.windowID == b.windowID && a.role == b.role &&
               a.title == b.title && a.identifier == b.identifier &&
               platform::exactlyEqualBounds(a.frame, b.frame);
    }

    static constexpr std::string_view typeName = "FocusedElementIdentity";
    void encode(platform::json::Encoder& encoder) const;
    static FocusedElementIdentity decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
