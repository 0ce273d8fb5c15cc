/*
 * Tests the JSON records for scroll, swipe, drag, mouse move and wait. The first test covers which
 * keys each record needs, the second covers value types and nested values, and the third follows a
 * drag between its wire record and the automation request. Decoding checks the shape of a value,
 * while its range is left alone.
 */
#include <gtest/gtest.h>

#include "TovikBridge/BridgeWireModel/TovikBridgeDragRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeMoveMouseRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePayloadTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeScrollRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeSwipeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeWaitRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"

namespace tovik::bridge {
namespace {

using automation::DragButton;
using automation::DragOperationRequest;
using automation::MouseMovementProfile;
using testing::expectDecodeFails;
using testing::expectKeyRules;
namespace json = platform::json;

// Each call gives a full sample, then the keys that must be there, then the keys that may be
// absent. Scroll lists only "request" because its other keys belong to the nested value.
TEST(TovikBridgeGesturePayloads, KeyRulesHoldForEveryRecord) {
    expectKeyRules<TovikBridgeScrollRequest>(
        R"({"request":{"direction":"down","amount":3,"target":"e1","smooth":true,"delay":5,"foreground":false}})",
        {"request"}, {});
    expectKeyRules<TovikBridgeSwipeRequest>(
        R"({"from":[1.5,-2],"to":[300,400],"duration":250,"steps":10,"profile":{"kind":"linear"}})",
        {"from", "to", "duration", "steps", "profile"}, {});
    // The capitalised "Right" is fine as wire text; which button it means is settled later, in
    // automationRequest.
    expectKeyRules<TovikBridgeDragRequest>(
        R"({"from":[1,2],"to":[3,4],"duration":100,"steps":5,"modifiers":"cmd,shift","button":"Right",
            "profile":{"kind":"linear"}})",
        {"from", "to", "duration", "steps", "profile"}, {"modifiers", "button"});
    expectKeyRules<TovikBridgeMoveMouseRequest>(
        R"({"to":[640,400],"duration":300,"steps":20,"profile":{"kind":"linear"}})",
        {"to", "duration", "steps", "profile"}, {});
    expectKeyRules<TovikBridgeWaitRequest>(
        R"({"target":{"kind":"query","value":"OK"},"timeout":2.5,"snapshotId":""})", {"target", "timeout"},
        {"snapshotId"});
}

TEST(TovikBridgeGesturePayloads, TypesAndEmbeddedValuesAreChecked) {
    // A duration of 2.5 is refused as an integer, whereas 5.0 further down is accepted because it
    // has no fractional part.
    expectDecodeFails<TovikBridgeSwipeRequest>(
        R"({"from":[0,0],"to":[1,1],"duration":2.5,"steps":1,"profile":{"kind":"linear"}})");
    // This number is one above 9223372036854775807, the largest signed 64-bit integer, so it must
    // fail rather than wrap round to a negative duration.
    expectDecodeFails<TovikBridgeSwipeRequest>(
        R"({"from":[0,0],"to":[1,1],"duration":9223372036854775808,"steps":1,"profile":{"kind":"linear"}})");
    expectDecodeFails<TovikBridgeMoveMouseRequest>(
        R"({"to":[0,0],"duration":1,"steps":1,"profile":{"kind":"bezier"}})",
        "Unknown MouseMovementProfile kind: bezier");
    // A point travels as an array such as [0,0], so an object with x and y is refused.
    expectDecodeFails<TovikBridgeMoveMouseRequest>(
        R"({"to":{"x":0,"y":0},"duration":1,"steps":1,"profile":{"kind":"linear"}})");
    expectDecodeFails<TovikBridgeWaitRequest>(R"({"target":{"kind":"point","x":1,"y":2},"timeout":1})",
                                              "Unknown ClickTarget kind: point");
    expectDecodeFails<TovikBridgeScrollRequest>(R"({"request":{"direction":"sideways","amount":1}})");
    // The same fields without the "request" wrapper must fail.
    expectDecodeFails<TovikBridgeScrollRequest>(R"({"direction":"down","amount":1})");
    // Whole-valued reals read as integers; ranges are the services' business.
    const auto move = json::decode<TovikBridgeMoveMouseRequest>(
        R"({"to":[0,0],"duration":5.0,"steps":-1,"profile":{"kind":"human"}})", bridge);
    EXPECT_EQ(move.duration, 5);
    // A step count of -1 survives decoding unchanged.
    EXPECT_EQ(move.steps, -1);
    EXPECT_TRUE(move.profile.is<MouseMovementProfile::Human>());
    // Unlike the integer duration, the timeout is a real number and keeps its fraction.
    EXPECT_EQ(json::decode<TovikBridgeWaitRequest>(
                  R"({"target":{"kind":"elementId","value":"e"},"timeout":2.5})", bridge)
                  .timeout,
              2.5);
    // The scroll request fills its own defaults.
    const auto scroll =
        json::decode<TovikBridgeScrollRequest>(R"({"request":{"direction":"up","amount":2}})", bridge);
    EXPECT_FALSE(scroll.request.smooth);
    EXPECT_EQ(scroll.request.delay, 0);
    EXPECT_FALSE(scroll.request.foreground);
}

TEST(TovikBridgeGesturePayloads, DragButtonIsRightOnlyForTheExactText) {
    // One record is reused for the whole table, and only its button changes between cases.
    TovikBridgeDragRequest drag({1, 2}, {3, 4}, 100, 5, std::nullopt, std::nullopt,
                                MouseMovementProfile::linear());
    struct Case {
        std::optional<std::string> button;
        DragButton expected;
    };
    // Only the exact text "right" selects the right button. No text, another case, a trailing
    // space or "middle" all give the left one.
    for (const Case& test : {Case{std::nullopt, DragButton::left}, Case{"left", DragButton::left},
                             Case{"Right", DragButton::left}, Case{"right ", DragButton::left},
                             Case{"middle", DragButton::left}, Case{"right", DragButton::right}}) {
        // Names the button text in a failure message, since the cases share one assertion.
        SCOPED_TRACE(test.button.value_or("<absent>"));
        drag.button = test.button;
        EXPECT_EQ(drag.automationRequest().button, test.expected);
    }
    const DragOperationRequest right{
        {1, 2}, {3, 4}, 100, 5, "cmd", DragButton::right, MouseMovementProfile::linear()};
    // Builds the wire record from an automation request and converts it back, which must lose
    // nothing.
    const TovikBridgeDragRequest fromRight(right);
    EXPECT_EQ(fromRight.button, "right");
    EXPECT_EQ(fromRight.automationRequest(), right);
    DragOperationRequest left = right;
    left.button = DragButton::left;
    // Clearing the modifiers checks that an absent value stays absent through the round trip.
    left.modifiers.reset();
    const TovikBridgeDragRequest fromLeft(left);
    EXPECT_EQ(fromLeft.button, "left");
    EXPECT_FALSE(fromLeft.modifiers);
    EXPECT_EQ(fromLeft.automationRequest(), left);
    const std::string written = json::encode(fromLeft, bridge);
    // The left button is written out even though leaving it out would mean the same, while unset
    // modifiers leave no key at all.
    EXPECT_NE(written.find(R"("button":"left")"), std::string::npos);
    EXPECT_EQ(written.find("modifiers"), std::string::npos);
}

} // namespace
} // namespace tovik::bridge
