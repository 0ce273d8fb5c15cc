/*
 * Checks case-insensitive containment and equality under a named locale and under the process's
 * locale. Tables pair two texts with a locale and the expected answer, and most of the tension
 * lies in the letter i, whose case partner differs between English and Turkish. The accented
 * samples come composed and decomposed, so case and canonical equivalence are tested together.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Text/Text.hpp"
#include "Platform/Testing/ScopedLocale.hpp"

namespace platform::text {
namespace {

const std::string dotlessI = "\xC4\xB1";     // ı U+0131
const std::string dottedCapitalI = "\xC4\xB0"; // İ U+0130
const std::string eAcuteNFC = "\xC3\xA9";   // U+00E9
const std::string eAcuteNFD = "e\xCC\x81";  // e + U+0301
const std::string capitalEAcuteNFD = "E\xCC\x81";

TEST(TextLocalizedCaseInsensitiveContains, MatchesIgnoringCaseUnderTheGivenLocale) {
    struct Case {
        std::string text;
        std::string other;
        const char* locale;
        bool found;
    };
    // Full folding makes ß match SS, so the two sides may differ in length. İzmir fails in English
    // because İ folds there to i plus U+0307, and that pair is one character, which a bare i does
    // not match. The empty search text is never found.
    const std::vector<Case> cases = {
        {"Code Editor", "code", "en_US", true},
        {"Code Editor", "EDIT", "en_US", true},
        {"Code Editor", "coder", "en_US", false},
        {"Straße", "STRASSE", "de_DE", true},
        {"caf" + eAcuteNFC, "CAF" + capitalEAcuteNFD, "en_US", true},
        {"CAF" + capitalEAcuteNFD + " au lait", "f" + eAcuteNFC + " au", "fr_FR", true},
        // A base letter is not found apart from its mark.
        {"caf" + eAcuteNFD, "cafe", "en_US", false},
        // Dotted and dotless i: English pairs I with i, Turkish pairs I with ı and İ with i.
        {"INFO", "info", "en_US", true},
        {"INFO", "info", "tr_TR", false},
        {"INFO", dotlessI + "nfo", "tr_TR", true},
        {"INFO", dotlessI + "nfo", "en_US", false},
        {dottedCapitalI + "zmir", "izmir", "tr_TR", true},
        {dottedCapitalI + "zmir", "izmir", "en_US", false},
        {"Finder", "", "en_US", false},
        {"", "a", "en_US", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(localizedCaseInsensitiveContains(c.text, c.other, c.locale), c.found)
            << c.text << " / " << c.other << " in " << c.locale;
    }
}

TEST(TextLocalizedCaseInsensitiveEquals, MatchesWholeTextsIgnoringCaseUnderTheGivenLocale) {
    struct Case {
        std::string a;
        std::string b;
        const char* locale;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"Untitled", "untitled", "en_US", true},
        {"Untitled", "Untitled 2", "en_US", false},
        {"Straße", "STRASSE", "de_DE", true},
        {"caf" + eAcuteNFC, "CAF" + capitalEAcuteNFD, "en_US", true},
        {"caf" + eAcuteNFD, "cafe", "en_US", false},
        {"INFO", "info", "en_US", true},
        {"INFO", "info", "tr_TR", false},
        {"INFO", dotlessI + "nfo", "tr_TR", true},
        {dottedCapitalI + "zmir", "izmir", "tr_TR", true},
        {dottedCapitalI + "zmir", "izmir", "en_US", false},
        {"", "", "en_US", true},
        {"", "a", "en_US", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(localizedCaseInsensitiveEquals(c.a, c.b, c.locale), c.equal) << c.a << " / " << c.b << " in " << c.locale;
        // Swapping the arguments holds equality to being symmetric, which the containment test
        // cannot ask.
        EXPECT_EQ(localizedCaseInsensitiveEquals(c.b, c.a, c.locale), c.equal) << c.b << " / " << c.a << " in " << c.locale;
    }
}

TEST(TextLocalizedCaseInsensitiveEquals, FollowsTheProcessLocaleWhenNoneIsNamed) {
    {
        // The inner block ends this object's lifetime before the English one is made, so the two
        // pins never overlap.
        platform::testing::ScopedLocale turkish("tr_TR");
        EXPECT_FALSE(localizedCaseInsensitiveEquals("INFO", "info"));
        EXPECT_TRUE(localizedCaseInsensitiveEquals("INFO", dotlessI + "nfo"));
    }
    platform::testing::ScopedLocale english("en_US");
    EXPECT_TRUE(localizedCaseInsensitiveEquals("INFO", "info"));
}

TEST(TextLocalizedCaseInsensitiveContains, InvalidBytesStandForReplacementCharacters) {
    // The literals are split because a hex escape swallows the hex digits after it: "\xFFcd" would
    // read as one escape. The stray byte counts as U+FFFD, so "b", U+FFFD, "c" matches.
    EXPECT_TRUE(localizedCaseInsensitiveContains("ab\xFF" "cd", "B\xEF\xBF\xBD" "C", "en_US"));
}

} // namespace
} // namespace platform::text
