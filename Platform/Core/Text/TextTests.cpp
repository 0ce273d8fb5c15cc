/*
 * Checks the UTF-8 text functions against tables of inputs with known answers, from validity and
 * repair through UTF-16 offsets, grapheme clusters, canonical and caseless comparison, trimming
 * and folding to the categories of single scalars. Invalid bytes recur across the tables, since
 * they must read as U+FFFD wherever text is measured, cut or converted. The tests share the
 * constants below and the process's default locale, which three folding tests replace and must put
 * back.
 */
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <string>
#include <vector>

#include "Platform/Core/Text/LocalizedFolding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Text/Unicode.hpp"

namespace platform::text {
namespace {

// Sample texts, spelt out byte by byte so the encoding under test is visible.
const std::string eAcuteNFC = "\xC3\xA9";         // U+00E9
const std::string eAcuteNFD = "e\xCC\x81";        // e + U+0301
const std::string grinning = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair in UTF-16
// One character to a reader, yet two scalars, four UTF-16 units and eight bytes, so a function
// that counts in the wrong measure gives a visibly different number.
const std::string flagFR = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // two regional indicators
// Five scalars joined into one cluster: 2 + 1 + 2 + 1 + 2 = 8 UTF-16 units in 18 bytes.
const std::string family =                                     // man ZWJ woman ZWJ girl
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
// The no-break space belongs to both trimming sets, while the line separator and U+0085 below
// belong only to the one with newlines.
const std::string nbsp = "\xC2\xA0";
const std::string lineSeparator = "\xE2\x80\xA8";
const std::string nextLine = "\xC2\x85";
const std::string replacement = "\xEF\xBF\xBD";

TEST(TextUTF8, ValidityFollowsTheWellFormedByteTable) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    // The rows sit on the edges of the encoding: F4 8F BF BF is the last valid sequence and F4 90
    // the first step past it. C0 can only start an overlong form, and F5 can start nothing valid.
    const std::vector<Case> cases = {
        {"", true},
        {"plain", true},
        {eAcuteNFC + grinning + family, true},
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\x80", false},              // lone continuation
        {"\xC0\xAF", false},          // overlong '/'
        {"\xE0\x80\xAF", false},      // overlong three-byte form
        {"\xED\xA0\x80", false},      // encoded surrogate U+D800
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x82", false},          // truncated
        {"a\xFF", false},
    };
    // `PrintToString` escapes unprintable bytes, so a failing row stays readable even when its
    // input is not valid UTF-8.
    for (const auto& c : cases) EXPECT_EQ(isValidUTF8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(TextUTF8, RepairReplacesEachMaximalSubpartOnce) {
    struct Case {
        std::string bytes;
        std::string repaired;
    };
    // In the long row, F1 80 80, E1 80 and C2 are each a sequence cut short and give one
    // replacement apiece, as does each stray continuation byte after "b" and "c". ED A0 80 gives
    // three, because A0 may not follow ED and so nothing longer than one byte is a valid
    // beginning. F0 9F 98 is a proper beginning and gives one.
    const std::vector<Case> cases = {
        {"ok", "ok"},
        {"a\x80" "b", "a" + replacement + "b"},
        // A truncated three-byte sequence is one maximal subpart, then the next scalar.
        {"\xE2\x82" "A", replacement + "A"},
        // The example of the Unicode standard: each byte that cannot continue starts over.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + replacement + replacement + replacement + "b" + replacement + "c" + replacement + replacement + "d"},
        {"\xED\xA0\x80", replacement + replacement + replacement},
        {"\xF0\x9F\x98", replacement},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(repairingUTF8(c.bytes), c.repaired) << testing::PrintToString(c.bytes);
        EXPECT_TRUE(isValidUTF8(repairingUTF8(c.bytes)));
    }
}

TEST(TextUTF16, LengthCountsCodeUnits) {
    struct Case {
        std::string text;
        std::int64_t units;
    };
    // The euro sign and the two forms of é show that units follow neither bytes nor characters:
    // three bytes make one unit, and one visible character can make two.
    const std::vector<Case> cases = {
        {"", 0},
        {"abc", 3},
        {eAcuteNFC, 1},
        {eAcuteNFD, 2},
        {grinning, 2},
        {flagFR, 4},
        {family, 8},
        {"\xE2\x82\xAC", 1},     // euro sign, three UTF-8 bytes
        {"a\xFF" "b", 3},         // the invalid byte reads as one U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(utf16Length(c.text), c.units) << testing::PrintToString(c.text);
}

TEST(TextUTF16, UnitsDecodeToUTF8WithLoneSurrogatesReplaced) {
    struct Case {
        std::u16string units;
        std::string expected;
    };
    // U+FFFF is a noncharacter but a valid scalar, so it passes through unreplaced. In the last
    // row the first high half is followed by another high half and stands alone, while the second
    // pairs with the low half.
    const std::vector<Case> cases = {
        {u"", ""},
        {u"a\u00E9", "a" + eAcuteNFC},
        {u"\U0001F600", grinning},
        {u"\u20AC\uFFFF", "\xE2\x82\xAC\xEF\xBF\xBF"},
        {std::u16string{0xD83D}, replacement},                  // high half at the end
        {std::u16string{0xDE00, u'x'}, replacement + "x"},      // low half first
        {std::u16string{0xD83D, 0xD83D, 0xDE00}, replacement + grinning},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromUTF16(c.units), c.expected);
        // The length survives the trip because a lone surrogate and the U+FFFD that replaces it
        // are one unit each.
        EXPECT_EQ(utf16Length(fromUTF16(c.units)), static_cast<std::int64_t>(c.units.size()));
    }
    // Back to code units: surrogate pairs for scalars beyond the first plane, U+FFFD for bytes
    // that are no UTF-8.
    EXPECT_EQ(toUTF16("a" + eAcuteNFC + grinning), (std::u16string{u'a', 0x00E9, 0xD83D, 0xDE00}));
    EXPECT_EQ(toUTF16("x\xFFy"), (std::u16string{u'x', 0xFFFD, u'y'}));
    EXPECT_EQ(toUTF16(""), std::u16string());
}

TEST(TextUTF16, OffsetsConvertBothWaysAndRefuseSplitScalars) {
    // In bytes, a is at 0, the emoji at 1 to 4, é at 5 and 6, z at 7, and the end is 8. The end is
    // a legal offset in both measures, so UTF-16 offset 5 gives 8 while 6 gives nothing.
    const std::string text = "a" + grinning + eAcuteNFC + "z";  // UTF-16: a, hi, lo, é, z
    struct Case {
        std::int64_t utf16;
        std::optional<std::int64_t> utf8;
    };
    const std::vector<Case> cases = {
        {0, 0}, {1, 1}, {2, std::nullopt}, {3, 5}, {4, 7}, {5, 8}, {6, std::nullopt}, {-1, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8Offset(text, c.utf16), c.utf8) << c.utf16;
        // Refused offsets have no byte offset to convert back, so the inverse is checked only for
        // the accepted ones.
        if (c.utf8) {
            EXPECT_EQ(utf16Offset(text, *c.utf8), c.utf16) << *c.utf8;
        }
    }
    // Bytes 2, 3 and 4 lie inside the emoji and 6 inside é; each is refused, not rounded to a
    // neighbouring scalar.
    for (const std::int64_t insideScalar : {2, 3, 4, 6}) EXPECT_EQ(utf16Offset(text, insideScalar), std::nullopt);
    EXPECT_EQ(utf16Offset(text, 9), std::nullopt);
    EXPECT_EQ(utf16Offset(text, -1), std::nullopt);
}

TEST(TextUTF16, OffsetsOfInvalidInputCountTheSubpartAsOneUnit) {
    // E2 82 fills bytes 1 and 2 but is one unit, so b sits at UTF-16 offset 2 and byte 3. Byte 2
    // is inside the subsequence and is refused like the inside of a scalar. The substring comes
    // back repaired, not as the original two bytes.
    const std::string text = "a\xE2\x82" "b";  // a, truncated sequence, b
    EXPECT_EQ(utf8Offset(text, 2), 3);
    EXPECT_EQ(utf16Offset(text, 3), 2);
    EXPECT_EQ(utf16Offset(text, 2), std::nullopt);
    EXPECT_EQ(substringUTF16(text, 1, 1), replacement);
}

TEST(TextUTF16, SubstringTakesWholeScalarsOrNothing) {
    const std::string text = "a" + grinning + "bc";
    struct Case {
        std::int64_t location;
        std::int64_t length;
        std::optional<std::string> result;
    };
    // The text has five units, so an empty range at 5 is valid and one at 6 is not. In the last
    // row, 1 plus the largest 64-bit value cannot be represented, so the range must be refused
    // without relying on that sum.
    const std::vector<Case> cases = {
        {0, 0, ""},
        {0, 1, "a"},
        {1, 2, grinning},
        {1, 1, std::nullopt},  // ends between the halves of the pair
        {2, 1, std::nullopt},  // starts between them
        {3, 2, "bc"},
        {5, 0, ""},
        {5, 1, std::nullopt},
        {6, 0, std::nullopt},
        {-1, 1, std::nullopt},
        {0, -1, std::nullopt},
        {1, std::numeric_limits<std::int64_t>::max(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(substringUTF16(text, c.location, c.length), c.result) << c.location << "+" << c.length;
    }
}

TEST(TextGraphemes, CountAndPrefixFollowExtendedClusters) {
    struct Case {
        std::string text;
        std::int64_t count;
    };
    // Regional indicators pair off from the left, so four in a row are two flags. CR LF is a
    // single cluster, although it is two control characters.
    const std::vector<Case> cases = {
        {"", 0},
        {"abc", 3},
        {eAcuteNFD, 1},
        {"\r\n", 1},
        {flagFR + flagFR, 2},
        {family, 1},
        {"x" + eAcuteNFD + grinning, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(graphemeCount(c.text), c.count) << testing::PrintToString(c.text);

    // Four clusters of very different byte lengths, so each step of the prefix shows whether a
    // whole cluster was taken. A count of 4 or more gives the full text, and zero or less gives
    // the empty one.
    const std::string text = eAcuteNFD + flagFR + family + "z";
    EXPECT_EQ(graphemePrefix(text, 0), "");
    EXPECT_EQ(graphemePrefix(text, -3), "");
    EXPECT_EQ(graphemePrefix(text, 1), eAcuteNFD);
    EXPECT_EQ(graphemePrefix(text, 2), eAcuteNFD + flagFR);
    EXPECT_EQ(graphemePrefix(text, 3), eAcuteNFD + flagFR + family);
    EXPECT_EQ(graphemePrefix(text, 4), text);
    EXPECT_EQ(graphemePrefix(text, 40), text);
    EXPECT_EQ(graphemePrefix("a\xFF" "b", 2), "a" + replacement);
}

TEST(TextGraphemes, ClustersSplitTheTextIntoItsCharacters) {
    EXPECT_EQ(graphemeClusters(""), std::vector<std::string>{});
    // A combining mark joins whatever base precedes it, even a colon, so ":" with U+0301 is one
    // entry.
    EXPECT_EQ(graphemeClusters(eAcuteNFD + flagFR + family + ":\xCC\x81\r\n"),
              (std::vector<std::string>{eAcuteNFD, flagFR, family, ":\xCC\x81", "\r\n"}));
    EXPECT_EQ(graphemeClusters("a\xFF" "b"), (std::vector<std::string>{"a", replacement, "b"}));
}

TEST(TextCanonical, EquivalentFormsAreEqualAndOrderedTogether) {
    EXPECT_TRUE(canonicallyEquals(eAcuteNFC, eAcuteNFD));
    EXPECT_TRUE(canonicallyEquals("caf" + eAcuteNFD, "caf" + eAcuteNFC));
    EXPECT_FALSE(canonicallyEquals("e", eAcuteNFC));
    // Compatibility forms are not canonical equivalents: the "fi" ligature stays distinct.
    EXPECT_FALSE(canonicallyEquals("\xEF\xAC\x81", "fi"));
    EXPECT_TRUE(canonicallyEquals("a\xFF", "a" + replacement));
    // The composed form is expected exactly, byte for byte, because callers may use it as a hash
    // key. The ligature must come back unchanged, since expanding it would make it equal to "fi".
    EXPECT_EQ(canonicalForm("caf" + eAcuteNFD), "caf" + eAcuteNFC);
    EXPECT_EQ(canonicalForm("\xEF\xAC\x81"), "\xEF\xAC\x81");

    EXPECT_EQ(canonicalCompare(eAcuteNFC, eAcuteNFD), std::strong_ordering::equal);
    EXPECT_EQ(canonicalCompare("abc", "abd"), std::strong_ordering::less);
    EXPECT_EQ(canonicalCompare("b", "a" + eAcuteNFD), std::strong_ordering::greater);
    // Scalar order: U+FF61 sorts before U+1F600 although its UTF-16 unit is larger.
    EXPECT_EQ(canonicalCompare("\xEF\xBD\xA1", grinning), std::strong_ordering::less);
}

TEST(TextCase, CaseInsensitiveMatchUsesFullFoldingAndCanonicalForms) {
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    // ß folds to "ss", and both Σ and ς fold to σ, so neither pair needs a special case. "ss"
    // against "s" guards the other side: a match on a shared beginning is not equality.
    const std::vector<Case> cases = {
        {"Stra\xC3\x9F" "e", "STRASSE", true},
        {"Hello", "hELLO", true},
        {"\xC3\x89", eAcuteNFD, true},  // É against e + acute
        {"\xCE\xA3", "\xCF\x82", true},  // Σ against final ς
        {"a", "b", false},
        {"ss", "s", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(caseInsensitiveEquals(c.a, c.b), c.equal) << c.a << " / " << c.b;
        // The fold is the comparison's key.
        EXPECT_EQ(caseFolded(c.a) == caseFolded(c.b), c.equal) << c.a << " / " << c.b;
    }

    // Raw bytes would put "BANANA" first, as B is 0x42 and a is 0x61; the order is decided on the
    // folded text.
    EXPECT_EQ(caseInsensitiveCompare("apple", "BANANA"), std::strong_ordering::less);
    EXPECT_EQ(caseInsensitiveCompare("Stra\xC3\x9F" "e", "strasse"), std::strong_ordering::equal);
    EXPECT_EQ(caseInsensitiveCompare("b", "A"), std::strong_ordering::greater);
    EXPECT_EQ(caseInsensitiveCompare("\xEF\xBD\xA1", grinning), std::strong_ordering::less);
}

TEST(TextCase, MappingsAreFullAndLocaleIndependent) {
    struct Case {
        std::string text;
        std::string lower;
        std::string upper;
    };
    // A mapping may change the length: ß becomes two letters in upper case, and İ becomes two
    // scalars in lower case. Working scalar by scalar also means no look at neighbours, so the Σ
    // that ends a word still lowers to σ.
    const std::vector<Case> cases = {
        {"Mixed 123", "mixed 123", "MIXED 123"},
        {"stra\xC3\x9F" "e", "stra\xC3\x9F" "e", "STRASSE"},
        {"\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},                  // İ lowers to i + combining dot
        {"i", "i", "I"},                                        // no Turkish dotted capital
        {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x83", "\xCE\x9F\xCE\xA3"},  // ΟΣ: σ, never final ς
        {"\xEF\xAC\x81", "\xEF\xAC\x81", "FI"},                 // the ligature expands
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},  // Deseret, beyond the BMP
        {"a\xFF", "a" + replacement, "A" + replacement},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lowercased(c.text), c.lower) << c.text;
        EXPECT_EQ(uppercased(c.text), c.upper) << c.text;
    }
}

TEST(TextTrimming, SetsMatchTheUnicodeProperties) {
    // Walks all 1,114,112 code points, surrogates included, and takes ICU's properties as the
    // reference. `ASSERT_EQ` stops at the first mismatch, where `EXPECT_EQ` could report a flood
    // of them.
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        const auto scalar = static_cast<char32_t>(c);
        ASSERT_EQ(isWhitespaceOrNewline(scalar), static_cast<bool>(u_isUWhiteSpace(c))) << std::hex << c;
        // Tab is the one member of the narrower set that is not a space separator; its category is
        // Cc, so it is added by hand.
        const bool spaceSeparator = u_charType(c) == U_SPACE_SEPARATOR;
        ASSERT_EQ(isWhitespace(scalar), spaceSeparator || c == 0x09) << std::hex << c;
    }
}

TEST(TextControlCharacters, AreTheControlAndFormatCategories) {
    struct Case {
        std::string text;
        bool contains;
    };
    // U+2028 breaks a line but is a separator by category, so it does not count as a control
    // character, while the newline and U+0085 do.
    const Case cases[] = {
        {"plain text", false},
        {"", false},
        {"a\tb", true},                  // Cc
        {"line\n", true},                // Cc
        {"\x7F", true},                  // DEL, Cc
        {"next\u0085line", true},        // NEL, Cc
        {"zero\u200Bwidth", true},       // Cf
        {"\uFEFFbom", true},             // Cf
        {"soft\u00ADhyphen", true},      // Cf
        {"line\u2028separator", false},  // Zl
        {"caf\u00E9 \U0001F600", false},
        {"broken\xFF", false},           // reads as U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(containsControlCharacter(c.text), c.contains) << c.text;
    // NUL is tested as a scalar, since a string built from a literal would end before it.
    EXPECT_TRUE(isControlCharacter(U'\u0000'));
    EXPECT_FALSE(isControlCharacter(U' '));
}

TEST(TextTrimming, TrimsOnlyTheEnds) {
    struct Case {
        std::string text;
        std::string withNewlines;
        std::string spacesOnly;
    };
    // In the "\n x \r\n" row the spaces stay under the narrower set because the line breaks
    // outside them stop the trim at both ends. The last row shows that trimming also repairs what
    // it keeps.
    const std::vector<Case> cases = {
        {"", "", ""},
        {" \t ", "", ""},
        {"  a b  ", "a b", "a b"},
        {nbsp + "x" + nbsp, "x", "x"},
        {"\n x \r\n", "x", "\n x \r\n"},
        {lineSeparator + "x" + nextLine, "x", lineSeparator + "x" + nextLine},
        {"\xE3\x80\x80" "x\xE2\x80\x8B", "x\xE2\x80\x8B", "x\xE2\x80\x8B"},  // U+3000 trimmed, ZWSP kept
        {" \xFF ", replacement, replacement},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimmingWhitespacesAndNewlines(c.text), c.withNewlines) << testing::PrintToString(c.text);
        EXPECT_EQ(trimmingWhitespaces(c.text), c.spacesOnly) << testing::PrintToString(c.text);
    }
}

TEST(TextFolding, CaseAndDiacriticFoldingIsLocaleFree) {
    struct Case {
        std::string text;
        std::string folded;
    };
    // The no-break hyphen U+2011 survives because its mapping to a plain hyphen is a compatibility
    // one, and only canonical decomposition is applied. The Hangul syllable splits into letters,
    // not marks, so nothing is dropped and composition restores it.
    const std::vector<Case> cases = {
        {"\xC3\x89t\xC3\xA9", "ete"},             // É and é precomposed
        {"E\xCC\x81te\xCC\x81", "ete"},           // the same written decomposed
        {"Stra\xC3\x9F" "e", "strasse"},            // full case folding
        {"\xC4\xB0stanbul", "istanbul"},            // İ folds to i plus a dot, the dot is dropped
        {"\xCC\x81", ""},                           // a lone combining accent folds away
        {"Wi\xE2\x80\x91" "Fi", "wi\xE2\x80\x91" "fi"},  // punctuation survives
        {"\xEA\xB0\x80", "\xEA\xB0\x80"},             // Hangul comes back composed
    };
    // The default locale is shared by the whole process, so the old value is saved here and
    // restored last. The checks between use `EXPECT_EQ`, which carries on after a failure; an
    // `ASSERT_EQ` would return early and leave the pinned locale to later tests.
    const std::string before = defaultLocaleIdentifier();
    for (const std::string locale : {"en_US", "tr_TR"}) {
        setDefaultLocaleIdentifier(locale);
        for (const auto& c : cases) EXPECT_EQ(caseAndDiacriticFolded(c.text), c.folded) << locale << " " << c.text;
    }
    setDefaultLocaleIdentifier(before);
}

TEST(TextFolding, LocalizedCaseAndDiacriticFoldingFollowsTheLocale) {
    const std::string before = defaultLocaleIdentifier();
    setDefaultLocaleIdentifier("tr_TR");
    // Dotless ı is a letter of its own with no decomposition, so removing marks does not turn it
    // into i.
    EXPECT_EQ(localizedCaseAndDiacriticFolded("IRMAK"), "\xC4\xB1rmak"); // dotless ı under Turkish rules
    EXPECT_EQ(localizedCaseAndDiacriticFolded("\xC4\xB0stanbul"), "istanbul");
    // The process's locale is still Turkish here, so this shows that a named locale takes
    // precedence over it.
    EXPECT_EQ(localizedCaseAndDiacriticFolded("IRMAK", "en_US"), "irmak");
    setDefaultLocaleIdentifier("en_US");
    EXPECT_EQ(localizedCaseAndDiacriticFolded("IRMAK"), "irmak");
    EXPECT_EQ(localizedCaseAndDiacriticFolded("E\xCC\x81te\xCC\x81 Stra\xC3\x9F"
                                              "e"),
              "ete strasse");
    EXPECT_EQ(localizedCaseAndDiacriticFolded("\xEA\xB0\x80"), "\xEA\xB0\x80"); // Hangul stays composed
    setDefaultLocaleIdentifier(before);
}

TEST(TextFolding, CaseInsensitiveContainmentIgnoresTheProcessLocale) {
    const std::string before = defaultLocaleIdentifier();
    setDefaultLocaleIdentifier("tr_TR");
    EXPECT_TRUE(caseInsensitiveContains("Inbox - Mail", "inbox"));
    EXPECT_TRUE(caseInsensitiveContains("Report.PDF", "report.pdf"));
    EXPECT_FALSE(caseInsensitiveContains("Inbox", ""));
    EXPECT_FALSE(caseInsensitiveContains("Inbox", "outbox"));
    setDefaultLocaleIdentifier(before);
}

TEST(TextCategories, AlphanumericsAreLettersMarksAndNumbersOfAnyScript) {
    // The less familiar scalars cover the categories beyond plain letters and digits: U+0301 is
    // Mn, U+0903 is Mc, U+0664 is Nd and U+2167 is Nl. They are printed as integers because C++20
    // deletes stream output of `char32_t`.
    for (const char32_t scalar : {U'a', U'Z', U'é', U'ж', U'語', U'\u0301', U'\u0903', U'7', U'\u0664', U'\u2167'})
        EXPECT_TRUE(isAlphanumeric(scalar)) << static_cast<std::uint32_t>(scalar);
    // The underscore is connector punctuation, so it is refused here even though identifier rules
    // often group it with letters.
    for (const char32_t scalar : {U' ', U'-', U'_', U'/', U'.', U'\u00A0', U'\u200B', U'\U0001F600'})
        EXPECT_FALSE(isAlphanumeric(scalar)) << static_cast<std::uint32_t>(scalar);
    // Marks are what sets it apart from the letter-or-number test.
    EXPECT_FALSE(isLetterOrNumber(U'\u0301'));
}

// The dash appears twice for Pd, as "-" and U+2014, and the guillemets stand for Pi and Pf. Among
// the refusals, "+", "$", "^" and the emoji take one symbol category each, although ASCII habit
// would call the first three punctuation.
TEST(TextCategories, PunctuationIsEveryPCategoryAndNoSymbol) {
    // Pc, Pd, Ps, Pe, Pi, Pf, Po.
    for (const char32_t scalar :
         {U'_', U'-', U'(', U')', U'\u00AB', U'\u00BB', U'.', U'!', U'\u3002', U'\u2014'})
        EXPECT_TRUE(isPunctuation(scalar)) << static_cast<std::uint32_t>(scalar);
    // Symbols (Sm, Sc, Sk, So), blanks, letters and numbers are not.
    for (const char32_t scalar : {U'+', U'$', U'^', U'\U0001F600', U' ', U'a', U'7', U'\u0301'})
        EXPECT_FALSE(isPunctuation(scalar)) << static_cast<std::uint32_t>(scalar);
}

// U+2167 is Nl and U+00B2 is No, so a test for decimal digits alone would fail these rows.
TEST(TextCategories, NumbersAreEveryNCategoryOfAnyScript) {
    // Nd, Nl, No: ASCII, full-width and Arabic-Indic digits, a Roman numeral, a superscript.
    for (const char32_t scalar : {U'0', U'9', U'\uFF17', U'\u0664', U'\u2167', U'\u00B2'})
        EXPECT_TRUE(isNumber(scalar)) << static_cast<std::uint32_t>(scalar);
    // Letters of any script, marks, punctuation and symbols are not.
    for (const char32_t scalar : {U'a', U'\u00E9', U'\u8A9E', U'\u0301', U'%', U',', U'+'})
        EXPECT_FALSE(isNumber(scalar)) << static_cast<std::uint32_t>(scalar);
}

} // namespace
} // namespace platform::text
