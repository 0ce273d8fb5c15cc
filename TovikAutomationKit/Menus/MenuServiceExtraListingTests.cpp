/*
 * Checks how menu bar status items are listed: which sources contribute, which title an item gets,
 * how items are ordered and what evidence they carry for a later selection. The listing uses
 * window records and adds accessibility sources when an environment switch is on or the records
 * are missing, so the tests steer it through the environment and the simulated window server.
 * Title resolution and sorting are tested on hand-made records, without a listing.
 */
#include <gtest/gtest.h>

#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "TovikAutomationKit/Menus/MenuServiceTesting.hpp"

namespace tovik::automation {
namespace menu_extra_listing_tests {
namespace {

class MenuExtraListingTest : public testing::StatusItemsMenuTest {
protected:
    // Going through a set makes the result sorted and free of duplicates, so a whole listing from
    // one source equals a one-element list. An extra without a source shows up as "-" instead of
    // being passed over.
    static std::vector<std::string> sources(const std::vector<MenuExtraInfo>& extras) {
        std::set<std::string> found;
        for (const auto& extra : extras)
            found.insert(extra.source.value_or("-"));
        return {found.begin(), found.end()};
    }
};

TEST_F(MenuExtraListingTest, WindowRecordsAloneUnlessASwitchIsExactlyOne) {
    const auto plain = menus->listMenuExtras();
    std::vector<std::string> titles;
    for (const auto& extra : plain)
        titles.push_back(extra.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Clipper", "Battery", "WiFi"})); // by x on one row
    EXPECT_EQ(sources(plain), (std::vector<std::string>{"cgs"}));
    environment.set("TOVIK_MENUBAR_AUGMENT_AX", "true");
    EXPECT_EQ(sources(menus->listMenuExtras()), (std::vector<std::string>{"cgs"}));
    environment.set("TOVIK_MENUBAR_AUGMENT_AX", "1");
    const auto augmented = sources(menus->listMenuExtras());
    EXPECT_NE(std::find(augmented.begin(), augmented.end(), "ax-control-center"), augmented.end());
    EXPECT_NE(std::find(augmented.begin(), augmented.end(), "ax-app"), augmented.end());
    // Without window records the accessibility sources run even with both switches off.
    environment.unset("TOVIK_MENUBAR_AUGMENT_AX");
    // These calls and the window list below are separate ways to the same records; they are all
    // closed, or "cgs" entries could still appear.
    desktop.setMenuBarWindowServer({.copyWindowsWithOptions = false, .processMenuBarWindowList = false});
    desktop.setWindowListAvailable(false);
    const auto fallback = sources(menus->listMenuExtras());
    EXPECT_EQ(std::find(fallback.begin(), fallback.end(), "cgs"), fallback.end());
    EXPECT_NE(std::find(fallback.begin(), fallback.end(), "ax-app"), fallback.end());
}

TEST_F(MenuExtraListingTest, ItemsCarryTitlesFramesRawFieldsAndEvidence) {
    const auto items = menus->listMenuBarItems(true);
    ASSERT_EQ(items.size(), 3U);
    const auto& battery = items[1];
    EXPECT_EQ(battery.title, "Battery");
    EXPECT_EQ(battery.index, 1);
    EXPECT_EQ(battery.frame, (platform::Rect{1300, 0, 30, 24}));
    EXPECT_EQ(battery.rawWindowID, 320U);
    EXPECT_EQ(battery.rawSource, "cgs");
    ASSERT_TRUE(battery.selectionEvidence);
    const auto& evidence = *battery.selectionEvidence;
    EXPECT_EQ(evidence.kind(), DesktopSelectedLeafEvidence::Kind::menuBarItem);
    // The evidence records the item as it can be chosen from this list, by its index, so the
    // selector is the text "1" and not the title.
    EXPECT_EQ(evidence.normalizedSelector(), "1");
    EXPECT_EQ(evidence.matchKind(), DesktopSelectedLeafEvidence::MatchKind::index);
    EXPECT_EQ(evidence.selectedTargetReceipt().windowID, 320);
    EXPECT_EQ(evidence.selectedTargetReceipt().processIdentifier, pids.at(2));
    EXPECT_EQ(evidence.selectedRole(), "AXStatusItem");
    EXPECT_EQ(evidence.selectedSubrole(), "cgs");
    EXPECT_EQ(evidence.candidateCount(), 3);
    const auto bare = menus->listMenuBarItems(false);
    EXPECT_EQ(bare[1].rawWindowID, std::nullopt);
    EXPECT_EQ(bare[1].rawSource, std::nullopt);

    // Another status item changes every item's candidate set.
    desktop.openWindow(pids.at(3), platform::sim::Desktop::WindowSpec{
                                       .title = "More", .frame = {1100, 0, 20, 24}, .layer = 25});
    // The new window at x 1100 sorts ahead of the Battery at 1300, which moves from index 1 to 2.
    const auto grown = menus->listMenuBarItems(true);
    ASSERT_EQ(grown.size(), 4U);
    // The Battery itself has not changed, but the hash covers the set it was listed in, so
    // evidence from the older list no longer matches.
    EXPECT_NE(grown[2].selectionEvidence->candidateSetSHA256(), evidence.candidateSetSHA256());
    EXPECT_EQ(grown[2].selectionEvidence->candidateCount(), 4);
}

TEST_F(MenuExtraListingTest, TitlesFallBackToTheOwnerOrThePosition) {
    MenuExtraInfo clock;
    // "Item-1" counts as a placeholder and "123" holds no words, so neither serves as a title; the
    // owner's name with the given index does.
    clock.title = "Item-1";
    clock.rawTitle = "Item-1";
    clock.ownerName = "Clock";
    clock.identifier = "123";
    EXPECT_EQ(menus->resolvedMenuBarTitle(clock, 3), "Clock #3");
    MenuExtraInfo nothing;
    nothing.title = "";
    EXPECT_EQ(menus->resolvedMenuBarTitle(nothing, 3), "Menu Bar Item #3");
    MenuExtraInfo wifi;
    wifi.title = "Wi-Fi";
    wifi.rawTitle = "Wi-Fi";
    EXPECT_EQ(menus->resolvedMenuBarTitle(wifi, 0), "Wi-Fi");
    MenuExtraInfo example;
    example.title = "Example";
    example.rawTitle = "item-7";
    example.ownerName = "Example";
    example.identifier = "com.example.Example";
    EXPECT_EQ(menus->resolvedMenuBarTitle(example, 2), "Example #2"); // the identifier only repeats the owner
    // The last part of the identifier now says more than the owner's name, and its capitals mark
    // the word break: "SyncStatus" gives "Sync Status".
    example.identifier = "com.example.SyncStatus";
    EXPECT_EQ(menus->resolvedMenuBarTitle(example, 2), "Sync Status");
    // The service's own table names the identifier first.
    const MenuService named(nullptr, SearchPolicy::balanced,
                            platform::log::Logger("app.tovik.core", "MenuService"),
                            std::make_shared<NoopAutomationFeedbackClient>(), true, 2.0, lanes.coordinator(),
                            platform::WallClock::system(), platform::ReadBudgetClock::now,
                            std::make_shared<ControlCenterIdentifierLookup>(
                                std::map<std::string, std::string>{{"COM.EXAMPLE.SYNCSTATUS", "Syncing"}}));
    // The table's key is in capitals and the identifier is not, so the lookup ignores case. Its
    // entry comes before the words made from the identifier.
    EXPECT_EQ(named.resolvedMenuBarTitle(example, 2), "Syncing");
}

TEST(MenuExtraSorting, ByRowThenColumnThenWindowOwnerAndName) {
    const auto extra = [](std::string title, platform::Point position, std::optional<std::uint32_t> windowID,
                          std::optional<std::int32_t> ownerPID = std::nullopt) {
        MenuExtraInfo info;
        info.title = std::move(title);
        info.position = position;
        info.windowID = windowID;
        info.ownerPID = ownerPID;
        return info;
    };
    const auto sorted = MenuService::sortedMenuExtras(
        {extra("b", {10, 5}, std::nullopt), extra("a", {10, 5}, 7), extra("c", {10, 5}, 7, 3),
         extra("z", {0, 0}, std::nullopt), extra("y", {10, 5}, 7, 3), extra("far", {5, 9}, 1)});
    std::vector<std::string> titles;
    for (const auto& info : sorted)
        titles.push_back(info.title);
    // z leads with y 0 and far ends with y 9, although its x is the smaller one. The four at (10,
    // 5) go by window first, where 7 comes before none, so b is their last. Among those with
    // window 7, owner 3 comes before no owner, which leaves a behind c and y, and the name settles
    // c before y.
    EXPECT_EQ(titles, (std::vector<std::string>{"z", "c", "y", "a", "b", "far"}));
}

// An application whose accessibility does not answer holds only its own lane: the listing goes
// on once that lane's time-out passes, with the other owners' extras and without the hung one's,
// while the main actor stays free.
TEST_F(MenuExtraListingTest, AHungOwnersStatusItemsAreLeftOutWhileTheMainActorStaysFree) {
    // Window records are present in this scene, so the switch is needed for the accessibility
    // sources to be asked at all.
    environment.set("TOVIK_MENUBAR_AUGMENT_AX", "1");
    const auto owned = [](const std::vector<MenuExtraInfo>& extras, std::int32_t pid, const std::string& source) {
        return std::count_if(extras.begin(), extras.end(), [&](const MenuExtraInfo& extra) {
            return extra.ownerPID == pid && extra.source == source;
        });
    };
    const std::int32_t clipper = pidOf("Clipper");
    // The count before the hang gives the later 0 its meaning: the three entries existed and went
    // missing when their owner stopped answering.
    ASSERT_EQ(owned(menus->listMenuExtras(), clipper, "ax-app"), 3);
    hang("Clipper");
    const auto extras = answerOnceHung(clipper, [this] { return menus->listMenuExtras(); });
    EXPECT_EQ(owned(extras, clipper, "ax-app"), 0);
    // Its window and the other owners' status items are still there.
    EXPECT_EQ(owned(extras, clipper, "cgs"), 1);
    EXPECT_NE(std::find_if(extras.begin(), extras.end(),
                           [](const MenuExtraInfo& extra) { return extra.source == "ax-control-center"; }),
              extras.end());
}

} // namespace
} // namespace menu_extra_listing_tests
} // namespace tovik::automation
