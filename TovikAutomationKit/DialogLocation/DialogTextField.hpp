#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// One text entry field of a dialog.
struct DialogTextField {
    std::optional<std::string> title;
    // Only when the field's value is text.
    std::optional<std::string> value;
    std::optional<std::string> placeholder;
    // Zero-based position among the dialog's text fields; the same number selects the field.
    std::int64_t index = 0;
    bool isEnabled = false;

    friend bool operator==(const DialogTextField&, const DialogTextField&) = default;

    static constexpr std::string_view typeName = "DialogTextField";
    void encode(platform::json::Encoder& encoder) const;
    static DialogTextField decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
