#include <gtest/gtest.h>

#include "TovikBridge/BridgeWireModel/TovikBridgeAppIdentifierRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDockFindRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDockLaunchRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDockListRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDockRightClickRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeMenuBarClickByIndexRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeMenuBarClickByNameRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeMenuClickByNameRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeMenuClickRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeMenuExtraOpenRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeMenuListRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePayloadTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeQuitAppRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using automation::ApplicationProcessIdentity;
using Mode = DesktopActionOutcome::Delivery::Mode;
using testing::expectDecodeFails;
using testing::expectKeyRules;
const std::string pin = R"({"processIdentifier":412,"processStartIdentity":18446744073709551615})";

std::string evidenceText() {
    const DesktopSelectedLeafEvidence evidence(
        DesktopSelectedLeafEvidence::Kind::menuBarItem, "clock",
        DesktopSelectedLeafEvidence::MatchKind::exact, DesktopActionTargetReceipt{300, 4, std::nullopt}, 0,
        "Clock", std::nullopt, "AXMenuBarItem", std::nullopt, platform::Rect(10, 0, 40, 22),
        DesktopSelectedLeafEvidence::digestCandidateSet({"Clock"}), 1, 1, false);
    return json::encode(evidence, bridge);
}

TEST(TovikBridgeServicePayloads, DockRecordsFollowTheKeyRules) {
    expectKeyRules<TovikBridgeDockListRequest>(R"({"includeAll":false})", {"includeAll"}, {});
    expectKeyRules<TovikBridgeDockLaunchRequest>(R"({"appName":"Safari"})", {"appName"}, {});
    expectKeyRules<TovikBridgeDockRightClickRequest>(R"({"appName":"Safari","menuItem":""})", {"appName"},
                                                     {"menuItem"});
    expectKeyRules<TovikBridgeDockFindRequest>(R"({"name":"  Mail  "})", {"name"}, {});
    for (const char* flag : {"0", "1", R"("true")"}) {
        expectDecodeFails<TovikBridgeDockListRequest>(std::string(R"({"includeAll":)") + flag + "}");
    }
    EXPECT_EQ(
        json::decode<TovikBridgeDockRightClickRequest>(R"({"appName":"a","menuItem":""})", bridge).menuItem,
        "");
}

TEST(TovikBridgeServicePayloads, MenuRecordsFollowTheKeyRules) {
    expectKeyRules<TovikBridgeMenuListRequest>(R"({"appIdentifier":"com.apple.TextEdit"})", {"appIdentifier"},
                                               {});
    expectKeyRules<TovikBridgeMenuClickRequest>(
        R"({"appIdentifier":"PID:412","itemPath":"","expectedIdentity":)" + pin +
            R"(,"deliveryMode":"foreground"})",
        {"appIdentifier", "itemPath"}, {"expectedIdentity", "deliveryMode"});
    expectKeyRules<TovikBridgeMenuClickByNameRequest>(
        R"({"appIdentifier":"PID:412","itemName":"Save","expectedIdentity":)" + pin +
            R"(,"deliveryMode":"background"})",
        {"appIdentifier", "itemName"}, {"expectedIdentity", "deliveryMode"});
    const std::string evidence = evidenceText();
    expectKeyRules<TovikBridgeMenuBarClickByNameRequest>(
        R"({"name":"Clock","expectedLeafEvidence":)" + evidence + "}", {"name"}, {"expectedLeafEvidence"});
    expectKeyRules<TovikBridgeMenuBarClickByIndexRequest>(
        R"({"index":-1,"expectedLeafEvidence":)" + evidence + "}", {"index"}, {"expectedLeafEvidence"});
    expectKeyRules<TovikBridgeMenuExtraOpenRequest>(R"({"title":"Wi-Fi","ownerPID":-2147483648})", {"title"},
                                                    {"ownerPID"});
    const json::Value withoutFrame = testing::without(json::parse(evidence), "selectedFrame");
    expectDecodeFails<TovikBridgeMenuBarClickByNameRequest>(R"({"name":"Clock","expectedLeafEvidence":)" +
                                                            json::write(withoutFrame, bridge) + "}");
    expectDecodeFails<TovikBridgeMenuClickRequest>(
        R"({"appIdentifier":"a","itemPath":"b","deliveryMode":"Background"})");
    expectDecodeFails<TovikBridgeMenuExtraOpenRequest>(R"({"title":"x","ownerPID":4294967295})");
    expectDecodeFails<TovikBridgeMenuBarClickByIndexRequest>(R"({"index":1.5})");
    expectDecodeFails<TovikBridgeMenuBarClickByIndexRequest>(R"({"index":9223372036854775808})");
    const auto bare =
        json::decode<TovikBridgeMenuClickRequest>(R"({"appIdentifier":"a","itemPath":"b"})", bridge);
    EXPECT_FALSE(bare.expectedIdentity);
    EXPECT_FALSE(bare.deliveryMode);
}

TEST(TovikBridgeServicePayloads, MenuClicksBuiltHereAlwaysStateTheMode) {
    const TovikBridgeMenuClickRequest unpinned("TextEdit", "File > Save", std::nullopt, Mode::background);
    platform::testing::expectJsonEquals(
        json::encode(unpinned, bridge),
        R"({"appIdentifier":"TextEdit","itemPath":"File > Save","deliveryMode":"background"})");
    const ApplicationProcessIdentity identity{412, 77};
    const TovikBridgeMenuClickRequest fromService(
        automation::MenuItemActionRequest("PID:412", "File > Save", identity, Mode::foreground));
    EXPECT_EQ(fromService.expectedIdentity, identity);
    EXPECT_EQ(fromService.deliveryMode, Mode::foreground);
    const TovikBridgeMenuClickByNameRequest byName(
        automation::MenuItemByNameActionRequest("PID:412", "Save", identity, Mode::background));
    EXPECT_EQ(byName.itemName, "Save");
    EXPECT_EQ(byName.expectedIdentity, identity);
    EXPECT_EQ(byName.deliveryMode, Mode::background);
    testing::expectRoundTrip(byName);
}

TEST(TovikBridgeServicePayloads, ApplicationRecordsFollowTheKeyRulesAndConvertFieldByField) {
    expectKeyRules<TovikBridgeAppIdentifierRequest>(R"({"identifier":"","expectedIdentity":)" + pin + "}",
                                                    {"identifier"}, {"expectedIdentity"});
    expectKeyRules<TovikBridgeQuitAppRequest>(R"({"identifier":"PID:412","force":true,"expectedIdentity":)" +
                                                  pin + "}",
                                              {"identifier", "force"}, {"expectedIdentity"});
    expectDecodeFails<TovikBridgeQuitAppRequest>(R"({"identifier":"a","force":0})");
    expectDecodeFails<TovikBridgeAppIdentifierRequest>(
        R"({"identifier":"a","expectedIdentity":{"processIdentifier":2147483648,"processStartIdentity":1}})");
    expectDecodeFails<TovikBridgeAppIdentifierRequest>(
        R"({"identifier":"a","expectedIdentity":{"processIdentifier":1,"processStartIdentity":-1}})");
    const ApplicationProcessIdentity identity{412, 77};
    const TovikBridgeAppIdentifierRequest hide(automation::ApplicationHideRequest("PID:412", identity));
    EXPECT_EQ(hide.identifier, "PID:412");
    EXPECT_EQ(hide.expectedIdentity, identity);
    const TovikBridgeQuitAppRequest unpinnedQuit(
        automation::ApplicationQuitRequest{"Mail", false, std::nullopt});
    platform::testing::expectJsonEquals(json::encode(unpinnedQuit, bridge),
                                        R"({"identifier":"Mail","force":false})");
    const TovikBridgeQuitAppRequest pinnedQuit(automation::ApplicationQuitRequest{"PID:412", true, identity});
    EXPECT_TRUE(pinnedQuit.force);
    EXPECT_EQ(pinnedQuit.expectedIdentity, identity);
}

} // namespace
} // namespace tovik::bridge
