#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// One window as the window inventory listed it, as an observation names it.
struct WindowIdentity {
    std::int64_t windowID = 0;
    std::string title; // may be empty
    platform::Rect bounds;
    // Position in the application's window list.
    std::int64_t index = 0;

    friend bool operator==(const WindowIdentity&, const WindowIdentity&) = default;

    static constexpr std::string_view typeName = "WindowIdentity";
    void encode(platform::json::Encoder& encoder) const;
    static WindowIdentity decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
