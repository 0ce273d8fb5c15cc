#pragma once

#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerButton.hpp"

namespace tovik::automation {

// Proof of an active hold; point, window and button repeat the request.
struct ExactWindowHeldPointerReceipt {
    platform::UUID token;
    // The owner's public identifier.
    platform::UUID ownerIdentifier;
    platform::Point point;
    WindowMutationIdentity windowIdentity;
    platform::Rect windowBounds;
    ExactWindowHeldPointerButton button = ExactWindowHeldPointerButton::left;
    // Wall-clock expiry in seconds since 2001-01-01 00:00 UTC.
    double expiresAtReferenceDateSeconds = 0;

    platform::Date expiresAt() const {
        return platform::Date::fromReferenceDateSeconds(expiresAtReferenceDateSeconds);
    }

    friend bool operator==(const ExactWindowHeldPointerReceipt&,
                           const ExactWindowHeldPointerReceipt&) = default;

    static constexpr std::string_view typeName = "ExactWindowHeldPointerReceipt";
    void encode(platform::json::Encoder& encoder) const;
    static ExactWindowHeldPointerReceipt decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
