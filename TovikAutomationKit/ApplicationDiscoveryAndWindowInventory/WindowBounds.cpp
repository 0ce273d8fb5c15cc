#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/WindowBounds.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

WindowBounds::WindowBounds(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height)
    : x_(x), y_(y), width_(width), height_(height) {}

void WindowBounds::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("x", x_);
    object.encode("y", y_);
    object.encode("width", width_);
    object.encode("height", height_);
}

WindowBounds WindowBounds::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // Read in table order, so the first faulty key is the one reported.
    const auto x = object.decode<std::int64_t>("x");
    const auto y = object.decode<std::int64_t>("y");
    const auto width = object.decode<std::int64_t>("width");
    const auto height = object.decode<std::int64_t>("height");
    return WindowBounds(x, y, width, height);
}

} // namespace tovik::automation
