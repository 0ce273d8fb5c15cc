#include "ZefDesktopClient/RequestAndReplyVocabulary/Bounds.hpp"

#include <cmath>

#include "Platform/Core/Json/Coding.hpp"

namespace zef::client {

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
    return Bounds(object.decode<double>("x"), object.decode<double>("y"), object.decode<double>("width"),
                  object.decode<double>("height"));
}

} // namespace zef::client
