#include <gtest/gtest.h>

#include "TovikBridge/BridgeWireModel/TovikBridgeBeginHeldPointerRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeExactWindowHotkeyRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeExactWindowPixelFocusTypeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeExactWindowTypeActionsRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeFinishHeldPointerRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHeldPointerOwnerRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHotkeyRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePayloadTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePerformActionRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeSelectTextRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeSetValueRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeTargetedHotkeyRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeTargetedTypeActionsRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeTypeActionsRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeTypeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using testing::expectDecodeFails;
using testing::expectKeyRules;

const std::string owner =
    R"({"identifier":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","secret":"0F8FAD5B-D9CB-469F-A165-70867728950E"})";
const std::string window = R"({"windowID":7,"ownerProcessIdentifier":42,"ownerProcessStartIdentity":1700})";
const std::string bounds = "[[0,0],[800,600]]";
const std::string focused =
    R"({"processIdentifier":42,"windowID":7,"role":"AXTextField","frame":[[1,2],[3,4]]})";
const std::string actions = R"([{"kind":"text","text":"hi"},{"kind":"key","key":"return"},{"kind":"clear"}])";
const std::string cadence = R"({"kind":"fixed","milliseconds":20})";

std::string heldRequest(const std::string& expiry) {
    return R"({"point":[10,20],"windowIdentity":)" + window + R"(,"windowBounds":)" + bounds +
           R"(,"button":"left")" + expiry + "}";
}

std::string receipt(const std::string& expiry) {
    return R"({"token":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","ownerIdentifier":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
           R"("point":[10,20],"windowIdentity":)" +
           window + R"(,"windowBounds":)" + bounds + R"(,"button":"right")" + expiry + "}";
}

TEST(TovikBridgeInputPayloads, HeldPointerRecordsRequireEveryKeyAndCompareAllFields) {
    expectKeyRules<TovikBridgeHeldPointerOwnerRequest>(R"({"owner":)" + owner + "}", {"owner"}, {});
    expectKeyRules<TovikBridgeBeginHeldPointerRequest>(R"({"owner":)" + owner + R"(,"request":)" +
                                                           heldRequest(R"(,"expiresAfterSeconds":2.5)") + "}",
                                                       {"owner", "request"}, {});
    const std::string finish = R"({"owner":)" + owner + R"(,"receipt":)" +
                               receipt(R"(,"expiresAtReferenceDateSeconds":-86400.25)") + "}";
    expectKeyRules<TovikBridgeFinishHeldPointerRequest>(finish, {"owner", "receipt"}, {});
    expectDecodeFails<TovikBridgeBeginHeldPointerRequest>(R"({"owner":)" + owner + R"(,"request":)" +
                                                          heldRequest("") + "}");
    expectDecodeFails<TovikBridgeFinishHeldPointerRequest>(R"({"owner":)" + owner + R"(,"receipt":)" +
                                                           receipt("") + "}");
    expectDecodeFails<TovikBridgeHeldPointerOwnerRequest>(
        R"({"owner":{"identifier":"not-a-uuid","secret":"0F8FAD5B-D9CB-469F-A165-70867728950E"}})");
    const auto first = json::decode<TovikBridgeFinishHeldPointerRequest>(finish, bridge);
    EXPECT_EQ(first, json::decode<TovikBridgeFinishHeldPointerRequest>(finish, bridge));
    EXPECT_EQ(first.receipt.expiresAtReferenceDateSeconds, -86400.25);
    auto otherSecret = json::decode<TovikBridgeHeldPointerOwnerRequest>(R"({"owner":)" + owner + "}", bridge);
    const auto same = otherSecret;
    otherSecret.owner.secret = first.receipt.token;
    EXPECT_NE(otherSecret, same);
    EXPECT_EQ(same.owner.identifier, otherSecret.owner.identifier);
}

TEST(TovikBridgeInputPayloads, TypingRecordsFollowTheKeyRules) {
    expectKeyRules<TovikBridgeTypeRequest>(
        R"({"text":"héllo","target":"e1","clearExisting":true,"typingDelay":15,"snapshotId":"s1"})",
        {"text", "clearExisting", "typingDelay"}, {"target", "snapshotId"});
    expectKeyRules<TovikBridgeTypeActionsRequest>(R"({"actions":)" + actions + R"(,"cadence":)" + cadence +
                                                      R"(,"snapshotId":"s"})",
                                                  {"actions", "cadence"}, {"snapshotId"});
    expectKeyRules<TovikBridgeTargetedTypeActionsRequest>(
        R"({"actions":[],"cadence":{"kind":"human","wordsPerMinute":120},"snapshotId":"s",)"
        R"("targetProcessIdentifier":-2147483648,"expectedProcessIdentity":{"processIdentifier":42,"processStartIdentity":18446744073709551615}})",
        {"actions", "cadence", "targetProcessIdentifier"}, {"snapshotId", "expectedProcessIdentity"});
    expectKeyRules<TovikBridgeExactWindowTypeActionsRequest>(
        R"({"actions":)" + actions + R"(,"cadence":)" + cadence +
            R"(,"snapshotId":"s","expectedWindowIdentity":)" + window + R"(,"expectedWindowBounds":)" +
            bounds + R"(,"expectedFocusedElement":)" + focused + "}",
        {"actions", "cadence", "expectedWindowIdentity", "expectedWindowBounds"},
        {"snapshotId", "expectedFocusedElement"});
    expectKeyRules<TovikBridgeExactWindowPixelFocusTypeRequest>(
        R"({"request":{"point":[5,6],"actions":)" + actions + R"(,"cadence":)" + cadence +
            R"(,"snapshotID":"s","windowIdentity":)" + window + R"(,"windowBounds":)" + bounds + "}}",
        {"request"}, {});
    // The inner pixel-focus request spells its key snapshotID; the bridge's spelling is not it.
    expectDecodeFails<TovikBridgeExactWindowPixelFocusTypeRequest>(
        R"({"request":{"point":[5,6],"actions":[],"cadence":)" + cadence +
        R"(,"snapshotId":"s","windowIdentity":)" + window + R"(,"windowBounds":)" + bounds + "}}");
    expectDecodeFails<TovikBridgeTargetedTypeActionsRequest>(R"({"actions":[],"cadence":)" + cadence +
                                                             R"(,"targetProcessIdentifier":2147483648})");
    expectDecodeFails<TovikBridgeTypeActionsRequest>(
        R"({"actions":[{"kind":"paste"}],"cadence":)" + cadence + "}", "Unknown TypeAction kind: paste");
    expectDecodeFails<TovikBridgeTypeRequest>(R"({"text":"a","clearExisting":false,"typingDelay":1.5})");
    // With two bad keys the earlier one in field order is reported.
    try {
        json::decode<TovikBridgeTypeRequest>(R"({"typingDelay":"x","text":1})", bridge);
        ADD_FAILURE() << "decoded";
    } catch (const json::DecodingError& error) {
        ASSERT_FALSE(error.codingPath().empty());
        EXPECT_EQ(error.codingPath().back().stringValue, "text");
    }
}

TEST(TovikBridgeInputPayloads, HotkeyRecordsFollowTheKeyRules) {
    expectKeyRules<TovikBridgeHotkeyRequest>(R"({"keys":"cmd,v","holdDuration":0})", {"keys", "holdDuration"},
                                             {});
    expectKeyRules<TovikBridgeTargetedHotkeyRequest>(
        R"({"keys":"cmd+shift+t","holdDuration":-5,"targetProcessIdentifier":42,)"
        R"("expectedProcessIdentity":{"processIdentifier":42,"processStartIdentity":1}})",
        {"keys", "holdDuration", "targetProcessIdentifier"}, {"expectedProcessIdentity"});
    const std::string exact =
        R"({"keys":"cmd,v","holdDuration":50,"expectedWindowIdentity":)" + window +
        R"(,"expectedWindowBounds":)" + bounds + R"(,"expectedFocusedElement":)" + focused +
        R"(,"clipboardClaim":{"changeCount":0},"backgroundPreparation":"blankWindowChrome"})";
    expectKeyRules<TovikBridgeExactWindowHotkeyRequest>(
        exact, {"keys", "holdDuration", "expectedWindowIdentity", "expectedWindowBounds"},
        {"expectedFocusedElement", "clipboardClaim", "backgroundPreparation"});
    std::string negativeClaim = exact;
    negativeClaim.replace(negativeClaim.find(R"("changeCount":0)"), 15, R"("changeCount":-1)");
    expectDecodeFails<TovikBridgeExactWindowHotkeyRequest>(
        negativeClaim, "General pasteboard change count must be nonnegative");
    std::string otherPreparation = exact;
    otherPreparation.replace(otherPreparation.find("blankWindowChrome"), 17, "foreground");
    expectDecodeFails<TovikBridgeExactWindowHotkeyRequest>(otherPreparation);
    expectDecodeFails<TovikBridgeTargetedHotkeyRequest>(
        R"({"keys":"a","holdDuration":1,"targetProcessIdentifier":4294967296})");
}

TEST(TovikBridgeInputPayloads, ElementRecordsFollowTheKeyRules) {
    expectKeyRules<TovikBridgeSetValueRequest>(R"({"target":"e1","value":"42","snapshotId":"s"})",
                                               {"target", "value"}, {"snapshotId"});
    for (const char* value : {"true", "42", "4.5", R"("42")"}) {
        SCOPED_TRACE(value);
        const std::string text = std::string(R"({"target":"e","value":)") + value + "}";
        platform::testing::expectJsonEquals(
            json::encode(json::decode<TovikBridgeSetValueRequest>(text, bridge), bridge), text);
    }
    for (const char* value : {"{}", "[1]"}) {
        expectDecodeFails<TovikBridgeSetValueRequest>(std::string(R"({"target":"e","value":)") + value + "}",
                                                      "UIElementValue must be a boolean, number, or string");
    }
    expectKeyRules<TovikBridgeSelectTextRequest>(
        R"({"target":"e1","request":{"text":"a","prefix":"p","suffix":"s","selectionType":"cursor_after"},"snapshotId":"s"})",
        {"target", "request"}, {"snapshotId"});
    expectKeyRules<TovikBridgeSelectTextRequest>(
        R"({"target":"e1","request":{"text":"a","selectionType":"text"}})", {"target", "request"}, {});
    expectDecodeFails<TovikBridgeSelectTextRequest>(
        R"({"target":"e1","request":{"text":"a","selectionType":"cursorAfter"}})");
    expectKeyRules<TovikBridgePerformActionRequest>(R"({"target":"e1","actionName":"","snapshotId":"s"})",
                                                    {"target", "actionName"}, {"snapshotId"});
}

} // namespace
} // namespace tovik::bridge
