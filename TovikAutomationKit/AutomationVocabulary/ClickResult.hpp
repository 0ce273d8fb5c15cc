#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// What a menu-bar item click reports.
struct ClickResult {
    std::string elementDescription;          // "Menu bar item: " and the title, for example
    std::optional<platform::Point> location; // when delivered at a point

    static constexpr std::string_view typeName = "ClickResult";
    void encode(platform::json::Encoder& encoder) const;
    static ClickResult decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
