#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertState.hpp"

namespace tovik::automation {

// The edit a literal insert means to make in its receiver, worked out from the receiver's state
// before the paste and the text: what the field shows once the paste key is handled, and the one
// rule by which a reading of the field proves that key handled. The host that sends the key and a
// later host that finds the paste left standing judge by this same rule.
struct LiteralInsertEdit {
    std::string text;
    // The field's text before the selection, and after it.
    std::string prefix;
    std::string suffix;
    std::string expectedText;
    std::int64_t expectedCaret = 0;
    // The selection already began with the text (the payload shows where it was meant before
    // any key), so that nothing the field shows proves the key handled.
    bool shownBeforeThePaste = false;

    // Nothing when the selection does not fall on grapheme boundaries of the baseline's text.
    [[nodiscard]] static std::optional<LiteralInsertEdit> make(const LiteralInsertState& baseline,
                                                               const std::string& text);

    // The field shows exactly the edit (the expected text, the caret after the text), and so the
    // key handled; never when the selection began with the text.
    bool showsTheEdit(const std::optional<LiteralInsertState>& state) const;
    // The field shows the paste key handled: the exact edit, or the text where it was meant with
    // whatever was typed after it; never when the selection began with the text. Any other change
    // of the field says nothing of a key still queued.
    bool showsThePasteHandled(const std::optional<LiteralInsertState>& state) const;
};

} // namespace tovik::automation
