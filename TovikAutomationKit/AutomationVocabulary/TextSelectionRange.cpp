/*
 * Every way of building a range, from numbers, a native value or JSON, ends in the same numeric
 * check, so the rules live in one place.
 */
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionRange.hpp"

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

namespace {
constexpr std::string_view kLocation = "location";
constexpr std::string_view kLength = "length";
} // namespace

std::optional<TextSelectionRange> TextSelectionRange::make(std::int64_t location, std::int64_t length) {
    if (location < 0 || length < 0 || location == notFound || length == notFound) return std::nullopt;
    // Only the sum is tested. Location 9223372036854775806 with length 2 overflows and is refused,
    // while 0 with 0 passes as an empty range.
    if (!platform::checkedAdd(location, length)) return std::nullopt;
    return TextSelectionRange(location, length);
}

std::optional<TextSelectionRange> TextSelectionRange::make(const std::optional<platform::Value>& nativeValue) {
    if (!nativeValue) return std::nullopt;
    const platform::ValueBox* box = nativeValue->boxValue();
    if (box == nullptr) return std::nullopt;
    const auto range = box->rangeValue();
    if (!range) return std::nullopt;
    return make(range->location, range->length);
}

void TextSelectionRange::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode(kLocation, location_);
    object.encode(kLength, length_);
}

TextSelectionRange TextSelectionRange::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    const auto location = object.decode<std::int64_t>(kLocation);
    const auto length = object.decode<std::int64_t>(kLength);
    if (auto range = make(location, length)) return *range;
    // Reported under the location key even if the length was at fault. Nothing is returned
    // afterwards, so this call must not return.
    object.corrupted(kLocation, "Invalid UTF-16 selection range");
}

} // namespace tovik::automation
