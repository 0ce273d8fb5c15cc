#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// The value a set-value request asks an element to hold. Coded as the bare JSON value.
// Doubles compare numerically (negative zero equals zero, NaN equals nothing); values of
// different cases are never equal.
class UIElementValue {
public:
    struct Bool {
        bool value;
        bool operator==(const Bool&) const = default;
    };
    struct Int {
        std::int64_t value;
        bool operator==(const Int&) const = default;
    };
    struct Double {
        double value;
        bool operator==(const Double&) const = default;
    };
    struct String {
        std::string value;
        bool operator==(const String&) const = default;
    };

    static UIElementValue bool_(bool value) { return UIElementValue(Bool{value}); }
    static UIElementValue int_(std::int64_t value) { return UIElementValue(Int{value}); }
    static UIElementValue double_(double value) { return UIElementValue(Double{value}); }
    static UIElementValue string(std::string value) { return UIElementValue(String{std::move(value)}); }

    PLATFORM_PAYLOAD_ACCESSORS(UIElementValue, Bool, Int, Double, String)

public:
    // "true"/"false", decimal, the shortest round-trip text of a double (always with a fraction
    // or an exponent: 1.0 gives "1.0"), or the text itself.
    std::string displayString() const;

    static constexpr std::string_view typeName = "UIElementValue";
    void encode(platform::json::Encoder& encoder) const;
    // Tries a Boolean, then a signed 64-bit integer, then any other number, then a string.
    static UIElementValue decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
