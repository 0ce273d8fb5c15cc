#pragma once

#include <optional>
#include <string>
#include <string_view>

// What a caller's button text can name beyond its own letters. The lenient title tests compare
// normalised forms (trimmed, without "…" and "...", lower-cased); a text of ellipses alone ("…",
// "...", "… …") is not blank, yet its normalised form is, and an untitled button equals that
// form while "Don't Save" holds its space. Such a text is compared by its own text only.

namespace tovik::automation::dialog_button_request_text {

// True when `requested` is not blank but its normalised form is.
bool normalisesToBlank(std::string_view requested);

// The exact roads' test for such a text: the title, trimmed, is the text, trimmed. An untitled
// button never passes it.
bool trimmedTitleEquals(const std::optional<std::string>& title, std::string_view requested);

} // namespace tovik::automation::dialog_button_request_text
