/*
 * Runs one table of text and affix pairs through canonicallyHasPrefix and canonicallyHasSuffix,
 * with a separate expected answer for each. The rows cover case, empty strings, affixes longer
 * than the text, composed and decomposed accents, and joined emoji.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Text/Text.hpp"

namespace platform::text {
namespace {

const std::string affixEAcuteNFC = "\xC3\xA9";   // U+00E9
const std::string affixEAcuteNFD = "e\xCC\x81";  // e + U+0301
const std::string affixFamily =  // man ZWJ woman ZWJ girl
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
// The family's bytes start with the man and end with the girl, yet the joiners make it one
// character, so neither may count as an affix.
const std::string affixMan = "\xF0\x9F\x91\xA8";
const std::string affixGirl = "\xF0\x9F\x91\xA7";

TEST(TextCanonicalAffixes, MatchWholeCharactersUnderCanonicalEquivalence) {
    struct Case {
        std::string text;
        std::string affix;
        bool prefix;
        bool suffix;
    };
    // The two rows with both accent spellings put one at each end, so a single affix has to match
    // once byte for byte and once only by equivalence.
    const std::vector<Case> cases = {
        {"AXPopUpButton", "AXPop", true, false},
        {"AXPopUpButton", "Button", false, true},
        {"AXPopUpButton", "axpop", false, false},  // case matters
        {"abc", "", true, true},
        {"", "", true, true},
        {"", "a", false, false},
        {"ab", "abc", false, false},
        {"abc", "abc", true, true},
        {affixEAcuteNFD + "t" + affixEAcuteNFC, affixEAcuteNFC, true, true},
        {affixEAcuteNFC + "t" + affixEAcuteNFD, affixEAcuteNFD, true, true},
        // A base letter is no affix apart from its mark, nor the mark apart from its letter.
        {affixEAcuteNFD + "x", "e", false, false},
        {"x" + affixEAcuteNFC, "\xCC\x81", false, false},
        {affixFamily, affixMan, false, false},
        {affixFamily, affixGirl, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canonicallyHasPrefix(c.text, c.affix), c.prefix) << c.text << " / " << c.affix;
        EXPECT_EQ(canonicallyHasSuffix(c.text, c.affix), c.suffix) << c.text << " / " << c.affix;
    }
}

} // namespace
} // namespace platform::text
