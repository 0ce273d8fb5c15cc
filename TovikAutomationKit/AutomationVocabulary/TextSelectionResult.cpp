#include "TovikAutomationKit/AutomationVocabulary/TextSelectionResult.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionRequest.hpp"

namespace tovik::automation {

namespace {
constexpr std::string_view kMatchedRange = "matchedRange";
constexpr std::string_view kSelectedRange = "selectedRange";
constexpr std::string_view kResultSelectionType = "selectionType";
} // namespace

std::optional<TextSelectionResult> TextSelectionResult::make(const TextSelectionRange& matchedRange,
                                                             TextSelectionType selectionType) {
    if (matchedRange.length() <= 0) return std::nullopt;
    std::optional<TextSelectionRange> selected;
    switch (selectionType) {
    case TextSelectionType::text: selected = matchedRange; break;
    case TextSelectionType::cursorBefore: selected = TextSelectionRange::make(matchedRange.location(), 0); break;
    // A valid range's end never overflows.
    case TextSelectionType::cursorAfter:
        selected = TextSelectionRange::make(matchedRange.location() + matchedRange.length(), 0);
        break;
    }
    if (!selected) return std::nullopt;
    return TextSelectionResult{matchedRange, *selected, selectionType};
}

bool TextSelectionResult::matches(const TextSelectionRequest& request) const {
    if (matchedRange.length() <= 0 || matchedRange.length() != platform::text::utf16Length(request.text)) {
        return false;
    }
    if (selectionType != request.selectionType) return false;
    const auto derived = make(matchedRange, request.selectionType);
    return derived && derived->selectedRange == selectedRange;
}

void TextSelectionResult::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode(kMatchedRange, matchedRange);
    object.encode(kSelectedRange, selectedRange);
    object.encode(kResultSelectionType, selectionType);
}

TextSelectionResult TextSelectionResult::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    return TextSelectionResult{
        object.decode<TextSelectionRange>(kMatchedRange),
        object.decode<TextSelectionRange>(kSelectedRange),
        object.decode<TextSelectionType>(kResultSelectionType),
    };
}

} // namespace tovik::automation
