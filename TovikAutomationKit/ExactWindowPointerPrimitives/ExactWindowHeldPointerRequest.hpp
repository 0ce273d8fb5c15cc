#pragma once

#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerButton.hpp"

namespace tovik::automation {

// A request to hold a button down in one exact window.
struct ExactWindowHeldPointerRequest {
    // Screen coordinates; where the button goes down.
    platform::Point point;
    WindowMutationIdentity windowIdentity;
    // As the requester observed them.
    platform::Rect windowBounds;
    ExactWindowHeldPointerButton button = ExactWindowHeldPointerButton::left;
    // Lifetime of the hold; judged when the hold begins, not when decoded.
    double expiresAfterSeconds = 0;

    friend bool operator==(const ExactWindowHeldPointerRequest&,
                           const ExactWindowHeldPointerRequest&) = default;

    static constexpr std::string_view typeName = "ExactWindowHeldPointerRequest";
    void encode(platform::json::Encoder& encoder) const;
    static ExactWindowHeldPointerRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
