#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// One button of a dialog. The constructor takes the press capability last.
struct DialogButton {
    // Absent when the press action was not looked at (not the same as false).
    std::optional<bool> supportsAXPress;
    std::string title;
    bool isEnabled = false;
    bool isDefault = false;

    DialogButton(std::string title_, bool isEnabled_, bool isDefault_,
                 std::optional<bool> supportsAXPress_ = std::nullopt)
        : supportsAXPress(supportsAXPress_), title(std::move(title_)), isEnabled(isEnabled_),
          isDefault(isDefault_) {}

    friend bool operator==(const DialogButton&, const DialogButton&) = default;

    static constexpr std::string_view typeName = "DialogButton";
    void encode(platform::json::Encoder& encoder) const;
    static DialogButton decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
