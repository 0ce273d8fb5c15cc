#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// One display as a capture describes it.
struct DisplayInfo {
    std::int64_t index = 0;
    std::optional<std::string> name;
    // The display's frame in global display points.
    platform::Rect bounds;
    double scaleFactor = 1;

    static constexpr std::string_view typeName = "DisplayInfo";
    void encode(platform::json::Encoder& encoder) const;
    static DisplayInfo decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
