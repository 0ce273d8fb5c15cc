#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PointerModifier.hpp"
#include "TovikFoundation/SharedVocabulary/ClickType.hpp"

namespace tovik::automation {

// A click with held modifier keys, delivered in the foreground to one exact window that a
// screenshot snapshot authorises.
struct ForegroundModifierClickRequest {
    // Screen coordinates, the space of `windowBounds`.
    platform::Point point;
    ClickType clickType = ClickType::single;
    // In the order given.
    std::vector<PointerModifier> modifiers;
    // Read as "" when missing, so the click itself refuses it with its own message.
    std::string snapshotID;
    WindowMutationIdentity windowIdentity;
    // As captured in the snapshot.
    platform::Rect windowBounds;

    friend bool operator==(const ForegroundModifierClickRequest&,
                           const ForegroundModifierClickRequest&) = default;

    static constexpr std::string_view typeName = "ForegroundModifierClickRequest";
    void encode(platform::json::Encoder& encoder) const;
    static ForegroundModifierClickRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
