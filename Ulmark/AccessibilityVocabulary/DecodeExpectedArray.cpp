/*
 * Turns written text into a list by trimming it, trying JSON when brackets stand at both ends, and
 * splitting at commas otherwise. A JSON failure is logged and answered with the split, not passed
 * to the caller. Blank input gives no list, while input with brackets or commas but no pieces
 * gives an empty one.
 */
#include "Ulmark/AccessibilityVocabulary/DecodeExpectedArray.hpp"

#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"

namespace ulmark {

namespace {

std::string itemText(const platform::json::Value& item) {
    // Text items come back without quotation marks, so "1" and 1 give the same result.
    if (const std::string* text = item.asString()) return *text;
    // Compact JSON with "/" as is: numbers in their shortest form, true and false, null.
    platform::json::CoderOptions options = platform::json::CoderOptions::plain();
    options.escapeSlashes = false;
    return platform::json::write(item, options);
}

std::vector<std::string> splitAtCommas(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // For "a,,b" the pieces are "a", an empty one that is dropped, and "b". After a trailing
        // comma `start` equals the length, which `substr` allows and answers with empty text.
        std::string piece = platform::text::trimmingWhitespacesAndNewlines(
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!piece.empty()) pieces.push_back(std::move(piece));
        if (comma == std::string_view::npos) return pieces;
        start = comma + 1;
    }
}

} // namespace

std::optional<std::vector<std::string>> decodeExpectedArray(std::string_view fromString) {
    const std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(fromString);
    if (trimmed.starts_with("[") && trimmed.ends_with("]")) {
        try {
            const platform::json::Value parsed = platform::json::parse(trimmed);
            if (const platform::json::Value::Array* items = parsed.asArray()) {
                std::vector<std::string> texts;
                texts.reserve(items->size());
                for (const platform::json::Value& item : *items) texts.push_back(itemText(item));
                return texts;
            }
        } catch (const platform::Error& error) {
            axDebugLog("JSON decoding failed for string: " + trimmed + ". Error: " + error.description());
        }
        // With two characters there is nothing between the brackets.
        if (trimmed.size() <= 2) return std::vector<std::string>{};
        return splitAtCommas(std::string_view(trimmed).substr(1, trimmed.size() - 2));
    }
    if (trimmed.empty()) return std::nullopt;
    return splitAtCommas(trimmed);
}

} // namespace ulmark
