#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertEdit.hpp"

#include "Platform/Core/Text/GraphemeBoundaries.hpp"
#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation {

namespace {

// The text before the selection, the text, and after it (whatever was typed after the paste) the
// text that followed the selection.
bool literalInsertEditShowsTheText(const LiteralInsertState& state, const LiteralInsertEdit& edit) {
    const std::string& field = state.text;
    return field.size() >= edit.prefix.size() + edit.text.size() + edit.suffix.size() &&
           field.compare(0, edit.prefix.size(), edit.prefix) == 0 &&
           field.compare(edit.prefix.size(), edit.text.size(), edit.text) == 0 &&
           field.compare(field.size() - edit.suffix.size(), edit.suffix.size(), edit.suffix) == 0;
}

} // namespace

std::optional<LiteralInsertEdit> LiteralInsertEdit::make(const LiteralInsertState& baseline, const std::string& text) {
    if (baseline.location < 0 || baseline.length < 0 ||
        !platform::text::isGraphemeBoundary(baseline.text, baseline.location) ||
        !platform::text::isGraphemeBoundary(baseline.text, baseline.location + baseline.length))
        return std::nullopt;
    const auto prefixEnd = platform::text::utf8Offset(baseline.text, baseline.location);
    const auto suffixStart = platform::text::utf8Offset(baseline.text, baseline.location + baseline.length);
    if (!prefixEnd || !suffixStart)
        return std::nullopt;
    LiteralInsertEdit edit;
    edit.text = text;
    edit.prefix = baseline.text.substr(0, static_cast<std::size_t>(*prefixEnd));
    edit.suffix = baseline.text.substr(static_cast<std::size_t>(*suffixStart));
    edit.expectedText = edit.prefix + text + edit.suffix;
    edit.expectedCaret = baseline.location + platform::text::utf16Length(text);
    edit.shownBeforeThePaste = literalInsertEditShowsTheText(baseline, edit);
    return edit;
}

// A field that showed the payload where it was meant before the paste proves nothing by showing
// it after: even the exact edit is then a caret move (a selection equal to the payload) or a
// deletion of what followed it away from the paste, which anyone can make.
bool LiteralInsertEdit::showsTheEdit(const std::optional<LiteralInsertState>& state) const {
    return !shownBeforeThePaste && state && state->text == expectedText && state->location == expectedCaret &&
           state->length == 0;
}

bool LiteralInsertEdit::showsThePasteHandled(const std::optional<LiteralInsertState>& state) const {
    // The exact edit is one such reading.
    return !shownBeforeThePaste && state && literalInsertEditShowsTheText(*state, *this);
}

} // namespace tovik::automation
