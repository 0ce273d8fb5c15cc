#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Character (extended grapheme cluster) boundaries at UTF-16 offsets, as the platform's text
// controls count them: the offsets at which a caret may stand or an edit may begin or end. The
// start and the end of the text are boundaries; an offset between the two halves of a surrogate
// pair, or between a base letter and its combining marks, is none. UTF-8 text is read as the
// other text functions read it (each maximal invalid subsequence is one U+FFFD, one unit).

namespace platform::text {

// True when `utf16Offset` lies in 0...length and between two characters.
bool isGraphemeBoundary(std::u16string_view text, std::int64_t utf16Offset);
bool isGraphemeBoundary(std::string_view text, std::int64_t utf16Offset);

// The last boundary before `utf16Offset` (which may fall inside a character); nothing for an
// offset at or before the start or past the end.
std::optional<std::int64_t> previousGraphemeBoundary(std::u16string_view text, std::int64_t utf16Offset);
std::optional<std::int64_t> previousGraphemeBoundary(std::string_view text, std::int64_t utf16Offset);

// The first boundary after `utf16Offset` (which may fall inside a character); nothing for an
// offset before the start or at or past the end.
std::optional<std::int64_t> nextGraphemeBoundary(std::u16string_view text, std::int64_t utf16Offset);
std::optional<std::int64_t> nextGraphemeBoundary(std::string_view text, std::int64_t utf16Offset);

} // namespace platform::text
