/*
 * Checks the boundary functions on one sample that mixes a plain letter, a combining accent, a
 * surrogate pair and a flag, given both as UTF-8 and as UTF-16. Both overloads must give the same
 * answers at each offset, including one step outside either end. A last test covers invalid UTF-8
 * and empty text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Text/GraphemeBoundaries.hpp"
#include "Platform/Core/Text/Text.hpp"

namespace platform::text {
namespace {

// UTF-16 lengths: "a" 1, e + U+0301 2, U+1F600 2, the flag of Germany 4 (two regional
// indicators), "b" 1.
const std::string graphemeSample = "a"
                                   "e\xCC\x81"
                                   "\xF0\x9F\x98\x80"
                                   "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
                                   "b";

// The same characters as graphemeSample, written directly as UTF-16 so that the expected units do
// not depend on the conversion under test. The two must be changed together.
std::u16string graphemeSampleUnits() {
    return u"a"
           u"e\u0301"
           u"\U0001F600"
           u"\U0001F1E9\U0001F1EA"
           u"b";
}

TEST(TextGraphemeBoundaries, BoundariesFallBetweenCharactersOnly) {
    ASSERT_EQ(utf16Length(graphemeSample), 10);
    // Running sums of the characters' lengths 1, 2, 2, 4 and 1, starting from 0.
    const std::vector<std::int64_t> expected = {0, 1, 3, 5, 9, 10};
    for (std::int64_t offset = -1; offset <= 11; ++offset) {
        SCOPED_TRACE(offset);
        const bool boundary = std::find(expected.begin(), expected.end(), offset) != expected.end();
        EXPECT_EQ(isGraphemeBoundary(graphemeSample, offset), boundary);
        EXPECT_EQ(isGraphemeBoundary(std::u16string_view(graphemeSampleUnits()), offset), boundary);
    }
}

TEST(TextGraphemeBoundaries, PreviousAndNextStepOverWholeCharacters) {
    struct Case {
        std::int64_t offset;
        std::optional<std::int64_t> previous;
        std::optional<std::int64_t> next;
    };
    const Case cases[] = {
        {-1, std::nullopt, std::nullopt},
        {0, std::nullopt, 1},
        {1, 0, 3},
        {2, 1, 3}, // between a base letter and its accent
        {3, 1, 5},
        {4, 3, 5}, // between the halves of a surrogate pair
        {5, 3, 9},
        {7, 5, 9}, // inside a flag
        {9, 5, 10},
        {10, 9, std::nullopt},
        {11, std::nullopt, std::nullopt},
    };
    // Held in a variable because the views made from it in the loop do not own their units.
    const std::u16string units = graphemeSampleUnits();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(previousGraphemeBoundary(graphemeSample, c.offset), c.previous);
        EXPECT_EQ(nextGraphemeBoundary(graphemeSample, c.offset), c.next);
        EXPECT_EQ(previousGraphemeBoundary(std::u16string_view(units), c.offset), c.previous);
        EXPECT_EQ(nextGraphemeBoundary(std::u16string_view(units), c.offset), c.next);
    }
}

TEST(TextGraphemeBoundaries, InvalidBytesAreOneCharacterEach) {
    // Two maximal invalid subsequences, each one U+FFFD, around an "x".
    const std::string text = "\xFF"
                             "x"
                             "\xE2\x82";
    // Four bytes give three units: FF is one U+FFFD, "x" is itself, and the cut-off sequence E2 82
    // is together one more U+FFFD.
    EXPECT_EQ(utf16Length(text), 3);
    for (std::int64_t offset = 0; offset <= 3; ++offset)
        EXPECT_TRUE(isGraphemeBoundary(text, offset)) << offset;
    EXPECT_EQ(nextGraphemeBoundary(text, 1), 2);
    EXPECT_EQ(previousGraphemeBoundary(text, 3), 2);
    // In empty text, offset 0 is both start and end and so a boundary, while 1 is already past the
    // end.
    EXPECT_FALSE(isGraphemeBoundary(std::string_view(), 1));
    EXPECT_TRUE(isGraphemeBoundary(std::string_view(), 0));
}

} // namespace
} // namespace platform::text
