#pragma once

#include <optional>
#include <string>
#include <string_view>

// The rule every search that takes a caller's text applies before its own: a text that is empty
// once trimmed of white space and line breaks names nothing. Every text holds the empty one, many
// a title holds a space and an untitled window or button reads as "", so such a text would
// otherwise pick whatever happens to come first.

namespace tovik::automation {

// True when `target` is empty after Unicode trimming of white space and line breaks.
bool isBlankTarget(std::string_view target);

// Whether `title` holds `selector`, ignoring case under the user's locale; never for an absent
// title or a blank selector.
bool windowTitleContains(const std::optional<std::string>& title, std::string_view selector);

// Whether `title` is `selector` itself, as the platform's strings compare (canonically equivalent
// texts are one, case and trailing spaces count); never for an absent title or a blank selector.
bool windowTitleEquals(const std::optional<std::string>& title, std::string_view selector);

} // namespace tovik::automation
