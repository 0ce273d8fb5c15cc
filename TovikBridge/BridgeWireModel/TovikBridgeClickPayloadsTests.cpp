/*
 * Tests how click and focused-element requests are written to JSON and read back, and two rules of
 * targeted clicks: which operation a request selects and when it needs post-event permission. One
 * builder makes a minimal targeted request that tests extend field by field; the other fills in an
 * exact-window click with edge values. Checks look at encoded text as well as decoded values,
 * since a dropped key, an empty string or a negative zero may show in only one of them.
 */
#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClickRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeFocusedElementRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeForegroundModifierClickRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeTargetedClickRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using automation::ClickTarget;
using platform::testing::expectJsonEquals;
using Targeted = TovikBridgeTargetedClickRequest;

// Builds a single click with only the target set. No process or window is named, so each test adds
// just the fields its rule depends on.
Targeted targeted(ClickTarget target) {
    return Targeted{std::move(target), ClickType::single, std::nullopt, 0,           std::nullopt,
                    std::nullopt,      std::nullopt,      std::nullopt, std::nullopt};
}

// The values sit at the edges of their types: 4294967295 is the largest unsigned 32-bit number and
// 18446744073709551615 the largest unsigned 64-bit one, which a double would round up to 2^64. The
// snapshot id holds a slash and a non-ASCII letter to exercise string escaping, and -0.0 tests
// whether the sign of zero is kept.
Targeted exactWindowClick() {
    Targeted request = targeted(ClickTarget::coordinates({-0.0, 200.25}));
    request.clickType = ClickType::right;
    request.snapshotId = "ps1_/ü";
    request.targetProcessIdentifier = 42;
    request.targetWindowID = 4294967295;
    request.expectedWindowIdentity = automation::WindowMutationIdentity{
        4294967295, 42, 18446744073709551615ULL, platform::Rect(-0.0, 0, 800, 600), false};
    request.expectedWindowBounds = platform::Rect(-0.0, 0, 800, 600);
    request.allowsAccessibilityValueDelivery = false;
    return request;
}

TEST(TovikBridgeClickPayloads, ClickWritesRequiredKeysAndKeepsAnEmptySnapshotId) {
    const TovikBridgeClickRequest click{ClickTarget::coordinates({100, 200}), ClickType::single,
                                        std::nullopt};
    // The bridge coder sorts keys: encode writes target first, yet clickType leads here. The
    // absent snapshotId leaves no key, and whole coordinates are written without a fraction.
    EXPECT_EQ(json::encode(click, bridge),
              R"({"clickType":"single","target":{"kind":"coordinates","x":100,"y":200}})");
    // The input also carries an unknown key, which decoding must ignore.
    const auto empty = json::decode<TovikBridgeClickRequest>(
        R"({"target":{"kind":"elementId","value":"e1"},"clickType":"double","snapshotId":"","unknown":[1]})",
        bridge);
    EXPECT_EQ(empty.snapshotId, "");
    EXPECT_EQ(empty.clickType, ClickType::double_);
    EXPECT_EQ(empty.target, ClickTarget::elementId("e1"));
    EXPECT_NE(json::encode(empty, bridge).find(R"("snapshotId":"")"), std::string::npos);
    // A null snapshotId reads as absent. EXPECT_FALSE tests the optional itself, so an empty
    // string would fail here.
    EXPECT_FALSE(
        json::decode<TovikBridgeClickRequest>(
            R"({"target":{"kind":"query","value":"OK"},"clickType":"single","snapshotId":null})", bridge)
            .snapshotId);
    // In turn: no target, no clickType, an unknown click type and an unknown target kind.
    for (const char* text : {R"({"clickType":"single"})", R"({"target":{"kind":"query","value":"q"}})",
                             R"({"target":{"kind":"query","value":"q"},"clickType":"quadruple"})",
                             R"({"target":{"kind":"point","x":1,"y":2},"clickType":"single"})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(json::decode<TovikBridgeClickRequest>(text, bridge), json::DecodingError);
    }
}

TEST(TovikBridgeClickPayloads, TargetedClickOperationDependsOnlyOnTheWindowId) {
    Targeted request = targeted(ClickTarget::elementId("e"));
    request.targetProcessIdentifier = 7;
    EXPECT_EQ(request.operation(), TovikBridgeOperation::targetedClick);
    // Window identity and bounds are filled in while targetWindowID stays empty, and the operation
    // must not change.
    request.expectedWindowIdentity = automation::WindowMutationIdentity{1, 7, 9, std::nullopt, std::nullopt};
    request.expectedWindowBounds = platform::Rect(0, 0, 1, 1);
    EXPECT_EQ(request.operation(), TovikBridgeOperation::targetedClick);
    // Starting afresh clears the identity and bounds, which shows that the window id alone selects
    // the exact-window operation.
    request = targeted(ClickTarget::elementId("e"));
    request.targetWindowID = 3;
    EXPECT_EQ(request.operation(), TovikBridgeOperation::exactWindowTargetedClick);
}

// Absent, false and true are three different answers, so false must be written out and not dropped
// as if it were a default.
TEST(TovikBridgeClickPayloads, AccessibilityValueDeliveryIsTriState) {
    Targeted request = targeted(ClickTarget::query("OK"));
    request.targetProcessIdentifier = 7;
    EXPECT_EQ(json::encode(request, bridge).find("allowsAccessibilityValueDelivery"), std::string::npos);
    for (const bool value : {false, true}) {
        request.allowsAccessibilityValueDelivery = value;
        const std::string text = json::encode(request, bridge);
        EXPECT_NE(
            text.find(std::string(R"("allowsAccessibilityValueDelivery":)") + (value ? "true" : "false")),
            std::string::npos);
        // Comparing the optional with a bool fails when the optional is empty, so a lost false is
        // caught too.
        EXPECT_EQ(json::decode<Targeted>(text, bridge).allowsAccessibilityValueDelivery, value);
    }
    // This asserts that no value is present. An optional holding false would convert to true here
    // and fail the test.
    EXPECT_FALSE(
        json::decode<Targeted>(R"({"target":{"kind":"query","value":"OK"},"clickType":"single",)"
                               R"("targetProcessIdentifier":7,"allowsAccessibilityValueDelivery":null})",
                               bridge)
            .allowsAccessibilityValueDelivery);
}

// Single clicks need no permission for the three target forms except where noted by the rule's
// inputs: the target matters only for right clicks, where coordinates need it and an element or a
// query does not.
TEST(TovikBridgeClickPayloads, PostEventPermissionRule) {
    const ClickTarget point = ClickTarget::coordinates({1, 2});
    const ClickTarget element = ClickTarget::elementId("e");
    const ClickTarget query = ClickTarget::query("q");
    EXPECT_FALSE(Targeted::requiresPostEventPermission(point, ClickType::single));
    EXPECT_FALSE(Targeted::requiresPostEventPermission(element, ClickType::single));
    EXPECT_TRUE(Targeted::requiresPostEventPermission(point, ClickType::right));
    EXPECT_FALSE(Targeted::requiresPostEventPermission(element, ClickType::right));
    EXPECT_FALSE(Targeted::requiresPostEventPermission(query, ClickType::right));
    // These four click types need the permission whatever the target, so all twelve pairs are
    // tried.
    for (const ClickType type :
         {ClickType::double_, ClickType::middle, ClickType::triple, ClickType::longPress}) {
        for (const ClickTarget& target : {point, element, query}) {
            EXPECT_TRUE(Targeted::requiresPostEventPermission(target, type));
        }
    }
    // The member form takes its inputs from the request, here a right click at coordinates.
    EXPECT_TRUE(exactWindowClick().requiresPostEventPermission());
}

// Sends the full request through the bridge coder, then compares both ends in the canonical coder,
// so a value changed in transit shows up as different bytes.
TEST(TovikBridgeClickPayloads, ExactWindowClickSurvivesTheWireIntoCanonicalBytes) {
    const Targeted sent = exactWindowClick();
    const std::string wire = json::encode(sent, bridge);
    expectJsonEquals(wire, R"({"target":{"kind":"coordinates","x":-0,"y":200.25},"clickType":"right",
        "snapshotId":"ps1_/ü","targetProcessIdentifier":42,"targetWindowID":4294967295,
        "expectedWindowIdentity":{"windowID":4294967295,"ownerProcessIdentifier":42,
          "ownerProcessStartIdentity":18446744073709551615,"capturedBounds":[[-0,0],[800,600]],"isMinimized":false},
        "expectedWindowBounds":[[-0,0],[800,600]],"allowsAccessibilityValueDelivery":false})");
    // The expected JSON above has a plain slash, so the escaped form needs its own look at the raw
    // text: the slash becomes \/ while ü stays as it is.
    EXPECT_NE(wire.find(R"(ps1_\/ü)"), std::string::npos);
    const Targeted received = json::decode<Targeted>(wire, bridge);
    EXPECT_EQ(json::encode(received, canonical), json::encode(sent, canonical));
    EXPECT_NE(json::encode(received, canonical).find(R"("x":-0)"), std::string::npos);
    // Since -0.0 == 0.0 is true, an ordinary comparison would miss a lost sign; signbit does not.
    EXPECT_TRUE(std::signbit(received.expectedWindowBounds->origin.x));
    EXPECT_EQ(received.expectedWindowIdentity, sent.expectedWindowIdentity);
    EXPECT_EQ(received.operation(), TovikBridgeOperation::exactWindowTargetedClick);
}

// The wrapper adds one level, the request key, around the automation request, and decoding has to
// restore an equal inner value.
TEST(TovikBridgeClickPayloads, ModifierClickNestsUnderRequest) {
    const automation::ForegroundModifierClickRequest inner{
        {10, 20},
        ClickType::single,
        {automation::PointerModifier::command},
        "",
        automation::WindowMutationIdentity{5, 6, 7, std::nullopt, std::nullopt},
        platform::Rect(0, 0, 100, 100)};
    const std::string wire = json::encode(TovikBridgeForegroundModifierClickRequest{inner}, bridge);
    const auto decoded = json::decode<TovikBridgeForegroundModifierClickRequest>(wire, bridge);
    EXPECT_EQ(decoded.request, inner);
    // Searching backwards from position 0 makes this a starts-with test.
    EXPECT_EQ(wire.rfind(R"({"request":{)", 0), 0U);
    // The inner request spells its key snapshotID, unlike the snapshotId of the plain click. An
    // empty value is still written.
    EXPECT_NE(wire.find(R"("snapshotID":"")"), std::string::npos);
    // The inner request encoded alone lacks the request key, so it must not be accepted as the
    // wrapper.
    const std::string flattened = json::encode(inner, bridge);
    EXPECT_THROW(json::decode<TovikBridgeForegroundModifierClickRequest>(flattened, bridge),
                 json::DecodingError);
}

TEST(TovikBridgeClickPayloads, FocusedElementRequestPidIs32Bit) {
    const auto pinned = json::decode<TovikBridgeFocusedElementRequest>(
        R"({"targetProcessIdentifier":-2147483648,"expectedProcessIdentity":{"processIdentifier":3,
            "processStartIdentity":18446744073709551615}})",
        bridge);
    // This is the lowest signed 32-bit value; the loop below tries 2147483648, one above the
    // highest.
    EXPECT_EQ(pinned.targetProcessIdentifier, -2147483648);
    EXPECT_EQ(pinned.expectedProcessIdentity->processStartIdentity, 18446744073709551615ULL);
    EXPECT_EQ(json::encode(TovikBridgeFocusedElementRequest{9, std::nullopt}, bridge),
              R"({"targetProcessIdentifier":9})");
    // In turn: out of range, not a whole number, and the required process identifier missing.
    for (const char* text : {R"({"targetProcessIdentifier":2147483648})",
                             R"({"targetProcessIdentifier":1.5})", R"({"expectedProcessIdentity":null})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(json::decode<TovikBridgeFocusedElementRequest>(text, bridge), json::DecodingError);
    }
}

} // namespace
} // namespace tovik::bridge
