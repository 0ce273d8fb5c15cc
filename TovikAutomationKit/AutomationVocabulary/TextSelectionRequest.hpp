#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionType.hpp"

namespace tovik::automation {

// A piece of an element's text to select or to put the caret beside, optionally pinned by the
// text that must stand right before and right after it. An empty prefix or suffix pins nothing.
struct TextSelectionRequest {
    std::string text;
    std::optional<std::string> prefix;
    std::optional<std::string> suffix;
    TextSelectionType selectionType = TextSelectionType::text;

    // The one occurrence of `text` in `target` that the context admits, compared code unit by
    // code unit with overlapping occurrences counted, turned into a result. Throws
    // `TovikError::invalidInput` when the text is empty, when no occurrence or more than one
    // fits, or when the selection cannot be represented.
    TextSelectionResult resolve(const std::string& target) const;

    friend bool operator==(const TextSelectionRequest&, const TextSelectionRequest&) = default;

    static constexpr std::string_view typeName = "TextSelectionRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TextSelectionRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
