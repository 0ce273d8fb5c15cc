#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// What is known of one dialog element.
struct DialogInfo {
    std::string title;
    std::string role;
    std::optional<std::string> subrole;
    // An open or save panel.
    bool isFileDialog = false;
    // Screen frame.
    platform::Rect bounds;

    friend bool operator==(const DialogInfo&, const DialogInfo&) = default;

    static constexpr std::string_view typeName = "DialogInfo";
    void encode(platform::json::Encoder& encoder) const;
    static DialogInfo decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
