#include "Ulmark/AccessibilitySearchAndPathNavigation/StringComparisonLogic.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Testing/ScopedLocale.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/DOMClassMatcher.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"
#include "Ulmark/AccessibilityVocabulary/CustomCharacterSet.hpp"

namespace ulmark {
namespace {

using platform::MainActor;
using MatchType = JSONPathHintComponent::MatchType;

const StringComparisonContext kComparedTitle{"AXTitle", "<el>"};

bool compared(const std::optional<std::string>& actual, const std::string& expected, MatchType matchType,
              bool caseSensitive = true) {
    return MainActor::run([&] { return compareStrings(actual, expected, matchType, caseSensitive, kComparedTitle); });
}

TEST(StringComparison, EveryMatchTypeUnderTheEmptyValueRuleAndCaseFolding) {
    testing::ScopedAXLogCapture log;
    struct Case {
        std::optional<std::string> actual;
        std::string expected;
        MatchType matchType;
        bool caseSensitive;
        bool result;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "", MatchType::exact, true, true},
        {std::nullopt, "", MatchType::contains, true, false},
        {"", "x", MatchType::exact, true, false},
        {"", "", MatchType::prefix, true, false},
        {"abc", "", MatchType::contains, true, false},
        {"abc", "", MatchType::prefix, true, true},
        {"abc", "", MatchType::suffix, true, true},
        {"AXButton", "axbutton", MatchType::exact, false, true},
        {"AXButton", "axbutton", MatchType::exact, true, false},
        // Canonically equivalent forms are equal; diacritics count.
        {"caf\xC3\xA9", "cafe\xCC\x81", MatchType::exact, true, true},
        {"caf\xC3\xA9", "cafe", MatchType::exact, true, false},
        {"caf\xC3\xA9", "cafe", MatchType::prefix, true, false},
        {"AXPopUpButton", "^AX.*Button$", MatchType::regex, true, true},
        {"AXPopUpButton", "^ax.*button$", MatchType::regex, true, false},
        {"AXPopUpButton", "[", MatchType::regex, true, false},
        // Folding lower-cases the pattern whole: the upper-case class escape becomes its opposite.
        {"abc", "\\D+", MatchType::regex, true, true},
        {"abc", "\\D+", MatchType::regex, false, false},
        {"Cancel changes", "Save, Cancel", MatchType::containsAny, true, true},
        {"cancel", "Save, Cancel", MatchType::containsAny, true, false},
        {"cancel", "Save, Cancel", MatchType::containsAny, false, true},
        {"Cancel", ", ,", MatchType::containsAny, true, false},
        {"AXPopUpButton", "Button", MatchType::suffix, true, true},
        {"AXPopUpButton", "Pop", MatchType::contains, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compared(c.actual, c.expected, c.matchType, c.caseSensitive), c.result)
            << c.actual.value_or("<nil>") << " / " << c.expected << " (" << platform::rawValue(c.matchType) << ")";
    }

    log.clear();
    compared(std::nullopt, "", MatchType::exact);
    compared("", "x", MatchType::contains);
    compared("AXButton", "axbutton", MatchType::exact, false);
    compared("x", "[", MatchType::regex);
    // A pattern that does not compile reports nothing of its own: only the comparison's line.
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "SC/Compare: 'AXTitle' on <el>: Actual is nil/empty, Expected is empty. MATCHED with type 'exact'.",
                  "SC/Compare: Attribute 'AXTitle' on <el> (actual: nil/empty, expected: 'x', type: contains) -> "
                  "MISMATCH",
                  "SC/Compare: Attribute 'AXTitle' on <el> (actual: 'AXButton', expected: 'axbutton', type: exact, "
                  "caseSensitive: false) -> MATCH",
                  "SC/Compare: Attribute 'AXTitle' on <el> (actual: 'x', expected: '[', type: regex, caseSensitive: "
                  "true) -> MISMATCH",
              }));
}

TEST(StringComparison, ARunawayPatternIsNoMatch) {
    testing::ScopedAXLogCapture log;
    const std::string text = std::string(40, 'a') + "b";
    EXPECT_FALSE(compared(text, "(a+)+$", MatchType::regex));
    EXPECT_TRUE(compared(text, "a+b$", MatchType::regex));
    EXPECT_EQ(log.messages().front(), "SC/Compare: Attribute 'AXTitle' on <el> (actual: '" + text +
                                          "', expected: '(a+)+$', type: regex, caseSensitive: true) -> MISMATCH");
}

TEST(DOMClassMatcher, ListsAndTextsOfClassesUnderEachMatchType) {
    testing::ScopedAXLogCapture log;
    platform::testing::ScopedLocale locale("en_US");
    const PlainValue list = PlainValue::list({PlainValue::text("a"), PlainValue::text("b")});
    const PlainValue text = PlainValue::text("btn  btn-primary\tx");
    struct Case {
        const PlainValue* value;
        MatchType matchType;
        std::string expected;
        bool result;
    };
    const std::vector<Case> cases = {
        {&list, MatchType::contains, "a b", true},
        {&list, MatchType::contains, "A B", true},
        {&list, MatchType::contains, "", false},
        {&list, MatchType::regex, "a b", false},
        {&list, MatchType::regex, "^b$", true},
        {&list, MatchType::containsAny, "z, B", true},
        {&list, MatchType::containsAny, " , ", false},
        {&list, MatchType::exact, "A", false},
        // One text splits at single spaces only: the tab stays inside a class.
        {&text, MatchType::exact, "btn", true},
        {&text, MatchType::exact, "btn-primary\tx", true},
        {&text, MatchType::exact, "x", false},
        {&text, MatchType::contains, "N  BTN", true},
        {&text, MatchType::prefix, "btn-p", true},
        {&text, MatchType::suffix, "Primary\tx", false},
        {&text, MatchType::containsAny, "zzz,  PRIMARY ", true},
    };
    MainActor::run([&] {
        for (const auto& c : cases) {
            EXPECT_EQ((DOMClassMatcher{*c.value, c.matchType, c.expected, "<el>"}.evaluate()), c.result)
                << c.value->description() << " / " << c.expected << " (" << platform::rawValue(c.matchType) << ")";
        }
    });
    EXPECT_EQ(log.messages().front(), "SC/DOMClass: <el> match type 'contains' with 'a b' resolved to true. Classes: "
                                      "[\"a\", \"b\"]");
    EXPECT_EQ(log.messages().at(1), "SC/DOMClass: <el> MATCHED expected 'a b' with type 'contains'.");
}

TEST(DOMClassMatcher, CaseInsensitiveSearchFollowsTheProcessLocale) {
    testing::ScopedAXLogCapture log;
    const DOMClassMatcher matcher{PlainValue::text("LINK"), MatchType::contains, "link", "<el>"};
    MainActor::run([&] {
        {
            platform::testing::ScopedLocale english("en_US");
            EXPECT_TRUE(matcher.evaluate());
        }
        // Turkish pairs I with dotless ı.
        platform::testing::ScopedLocale turkish("tr_TR");
        EXPECT_FALSE(matcher.evaluate());
    });
}

TEST(CustomCharacterSet, PredefinedSetsAndSetAlgebra) {
    const auto& digits = CustomCharacterSet::decimalDigits();
    EXPECT_TRUE(digits.contains("7"));
    EXPECT_FALSE(digits.contains("a"));
    EXPECT_EQ(digits.characters.size(), 10u);
    EXPECT_EQ(CustomCharacterSet::whitespacesAndNewlines().characters,
              (std::set<std::string>{" ", "\t", "\n", "\r"}));
    const auto punctuation = CustomCharacterSet::punctuationAndSymbols();
    EXPECT_EQ(punctuation.characters.size(), 16u);
    EXPECT_EQ(punctuation.removing(digits), punctuation);

    // Characters are whole and compare canonically.
    auto accents = CustomCharacterSet::charactersInString("e\xCC\x81" "e");
    EXPECT_EQ(accents.characters.size(), 2u);
    EXPECT_TRUE(accents.contains("\xC3\xA9"));
    accents.add(digits);
    EXPECT_EQ(accents.characters.size(), 12u);
    accents.remove(CustomCharacterSet::charactersInString("\xC3\xA9" "0"));
    EXPECT_EQ(accents.characters.size(), 10u);
    EXPECT_FALSE(accents.contains("\xC3\xA9"));
    EXPECT_TRUE(accents.contains("e"));
    EXPECT_EQ(digits.adding(punctuation).characters.size(), 26u);
}

} // namespace
} // namespace ulmark
