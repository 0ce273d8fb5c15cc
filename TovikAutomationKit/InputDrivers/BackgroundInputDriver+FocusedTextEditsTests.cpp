/*
 * Pins the string arithmetic behind focused-text editing: replacing a selection, finding what a
 * delete key removes, and mapping UTF-16 offsets to byte positions. Text is held as UTF-8 while
 * ranges and cursors count UTF-16 units, so the samples use an emoji and a combining accent, where
 * the two counts differ. The tables call the static functions directly, without an element or an
 * access object.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver+FocusedText.hpp"

namespace tovik::automation {
namespace {

using platform::Range;

// UTF-16 lengths: U+1F600 is two units, e + U+0301 two units of one character.
const std::string kEditEmoji = "\xF0\x9F\x98\x80";
const std::string kEditDecomposedE = "e\xCC\x81";

TEST(BackgroundInputDriverStringEdits, ReplacingTheSelectionWorksOnWholeCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<Range> selection;
        std::string replacement;
        std::string expected;
        std::int64_t cursor;
    };
    // The cursor is the start of the replaced range plus the UTF-16 length of the replacement:
    // appending the emoji to "Hi" gives 2 + 2 = 4, although it adds four bytes. A range that is
    // missing, negative or cuts a character falls back to appending, so no half character is left
    // behind.
    const Case cases[] = {
        {"the selection replaced", "Hello", Range{2, 3}, "J", "HeJ", 3},
        {"an insertion at the caret", "Hello", Range{5, 0}, " you", "Hello you", 9},
        {"an emoji replaced whole", "a" + kEditEmoji + "b", Range{1, 2}, "x", "axb", 2},
        {"no selection appends", "Hi", std::nullopt, kEditEmoji, "Hi" + kEditEmoji, 4},
        {"a negative location appends", "Hi", Range{-1, 1}, "!", "Hi!", 3},
        {"a negative length appends", "Hi", Range{0, -1}, "!", "Hi!", 3},
        {"a start inside an emoji appends", kEditEmoji + "b", Range{1, 0}, "x", kEditEmoji + "bx", 4},
        {"an end inside an accent appends", kEditDecomposedE + "z", Range{0, 1}, "x", kEditDecomposedE + "zx",
         4},
        {"a range past the end is limited to it", "Hi", Range{1, 40}, "o", "Ho", 2},
        {"a location past the end inserts at the end", "Hi", Range{7, 0}, "!", "Hi!", 3},
        {"an end that overflows is the end", "Hello", Range{1, std::numeric_limits<std::int64_t>::max()}, "a",
         "Ha", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BackgroundInputDriver::textByReplacingSelection(c.text, c.selection, c.replacement),
                  (BackgroundInputDriver::TextReplacement{c.expected, c.cursor}));
    }
}

TEST(BackgroundInputDriverStringEdits, DeletionRemovesOneWholeCharacter) {
    struct Case {
        const char* name;
        std::string text;
        Range selection;
        std::optional<Range> before;
        std::optional<Range> after;
    };
    // A missing range means nothing can be deleted on that side. Caret 3 after "a" and the
    // accented e yields {1, 2}, letter and accent together. A caret past the end is not clamped
    // here; performFocusedTextKey clamps before it asks.
    const Case cases[] = {
        {"an accent and its letter before the caret", "a" + kEditDecomposedE, Range{3, 0}, Range{1, 2},
         std::nullopt},
        {"an emoji after the caret", "a" + kEditEmoji, Range{1, 0}, Range{0, 1}, Range{1, 2}},
        {"the start of the text", "abc", Range{0, 0}, std::nullopt, Range{0, 1}},
        {"the end of the text", "abc", Range{3, 0}, Range{2, 1}, std::nullopt},
        {"a caret inside a surrogate pair", kEditEmoji, Range{1, 0}, std::nullopt, std::nullopt},
        {"a caret between a letter and its accent", kEditDecomposedE, Range{1, 0}, std::nullopt,
         std::nullopt},
        {"a caret past the end", "abc", Range{9, 0}, std::nullopt, std::nullopt},
        {"a selection is deleted itself", "abcdef", Range{1, 3}, Range{1, 3}, Range{1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both directions run on the same row, so a non-empty selection has to come back unchanged
        // from both.
        EXPECT_EQ(BackgroundInputDriver::deletionRangeBeforeSelection(c.selection, c.text), c.before);
        EXPECT_EQ(BackgroundInputDriver::deletionRangeAfterSelection(c.selection, c.text), c.after);
    }
}

TEST(BackgroundInputDriverStringEdits, StringIndicesExistOnlyOnBoundaries) {
    const std::string text = "a" + kEditEmoji + "b";
    EXPECT_EQ(BackgroundInputDriver::stringIndex(text, 0), 0);
    EXPECT_EQ(BackgroundInputDriver::stringIndex(text, 1), 1);
    EXPECT_EQ(BackgroundInputDriver::stringIndex(text, 2), std::nullopt);
    // The emoji covers offsets 1 to 3 and bytes 1 to 5, so offset 3 is byte 5, while offset 2
    // splits its surrogate pair and has no index.
    EXPECT_EQ(BackgroundInputDriver::stringIndex(text, 3), 5);
    EXPECT_EQ(BackgroundInputDriver::stringIndex(text, 4), 6);
    EXPECT_EQ(BackgroundInputDriver::stringIndex(text, 5), std::nullopt);
    EXPECT_EQ(BackgroundInputDriver::stringIndex(text, -1), std::nullopt);
}

} // namespace
} // namespace tovik::automation
