#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What a button's words say it does, beyond the letters a caller's text shares with them. A
// dismissal may be offered a button that throws the user's work away, and a text may be held by
// such a button's title ("Save" in "Don't Save"): it is pressed only when the caller names it,
// never because its title holds a text, stands in for another button, or reads as a way out of
// the dialog.

namespace tovik::automation::dialog_button_meaning {

// A title as these tests read it: trimmed of white space and line breaks, without "…" and "...",
// lower-cased, its typographic apostrophes (U+2019, U+2018) made straight.
std::string foldedButtonTitle(std::string_view title);

// Whether a button so titled throws work away: it declines a save ("Don't Save", "Do Not Save",
// "Close Without Saving") or discards, deletes or reverts.
bool discardsChanges(std::string_view title);

// Whether a dialog's own words (its title, texts and buttons) ask about the user's work (saving
// it, keeping or applying changes, losing them): its "No" may then throw that work away.
bool asksAboutWork(const std::vector<std::string>& words);

// Whether a way out of the dialog titled `word` (folded: "cancel", "close", "dismiss", "no"), one
// of its `buttonCount` buttons, leaves the work as it is. In a dialog that asks about the work,
// "No" declines to keep it, and "Close" beside another choice closes the document unsaved; as
// the one button it only acknowledges.
bool keepsWork(std::string_view word, bool asksAboutWork, std::size_t buttonCount);

} // namespace tovik::automation::dialog_button_meaning
