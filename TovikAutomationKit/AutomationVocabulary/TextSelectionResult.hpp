#pragma once

#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionRange.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionType.hpp"

namespace tovik::automation {

struct TextSelectionRequest;

// Where the requested text was found and the selection made of it.
struct TextSelectionResult {
    TextSelectionRange matchedRange;
    TextSelectionRange selectedRange;
    TextSelectionType selectionType;

    // The result whose selection `selectionType` derives from `matchedRange`; nothing for an
    // empty match or a caret position that is not a valid range.
    [[nodiscard]] static std::optional<TextSelectionResult> make(const TextSelectionRange& matchedRange,
                                                                 TextSelectionType selectionType);

    // True when this result is a consistent answer to `request`: the match is as long as the
    // requested text (in UTF-16 code units), the type is the requested one, and the selection is
    // the one that type derives from the match. The context texts are not carried here.
    bool matches(const TextSelectionRequest& request) const;

    friend bool operator==(const TextSelectionResult&, const TextSelectionResult&) = default;

    static constexpr std::string_view typeName = "TextSelectionResult";
    void encode(platform::json::Encoder& encoder) const;
    static TextSelectionResult decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
