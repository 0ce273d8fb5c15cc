#pragma once

#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SharedDesktopRestorationStatus.hpp"

namespace tovik::automation {

// How the modifier click restored the cursor and the prior focus.
struct ForegroundModifierClickResult {
    SharedDesktopRestorationStatus cursorRestoration = SharedDesktopRestorationStatus::notNeeded;
    SharedDesktopRestorationStatus focusRestoration = SharedDesktopRestorationStatus::notNeeded;

    friend bool operator==(const ForegroundModifierClickResult&,
                           const ForegroundModifierClickResult&) = default;

    static constexpr std::string_view typeName = "ForegroundModifierClickResult";
    void encode(platform::json::Encoder& encoder) const;
    static ForegroundModifierClickResult decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
