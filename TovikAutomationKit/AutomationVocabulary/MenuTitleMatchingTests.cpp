#include "TovikAutomationKit/AutomationVocabulary/MenuTitleMatching.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation {
namespace {

// Folding follows the process locale; every case here pins it.
class MenuTitleMatchingTest : public ::testing::Test {
protected:
    void SetUp() override { platform::text::setDefaultLocaleIdentifier("en_US"); }
    void TearDown() override { platform::text::setDefaultLocaleIdentifier(before_); }

private:
    std::string before_ = platform::text::defaultLocaleIdentifier();
};

TEST_F(MenuTitleMatchingTest, NormalFormDropsDecorationsFoldsAndCollapsesBlanks) {
    struct Case {
        std::optional<std::string> title;
        std::optional<std::string> normal;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {"   \n\t", std::nullopt},
        {"Save As\u2026", "save as"},
        {"Save As...", "save as"},
        {"Save....", "save."}, // runs of three go left to right
        {"&Open", "open"},
        {"Copy \u2318C", "copy c"},
        {"\u2325\u21E7\u2303Tab", "tab"},
        {"Ctrl+Q", "q"},
        {"ctrl+Q", "ctrl+q"}, // prefixes are matched case-sensitively
        {"Alt+Option+Shift+X", "x"},
        {"  R\u00C9SUM\u00C9 \t  Draft\n", "resume draft"},
        {"Caf\u00E9\u00A0\u2003Menu", "cafe menu"}, // Unicode blanks split too
        {"\u2026", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizedMenuTitle(c.title), c.normal) << c.title.value_or("<none>");
    EXPECT_EQ(sanitizedMenuText(std::string(" \n")), std::nullopt);
    EXPECT_EQ(sanitizedMenuText(std::string(" A  b \n")), "A  b");
    EXPECT_EQ(sanitizedMenuText(std::nullopt), std::nullopt);
}

TEST_F(MenuTitleMatchingTest, FoldingUsesTheProcessLocale) {
    platform::text::setDefaultLocaleIdentifier("tr_TR");
    EXPECT_EQ(normalizedMenuTitle(std::string("BILGI")), "b\u0131lg\u0131");
    EXPECT_FALSE(titlesMatch(std::string("BILGI"), "bilgi"));
    platform::text::setDefaultLocaleIdentifier("en_US");
    EXPECT_TRUE(titlesMatch(std::string("BILGI"), "bilgi"));
}

TEST_F(MenuTitleMatchingTest, MatchRules) {
    EXPECT_TRUE(titlesMatch(std::string("Save As\u2026"), "save as"));
    EXPECT_TRUE(titlesMatch(std::string("Save As..."), "SAVE AS"));
    EXPECT_FALSE(titlesMatch(std::nullopt, "save"));
    EXPECT_FALSE(titlesMatch(std::string("Save"), "  "));
    // An explicit normal form is used verbatim.
    EXPECT_TRUE(titlesMatch(std::string("Save"), "ignored", std::string("save")));
    EXPECT_FALSE(titlesMatch(std::string("Save"), "save", std::string("SAVE")));
    EXPECT_TRUE(titlesMatchPartial(std::string("Export as PDF\u2026"), "PDF"));
    EXPECT_FALSE(titlesMatchPartial(std::string("Export"), "PDF"));
    EXPECT_FALSE(titlesMatch(std::string("Export as PDF"), "PDF"));

    EXPECT_TRUE(menuExtraTitlesMatch(std::string("Wi-Fi"), "WiFi"));
    EXPECT_TRUE(menuExtraTitlesMatch(std::string("Focus \u2013 Work"), "focus - work"));
    EXPECT_TRUE(menuExtraTitlesMatch(std::string("A\u2010\u2011\u2012\u2014B"), "ab"));
    EXPECT_FALSE(titlesMatch(std::string("Wi-Fi"), "WiFi"));
    EXPECT_FALSE(menuExtraTitlesMatch(std::string("Wi Fi"), "WiFi")); // dashes are removed, not blanks
    EXPECT_FALSE(menuExtraTitlesMatch(std::nullopt, "WiFi"));
}

TEST_F(MenuTitleMatchingTest, CandidateListsAreSearchedForTheTrimmedNormalForm) {
    const std::vector<std::optional<std::string>> candidates = {std::nullopt, std::string("  "),
                                                                std::string("Battery 80%")};
    EXPECT_TRUE(menuTitleCandidatesContainNormalized(candidates, "  battery "));
    EXPECT_FALSE(menuTitleCandidatesContainNormalized(candidates, "Battery")); // not normalised further
    EXPECT_FALSE(menuTitleCandidatesContainNormalized(candidates, " \n"));
    EXPECT_FALSE(menuTitleCandidatesContainNormalized({}, "battery"));
}

TEST_F(MenuTitleMatchingTest, PlaceholderTitles) {
    for (const char* title : {"", "   ", "Unknown", "ITEM", "menu item", "Item-3", "item 4", "BentoBox-0",
                              "MenuBarItem12", "12345", "deadbeef", "0F3C2A1B-1111-2222-3333-444455556666"})
        EXPECT_TRUE(isPlaceholderMenuTitle(std::string(title))) << title;
    EXPECT_TRUE(isPlaceholderMenuTitle(std::nullopt));
    for (const char* title :
         {"cafe", "Wi-Fi", "Add item", "Items", "12 34", "deadbeeg", "\u0661\u0662\u0663"})
        EXPECT_FALSE(isPlaceholderMenuTitle(std::string(title))) << title;
}

} // namespace
} // namespace tovik::automation
