#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Desktop/Value.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementValueKind.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIElementValue.hpp"

namespace tovik::automation {

// The typed value an element held when it was read back after a write. Doubles compare
// numerically (negative zero equals zero, NaN equals nothing).
class ElementValueReadback {
public:
    // The same payloads as a requested value.
    using Bool = UIElementValue::Bool;
    using Int = UIElementValue::Int;
    using Double = UIElementValue::Double;
    using String = UIElementValue::String;

    static ElementValueReadback bool_(bool value) { return ElementValueReadback(Bool{value}); }
    static ElementValueReadback int_(std::int64_t value) { return ElementValueReadback(Int{value}); }
    static ElementValueReadback double_(double value) { return ElementValueReadback(Double{value}); }
    static ElementValueReadback string(std::string value) { return ElementValueReadback(String{std::move(value)}); }

    PLATFORM_PAYLOAD_ACCESSORS(ElementValueReadback, Bool, Int, Double, String)

public:
    // Texts, Boolean values and numbers that fit a signed 64-bit integer or are reals (a whole
    // real stays a double); nothing for any other value, an unsigned number above the signed
    // maximum included.
    [[nodiscard]] static std::optional<ElementValueReadback> make(const std::optional<platform::Value>& nativeValue);

    ElementValueKind kind() const;

    // "true"/"false", decimal, a double that is whole and within the signed 64-bit range as
    // that integer (3.0 gives "3", -0.0 gives "0") and otherwise its shortest round-trip text,
    // or the text itself.
    std::string displayString() const;

    static constexpr std::string_view typeName = "ElementValueReadback";
    // {"kind", "value"}; a double must be finite and is written without a negative zero.
    void encode(platform::json::Encoder& encoder) const;
    static ElementValueReadback decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
