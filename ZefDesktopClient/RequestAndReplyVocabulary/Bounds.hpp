#pragma once

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace zef::client {

// A rectangle as the client prints it: the origin as stored and the extents as non-negative
// sizes. Decoding takes the four numbers as they are, and nothing beside them; their meaning is
// checked by the users.
struct Bounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    Bounds() = default;
    Bounds(double x_, double y_, double width_, double height_) : x(x_), y(y_), width(width_), height(height_) {}
    explicit Bounds(const platform::Rect& rect);

    platform::Rect rect() const { return platform::Rect(x, y, width, height); }

    friend bool operator==(const Bounds&, const Bounds&) = default;

    static constexpr std::string_view typeName = "Bounds";
    void encode(platform::json::Encoder& encoder) const;
    static Bounds decode(const platform::json::Decoder& decoder);
};

} // namespace zef::client
