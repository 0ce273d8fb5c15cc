/*
 * Finds where characters begin and end by asking ICU's character iterator about UTF-16 text. Each
 * query first turns away offsets outside its range, then has withCharacterBreaks set the calling
 * thread's shared iterator on the text and run a lambda on it. The UTF-8 overloads convert through
 * unitsOf and forward, so their offsets also count UTF-16 units, not bytes. A lambda must not call
 * another text function that uses the shared iterator.
 */
#include "Platform/Core/Text/GraphemeBoundaries.hpp"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/Text/IcuSupport.hpp"

namespace platform::text {

namespace {

using detail::requireSuccess;

// Runs `ask` with the thread's character iterator set on `text` (ICU's UTF-16 offsets are the
// platform's); the iterator is left on no text of the caller's.
template <typename Ask> auto withCharacterBreaks(std::u16string_view text, Ask ask) {
    const auto length = narrow<std::int32_t>(text.size());
    PLATFORM_PRECONDITION(length.has_value(), "text too long for ICU");
    UErrorCode status = U_ZERO_ERROR;
    // The UText refers to the caller's units without copying them, so `text` has to stay alive
    // until `ask` has returned.
    UText* source = utext_openUChars(nullptr, text.data(), *length, &status);
    requireSuccess(status);
    const ScopeExit closeSource([source] { utext_close(source); });
    icu::BreakIterator& breaks = detail::characterBreaks();
    breaks.setText(source, status);
    requireSuccess(status);
    return ask(breaks);
}

std::u16string unitsOf(std::string_view text) {
    const icu::UnicodeString units =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), detail::icuLength(text)));
    // Copies the units out, because the buffer belongs to the local UnicodeString and goes away
    // with it.
    return std::u16string(units.getBuffer(), static_cast<std::size_t>(units.length()));
}

} // namespace

bool isGraphemeBoundary(std::u16string_view text, std::int64_t utf16Offset) {
    if (utf16Offset < 0 || utf16Offset > static_cast<std::int64_t>(text.size()))
        return false;
    return withCharacterBreaks(text, [&](icu::BreakIterator& breaks) {
        // The cast loses nothing: the offset is at most the length, which withCharacterBreaks has
        // already required to fit 32 bits.
        return static_cast<bool>(breaks.isBoundary(static_cast<std::int32_t>(utf16Offset)));
    });
}

bool isGraphemeBoundary(std::string_view text, std::int64_t utf16Offset) {
    // The temporary string lives until the end of the full expression, so the view remains valid
    // throughout the call.
    return isGraphemeBoundary(std::u16string_view(unitsOf(text)), utf16Offset);
}

std::optional<std::int64_t> previousGraphemeBoundary(std::u16string_view text, std::int64_t utf16Offset) {
    if (utf16Offset <= 0 || utf16Offset > static_cast<std::int64_t>(text.size()))
        return std::nullopt;
    return withCharacterBreaks(text, [&](icu::BreakIterator& breaks) -> std::optional<std::int64_t> {
        const auto offset = static_cast<std::int32_t>(utf16Offset);
        // ICU moves an offset between the halves of a surrogate pair back to the pair's start
        // before it looks, which skips the boundary there; step forward to the last one before.
        std::int32_t found = breaks.preceding(offset);
        if (found == icu::BreakIterator::DONE)
            return std::nullopt;
        // With a pair at 3 to 5 after a character at 1 to 3, offset 4 first yields 1. The next
        // boundary, 3, is still below 4 and is taken; the one after, 5, ends the loop, and 3 is
        // returned.
        for (std::int32_t next = breaks.following(found); next != icu::BreakIterator::DONE && next < offset;
             next = breaks.following(found))
            found = next;
        return found;
    });
}

std::optional<std::int64_t> previousGraphemeBoundary(std::string_view text, std::int64_t utf16Offset) {
    return previousGraphemeBoundary(std::u16string_view(unitsOf(text)), utf16Offset);
}

std::optional<std::int64_t> nextGraphemeBoundary(std::u16string_view text, std::int64_t utf16Offset) {
    if (utf16Offset < 0 || utf16Offset >= static_cast<std::int64_t>(text.size()))
        return std::nullopt;
    return withCharacterBreaks(text, [&](icu::BreakIterator& breaks) -> std::optional<std::int64_t> {
        const std::int32_t found = breaks.following(static_cast<std::int32_t>(utf16Offset));
        if (found == icu::BreakIterator::DONE)
            return std::nullopt;
        return found;
    });
}

std::optional<std::int64_t> nextGraphemeBoundary(std::string_view text, std::int64_t utf16Offset) {
    return nextGraphemeBoundary(std::u16string_view(unitsOf(text)), utf16Offset);
}

} // namespace platform::text
