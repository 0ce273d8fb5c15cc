#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikFoundation/SharedVocabulary/ElementType.hpp"

namespace tovik::protocols {

// The element record the service protocols pass around (the element detection service has a
// richer record of the same name). Label and value are left out of the JSON when absent.
struct DetectedElement {
    std::string id;
    ElementType type;
    platform::Rect bounds;
    std::optional<std::string> label;
    std::optional<std::string> value;
    bool isEnabled;

    static constexpr std::string_view typeName = "DetectedElement";
    void encode(platform::json::Encoder& encoder) const;
    static DetectedElement decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::protocols
