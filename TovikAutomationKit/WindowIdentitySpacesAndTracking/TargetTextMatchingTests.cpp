#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/TargetTextMatching.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Testing/ScopedLocale.hpp"

namespace tovik::automation {
namespace {

TEST(TargetTextMatching, ABlankSelectorIsContainedInNoTitleAndAnyOtherIsLookedForIgnoringCase) {
    const platform::testing::ScopedLocale english("en_US");
    struct Case {
        std::optional<std::string> title;
        std::string selector;
        bool blank;
        bool contained;
    };
    const std::vector<Case> cases = {
        // Blank: empty, white space of any kind, line breaks; each against a title holding it.
        {"Quarterly Report", "", true, false},
        {"Quarterly Report", " ", true, false},
        {"Tab\tseparated", "\t", true, false},
        {"No\u00A0break", "\u00A0", true, false},
        {"Two \n lines", " \n ", true, false},
        {"   ", "   ", true, false},
        {"", "", true, false},
        // Not blank: a space inside counts, case is ignored, the text is not trimmed.
        {"Quarterly Report", "y r", false, true},
        {"Quarterly Report", " Report", false, true},
        {"Quarterly Report", "Report ", false, false},
        {"Quarterly Report", "QUARTERLY", false, true},
        {"Quarterly Report", "\u2026", false, false},
        {std::nullopt, "Report", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.value_or("<none>") + " / '" + c.selector + "'");
        EXPECT_EQ(isBlankTarget(c.selector), c.blank);
        EXPECT_EQ(windowTitleContains(c.title, c.selector), c.contained);
    }
}

TEST(TargetTextMatching, ATitleIsTheSelectorOnlyAsThePlatformComparesTexts) {
    struct Case {
        std::optional<std::string> title;
        std::string selector;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"Report", "Report", true},
        // Canonically equivalent: composed and decomposed accents are one text.
        {"Re\u0301sume\u0301", "R\u00e9sum\u00e9", true},
        // Case, accents and spaces count; a title that only holds the selector is another.
        {"Report", "report", false},
        {"R\u00e9sum\u00e9", "Resume", false},
        {"Report ", "Report", false},
        {"Quarterly Report", "Report", false},
        // Never a blank selector, nor an absent title.
        {"", "", false},
        {" ", " ", false},
        {std::nullopt, "Report", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.value_or("<none>") + " / '" + c.selector + "'");
        EXPECT_EQ(windowTitleEquals(c.title, c.selector), c.equal);
    }
}

} // namespace
} // namespace tovik::automation
