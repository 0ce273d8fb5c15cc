#include "TovikAutomationKit/AccessibilityReading/MenuBarItemSelector.hpp"

#include <gtest/gtest.h>

namespace tovik::automation {
namespace menu_bar_item_selector_tests {
namespace {

MenuBarItemInfo item(std::optional<std::string> title, std::int64_t index,
                     std::optional<std::string> rawTitle = {}, std::optional<std::string> ownerName = {}) {
    return MenuBarItemInfo(std::move(title), index, true, std::nullopt, std::move(rawTitle), std::nullopt,
                           std::move(ownerName));
}

DesktopLeafSelectionError selectionFailure(const std::function<void()>& call) {
    try {
        call();
    } catch (const DesktopLeafSelectionError& error) {
        return error;
    }
    ADD_FAILURE() << "no selection error";
    return DesktopLeafSelectionError::notFound("<none>");
}

TEST(MenuBarItemSelector, CandidatesFollowTheFixedRule) {
    auto full = item("  Battery ", 0, "Battery raw", "Control Center");
    full.identifier = "com.apple.battery";
    full.axDescription = "\n";
    full.bundleIdentifier = "com.apple.controlcenter";
    full.rawWindowID = 320;
    full.rawOwnerPID = 77;
    const auto candidates =
        MenuBarItemSelector::candidates({full, item(std::nullopt, 4), item("", 5, "Raw only")});
    ASSERT_EQ(candidates.size(), 3U);
    EXPECT_EQ(candidates[0].displayName, "  Battery ");
    EXPECT_EQ(candidates[0].matchFields,
              (std::vector<std::string>{"Battery", "Battery raw", "com.apple.battery", "Control Center"}));
    EXPECT_EQ(candidates[0].stableIdentity, "  Battery \x1F"
                                            "Battery raw\x1F"
                                            "com.apple.controlcenter\x1F"
                                            "Control Center\x1F"
                                            "com.apple.battery\x1F"
                                            "320\x1F"
                                            "77");
    EXPECT_EQ(candidates[1].displayName, "Menu Bar Item #4");
    EXPECT_TRUE(candidates[1].matchFields.empty());
    EXPECT_EQ(candidates[1].index, 4);
    EXPECT_EQ(candidates[2].displayName, "");
    EXPECT_EQ(candidates[2].matchFields, (std::vector<std::string>{"Raw only"}));
}

TEST(MenuBarItemSelector, SelectsByNameWithPartialMatchesAndByIndex) {
    const std::vector<MenuBarItemInfo> items = {item("Battery, 80%", 0),
                                                item(std::nullopt, 1, std::nullopt, "Clipper"),
                                                item("Wi-Fi", 2), item(std::nullopt, 4)};
    const auto partial = MenuBarItemSelector::select("battery", items);
    EXPECT_EQ(partial.candidate.index, 0);
    EXPECT_EQ(partial.matchKind, DesktopSelectedLeafEvidence::MatchKind::partial);
    EXPECT_EQ(partial.candidateCount, 4);
    // Only as whole words: "batt" runs into a word of its own.
    EXPECT_EQ(selectionFailure([&] { MenuBarItemSelector::select("batt", items); }).kind(),
              DesktopLeafSelectionError::Kind::notFound);
    EXPECT_EQ(MenuBarItemSelector::select("Clipper", items).candidate.index, 1);
    EXPECT_EQ(MenuBarItemSelector::select(std::int64_t{4}, items).candidate.displayName, "Menu Bar Item #4");
    EXPECT_EQ(selectionFailure([&] { MenuBarItemSelector::select("Menu Bar Item #4", items); }).kind(),
              DesktopLeafSelectionError::Kind::notFound);
    EXPECT_EQ(selectionFailure([&] { MenuBarItemSelector::select(std::int64_t{3}, items); }).kind(),
              DesktopLeafSelectionError::Kind::invalidIndex);

    const std::vector<MenuBarItemInfo> twins = {item("Clock", 0), item("Clock", 0)};
    const auto tied = selectionFailure([&] { MenuBarItemSelector::select("Clock", twins); });
    EXPECT_EQ(tied.kind(), DesktopLeafSelectionError::Kind::ambiguous);
    EXPECT_EQ(tied.candidates(), (std::vector<std::string>{"Clock", "Clock"}));
    const auto sameIndex = selectionFailure([&] { MenuBarItemSelector::select(std::int64_t{0}, twins); });
    EXPECT_EQ(sameIndex.kind(), DesktopLeafSelectionError::Kind::ambiguous);
    EXPECT_EQ(sameIndex.selector(), "0");
}

} // namespace
} // namespace menu_bar_item_selector_tests
} // namespace tovik::automation
