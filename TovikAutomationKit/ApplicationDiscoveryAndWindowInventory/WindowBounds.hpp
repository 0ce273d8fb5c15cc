#pragma once

#include <cstdint>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// A window's frame in whole screen points, as agent-facing window lists write it.
class WindowBounds {
public:
    WindowBounds(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height);

    std::int64_t x() const { return x_; }
    std::int64_t y() const { return y_; }
    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }

    static constexpr std::string_view typeName = "WindowBounds";
    void encode(platform::json::Encoder& encoder) const;
    static WindowBounds decode(const platform::json::Decoder& decoder);

private:
    std::int64_t x_;
    std::int64_t y_;
    std::int64_t width_;
    std::int64_t height_;
};

} // namespace tovik::automation
