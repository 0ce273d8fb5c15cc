#include <gtest/gtest.h>

#include "Platform/Desktop/AXBackend.hpp"
#include "TovikAutomationKit/Menus/MenuServiceTesting.hpp"

namespace tovik::automation {
namespace menu_open_state_tests {
namespace {

using Sim = platform::sim::Desktop;

class MenuExtraOpenStateTest : public testing::StatusItemsMenuTest {
protected:
    void SetUp() override {
        StatusItemsMenuTest::SetUp();
        desktop.setSystemMenuBar(pidOf("Menu Bar"), "systemMenuBar");
    }
    void perform(const std::string& app, const std::string& element, const std::string& action) {
        const auto ref = desktop.element(pidOf(app), element);
        ASSERT_TRUE(ref);
        ASSERT_EQ(platform::ax::backend()->performAction(*ref, action), 0);
    }
    bool isOpen(const std::string& title, std::optional<std::int32_t> ownerPID = std::nullopt) {
        return menus->isMenuExtraMenuOpen(title, ownerPID);
    }
    std::optional<platform::Rect> openFrame(const std::string& title,
                                            std::optional<std::int32_t> ownerPID = std::nullopt) {
        return menus->menuExtraOpenMenuFrame(title, ownerPID);
    }
};

TEST_F(MenuExtraOpenStateTest, AShownMenuOfTheExtraIsOpenWithItsFrameAndTheTimeOutIsPutBack) {
    EXPECT_FALSE(isOpen("Battery"));
    EXPECT_EQ(openFrame("Battery"), std::nullopt);
    perform("Menu Bar", "systemBattery", "AXShowMenu");
    EXPECT_TRUE(isOpen("Battery"));
    EXPECT_TRUE(isOpen("battery"));
    EXPECT_EQ(openFrame("Battery"), (platform::Rect{1300, 24, 220, 44}));
    // A blank title without an owner matches nothing.
    EXPECT_FALSE(isOpen("   "));
    EXPECT_EQ(openFrame(""), std::nullopt);
    // Without a title match the owner's first extra stands in.
    EXPECT_TRUE(isOpen("Nothing", pidOf("Menu Bar")));
    EXPECT_FALSE(isOpen("Nothing", pidOf("Editor")));
    EXPECT_EQ(desktop.defaultMessagingTimeout(), 10.0F);
    EXPECT_EQ(ulmark::AXTimeoutConfiguration::recordedGlobalTimeout(), 10.0F);
}

TEST_F(MenuExtraOpenStateTest, PartialTitlesFindAnExtraOnlyWhenEnabled) {
    perform("Menu Bar", "systemBattery", "AXShowMenu");
    const auto open = [](const std::string& title, bool partial) {
        return MenuService::isMenuExtraMenuOpenInternal(title, std::nullopt, 0.5F, partial);
    };
    // The first words of the extra's description, which no item of its menu shows, when all
    // that follows them is the state it sets off; never words the description or the identifier
    // merely holds, nor those an identifier runs on from.
    desktop.setAttribute(*desktop.element(pidOf("Menu Bar"), "systemBattery"), "AXDescription",
                         platform::Value::string("Power: 80%"));
    EXPECT_TRUE(open("power", true));
    EXPECT_FALSE(open("power", false));
    EXPECT_FALSE(open("80%", true));
    EXPECT_FALSE(open("com.apple", true));
    EXPECT_FALSE(open("apple.controlcenter", true));
    EXPECT_FALSE(open("controlcenter", true));
    EXPECT_TRUE(open("com.apple.controlcenter", false));
    EXPECT_TRUE(open("BATTERY", false));
}

TEST_F(MenuExtraOpenStateTest, DesktopMenusCountByOwnerOrByAnItemTitle) {
    // Control Center's own battery item opens its menu as a menu of the desktop.
    perform("Control Center", "batteryItem", "AXShowMenu");
    EXPECT_TRUE(isOpen("Unrelated", pidOf("Control Center"))); // owned, whatever its items say
    EXPECT_TRUE(isOpen("Battery Settings"));                   // by an item's title
    EXPECT_FALSE(isOpen("Unrelated", pidOf("Clipper")));
    // The extra found by title shows no menu of its own; a desktop menu's item names it.
    EXPECT_TRUE(isOpen("Battery"));
    EXPECT_FALSE(isOpen("Show Percentage")); // an item of the system extra's closed menu
    EXPECT_EQ(openFrame("Unrelated", pidOf("Control Center")), (platform::Rect{1300, 24, 220, 22}));
    // Without a group in the menu bar nothing is examined, open desktop menus included.
    desktop.setSystemMenuBar(pidOf("Control Center"), "controlCenterItems");
    EXPECT_FALSE(isOpen("Unrelated", pidOf("Control Center")));
    EXPECT_EQ(openFrame("Battery Settings"), std::nullopt);
    EXPECT_EQ(desktop.defaultMessagingTimeout(), 10.0F);
}

TEST_F(MenuExtraOpenStateTest, TheDesktopMenuSearchStopsAfterTwoHundredItems) {
    std::vector<Sim::NodeSpec> items;
    for (int i = 0; i < 201; ++i)
        items.push_back({.name = "item" + std::to_string(i),
                         .role = "AXMenuItem",
                         .title = i == 200 ? "Needle" : "Hay " + std::to_string(i),
                         .frame = {1200, 24.0 + i, 100, 1}});
    const std::int32_t pid =
        desktop.launch({.name = "Stacker",
                        .activationPolicy = platform::workspace::ActivationPolicy::accessory,
                        .menuBar = Sim::NodeSpec{.name = "stackerItems",
                                                 .role = "AXMenuBar",
                                                 .frame = {1100, 0, 20, 24},
                                                 .children = {{.name = "bigStatus",
                                                               .role = "AXStatusItem",
                                                               .title = "Big",
                                                               .frame = {1100, 0, 20, 24},
                                                               .menu = items}}}});
    const auto big = desktop.element(pid, "bigStatus");
    ASSERT_TRUE(big);
    ASSERT_EQ(platform::ax::backend()->performAction(*big, "AXShowMenu"), 0);
    // The walk itself, without the half-second race around it: two hundred reads of a slow
    // build under load may take longer than that, and the limit is what this test is about.
    const auto open = [](const std::string& title) {
        return MenuService::isMenuExtraMenuOpenInternal(title, std::nullopt, 0.5F, false);
    };
    EXPECT_TRUE(open("Hay 199"));
    EXPECT_FALSE(open("Needle"));
}

// An open check of a menu bar that does not answer ends once its time-out passes, as closed
// and without a frame, while the main actor stays free.
TEST_F(MenuExtraOpenStateTest, AHungMenuBarReadsAsClosedWhileTheMainActorStaysFree) {
    perform("Menu Bar", "systemBattery", "AXShowMenu");
    ASSERT_TRUE(isOpen("Battery"));
    const std::int32_t bar = hang("Menu Bar");
    EXPECT_FALSE(answerOnceHung(bar, [this] { return isOpen("Battery"); }));
    // The walk left behind holds the menu bar's lane; released, the next check answers again.
    desktop.setHung(bar, false);
    EXPECT_EQ(openFrame("Battery"), (platform::Rect{1300, 24, 220, 44}));
}

} // namespace
} // namespace menu_open_state_tests
} // namespace tovik::automation
