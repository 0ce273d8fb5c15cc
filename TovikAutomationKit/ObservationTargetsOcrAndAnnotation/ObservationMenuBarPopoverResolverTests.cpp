#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Testing/ScopedLocale.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarPopoverResolver.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarTesting.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using platform::Value;
using testing::menuBarScreen;
using testing::menuBarWindow;
using testing::MenuBarWindowEntry;
using testing::primaryMenuBarScreen;

using Resolver = ObservationMenuBarPopoverResolver;

struct PopoverFilterCase {
    std::string name;
    MenuBarWindowEntry entry;
    std::vector<ScreenInfo> screens;
    bool accepted;
};

MenuBarWindowEntry changedPopoverEntry(MenuBarWindowEntry entry,
                                       const std::function<void(MenuBarWindowEntry&)>& change) {
    change(entry);
    return entry;
}

TEST(ObservationMenuBarPopoverResolver, FilterJudgesVisibilitySizeAndPlaceUnderTheMenuBar) {
    const std::vector<ScreenInfo> primary{primaryMenuBarScreen()};
    // Menu bar 37 points high.
    const std::vector<ScreenInfo> tallMenuBar{menuBarScreen({0, 0, 1440, 900}, {0, 0, 1440, 863})};
    const std::vector<ScreenInfo> twoScreens{primaryMenuBarScreen(), testing::lowerSecondMenuBarScreen()};
    const MenuBarWindowEntry popover = menuBarWindow(7, {100, 25, 300, 200});
    const auto with = [&](const std::function<void(MenuBarWindowEntry&)>& change) {
        return changedPopoverEntry(popover, change);
    };
    const std::vector<PopoverFilterCase> cases{
        {"popover under the menu bar", popover, primary, true},
        {"no bounds", with([](auto& e) { e.bounds.reset(); }), primary, false},
        {"window number 0", with([](auto& e) { e.number = Value::integer(0); }), primary, false},
        {"no window number", with([](auto& e) { e.number.reset(); }), primary, false},
        {"window number above 32 bits", with([](auto& e) { e.number = Value::integer(4294967297); }), primary,
         false},
        {"negative window number", with([](auto& e) { e.number = Value::integer(-7); }), primary, false},
        {"largest window number", with([](auto& e) { e.number = Value::integer(4294967295); }), primary,
         true},
        {"alpha 0.04 on screen", with([](auto& e) { e.alpha = 0.04; }), primary, false},
        {"alpha 0.05 on screen", with([](auto& e) { e.alpha = 0.05; }), primary, true},
        {"alpha 1 off screen", with([](auto& e) {
             e.alpha = 1;
             e.onScreen = false;
         }),
         primary, false},
        {"no alpha, off screen", with([](auto& e) { e.onScreen = false; }), primary, false},
        {"no alpha, no on-screen flag", with([](auto& e) { e.onScreen.reset(); }), primary, true},
        {"the window server's menu bar", with([](auto& e) {
             e.owner = "Window Server";
             e.name = "Menubar";
         }),
         primary, false},
        {"another window server window", with([](auto& e) {
             e.owner = "Window Server";
             e.name = "Dock";
         }),
         primary, true},
        {"40 × 40", with([](auto& e) { e.bounds = Rect(100, 25, 40, 40); }), primary, true},
        {"39.5 wide", with([](auto& e) { e.bounds = Rect(100, 25, 39.5, 40); }), primary, false},
        {"39.5 high", with([](auto& e) { e.bounds = Rect(100, 25, 40, 39.5); }), primary, false},
        {"layer 25 at most H + 4 high", with([](auto& e) {
             e.layer = 25;
             e.bounds = Rect(100, 37, 300, 41);
         }),
         tallMenuBar, false},
        {"layer 25 above H + 4 high", with([](auto& e) {
             e.layer = 25;
             e.bounds = Rect(100, 37, 300, 42);
         }),
         tallMenuBar, true},
        {"layer 24 at most H + 4 high", with([](auto& e) {
             e.layer = 24;
             e.bounds = Rect(100, 37, 300, 41);
         }),
         tallMenuBar, false},
        {"layer 23 is no menu layer", with([](auto& e) {
             e.layer = 23;
             e.bounds = Rect(100, 37, 300, 41);
         }),
         tallMenuBar, true},
        {"exactly 0.8 of the screen high", with([](auto& e) { e.bounds = Rect(100, 33, 300, 720); }), primary,
         true},
        {"above 0.8 of the screen high", with([](auto& e) { e.bounds = Rect(100, 25, 300, 720.5); }), primary,
         false},
        {"top edge at H + 8", with([](auto& e) { e.bounds = Rect(100, 33, 300, 200); }), primary, true},
        {"top edge below H + 8", with([](auto& e) { e.bounds = Rect(100, 33.5, 300, 200); }), primary, false},
        // Its bottom edge meets the bottom of the visible area: near the top in the unflipped
        // space, far below the menu bar in fact.
        {"a window resting on the Dock", with([](auto& e) { e.bounds = Rect(0, 690, 300, 200); }), primary,
         false},
        {"under the second screen's menu bar", with([](auto& e) { e.bounds = Rect(1600, 146, 300, 400); }),
         twoScreens, true},
        {"far below the second screen's menu bar",
         with([](auto& e) { e.bounds = Rect(1600, 200, 300, 400); }), twoScreens, false},
        {"no screen, ordinary layer", with([](auto& e) { e.bounds = Rect(5000, 5000, 300, 900); }), primary,
         true},
        {"no screen list", with([](auto& e) { e.bounds = Rect(100, 500, 300, 200); }), {}, true},
        {"no screen, menu layer",
         with([](auto& e) {
             e.layer = 25;
             e.bounds = Rect(0, 0, 300, 40);
         }),
         {},
         true},
    };
    for (const PopoverFilterCase& row : cases)
        EXPECT_EQ(Resolver::candidate(row.entry.value(), row.screens).has_value(), row.accepted) << row.name;
}

TEST(ObservationMenuBarPopoverResolver, CandidateKeepsTheEntrysFieldsWithDefaultsForMissingOnes) {
    MenuBarWindowEntry full = menuBarWindow(4294967295, {100, 25, 300, 200});
    full.layer = 101;
    full.owner = "Control Center";
    full.name = "Battery";
    full.alpha = 1;
    EXPECT_EQ(Resolver::candidate(full.value(), {primaryMenuBarScreen()}),
              (ObservationMenuBarPopoverCandidate{
                  4294967295, 42, "Control Center", "Battery", {100, 25, 300, 200}, 101}));

    for (const std::optional<Value>& pid :
         {std::optional<Value>{}, std::optional<Value>{Value::integer(std::int64_t{2147483648})},
          std::optional<Value>{Value::integer(std::int64_t{-2147483649})},
          std::optional<Value>{Value::string("42")}}) {
        MenuBarWindowEntry bare = menuBarWindow(9, {100, 25, 300, 200});
        bare.pid = pid;
        EXPECT_EQ(
            Resolver::candidate(bare.value(), {primaryMenuBarScreen()}),
            (ObservationMenuBarPopoverCandidate{9, -1, std::nullopt, std::nullopt, {100, 25, 300, 200}, 0}));
    }

    const std::vector<Value> list{
        menuBarWindow(1, {100, 25, 300, 200}).value(), Value::string("not an entry"),
        menuBarWindow(2, {100, 500, 300, 200}).value(), menuBarWindow(3, {200, 30, 300, 200}).value()};
    const auto accepted = Resolver::candidates(list, {primaryMenuBarScreen()});
    ASSERT_EQ(accepted.size(), 2U);
    EXPECT_EQ(accepted[0].windowID, 1U);
    EXPECT_EQ(accepted[1].windowID, 3U);
    EXPECT_TRUE(Resolver::candidates({}, {primaryMenuBarScreen()}).empty());
}

TEST(ObservationMenuBarPopoverResolver, MenuBarHeightAndScreenContainingUseTheFlippedFrames) {
    EXPECT_EQ(Resolver::menuBarHeight(primaryMenuBarScreen()), 25);
    EXPECT_EQ(Resolver::menuBarHeight(menuBarScreen({0, 0, 1440, 900}, {0, 0, 1440, 900})), 24);
    EXPECT_EQ(Resolver::menuBarHeight(menuBarScreen({0, 0, 1440, 900}, {0, 0, 1440, 910})), 24);
    EXPECT_EQ(Resolver::menuBarHeight(testing::lowerSecondMenuBarScreen()), 25);

    const std::vector<ScreenInfo> screens{primaryMenuBarScreen(), testing::lowerSecondMenuBarScreen()};
    // The second screen spans global y 120…1200: a window low on it lies on no AppKit frame
    // unflipped.
    EXPECT_EQ(Resolver::screenContaining({1600, 1000, 100, 100}, screens)->index, 1);
    EXPECT_EQ(Resolver::screenContaining({100, 800, 100, 50}, screens)->index, 0);
    // Midpoint on neither screen: the larger overlap wins.
    EXPECT_EQ(Resolver::screenContaining({1420, 0, 60, 100}, screens)->index, 0);
    EXPECT_EQ(Resolver::screenContaining({1380, 860, 100, 100}, screens)->index, 1);
    EXPECT_FALSE(Resolver::screenContaining({5000, 0, 100, 100}, screens));
    EXPECT_FALSE(Resolver::screenContaining({0, 0, 100, 100}, {}));
    // Without a screen marked primary the first one is flipped against.
    ScreenInfo unmarked = primaryMenuBarScreen();
    unmarked.isPrimary = false;
    EXPECT_EQ(Resolver::primaryScreenFrame({unmarked, testing::lowerSecondMenuBarScreen()}), unmarked.frame);
    EXPECT_EQ(Resolver::primaryScreenFrame({testing::lowerSecondMenuBarScreen(), primaryMenuBarScreen()}),
              primaryMenuBarScreen().frame);
    EXPECT_FALSE(Resolver::primaryScreenFrame({}));
}

ObservationMenuBarPopoverCandidate namedPopover(std::uint32_t windowID, std::optional<std::string> owner,
                                                std::optional<std::string> title,
                                                Rect bounds = {0, 25, 100, 100}) {
    return ObservationMenuBarPopoverCandidate{windowID, 42, std::move(owner), std::move(title), bounds, 0};
}

std::vector<std::uint32_t> popoverIDs(const std::vector<ObservationMenuBarPopoverCandidate>& candidates) {
    std::vector<std::uint32_t> ids;
    for (const auto& candidate : candidates)
        ids.push_back(candidate.windowID);
    return ids;
}

TEST(ObservationMenuBarPopoverResolver, HintsAreTrimmedAndMatchExactlyBeforeByContainment) {
    EXPECT_EQ(Resolver::normalizedHints({"  Wi-Fi\n", "", " \t\u00a0", "Bat tery", "\u2028clock"}),
              (std::vector<std::string>{"Wi-Fi", "Bat tery", "clock"}));

    const platform::testing::ScopedLocale locale("en_US");
    const std::vector<ObservationMenuBarPopoverCandidate> candidates{
        namedPopover(1, "Control Center", "Battery"), namedPopover(2, "BatteryMonitor", std::nullopt),
        namedPopover(3, "Clock", "Time"), namedPopover(4, std::nullopt, std::nullopt)};
    struct HintCase {
        std::vector<std::string> hints;
        std::vector<std::uint32_t> expected;
    };
    const std::vector<HintCase> cases{
        {{"battery"}, {1}},            // equal to 1's title, contained in 2's owner: exact wins
        {{"monitor"}, {2}},            // contained only
        {{"TIME", "battery"}, {1, 3}}, // every exact match, in list order
        {{"c"}, {1, 3}},               // contained in owners and titles
        {{"zzz"}, {}},
        {{}, {}},
    };
    for (const HintCase& row : cases)
        EXPECT_EQ(popoverIDs(Resolver::filterByHints(candidates, row.hints)), row.expected)
            << (row.hints.empty() ? std::string("no hints") : row.hints.front());
    EXPECT_TRUE(Resolver::filterByHints({}, {"battery"}).empty());
    // Full case folding without a locale: ß equals ss.
    EXPECT_EQ(popoverIDs(Resolver::filterByHints({namedPopover(5, "Straße", std::nullopt)}, {"STRASSE"})),
              std::vector<std::uint32_t>{5});
}

TEST(ObservationMenuBarPopoverResolver, ContainmentFollowsTheCurrentLocale) {
    const std::vector<ObservationMenuBarPopoverCandidate> candidates{
        namedPopover(1, "WIDGET BAR", std::nullopt)};
    {
        const platform::testing::ScopedLocale locale("tr_TR");
        EXPECT_EQ(popoverIDs(Resolver::filterByHints(candidates, {"wıdget"})), std::vector<std::uint32_t>{1});
    }
    const platform::testing::ScopedLocale locale("en_US");
    EXPECT_TRUE(Resolver::filterByHints(candidates, {"wıdget"}).empty());
}

TEST(ObservationMenuBarPopoverResolver, RankPutsTheLowestBottomEdgeThenTheLargerAreaThenTheLowerIDFirst) {
    const std::vector<ObservationMenuBarPopoverCandidate> candidates{
        namedPopover(9, "a", std::nullopt, {0, 25, 100, 100}),  // maxY 125, area 10000
        namedPopover(8, "b", std::nullopt, {0, 25, 100, 300}),  // maxY 325
        namedPopover(7, "c", std::nullopt, {0, 65, 200, 60}),   // maxY 125, area 12000
        namedPopover(3, "d", std::nullopt, {50, 25, 100, 100}), // ties with 9: lower id first
        namedPopover(3, "e", std::nullopt, {60, 25, 100, 100}), // ties with 3 entirely: keeps its place
    };
    const auto ranked = Resolver::rank(candidates);
    EXPECT_EQ(popoverIDs(ranked), (std::vector<std::uint32_t>{8, 7, 3, 3, 9}));
    EXPECT_EQ(ranked[2].ownerName, "d");
    EXPECT_EQ(ranked[3].ownerName, "e");
    // Window ids compare unsigned.
    EXPECT_EQ(popoverIDs(Resolver::rank(
                  {namedPopover(4294967295, "x", std::nullopt), namedPopover(2, "y", std::nullopt)})),
              (std::vector<std::uint32_t>{2, 4294967295}));
}

TEST(ObservationMenuBarPopoverResolver, SelectionRanksWhatTheHintsLeaveAndRefusesWhenTheyLeaveNothing) {
    const platform::testing::ScopedLocale locale("en_US");
    const std::vector<ObservationMenuBarPopoverCandidate> candidates{
        namedPopover(1, "Control Center", "Battery", {0, 25, 100, 100}),
        namedPopover(2, "BatteryMonitor", std::nullopt, {0, 25, 100, 400}),
        namedPopover(3, "Clock", "Time", {0, 25, 100, 200})};
    EXPECT_EQ(Resolver::selectCandidate(candidates, {"battery"})->windowID, 1U);
    EXPECT_EQ(Resolver::selectCandidate(candidates, {"monitor", "time"})->windowID, 3U); // exact pass: time
    EXPECT_EQ(Resolver::selectCandidate(candidates, {"o"})->windowID, 2U);
    EXPECT_EQ(Resolver::selectCandidate(candidates, Resolver::normalizedHints({" ", "\n"}))->windowID, 2U);
    EXPECT_FALSE(Resolver::selectCandidate(candidates, {"Wi-Fi"}));
    EXPECT_FALSE(Resolver::selectCandidate({}, {}));
    EXPECT_FALSE(Resolver::selectCandidate({}, {"battery"}));
}

} // namespace
} // namespace tovik::automation
