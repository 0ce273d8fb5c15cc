#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClickResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuBarItemInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuExtraInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuStructure.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using Kind = json::DecodingError::Kind;
using platform::testing::expectJsonEquals;
using testing::expectRefused;
const auto kPlain = json::CoderOptions::plain();

// The records define no equality: a round trip must give back the same JSON.
template <typename T> void expectRoundTrip(const T& value, std::string_view expected) {
    const std::string text = json::encode(value, kPlain);
    expectJsonEquals(text, expected);
    expectJsonEquals(json::encode(json::decode<T>(text, kPlain), kPlain), expected);
}

MenuItem item(std::string title, std::vector<MenuItem> submenu = {}) {
    return MenuItem{title, std::nullopt,   std::nullopt,       std::nullopt,     true,
                    false, title == "---", std::move(submenu), "File > " + title};
}

DesktopSelectedLeafEvidence clockEvidence() {
    return DesktopSelectedLeafEvidence(
        DesktopSelectedLeafEvidence::Kind::menuBarItem, "clock",
        DesktopSelectedLeafEvidence::MatchKind::exact, DesktopActionTargetReceipt{300, 4, std::nullopt}, 0,
        "Clock", std::nullopt, "AXMenuBarItem", std::nullopt, platform::Rect(10, 0, 40, 22),
        DesktopSelectedLeafEvidence::digestCandidateSet({"Clock"}), 1, 1, false);
}

TEST(MenuRecordsTest, CountsVisitEveryItemAtEveryDepth) {
    ServiceApplicationInfo application;
    application.processIdentifier = 412;
    application.name = "Editor";
    EXPECT_EQ((MenuStructure{application, {}}).totalItems(), 0);

    const Menu file{
        "File", std::nullopt, std::nullopt, {item("A", {item("B"), item("C")}), item("---")}, true};
    EXPECT_EQ(file.totalItems(), 4);
    EXPECT_EQ(file.items[0].totalSubitems(), 2);
    EXPECT_EQ(file.items[1].totalSubitems(), 0);
    const Menu format{
        "Format", std::nullopt, std::nullopt, {item("Font", {item("Bold", {item("Deep")})})}, false};
    EXPECT_EQ(format.totalItems(), 3);
    EXPECT_EQ((MenuStructure{application, {file, format}}).totalItems(), 7);
}

TEST(MenuRecordsTest, StructureRoundTripsWithOptionalKeysLeftOut) {
    ServiceApplicationInfo application;
    application.processIdentifier = 412;
    application.name = "Editor";
    MenuItem save = item("Save");
    save.bundleIdentifier = "com.example.editor";
    save.ownerName = "Editor";
    save.isChecked = true;
    save.keyboardShortcut = KeyboardShortcut{{"shift", "cmd"}, "s", "⌘⇧S"};
    const MenuStructure structure{application,
                                  {Menu{"File", "com.example.editor", "Editor", {save, item("---")}, true}}};
    const std::string applicationJson = json::encode(application, kPlain);
    expectRoundTrip(structure, R"({"application":)" + applicationJson + R"(,"menus":[{"title":"File",
        "bundleIdentifier":"com.example.editor","ownerName":"Editor","isEnabled":true,"items":[
          {"title":"Save","bundleIdentifier":"com.example.editor","ownerName":"Editor",
           "keyboardShortcut":{"modifiers":["cmd","shift"],"key":"s","displayString":"⌘⇧S"},
           "isEnabled":true,"isChecked":true,"isSeparator":false,"submenu":[],"path":"File > Save"},
          {"title":"---","isEnabled":true,"isChecked":false,"isSeparator":true,"submenu":[],"path":"File > ---"}]}]})");
}

TEST(MenuRecordsTest, ShortcutModifiersReadAsASetAndWriteSorted) {
    const auto shortcut = json::decode<KeyboardShortcut>(
        R"({"modifiers":["shift","cmd","shift"],"key":"s","displayString":"x"})", kPlain);
    EXPECT_EQ(shortcut.modifiers, (std::set<std::string>{"cmd", "shift"}));
    expectJsonEquals(json::encode(shortcut, kPlain),
                     R"({"modifiers":["cmd","shift"],"key":"s","displayString":"x"})");
    EXPECT_TRUE(json::decode<KeyboardShortcut>(R"({"modifiers":[],"key":"a","displayString":"A"})", kPlain)
                    .modifiers.empty());
    const auto withNull = json::decode<MenuItem>(R"({"title":"Open","keyboardShortcut":null,"isEnabled":true,
        "isChecked":false,"isSeparator":false,"submenu":[],"path":"File > Open","extra":1})",
                                                 kPlain);
    EXPECT_FALSE(withNull.keyboardShortcut.has_value());
}

TEST(MenuRecordsTest, StatusItemRecordsRoundTrip) {
    expectRoundTrip(MenuExtraInfo{"Clock", std::nullopt, std::nullopt, std::nullopt,
                                  platform::Point{1200.5, 11}, true, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt},
                    R"({"title":"Clock","position":[1200.5,11],"isVisible":true})");
    expectRoundTrip(MenuExtraInfo{"Wi-Fi", "WiFi", "com.apple.controlcenter", "Control Centre",
                                  platform::Point{900, 12}, false, "wifi", 4294967295U, 25, 77, "windowList"},
                    R"({"title":"Wi-Fi","rawTitle":"WiFi","bundleIdentifier":"com.apple.controlcenter",
                        "ownerName":"Control Centre","position":[900,12],"isVisible":false,"identifier":"wifi",
                        "windowID":4294967295,"windowLayer":25,"ownerPID":77,"source":"windowList"})");

    // Listed without raw data: none of the raw keys.
    expectRoundTrip(MenuBarItemInfo("Clock", 0, true, "Clock item", std::nullopt, std::nullopt, std::nullopt,
                                    platform::Rect(10, 0, 24, 22)),
                    R"({"title":"Clock","index":0,"isVisible":true,"description":"Clock item",
                        "frame":[[10,0],[24,22]]})");
    const MenuBarItemInfo raw(std::nullopt, 3, false, std::nullopt, "raw", "com.example", "Example",
                              std::nullopt, "id", "axid", "axdesc", 99U, 25, 300, "accessibility",
                              clockEvidence());
    EXPECT_EQ(raw.rawTitle, "raw");
    EXPECT_EQ(raw.index, 3);
    EXPECT_EQ(raw.rawSource, "accessibility");
    const std::string evidence = json::encode(clockEvidence(), kPlain);
    expectRoundTrip(raw,
                    R"({"rawTitle":"raw","bundleIdentifier":"com.example","ownerName":"Example","index":3,
                             "isVisible":false,"identifier":"id","axIdentifier":"axid","axDescription":"axdesc",
                             "rawWindowID":99,"rawWindowLayer":25,"rawOwnerPID":300,"rawSource":"accessibility",
                             "selectionEvidence":)" +
                        evidence + "}");

    expectRoundTrip(ClickResult{"Menu bar item: Clock", std::nullopt},
                    R"({"elementDescription":"Menu bar item: Clock"})");
    expectRoundTrip(ClickResult{"Menu bar item: Clock", platform::Point{30, 11}},
                    R"({"elementDescription":"Menu bar item: Clock","location":[30,11]})");
}

TEST(MenuRecordsTest, RequiredValuesAreRequiredAtEveryDepth) {
    expectRefused<MenuExtraInfo>({R"({"title":"Clock","isVisible":true})", Kind::keyNotFound, "position"});
    expectRefused<MenuBarItemInfo>({R"({"title":"Clock","isVisible":true})", Kind::keyNotFound, "index"});
    expectRefused<MenuBarItemInfo>({R"({"index":1})", Kind::keyNotFound, "isVisible"});
    expectRefused<MenuBarItemInfo>({R"({"index":1,"isVisible":null})", Kind::valueNotFound, "isVisible"});
    expectRefused<ClickResult>({R"({"location":[1,2]})", Kind::keyNotFound, "elementDescription"});
    expectRefused<Menu>({R"({"title":"File","isEnabled":true,"items":[{"title":"Open","isEnabled":true,
        "isChecked":false,"isSeparator":false,"path":"File > Open"}]})",
                         Kind::keyNotFound, "submenu"});
    expectRefused<MenuItem>(
        {R"({"title":"A","keyboardShortcut":{"modifiers":["cmd"],"key":"a"},"isEnabled":true,
        "isChecked":false,"isSeparator":false,"submenu":[],"path":"A"})",
         Kind::keyNotFound, "displayString"});
    expectRefused<MenuItem>({R"({"title":"A","isEnabled":"yes","isChecked":false,"isSeparator":false,
        "submenu":[],"path":"A"})",
                             Kind::typeMismatch, "isEnabled"});
    expectRefused<KeyboardShortcut>(
        {R"({"modifiers":"cmd","key":"a","displayString":"A"})", Kind::typeMismatch, "modifiers"});
    expectRefused<MenuStructure>({R"({"menus":[]})", Kind::keyNotFound, "application"});
}

} // namespace
} // namespace tovik::automation
