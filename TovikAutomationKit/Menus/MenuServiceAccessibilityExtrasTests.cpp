#include <gtest/gtest.h>

#include "TovikAutomationKit/Menus/MenuServiceTesting.hpp"

namespace tovik::automation {
namespace menu_accessibility_extras_tests {
namespace {

using Sim = platform::sim::Desktop;
using platform::Value;

class MenuAccessibilityExtrasTest : public testing::StatusItemsMenuTest {
protected:
    static const MenuExtraInfo* titled(const std::vector<MenuExtraInfo>& extras, const std::string& title) {
        const auto found = std::find_if(extras.begin(), extras.end(),
                                        [&](const MenuExtraInfo& extra) { return extra.title == title; });
        return found == extras.end() ? nullptr : &*found;
    }
};

TEST_F(MenuAccessibilityExtrasTest, TheSystemMenuBarIsFlattenedAndMatchedToItsOwners) {
    EXPECT_TRUE(
        menus->getMenuBarItemsViaAccessibility(0.25).empty());
    desktop.setSystemMenuBar(pidOf("Menu Bar"), "systemMenuBar");
    const auto extras =
        menus->getMenuBarItemsViaAccessibility(0.25);
    ASSERT_EQ(extras.size(), 4U); // the menu, the group, then the group's two items
    EXPECT_EQ(extras[0].title, "Editor");
    EXPECT_EQ(extras[0].ownerPID, pidOf("Editor"));
    EXPECT_EQ(extras[1].rawTitle, "Unknown"); // a group is named after its first real child
    EXPECT_EQ(extras[1].title, "Battery");
    EXPECT_EQ(extras[1].ownerPID, std::nullopt);
    EXPECT_EQ(extras[2].title, "Battery");
    EXPECT_EQ(extras[2].bundleIdentifier, "com.apple.controlcenter");
    EXPECT_EQ(extras[2].ownerPID, pidOf("Control Center"));
    EXPECT_EQ(extras[2].position, (platform::Point{1300, 0}));
    EXPECT_TRUE(extras[2].isVisible);
    EXPECT_EQ(extras[3].rawTitle, "Item-0");
    EXPECT_EQ(extras[3].title, "Clipper");
    EXPECT_EQ(extras[3].ownerPID, pidOf("Clipper"));
    for (const auto& extra : extras) {
        EXPECT_EQ(extra.source, "ax-menubar");
        EXPECT_EQ(extra.windowID, std::nullopt);
    }
}

TEST_F(MenuAccessibilityExtrasTest, ACyclicSystemMenuBarTerminatesAndThePlatformDefaultIsPutBack) {
    platform::MainActor::run([] { ulmark::AXTimeoutConfiguration::setGlobalTimeout(10.0F); });
    desktop.setSystemMenuBar(pidOf("Menu Bar"), "systemMenuBar");
    const auto bar = desktop.element(pidOf("Menu Bar"), "systemMenuBar");
    const auto group = desktop.element(pidOf("Menu Bar"), "statusGroup");
    const auto battery = desktop.element(pidOf("Menu Bar"), "systemBattery");
    ASSERT_TRUE(bar && group && battery);
    // The group lists the menu bar itself again, and the battery lists the group.
    desktop.setAttribute(*group, "AXChildren",
                         Value::array({Value::element(*battery), Value::element(*bar)}));
    desktop.setAttribute(*battery, "AXChildren", Value::array({Value::element(*group)}));
    const auto extras =
        menus->getMenuBarItemsViaAccessibility(0.25);
    EXPECT_EQ(extras.size(), 3U); // Editor, the group and the battery, each once
    EXPECT_EQ(desktop.defaultMessagingTimeout(), 10.0F);
    EXPECT_EQ(ulmark::AXTimeoutConfiguration::recordedGlobalTimeout(), 10.0F);
}

TEST_F(MenuAccessibilityExtrasTest, HostTreesGiveTheirStatusItemsInsideTheMenuBarBand) {
    const auto extras =
        menus->getMenuBarItemsFromControlCenterAX(0.25);
    const auto* clock = titled(extras, "Clock");
    ASSERT_NE(clock, nullptr); // a placeholder with an identifier is named from its children
    EXPECT_EQ(clock->rawTitle, "Item-3");
    EXPECT_EQ(clock->identifier, "com.apple.menuextra.clock");
    EXPECT_EQ(clock->ownerName, "Control Center");
    EXPECT_EQ(clock->bundleIdentifier, "com.apple.controlcenter");
    EXPECT_EQ(clock->ownerPID, std::nullopt);
    EXPECT_EQ(clock->source, "ax-control-center");
    EXPECT_NE(titled(extras, "Battery"), nullptr);
    EXPECT_EQ(titled(extras, "Item-4"), nullptr); // a placeholder without an identifier
    EXPECT_EQ(titled(extras, "Focus"), nullptr);  // inside an open panel, below the band
}

TEST_F(MenuAccessibilityExtrasTest, ApplicationStatusItemsAreNamedAndOwned) {
    const auto accessory = menus->accessoryAppsForMenuExtras();
    std::vector<std::string> names;
    for (const auto& app : accessory)
        names.push_back(app.metadata.name.value_or(""));
    EXPECT_EQ(names, (std::vector<std::string>{"Window Server", "Control Center", "Clipper", "Menu Bar"}));
    MenuService::MenuExtraOwners clipper;
    for (const auto& app : accessory)
        if (app.metadata.name == "Clipper")
            clipper.push_back(app);
    const auto extras =
        menus->getMenuBarItemsFromAppsAX(0.25, clipper);
    ASSERT_EQ(extras.size(), 3U);
    EXPECT_EQ(extras[0].rawTitle, "File");
    EXPECT_EQ(extras[0].title, "Clipper"); // an application-menu title gives way to the application's name
    EXPECT_EQ(extras[1].title, "Backups");
    EXPECT_EQ(extras[2].rawTitle, "Sync");
    EXPECT_EQ(extras[2].title, "statusitem-42");
    for (const auto& extra : extras) {
        EXPECT_EQ(extra.ownerPID, pidOf("Clipper"));
        EXPECT_EQ(extra.source, "ax-app");
    }
}

TEST_F(MenuAccessibilityExtrasTest, OwnersAreHydratedAndApplicationsMatched) {
    MenuExtraInfo byBundle;
    byBundle.bundleIdentifier = "com.example.Clipper";
    byBundle.ownerName = "Kept";
    MenuExtraInfo byName;
    byName.ownerName = "Control Center";
    MenuExtraInfo owned;
    owned.ownerPID = 4;
    owned.bundleIdentifier = "com.example.Clipper";
    MenuExtraInfo unknown;
    unknown.ownerName = "control center"; // names compare exactly
    const auto hydrated = menus->hydrateMenuExtraOwners({byBundle, byName, owned, unknown});
    EXPECT_EQ(hydrated[0].ownerPID, pidOf("Clipper"));
    EXPECT_EQ(hydrated[0].ownerName, "Kept");
    EXPECT_EQ(hydrated[1].ownerPID, pidOf("Control Center"));
    EXPECT_EQ(hydrated[1].bundleIdentifier, "com.apple.controlcenter");
    EXPECT_EQ(hydrated[2].ownerPID, 4);
    EXPECT_EQ(hydrated[3].ownerPID, std::nullopt);

    const auto apps = MenuService::menuExtraOwners();
    const auto nameOf = [](const std::optional<MenuService::MenuExtraOwner>& app) {
        return app ? app->metadata.name.value_or("") : std::string("none");
    };
    // By equality only: the bundle identifier exactly, the name exactly or in another case.
    EXPECT_EQ(nameOf(MenuService::matchMenuExtraApp("zz", std::string("com.apple.controlcenter"), apps)),
              "Control Center");
    EXPECT_EQ(nameOf(MenuService::matchMenuExtraApp("clipper", std::nullopt, apps)), "Clipper");
    EXPECT_EQ(nameOf(MenuService::matchMenuExtraApp("zz", std::string("COM.APPLE.CONTROLCENTER"), apps)), "none");
    EXPECT_EQ(nameOf(MenuService::matchMenuExtraApp("zz", std::string("example.clip"), apps)), "none");
    EXPECT_EQ(nameOf(MenuService::matchMenuExtraApp("controlcenter", std::nullopt, apps)), "none");
    EXPECT_EQ(nameOf(MenuService::matchMenuExtraApp("zz", std::string("com.example.Clipper.status"), apps)),
              "none");
    EXPECT_EQ(nameOf(MenuService::matchMenuExtraApp("Unknown", std::nullopt, apps)), "none");
}

// An owner name that the workspace spells composed and the extra decomposed (or the other way
// round) names the same application; one that differs in more than its form names none.
TEST_F(MenuAccessibilityExtrasTest, OwnerNamesMatchInEitherNormalisationForm) {
    const std::string composed = "Caf\u00E9 M\u00FCller";
    const std::string decomposed = "Cafe\u0301 Mu\u0308ller";
    const auto cafe = desktop.launch(Sim::AppSpec{.name = composed});
    const auto kiosk = desktop.launch(Sim::AppSpec{.bundleIdentifier = "com.example.Kiosk", .name = "Kio\u0301sk"});
    const auto named = [](std::string name) {
        MenuExtraInfo extra;
        extra.ownerName = std::move(name);
        return extra;
    };
    MenuExtraInfo kept = named(decomposed);
    kept.bundleIdentifier = "com.example.Kept";
    const auto hydrated = menus->hydrateMenuExtraOwners(
        {named(decomposed), named("Ki\u00F3sk"), named("Cafe Muller"), kept});
    EXPECT_EQ(hydrated[0].ownerPID, cafe);
    EXPECT_EQ(hydrated[0].ownerName, decomposed);
    EXPECT_EQ(hydrated[1].ownerPID, kiosk);
    EXPECT_EQ(hydrated[1].bundleIdentifier, "com.example.Kiosk");
    EXPECT_EQ(hydrated[2].ownerPID, std::nullopt);
    EXPECT_EQ(hydrated[3].ownerPID, cafe);
    EXPECT_EQ(hydrated[3].bundleIdentifier, "com.example.Kept");
}

TEST_F(MenuAccessibilityExtrasTest, EnrichmentHitTestsOnlyUnnamedPositionedExtrasAndOnlyTakesStatusItems) {
    platform::MainActor::run([] { ulmark::AXTimeoutConfiguration::setGlobalTimeout(10.0F); });
    MenuExtraInfo named;
    named.title = "Battery";
    named.rawTitle = "Battery";
    named.identifier = "com.apple.battery";
    named.position = {1315, 12};
    MenuExtraInfo unplaced;
    unplaced.title = "Item-1";
    MenuExtraInfo overWindow;
    overWindow.title = "Item-2";
    overWindow.position = {400, 300}; // the editor's document window
    const auto calls = desktop.callLog().size();
    const auto enriched = menus->enrichWindowExtrasWithAXHitTest({named, unplaced, overWindow}, 0.25);
    ASSERT_EQ(enriched.size(), 3U);
    EXPECT_EQ(enriched[0].title, "Battery");
    EXPECT_EQ(enriched[1].title, "Item-1");
    EXPECT_EQ(enriched[2].title, "Item-2");
    EXPECT_EQ(enriched[2].source, std::nullopt);
    const auto log = desktop.callLog();
    EXPECT_EQ(
        std::count_if(log.begin() + static_cast<std::ptrdiff_t>(calls), log.end(),
                      [](const Sim::CallRecord& call) { return call.function == "copyElementAtPosition"; }),
        1);
    EXPECT_EQ(desktop.defaultMessagingTimeout(), 10.0F);
}

} // namespace
} // namespace menu_accessibility_extras_tests
} // namespace tovik::automation

namespace tovik::automation {
namespace menu_accessibility_extras_tests {
namespace {

TEST_F(MenuAccessibilityExtrasTest, EnrichmentRenamesAnUnnamedExtraFromTheStatusItemAtItsPosition) {
    platform::MainActor::run([] { ulmark::AXTimeoutConfiguration::setGlobalTimeout(10.0F); });
    MenuExtraInfo clipper;
    clipper.title = "Item-1";
    clipper.position = {1212, 12};
    MenuExtraInfo battery;
    battery.title = "Item-2";
    battery.source = "cgs";
    battery.position = {1315, 12};
    const auto enriched = menus->enrichWindowExtrasWithAXHitTest({clipper, battery}, 0.25);
    ASSERT_EQ(enriched.size(), 2U);
    EXPECT_EQ(enriched[0].rawTitle, "File"); // Clipper's own status item, by its title
    EXPECT_EQ(enriched[0].identifier, std::nullopt);
    EXPECT_EQ(enriched[0].source, "cgs-hit");
    EXPECT_EQ(enriched[1].rawTitle, "com.apple.menuextra.battery"); // the identifier comes first
    EXPECT_EQ(enriched[1].identifier, "com.apple.menuextra.battery");
    EXPECT_EQ(enriched[1].source, "cgs");
    EXPECT_EQ(desktop.defaultMessagingTimeout(), 10.0F);
}

TEST_F(MenuAccessibilityExtrasTest, ADeepSweepAlsoReadsTheStatusItemsOfRegularApplications) {
    environment.set("TOVIK_MENUBAR_AUGMENT_AX", "1");
    desktop.launch({.bundleIdentifier = "com.example.Timer",
                    .name = "Timer",
                    .menuBar = Sim::NodeSpec{.name = "timerItems",
                                             .role = "AXMenuBar",
                                             .frame = {1000, 0, 40, 24},
                                             .children = {{.name = "timerStatus",
                                                           .role = "AXStatusItem",
                                                           .title = "Countdown",
                                                           .frame = {1000, 0, 40, 24}}}}});
    const auto titles = [&] {
        std::vector<std::string> listed;
        for (const auto& extra : menus->listMenuExtras())
            listed.push_back(extra.title);
        return listed;
    };
    const auto augmented = titles();
    EXPECT_EQ(std::find(augmented.begin(), augmented.end(), "Countdown"), augmented.end());
    environment.set("TOVIK_MENUBAR_DEEP_AX_SWEEP", "1");
    const auto deep = titles();
    EXPECT_NE(std::find(deep.begin(), deep.end(), "Countdown"), deep.end());
    EXPECT_NE(std::find(deep.begin(), deep.end(), "Battery"), deep.end());
}

} // namespace
} // namespace menu_accessibility_extras_tests
} // namespace tovik::automation
