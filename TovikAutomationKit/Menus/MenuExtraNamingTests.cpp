/*
 * Checks how menu extras get their names and how records of the same extra are merged. The
 * preference tests feed scripted values to the Control Center table, the naming tests split
 * identifiers with and without such a table, and the display name tests go through a MenuService
 * holding a table with one entry. The merging tests need no service instance: they pass hand-made
 * records to its static merge and look at which record each field came from.
 */
#include "TovikAutomationKit/Menus/MenuExtraNaming.hpp"

#include <gtest/gtest.h>

#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "Platform/Desktop/UserPreferences.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinatorTesting.hpp"
#include "TovikAutomationKit/Menus/MenuService.hpp"

namespace tovik::automation {
namespace menu_extra_naming_tests {
namespace {

using platform::preferences::PreferenceValue;

// Gives the same answer whatever key is asked for and records each request as domain/key, so a
// test can check exactly which preference was read.
class ScriptedPreferences final : public platform::preferences::Backend {
public:
    std::optional<PreferenceValue> value;
    std::vector<std::string> reads;
    std::optional<PreferenceValue> copyAppValue(const std::string& key, const std::string& domain) override {
        reads.push_back(domain + "/" + key);
        return value;
    }
};

// Installs a preference reader for one test.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { platform::preferences::installBackend(preferences); }
    // The backend is installed globally, so it is taken out again here; otherwise later tests
    // would read this test's values.
    void TearDown() override { platform::preferences::installBackend(nullptr); }
    std::shared_ptr<ScriptedPreferences> preferences = std::make_shared<ScriptedPreferences>();
};

TEST_F(PreferencesTest, TheControlCenterTableIsReadFromItsPreferenceAndFirstClaimsWin) {
    // The second claim on "focus" differs only in case and loses to the first. "Mixed" adds
    // nothing, not even its valid "ok", because one of its identifiers is a number. The entry with
    // a numeric name and the bare string are skipped without spoiling the rest of the table.
    preferences->value = PreferenceValue::text(R"({"Controls": [
        {"DisplayName": "Focus", "Identifier": ["com.apple.FocusModes", "focus"]},
        {"DisplayName": "Later", "Identifier": ["FOCUS"]},
        {"DisplayName": "Mixed", "Identifier": ["ok", 3]},
        {"DisplayName": 4, "Identifier": ["number"]},
        "not an object"]})");
    const ControlCenterIdentifierLookup lookup;
    EXPECT_EQ(lookup.mapping,
              (std::map<std::string, std::string>{{"COM.APPLE.FOCUSMODES", "Focus"}, {"FOCUS", "Focus"}}));
    // Comparing the whole list also shows that building the table takes a single read.
    EXPECT_EQ(preferences->reads,
              (std::vector<std::string>{
                  "com.apple.controlcenter/ControlCenterDisplayableChronoControlsProviderConfiguration"}));
    // Keys are stored in upper case and the lookup ignores case, so "Focus" finds the entry under
    // "FOCUS".
    EXPECT_EQ(lookup.displayName("Focus"), "Focus");
    EXPECT_EQ(lookup.displayName("other"), std::nullopt);
}

TEST_F(PreferencesTest, AnUnreadablePreferenceIsAnEmptyTable) {
    // Each value fails at a different step: no preference, a value that is neither text nor data,
    // text that is not JSON, JSON whose root is an array, and an object whose "Controls" is not an
    // array.
    const std::vector<std::optional<PreferenceValue>> values = {
        std::nullopt,
        PreferenceValue::other(),
        PreferenceValue::text("not json"),
        PreferenceValue::data("[1, 2]"),
        PreferenceValue::data(R"({"Controls": {}})"),
    };
    for (const auto& value : values) {
        preferences->value = value;
        EXPECT_TRUE(ControlCenterIdentifierLookup().mapping.empty());
    }
    // Data is accepted as well as text, and a new lookup reads the preference afresh after the
    // failures above.
    preferences->value =
        PreferenceValue::data(R"({"Controls": [{"DisplayName": "Sound", "Identifier": ["x"]}]})");
    EXPECT_EQ(ControlCenterIdentifierLookup().displayName("X"), "Sound");
}

TEST(MenuExtraNaming, IdentifiersReadAsWords) {
    const ControlCenterIdentifierLookup table(
        std::map<std::string, std::string>{{"COM.APPLE.MENUEXTRA.CLOCK", "Clock"}});
    // With no entries, the names below can come only from splitting the identifier.
    const ControlCenterIdentifierLookup empty(std::map<std::string, std::string>{});
    // Blanks around the identifier are trimmed before the table is asked, and case does not
    // matter.
    EXPECT_EQ(humanReadableMenuIdentifier(std::string(" com.apple.menuextra.clock "), table), "Clock");
    // The same answer by the other route: the last component, "clock", is capitalised.
    EXPECT_EQ(humanReadableMenuIdentifier(std::string("com.apple.menuextra.clock"), empty), "Clock");
    EXPECT_EQ(humanReadableMenuIdentifier(std::string("com.apple.control-center.FocusModes"), empty),
              "Focus Modes");
    // "/" and ":" separate components too. What remains here is a run of digits and a run of
    // hexadecimal digits, which count as placeholders and give no name.
    EXPECT_EQ(humanReadableMenuIdentifier(std::string("item/12345"), empty), std::nullopt);
    EXPECT_EQ(humanReadableMenuIdentifier(std::string("a:0F3C2A1B9D"), empty), std::nullopt);
    EXPECT_EQ(humanReadableMenuIdentifier(std::string("  "), empty), std::nullopt);
    EXPECT_EQ(humanReadableMenuIdentifier(std::nullopt, empty), std::nullopt);
    EXPECT_EQ(humanReadableMenuIdentifier(std::string("..."), empty), std::nullopt);

    EXPECT_EQ(camelCaseToWords("WiFi"), "Wi Fi");
    EXPECT_EQ(camelCaseToWords("now_playing"), "Now Playing");
    EXPECT_EQ(camelCaseToWords("URLScheme"), "Urlscheme");
    EXPECT_EQ(camelCaseToWords("__battery--Level"), "Battery Level");
    // The accented capital at the start adds no space, and a digit stays with the word before it.
    EXPECT_EQ(camelCaseToWords("Élan2Go"), "Élan2 Go");
    EXPECT_EQ(camelCaseToWords(""), "");
}

class MenuExtraDisplayNames : public ::testing::Test {
protected:
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    std::shared_ptr<NoopAutomationFeedbackClient> feedback = std::make_shared<NoopAutomationFeedbackClient>();
    // Must stay declared before service, whose initialiser asks it for the lane coordinator.
    testing::TemporaryLaneCoordinator lanes;
    MenuService service{nullptr,
                        SearchPolicy::balanced,
                        platform::log::Logger("app.tovik.core", "MenuService"),
                        feedback,
                        true,
                        2.0,
                        lanes.coordinator(),
                        platform::WallClock::system(),
                        platform::ReadBudgetClock::now,
                        std::make_shared<ControlCenterIdentifierLookup>(
                            std::map<std::string, std::string>{{"COM.APPLE.SOUND", "Sound"}})};
};

TEST_F(MenuExtraDisplayNames, PlaceholdersGiveWayToIdentifiersOwnersAndNamespaces) {
    struct Case {
        std::optional<std::string> rawTitle, ownerName, bundleIdentifier, identifier;
        std::string name;
    };
    // The order of fallbacks shows in neighbouring rows. With a blank title, "com.apple.sound"
    // becomes "Sound" for the owner "Clocky", but under "Control Center" the owner's name wins.
    // Bundle identifiers match by exact case: "com.apple.Spotlight" gets a name,
    // "com.apple.spotlight" ends as "Unknown". "FocusModes" is split only when it belongs to the
    // Control Center; under "Other" it stays as it is.
    const std::vector<Case> cases = {
        {"Battery", "Control Center", "com.apple.controlcenter", "com.apple.battery", "Battery"},
        {"  ", "Control Center", "com.apple.controlcenter", "com.apple.sound", "Control Center"},
        {"  ", "Clocky", std::nullopt, "com.apple.sound", "Sound"},
        {"  ", "Clocky", std::nullopt, std::nullopt, "Clocky"},
        {std::nullopt, std::nullopt, "com.apple.controlcenter", std::nullopt, "Control Center"},
        {std::nullopt, std::nullopt, "com.apple.Spotlight", std::nullopt, "Spotlight"},
        {std::nullopt, std::nullopt, "com.apple.Siri", std::nullopt, "Siri"},
        {std::nullopt, std::nullopt, "com.apple.Passwords.MenuBarExtra", std::nullopt, "Passwords"},
        {std::nullopt, std::nullopt, "com.apple.spotlight", std::nullopt, "Unknown"},
        {"MENU Extras", "SystemUIServer", "com.apple.systemuiserver", std::nullopt, "System Menu Extras"},
        {"FocusModes", "Control Center", "com.apple.controlcenter", std::nullopt, "Focus Modes"},
        {"Wifi", "Control Center", "com.apple.controlcenter", std::nullopt, "Wifi"},
        {"focusmodes", "Control Center", "com.apple.controlcenter", std::nullopt, "focusmodes"},
        {"FocusModes", "Other", std::nullopt, std::nullopt, "FocusModes"},
        {"Item-3", "", std::nullopt, std::nullopt, "Item-3"},
        {"", "", std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(service.makeMenuExtraDisplayName(c.rawTitle, c.ownerName, c.bundleIdentifier, c.identifier),
                  c.name)
            << c.rawTitle.value_or("<none>");
}

// Builds a record with just the fields that merging compares. A position of {0, 0} stands for a
// record that was never placed.
MenuExtraInfo extra(std::string title, platform::Point position,
                    std::optional<std::uint32_t> windowID = std::nullopt, std::string source = "windows") {
    MenuExtraInfo info;
    info.title = std::move(title);
    info.position = position;
    info.windowID = windowID;
    info.source = std::move(source);
    return info;
}

TEST(MenuExtraMerging, MergesRecordsUnderFivePointsApartAndOrdersByX) {
    // This window record and the accessibility record below are 4.9 points apart, so they describe
    // one extra. The window one has only a placeholder title but carries the window's details.
    auto window = extra("Item-0", {300, 0}, 42);
    window.windowLayer = 25;
    window.ownerPID = 7;
    window.isVisible = true;
    auto accessibility = extra("Now Playing", {304.9, 0}, std::nullopt, "accessibility");
    accessibility.identifier = "com.apple.nowplaying";
    const auto apart = extra("Apart", {405, 0}, std::nullopt, "accessibility");
    // Six records go in and five come out, since just one pair merges. Accessibility records are
    // the first argument, window records the second.
    const auto merged =
        MenuService::mergeMenuExtras({accessibility, apart, extra("Origin", {0, 0})},
                                     {window, extra("Clock", {400, 0}, 43), extra("Unplaced", {0, 0}, 44)});
    ASSERT_EQ(merged.size(), 5U);
    // Both unplaced records have x 0 and sort to the front, the window record ahead of the
    // accessibility one.
    EXPECT_EQ(merged[0].title, "Unplaced");
    EXPECT_EQ(merged[1].title, "Origin"); // unpositioned records are appended, never merged
    // The merged record draws on both sides: title and identifier from accessibility; window id,
    // layer, owner, visibility and source from the window.
    EXPECT_EQ(merged[2].title, "Now Playing");
    EXPECT_EQ(merged[2].windowID, 42U);
    EXPECT_EQ(merged[2].windowLayer, 25);
    EXPECT_EQ(merged[2].ownerPID, 7);
    EXPECT_EQ(merged[2].identifier, "com.apple.nowplaying");
    EXPECT_EQ(merged[2].source, "windows");
    // The smaller x of the pair is kept, 300 rather than 304.9.
    EXPECT_EQ(merged[2].position, (platform::Point{300, 0}));
    EXPECT_TRUE(merged[2].isVisible);
    EXPECT_EQ(merged[3].title, "Clock");
    EXPECT_EQ(merged[4].title, "Apart"); // 5 points from Clock: its own record
}

// Title and position are chosen independently, so the result may take one from each record: here
// the title comes from the window and x 98 from accessibility.
TEST(MenuExtraMerging, TheLeftmostPositionAndTheBetterTitleWin) {
    const auto merged = MenuService::mergeMenuExtras({extra("Wi", {98, 0}, std::nullopt, "accessibility")},
                                                     {extra("WiFi", {100, 0})});
    ASSERT_EQ(merged.size(), 1U);
    EXPECT_EQ(merged[0].title, "WiFi"); // a short candidate scores lower
    EXPECT_EQ(merged[0].position, (platform::Point{98, 0}));
    // A blank title does not lose outright: the raw title is used in its place and then competes
    // with the other record's title.
    auto blankTitle = extra(" ", {10, 0});
    blankTitle.rawTitle = "Raw Name";
    const auto fromRaw = MenuService::mergeMenuExtras({extra("Single", {11, 0})}, {blankTitle});
    ASSERT_EQ(fromRaw.size(), 1U);
    EXPECT_EQ(fromRaw[0].title, "Raw Name"); // two words beat one
}

} // namespace
} // namespace menu_extra_naming_tests
} // namespace tovik::automation
