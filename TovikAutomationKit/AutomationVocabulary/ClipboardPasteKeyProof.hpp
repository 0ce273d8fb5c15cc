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
// payload: the field shows exactly the edit the paste makes (the payload in place of the selection,
// the caret right after it, nothing selected). The host that sends the key, its verification, its
// watch and a later host that finds the paste left standing all judge by it.
//
// No reading of a field can tell that edit from the same text written at the caret by somebody
// else: this host's own input into a receiver whose paste stands is refused for that reason
// (ClipboardPasteInput), and another program's write of exactly the payload at the caret passes for
// the key handled. The payload followed by anything proves nothing: a write that begins with a
// one-character payload, or typing after a key that may still come, would pass for it.
class ClipboardPasteKeyProof {
public:
    // Nothing when the selection does not fall on grapheme boundaries of the field's text.
    [[nodiscard]] static std::optional<ClipboardPasteKeyProof> make(const ClipboardPasteField& before,
                                                                    const std::string& payload);

    // The field's text once the key is handled.
    const std::string& expectedText() const { return expectedText_; }
    std::int64_t expectedCaret() const { return expectedCaret_; }

    // Whether `now` shows the key handled. Never when the field showed the payload where it was
    // meant before the paste (a selection beginning with the payload): the edit is then a caret
    // move or a deletion away, which anybody can make.
    bool showsTheKeyHandled(const std::optional<ClipboardPasteField>& now) const;

private:
    ClipboardPasteKeyProof() = default;

    std::string expectedText_;
    std::int64_t expectedCaret_ = 0;
    bool shownBeforeThePaste_ = false;
};

} // namespace tovik::automation
