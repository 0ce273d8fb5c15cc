#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Desktop/Value.hpp"

namespace tovik::automation {

// A range of an element's text in UTF-16 code units. Both ends are non-negative, neither is the
// platform's not-found marker, and the end does not overflow; no constructor or decoding makes
// any other.
class TextSelectionRange {
public:
    // The platform's not-found marker, the largest signed 64-bit integer.
    static constexpr std::int64_t notFound = std::numeric_limits<std::int64_t>::max();

    [[nodiscard]] static std::optional<TextSelectionRange> make(std::int64_t location, std::int64_t length);
    // The range boxed in an accessibility value (an element's selected text range); nothing for
    // any other value or a range that breaks the rules above.
    [[nodiscard]] static std::optional<TextSelectionRange> make(const std::optional<platform::Value>& nativeValue);

    std::int64_t location() const { return location_; }
    std::int64_t length() const { return length_; }

    friend bool operator==(const TextSelectionRange&, const TextSelectionRange&) = default;

    static constexpr std::string_view typeName = "TextSelectionRange";
    void encode(platform::json::Encoder& encoder) const;
    static TextSelectionRange decode(const platform::json::Decoder& decoder);

private:
    TextSelectionRange(std::int64_t location, std::int64_t length) : location_(location), length_(length) {}
    std::int64_t location_;
    std::int64_t length_;
};

} // namespace tovik::automation
