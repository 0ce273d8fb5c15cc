#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuBarItemActionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuItemActionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuItemByNameActionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuListRequest.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using Kind = json::DecodingError::Kind;
using Mode = DesktopActionOutcome::Delivery::Mode;
using LeafKind = DesktopSelectedLeafEvidence::Kind;
using platform::testing::expectJsonEquals;
using testing::expectRefused;
const auto kPlain = json::CoderOptions::plain();
const ApplicationProcessIdentity kEditor{412, 1700000000000001};
constexpr std::string_view kIdentity = R"({"processIdentifier":412,"processStartIdentity":1700000000000001})";

// The `invalidInput` message `build` throws; empty when it throws none.
std::string refusal(const std::function<void()>& build) {
    try {
        build();
    } catch (const TovikError& error) {
        if (const auto* invalid = error.as<TovikError::InvalidInput>())
            return invalid->message;
        return "other: " + error.localizedDescription();
    }
    return {};
}

DesktopSelectedLeafEvidence evidence(LeafKind kind, std::int64_t selectedIndex) {
    std::vector<std::string> titles;
    for (std::int64_t i = 0; i <= selectedIndex; ++i)
        titles.push_back("Item " + std::to_string(i));
    return DesktopSelectedLeafEvidence(
        kind, "index:" + std::to_string(selectedIndex), DesktopSelectedLeafEvidence::MatchKind::index,
        DesktopActionTargetReceipt{300, 4, std::nullopt}, selectedIndex, titles.back(), std::nullopt,
        "AXMenuBarItem", std::nullopt, platform::Rect(10, 0, 40, 22),
        DesktopSelectedLeafEvidence::digestCandidateSet(titles), static_cast<std::int64_t>(titles.size()), 1,
        false);
}

std::string withIdentity(std::string text) {
    text.replace(text.find("IDENTITY"), 8, kIdentity);
    return text;
}

TEST(MenuRequestsTest, PinnedIdentifierIsExactlyPIDAndTheDecimalProcessId) {
    EXPECT_EQ(MenuListRequest("PID:412", kEditor).appIdentifier(), "PID:412");
    const std::string listMessage = "Exact menu list identifier must match its process-generation identity";
    for (const std::string identifier : {"pid:412", "PID: 412", "PID:0412", "412", "com.example.editor",
                                         "PID:+412", "PID:412 ", "PID:413", ""}) {
        SCOPED_TRACE(identifier);
        EXPECT_EQ(refusal([&] { MenuListRequest(identifier, kEditor); }), listMessage);
        EXPECT_EQ(
            refusal([&] { MenuItemActionRequest(identifier, "File > Save", kEditor, Mode::background); }),
            "Exact menu item identifier must match its process-generation identity");
        EXPECT_EQ(
            refusal([&] { MenuItemByNameActionRequest(identifier, "Save", kEditor, Mode::foreground); }),
            "Exact named menu item identifier must match its process-generation identity");
    }
    EXPECT_EQ(MenuListRequest("PID:-1", ApplicationProcessIdentity{-1, 0}).appIdentifier(), "PID:-1");
    // Item texts are kept as given, blank ones too.
    EXPECT_EQ(MenuItemActionRequest("PID:412", "  ", kEditor, Mode::background).itemPath(), "  ");
}

TEST(MenuRequestsTest, ProcessPinnedRequestsRoundTripAndDefaultTheirMode) {
    const MenuListRequest list("PID:412", kEditor);
    expectJsonEquals(json::encode(list, kPlain),
                     withIdentity(R"({"appIdentifier":"PID:412","expectedIdentity":IDENTITY})"));
    EXPECT_EQ(json::decode<MenuListRequest>(json::encode(list, kPlain), kPlain), list);

    const MenuItemActionRequest byPath("PID:412", "File > Save", kEditor, Mode::foreground);
    expectJsonEquals(
        json::encode(byPath, kPlain),
        withIdentity(R"({"appIdentifier":"PID:412","itemPath":"File > Save","expectedIdentity":IDENTITY,
                                      "deliveryMode":"foreground"})"));
    EXPECT_EQ(json::decode<MenuItemActionRequest>(json::encode(byPath, kPlain), kPlain), byPath);
    EXPECT_NE(byPath, MenuItemActionRequest("PID:412", "File > Save", kEditor, Mode::background));

    for (const std::string mode : {"", R"(,"deliveryMode":null)"}) {
        const auto decoded = json::decode<MenuItemByNameActionRequest>(
            withIdentity(R"({"appIdentifier":"PID:412","itemName":"Save","expectedIdentity":IDENTITY)" +
                         mode + "}"),
            kPlain);
        EXPECT_EQ(decoded, MenuItemByNameActionRequest("PID:412", "Save", kEditor, Mode::background));
        expectJsonEquals(
            json::encode(decoded, kPlain),
            withIdentity(R"({"appIdentifier":"PID:412","itemName":"Save","expectedIdentity":IDENTITY,
                                          "deliveryMode":"background"})"));
    }
}

TEST(MenuRequestsTest, DecodingReadsEveryKeyBeforeThePin) {
    const std::vector<testing::RefusedText> listRows{
        {withIdentity(R"({"appIdentifier":"PID:413","expectedIdentity":IDENTITY})"), Kind::dataCorrupted,
         "appIdentifier", "Exact menu list identifier contradicts its process identity"},
        {R"({"appIdentifier":"PID:413"})", Kind::keyNotFound, "expectedIdentity"},
    };
    for (const auto& row : listRows)
        expectRefused<MenuListRequest>(row);

    const std::vector<testing::RefusedText> pathRows{
        {withIdentity(R"({"appIdentifier":"Editor","itemPath":"File","expectedIdentity":IDENTITY})"),
         Kind::dataCorrupted, "appIdentifier", "Exact menu item identifier contradicts its process identity"},
        {withIdentity(R"({"appIdentifier":"Editor","expectedIdentity":IDENTITY})"), Kind::keyNotFound,
         "itemPath"},
        {withIdentity(R"({"appIdentifier":"Editor","itemPath":"File","expectedIdentity":IDENTITY,
                          "deliveryMode":"sideways"})"),
         Kind::dataCorrupted, "deliveryMode"},
    };
    for (const auto& row : pathRows)
        expectRefused<MenuItemActionRequest>(row);

    expectRefused<MenuItemByNameActionRequest>(
        {withIdentity(R"({"appIdentifier":"PID:0412","itemName":"Save","expectedIdentity":IDENTITY})"),
         Kind::dataCorrupted, "appIdentifier",
         "Exact named menu item identifier contradicts its process identity"});
    expectRefused<MenuItemByNameActionRequest>(
        {withIdentity(R"({"appIdentifier":"PID:0412","itemPath":"Save","expectedIdentity":IDENTITY})"),
         Kind::keyNotFound, "itemName"});
}

TEST(MenuRequestsTest, MenuBarRequestAgreesWithItsEvidence) {
    EXPECT_EQ(MenuBarItemActionRequest(std::int64_t{3}, evidence(LeafKind::menuBarItem, 3)).index(), 3);
    const std::string indexMessage = "Menu bar index contradicts its selected-leaf evidence";
    EXPECT_EQ(refusal([] { MenuBarItemActionRequest(std::int64_t{3}, evidence(LeafKind::menuBarItem, 4)); }),
              indexMessage);
    EXPECT_EQ(refusal([] { MenuBarItemActionRequest(std::int64_t{3}, evidence(LeafKind::dockItem, 3)); }),
              indexMessage);
    EXPECT_EQ(refusal([] { MenuBarItemActionRequest(std::int64_t{-1}, evidence(LeafKind::menuBarItem, 0)); }),
              indexMessage);

    const MenuBarItemActionRequest named(std::string(), evidence(LeafKind::menuBarItem, 1));
    EXPECT_EQ(named.name(), "");
    EXPECT_FALSE(named.index().has_value());
    EXPECT_EQ(
        refusal([] { MenuBarItemActionRequest(std::string(), evidence(LeafKind::dockContextMenuItem, 1)); }),
        "Expected leaf evidence is not a menu bar item");
}

TEST(MenuRequestsTest, MenuBarRequestDecodingRefusesAtTheEvidence) {
    const std::string leaf = json::encode(evidence(LeafKind::menuBarItem, 2), kPlain);
    const auto byIndex = json::decode<MenuBarItemActionRequest>(
        R"({"name":null,"index":2,"expectedLeafEvidence":)" + leaf + "}", kPlain);
    EXPECT_EQ(byIndex, MenuBarItemActionRequest(std::int64_t{2}, evidence(LeafKind::menuBarItem, 2)));
    expectJsonEquals(json::encode(byIndex, kPlain), R"({"index":2,"expectedLeafEvidence":)" + leaf + "}");
    const auto byName = json::decode<MenuBarItemActionRequest>(
        R"({"name":"Clock","expectedLeafEvidence":)" + leaf + "}", kPlain);
    EXPECT_EQ(byName.name(), "Clock");
    expectJsonEquals(json::encode(byName, kPlain), R"({"name":"Clock","expectedLeafEvidence":)" + leaf + "}");

    const auto described = [](const std::string& message) {
        return TovikError::invalidInput(message).localizedDescription();
    };
    const std::string dock = json::encode(evidence(LeafKind::dockItem, 2), kPlain);
    const std::vector<testing::RefusedText> rows{
        {R"({"name":"Clock","index":2,"expectedLeafEvidence":)" + leaf + "}", Kind::dataCorrupted,
         "expectedLeafEvidence", described("Menu bar action requires exactly one selector")},
        {R"({"expectedLeafEvidence":)" + leaf + "}", Kind::dataCorrupted, "expectedLeafEvidence",
         described("Menu bar action requires exactly one selector")},
        {R"({"index":1,"expectedLeafEvidence":)" + leaf + "}", Kind::dataCorrupted, "expectedLeafEvidence",
         described("Menu bar index contradicts its selected-leaf evidence")},
        {R"({"name":"Dock","expectedLeafEvidence":)" + dock + "}", Kind::dataCorrupted,
         "expectedLeafEvidence", described("Expected leaf evidence is not a menu bar item")},
        {R"({"name":"Clock"})", Kind::keyNotFound, "expectedLeafEvidence"},
        {R"({"index":"2","expectedLeafEvidence":)" + leaf + "}", Kind::typeMismatch, "index"},
    };
    for (const auto& row : rows)
        expectRefused<MenuBarItemActionRequest>(row);
    EXPECT_TRUE(described("x").ends_with("x"));
}

} // namespace
} // namespace tovik::automation
