#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// One display as an observation names it.
struct DisplayIdentity {
    // Position in the display list.
    std::int64_t index = 0;
    std::optional<std::string> name;
    platform::Rect bounds;
    std::optional<double> scaleFactor;

    friend bool operator==(const DisplayIdentity&, const DisplayIdentity&) = default;

    static constexpr std::string_view typeName = "DisplayIdentity";
    void encode(platform::json::Encoder& encoder) const;
    static DisplayIdentity decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
