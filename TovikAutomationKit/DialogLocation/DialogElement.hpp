#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// Any other element of a dialog.
struct DialogElement {
    std::string role;
    std::optional<std::string> title;
    // Only when the element's value is text.
    std::optional<std::string> value;

    friend bool operator==(const DialogElement&, const DialogElement&) = default;

    static constexpr std::string_view typeName = "DialogElement";
    void encode(platform::json::Encoder& encoder) const;
    static DialogElement decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
