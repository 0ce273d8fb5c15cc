/*
 * Converts the platform's rectangle into the client's four numbers, and those to and from JSON.
 */
#include "ZefDesktopClient/RequestAndReplyVocabulary/Bounds.hpp"

#include <cmath>

#include "Platform/Core/Json/Coding.hpp"

namespace zef::client {

// Only the extents lose their sign; the origin stays put, so x 10 with width -5 becomes x 10 with
// width 5.
Bounds::Bounds(const platform::Rect& rect)
    : x(rect.origin.x), y(rect.origin.y), width(std::fabs(rect.size.width)), height(std::fabs(rect.size.height)) {}

void Bounds::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("x", x);
    object.encode("y", y);
    object.encode("width", width);
    object.encode("height", height);
}

Bounds Bounds::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    object.requireKnownKeys({"x", "y", "width", "height"});
    constexpr std::string_view listed = "a number (the bounds as windows printed them)";
    // Built from the numbers directly, not through a Rect, so a negative width keeps its sign and
    // can be refused later.
    return Bounds(object.decodeRequiring<double>("x", listed), object.decodeRequiring<double>("y", listed),
                  object.decodeRequiring<double>("width", listed),
                  object.decodeRequiring<double>("height", listed));
}

} // namespace zef::client
