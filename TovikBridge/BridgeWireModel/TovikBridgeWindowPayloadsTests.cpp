/*
 * Checks the JSON form of the four window requests: target, move, resize and bounds. The first
 * test feeds a full payload of each kind to a shared helper together with its required and
 * optional keys. The second covers individual cases: what is ignored, what passes unchecked, and
 * which malformed values are refused. Both rely on the pin and target strings defined at the top.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "TovikBridge/BridgeWireModel/TovikBridgePayloadTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeWindowBoundsRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeWindowMoveRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeWindowResizeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeWindowTargetRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using testing::expectDecodeFails;
using testing::expectKeyRules;
// The start identity is 2^64 - 1, the largest unsigned 64-bit value. A double cannot hold it
// exactly, so a reader that went through floating point would change it.
const std::string windowPin =
    R"({"windowID":4294967295,"ownerProcessIdentifier":412,)"
    R"("ownerProcessStartIdentity":18446744073709551615,"capturedBounds":[[0,0],[800,600]],)"
    R"("isMinimized":false})";
// Names the same window id as the pin above, so that the two agree when combined.
const std::string target = R"({"kind":"windowId","windowId":4294967295})";

TEST(TovikBridgeWindowPayloads, RecordsFollowTheKeyRules) {
    expectKeyRules<TovikBridgeWindowTargetRequest>(
        R"({"target":)" + target + R"(,"expectedIdentity":)" + windowPin + "}", {"target"}, {"expectedIdentity"});
    // Mixes a fractional and a negative coordinate, both valid positions.
    expectKeyRules<TovikBridgeWindowMoveRequest>(R"({"target":{"kind":"application","app":"Safari"},)"
                                                 R"("expectedIdentity":)" +
                                                     windowPin + R"(,"position":[10.5,-20]})",
                                                 {"target", "position"}, {"expectedIdentity"});
    // An index of -1 and a height of -1 are deliberate: the record checks the shape of the values,
    // not their range.
    expectKeyRules<TovikBridgeWindowResizeRequest>(R"({"target":{"kind":"index","app":"Safari","index":-1},)"
                                                   R"("expectedIdentity":)" +
                                                       windowPin + R"(,"size":[0.5,-1]})",
                                                   {"target", "size"}, {"expectedIdentity"});
    // An all-zero rectangle is a present value and must not be mistaken for missing bounds.
    expectKeyRules<TovikBridgeWindowBoundsRequest>(R"({"target":{"kind":"frontmost"},"expectedIdentity":)" +
                                                       windowPin + R"(,"bounds":[[0,0],[0,0]]})",
                                                   {"target", "bounds"}, {"expectedIdentity"});
}

TEST(TovikBridgeWindowPayloads, PinsTravelUncheckedAndGeometryMustBeArrays) {
    // A null pin counts as absent, and the unknown top-level windowID is ignored. Neither comes
    // back when the record is encoded again.
    const auto bare = json::decode<TovikBridgeWindowTargetRequest>(
        R"({"target":{"kind":"frontmost"},"expectedIdentity":null,"windowID":7})", bridge);
    EXPECT_FALSE(bare.expectedIdentity);
    platform::testing::expectJsonEquals(json::encode(bare, bridge), R"({"target":{"kind":"frontmost"}})");
    // A windowPin without captured bounds, or naming another window than the target, still travels.
    const std::string loosePin = R"({"windowID":9,"ownerProcessIdentifier":1,"ownerProcessStartIdentity":2})";
    // The target goes by title while the pin names window 9, and nothing compares the two.
    const std::string loose = R"({"target":{"kind":"title","title":"Inbox"},"expectedIdentity":)" + loosePin +
                              R"(,"position":[1,2]})";
    platform::testing::expectJsonEquals(
        json::encode(json::decode<TovikBridgeWindowMoveRequest>(loose, bridge), bridge), loose);
    const std::string head = R"({"target":{"kind":"frontmost"},)";
    // In turn: an object with named coordinates, an array one number short, a string in place of a
    // number, and null for a required key.
    for (const char* position : {R"({"x":10.5,"y":-20})", "[10.5]", R"(["1",2])", "null"}) {
        expectDecodeFails<TovikBridgeWindowMoveRequest>(head + R"("position":)" + position + "}");
    }
    // Neither bounds nor position can stand in for the missing size.
    expectDecodeFails<TovikBridgeWindowResizeRequest>(head + R"("bounds":[[0,0],[1,1]],"position":[1,1]})");
    // A rectangle is two nested pairs, so four numbers in a flat array are refused.
    expectDecodeFails<TovikBridgeWindowBoundsRequest>(head + R"("bounds":[0,0,1,1]})");
    expectDecodeFails<TovikBridgeWindowTargetRequest>(R"({"target":{"kind":"desktop"}})",
                                                      "Unknown WindowTarget kind: desktop");
    // A window id must be a whole number; 1.5 is refused and not rounded.
    expectDecodeFails<TovikBridgeWindowTargetRequest>(R"({"target":{"kind":"windowId","windowId":1.5}})");
    // 2147483648 is one more than a signed 32-bit integer can hold. A malformed pin fails the
    // whole decode and is not treated as absent.
    expectDecodeFails<TovikBridgeWindowTargetRequest>(
        R"({"target":{"kind":"frontmost"},"expectedIdentity":{"windowID":1,"ownerProcessIdentifier":2147483648,)"
        R"("ownerProcessStartIdentity":1}})");
    // Built directly because JSON has no literal for infinity, so a payload could not spell this
    // value out.
    const TovikBridgeWindowMoveRequest unwritable(
        automation::WindowTarget::frontmost(), std::nullopt,
        platform::Point(std::numeric_limits<double>::infinity(), 0));
    EXPECT_THROW(json::encode(unwritable, bridge), json::EncodingError);
}

} // namespace
} // namespace tovik::bridge
