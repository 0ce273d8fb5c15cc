#include "TovikAutomationKit/AutomationVocabulary/ClipboardPasteKeyProof.hpp"

#include "Platform/Core/Text/GraphemeBoundaries.hpp"
#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation {

std::optional<ClipboardPasteKeyProof> ClipboardPasteKeyProof::make(const ClipboardPasteField& before,
                                                                   const std::string& payload) {
    if (before.location < 0 || before.length < 0 || !platform::text::isGraphemeBoundary(before.text, before.location) ||
        !platform::text::isGraphemeBoundary(before.text, before.location + before.length))
        return std::nullopt;
    const auto prefixEnd = platform::text::utf8Offset(before.text, before.location);
    const auto suffixStart = platform::text::utf8Offset(before.text, before.location + before.length);
    if (!prefixEnd || !suffixStart)
        return std::nullopt;
    const std::string prefix = before.text.substr(0, static_cast<std::size_t>(*prefixEnd));
    const std::string suffix = before.text.substr(static_cast<std::size_t>(*suffixStart));
    ClipboardPasteKeyProof proof;
    proof.expectedText_ = prefix + payload + suffix;
    proof.expectedCaret_ = before.location + platform::text::utf16Length(payload);
    // The text before the selection, the payload, and after it (whatever else the selection held)
    // the text that followed the selection.
    const std::string& field = before.text;
    proof.shownBeforeThePaste_ = field.size() >= prefix.size() + payload.size() + suffix.size() &&
                                 field.compare(prefix.size(), payload.size(), payload) == 0;
    return proof;
}

bool ClipboardPasteKeyProof::showsTheKeyHandled(const std::optional<ClipboardPasteField>& now) const {
    return !shownBeforeThePaste_ && now && now->text == expectedText_ && now->location == expectedCaret_ &&
           now->length == 0;
}

} // namespace tovik::automation
