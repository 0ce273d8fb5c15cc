#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovik::automation {

// A receiver's text field as a paste reads it: its whole text and its selection, in UTF-16 code
// units from the start of the text (a length of 0 is a plain caret).
struct ClipboardPasteField {
    std::string text;
    std::int64_t location = 0;
    std::int64_t length = 0;
    friend bool operator==(const ClipboardPasteField&, const ClipboardPasteField&) = default;
};

// The one proof that a paste key was handled, worked out from the field before the paste and the
// payload: the field shows the edit the paste makes, the text before the selection and after it as
// they were, something in place of the selection and the caret right after it, nothing selected.
// What came in place of the selection is the payload itself (the edit), or the payload as receivers
// change what they paste (the changed edit): the same letters and digits in the same order, their
// case, the spaces, the punctuation and the symbols aside, which is what an upper-casing field, a
// number formatter, a trimming field and typographic quotes leave of it, but never the payload
// itself with more beside it. The host that sends the
// key, its verification, its watch and a later host that finds the paste left standing all judge
// by it.
//
// No reading of a field can tell that edit from the same text written at the caret by somebody
// else: this host's own input into a receiver whose paste stands is refused for that reason
// (ClipboardPasteInput), and another program's write of the payload at the caret, as it is or
// changed so, passes for the key handled. The payload followed by anything proves nothing: a write
// that begins with a one-character payload, or typing after a key that may still come, would pass
// for it.
class ClipboardPasteKeyProof {
public:
    // What a reading of the field shows of the paste key.
    enum class Shown : std::uint8_t { nothing, theEdit, theChangedEdit };

    // Nothing when the selection does not fall on grapheme boundaries of the field's text.
    [[nodiscard]] static std::optional<ClipboardPasteKeyProof> make(const ClipboardPasteField& before,
                                                                    const std::string& payload);

    // The field's text once the key is handled.
    const std::string& expectedText() const { return expectedText_; }
    std::int64_t expectedCaret() const { return expectedCaret_; }

    // Whether any reading of the field can ever show the key handled: not when the field already
    // showed the payload where it was meant before the paste (a selection beginning with the
    // payload), where the edit is a caret move or a deletion away, which anybody can make. Such a
    // paste is never sent.
    bool canShowTheKeyHandled() const { return !shownBeforeThePaste_; }

    // What `now` shows: the edit, the changed edit, or nothing of the key. The changed edit counts
    // only for a payload with a letter or digit, and never where the selection, read as the
    // changed edit is read, already began with the payload: a caret move or a deletion would make
    // it.
    Shown shown(const std::optional<ClipboardPasteField>& now) const;
    // Whether `now` shows the key handled, by the edit or the changed edit.
    bool showsTheKeyHandled(const std::optional<ClipboardPasteField>& now) const {
        return shown(now) != Shown::nothing;
    }

private:
    ClipboardPasteKeyProof() = default;

    std::string expectedText_;
    std::int64_t expectedCaret_ = 0;
    bool shownBeforeThePaste_ = false;
    // The text before the selection and after it, and the payload as it is and as the changed edit
    // reads it; `changedEditCounts_` false when no changed edit can count.
    std::string prefix_;
    std::string suffix_;
    std::int64_t prefixUnits_ = 0;
    std::string payload_;
    std::u32string foldedPayload_;
    bool changedEditCounts_ = false;
};

} // namespace tovik::automation
