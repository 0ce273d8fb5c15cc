#include <gtest/gtest.h>

#include "TovikBridge/BridgeClientOperations/ScriptedOperationsTest.hpp"

namespace tovik::bridge {
namespace {

using automation::ServiceApplicationInfo;
using Outcome = DesktopActionOutcome;
using platform::testing::expectJsonEquals;
using testing::encoded;

class TovikBridgeClientMenuOperations : public testing::ScriptedOperationsTest {
protected:
    static std::string applicationReply(std::int32_t pid, std::optional<std::uint64_t> start) {
        ServiceApplicationInfo info;
        info.processIdentifier = pid;
        info.processStartIdentity = start;
        info.name = "Notes";
        return encoded(TovikBridgeResponse::application(info));
    }
    static std::string menusReply(const std::string& name) {
        automation::MenuStructure menus;
        menus.application.name = name;
        return encoded(TovikBridgeResponse::menuStructure(menus));
    }
};

TEST_F(TovikBridgeClientMenuOperations, ReadsSendTheirRequestAndNameThemselvesForAnUnexpectedReply) {
    negotiateReceiptless();
    automation::MenuStructure menus;
    expectJsonEquals(exchange(menusReply("Notes"), [&] { menus = client->listMenus("Notes"); }),
                     R"({"listMenus":{"_0":{"appIdentifier":"Notes"}}})");
    EXPECT_EQ(menus.application.name, "Notes");
    expectJsonEquals(exchange(menusReply("Mail"), [&] { menus = client->listFrontmostMenus(); }),
                     R"({"listFrontmostMenus":{}})");
    EXPECT_EQ(menus.application.name, "Mail");

    automation::MenuExtraInfo extra;
    extra.title = "Wi-Fi";
    std::vector<automation::MenuExtraInfo> extras;
    expectJsonEquals(exchange(encoded(TovikBridgeResponse::menuExtras({extra})), [&] { extras = client->listMenuExtras(); }),
                     R"({"listMenuExtras":{}})");
    ASSERT_EQ(extras.size(), 1u);
    EXPECT_EQ(extras[0].title, "Wi-Fi");

    std::vector<automation::MenuBarItemInfo> items;
    expectJsonEquals(exchange(encoded(TovikBridgeResponse::menuBarItems({automation::MenuBarItemInfo("File", 1, true)})),
                              [&] { items = client->listMenuBarItems(true); }),
                     R"({"listMenuBarItems":{"_0":true}})");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "File");

    // A frame the host cannot find is no error; an owner given travels, none stays absent.
    std::optional<platform::Rect> frame = platform::Rect{};
    expectJsonEquals(exchange(encoded(TovikBridgeResponse::rect(std::nullopt)),
                              [&] { frame = client->menuExtraOpenMenuFrame("Wi-Fi", std::nullopt); }),
                     R"({"menuExtraOpenMenuFrame":{"_0":{"title":"Wi-Fi"}}})");
    EXPECT_EQ(frame, std::nullopt);
    const platform::Rect open{{10, 0}, {200, 300}};
    expectJsonEquals(exchange(encoded(TovikBridgeResponse::rect(open)),
                              [&] { frame = client->menuExtraOpenMenuFrame("Wi-Fi", 812); }),
                     R"({"menuExtraOpenMenuFrame":{"_0":{"title":"Wi-Fi","ownerPID":812}}})");
    EXPECT_EQ(frame, open);

    const std::vector<std::pair<std::function<void()>, std::string>> methods = {
        {[&] { client->listMenus("Notes"); }, "Unexpected menu list response"},
        {[&] { client->listFrontmostMenus(); }, "Unexpected menu list response"},
        {[&] { client->listMenuExtras(); }, "Unexpected menu extras response"},
        {[&] { client->menuExtraOpenMenuFrame("Wi-Fi", std::nullopt); }, "Unexpected menu frame response"},
        {[&] { client->listMenuBarItems(false); }, "Unexpected menu bar response"},
    };
    for (const auto& [call, text] : methods) {
        SCOPED_TRACE(text);
        expectUnexpectedResponse(thrown<TovikBridgeErrorEnvelope>([&] { exchange(okReply(), call); }), text);
        const auto hosts = thrown<TovikBridgeErrorEnvelope>(
            [&] { exchange(testing::errorReply(TovikBridgeErrorCode::permissionDenied, "no accessibility"), call); });
        EXPECT_EQ(hosts.errorCode(), TovikBridgeErrorCode::permissionDenied);
        EXPECT_EQ(hosts.message(), "no accessibility");
    }
}

TEST_F(TovikBridgeClientMenuOperations, AHostThatAttestsNothingGetsTheOlderRequestAndNoResultForm) {
    negotiateReceiptless();
    expectJsonEquals(exchange(okReply(), [&] { client->clickMenuItem("Notes", "File>New Note"); }),
                     R"({"clickMenuItem":{"_0":{"appIdentifier":"Notes","itemPath":"File>New Note"}}})");
    expectJsonEquals(exchange(okReply(), [&] { client->clickMenuItemByName("Notes", "New Note"); }),
                     R"({"clickMenuItemByName":{"_0":{"appIdentifier":"Notes","itemName":"New Note"}}})");
    expectJsonEquals(exchange(okReply(), [&] { client->clickMenuExtra("Wi-Fi"); }),
                     R"({"clickMenuExtra":{"_0":{"name":"Wi-Fi"}}})");
    // The older request fails as the host says.
    const auto hosts = thrown<TovikBridgeErrorEnvelope>([&] {
        exchange(testing::errorReply(TovikBridgeErrorCode::notFound, "no such item"),
                 [&] { client->clickMenuItem("Notes", "File>Gone"); });
    });
    EXPECT_EQ(hosts.message(), "no such item");

    // No host listens: the result forms refuse before anything, the application lookup included.
    const automation::ApplicationProcessIdentity identity{812, 9000};
    const std::vector<std::pair<std::function<void()>, std::string>> forms = {
        {[&] { client->clickMenuItemResult("Notes", "File>New Note"); }, "menu item click"},
        {[&] { client->clickMenuItemByNameResult("Notes", "New Note"); }, "named menu item click"},
        {[&] { client->clickMenuItemResult(automation::MenuItemActionRequest("PID:812", "File>New Note", identity,
                                                                             Outcome::Delivery::Mode::background)); },
         "menu item click"},
        {[&] {
             client->clickMenuItemByNameResult(automation::MenuItemByNameActionRequest(
                 "PID:812", "New Note", identity, Outcome::Delivery::Mode::background));
         },
         "named menu item click"},
        {[&] { client->clickMenuExtraResult("Wi-Fi"); }, "menu extra click"},
    };
    for (const auto& [call, label] : forms) {
        SCOPED_TRACE(label);
        const auto refused = thrown<DesktopActionFailure>(call);
        EXPECT_EQ(refused.message(), label + " requires an attested exact-target result.");
        EXPECT_EQ(refused.hint(), "Update the Bridge host to protocol 1.29 before retrying this mutation.");
        EXPECT_EQ(refused.outcome().refusalReason(), Outcome::RefusalReason::runtimeIncompatible);
        EXPECT_EQ(refused.outcome().route(), Outcome::Route::bridge);
        EXPECT_EQ(refused.causeDescription(), std::nullopt);
        EXPECT_EQ(refused.standardErrorCode(), std::nullopt);
    }
}

} // namespace
} // namespace tovik::bridge
