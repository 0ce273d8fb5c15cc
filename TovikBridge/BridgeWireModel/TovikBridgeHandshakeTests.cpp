/*
 * Drives the handshake request and response through JSON text and back, then asks the response's
 * `supports...` predicates about hosts of different versions. Each coding test starts from a text
 * or a built value, codes it with `bridge`, and checks the fields or the text that comes out;
 * where the whole value must survive, the `canonical` encodings of both sides are compared. The
 * predicate test does no coding until its last part: it builds responses with the `response`
 * helper and varies one condition at a time, so a wrong answer points at one rule. The tests share
 * no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikBridge/BridgeWireModel/ReceiptTestFixtures.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHandshake.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHandshakeResponse.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using Op = TovikBridgeOperation;
using Response = TovikBridgeHandshakeResponse;
using platform::testing::expectJsonEquals;

// Fills the response by position, so the values must stand in the order in which the struct
// declares its members; a member added in the middle of the struct shifts the ones after it.
// Leaving out `enabled` gives an absent list, which means every advertised operation is enabled,
// while passing an empty vector means none is.
Response response(TovikBridgeProtocolVersion version, std::vector<Op> supported,
                  std::optional<std::vector<Op>> enabled = std::nullopt,
                  std::optional<std::vector<std::string>> capabilities = std::nullopt) {
    return Response{version,
                    TovikBridgeHostKind::gui,
                    std::nullopt,
                    std::move(supported),
                    std::nullopt,
                    std::move(enabled),
                    {},
                    std::nullopt,
                    std::move(capabilities),
                    std::nullopt,
                    std::nullopt,
                    std::nullopt};
}

TEST(TovikBridgeHandshake, RequestWithOnlyRequiredFieldsRoundTrips) {
    // The expected text has `client` first although the input below has it second, so the output
    // order does not follow the order received.
    const std::string text =
        R"({"client":{"processIdentifier":42},"protocolVersion":{"major":1,"minor":43}})";
    // `requestedHostKind` is sent as an explicit null, which must read the same as a missing key
    // and must not be written back.
    const auto handshake = json::decode<TovikBridgeHandshake>(
        R"({"protocolVersion":{"major":1,"minor":43},"client":{"processIdentifier":42},"requestedHostKind":null})",
        bridge);
    // One present optional is enough to make the whole expression true and fail the check.
    EXPECT_FALSE(handshake.requestedHostKind || handshake.operationClientInstanceID ||
                 handshake.replacingOperationSessionID || handshake.clientCapabilities);
    EXPECT_EQ(json::encode(handshake, bridge), text);
    // The three texts lack the version, lack the client, and spell the host kind `Gui` instead of
    // `gui`. The last shows that an optional field may be missing but may not hold an unknown
    // name.
    for (const char* missing :
         {R"({"client":{"processIdentifier":42}})", R"({"protocolVersion":{"major":1,"minor":43}})",
          R"({"protocolVersion":{"major":1,"minor":43},"client":{"processIdentifier":1},)"
          R"("requestedHostKind":"Gui"})"}) {
        SCOPED_TRACE(missing);
        EXPECT_THROW(json::decode<TovikBridgeHandshake>(missing, bridge), json::DecodingError);
    }
    // The slash and the non-ASCII letter in the host name check that escaping, if any, is undone
    // on reading.
    const TovikBridgeClientIdentity client{"app.tovik.tovik", "ABCDE12345", 42, "host/ü"};
    // The first UUID is given in lower case and expected in upper case on the wire, so the output
    // uses the UUID's own spelling and not the caller's.
    const TovikBridgeHandshake full{{1, 29},
                                    client,
                                    TovikBridgeHostKind::inProcess,
                                    platform::UUID::make("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"),
                                    platform::UUID::make("00000000-0000-4000-8000-000000000001"),
                                    std::vector<std::string>{"producerBoundSnapshotReferences"}};
    const std::string wire = json::encode(full, bridge);
    // Compared as JSON and not as text, because the expected literal has its own key order and
    // line breaks.
    expectJsonEquals(
        wire, R"({"protocolVersion":{"major":1,"minor":29},"client":{"bundleIdentifier":"app.tovik.tovik",
        "teamIdentifier":"ABCDE12345","processIdentifier":42,"hostname":"host/ü"},"requestedHostKind":"inProcess",
        "operationClientInstanceID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        "replacingOperationSessionID":"00000000-0000-4000-8000-000000000001",
        "clientCapabilities":["producerBoundSnapshotReferences"]})");
    // Comparing the canonical encodings covers every field that is written, so one dropped while
    // decoding shows up as a difference.
    EXPECT_EQ(json::encode(json::decode<TovikBridgeHandshake>(wire, bridge), canonical),
              json::encode(full, canonical));
}

// Covers which keys are required, which may be missing or null, and which are left out when their
// value is empty.
TEST(TovikBridgeHandshake, ResponseKeyPresenceRules) {
    const auto minimal = json::decode<Response>(
        R"({"negotiatedVersion":{"major":1,"minor":0},"hostKind":"helper","supportedOperations":[],"permissionTags":null})",
        bridge);
    // The map has no absent state in memory, so a null on the wire becomes an empty map.
    EXPECT_TRUE(minimal.permissionTags.empty());
    EXPECT_FALSE(minimal.enabledOperations || minimal.hostCapabilities || minimal.build ||
                 minimal.permissions);
    EXPECT_EQ(json::encode(minimal, bridge),
              R"({"hostKind":"helper","negotiatedVersion":{"major":1,"minor":0},"supportedOperations":[]})");

    // Both lists are present but empty, and the two are treated differently. An empty
    // `enabledOperations` has to reach the client, since dropping the key would turn "nothing is
    // enabled" into "everything advertised is enabled".
    Response emptyLists = response({1, 43}, {Op::click}, std::vector<Op>{}, std::vector<std::string>{});
    const std::string text = json::encode(emptyLists, bridge);
    EXPECT_NE(text.find(R"("enabledOperations":[])"), std::string::npos);
    EXPECT_EQ(text.find("hostCapabilities"), std::string::npos);
    EXPECT_EQ(text.find("permissionTags"), std::string::npos);
    // After the round trip the enabled list is still present and empty, while the capability list
    // has become absent. A response with an empty capability list is therefore not equal in memory
    // to what is read back.
    const Response back = json::decode<Response>(text, bridge);
    EXPECT_EQ(back.enabledOperations, std::vector<Op>{});
    EXPECT_FALSE(back.hostCapabilities);

    // Unknown names fail the whole response; nothing is cross-checked otherwise.
    for (
        const char* text2 :
        {R"({"negotiatedVersion":{"major":1,"minor":0},"hostKind":"gui","supportedOperations":["clik"]})",
         R"({"negotiatedVersion":{"major":1,"minor":0},"hostKind":"gui","supportedOperations":[],"enabledOperations":["x"]})",
         R"({"negotiatedVersion":{"major":1,"minor":0},"hostKind":"gui","supportedOperations":[],"permissionTags":{"click":["camera"]}})",
         R"({"negotiatedVersion":{"major":1,"minor":0},"hostKind":"daemon","supportedOperations":[]})",
         R"({"negotiatedVersion":{"major":1,"minor":0},"hostKind":"gui"})",
         R"({"hostKind":"gui","supportedOperations":[]})"}) {
        // In order: a misspelt supported operation, an unknown enabled operation, an unknown
        // permission kind, an unknown host kind, then a text without `supportedOperations` and one
        // without `negotiatedVersion`.
        SCOPED_TRACE(text2);
        EXPECT_THROW(json::decode<Response>(text2, bridge), json::DecodingError);
    }
    // `click` is enabled without being advertised, and it is kept as sent. The keys of
    // `permissionTags` are plain strings, so `notAnOperation` passes, whereas the values are enum
    // names and must be known.
    const auto unadvertised = json::decode<Response>(
        R"({"negotiatedVersion":{"major":1,"minor":0},"hostKind":"gui","supportedOperations":[],"enabledOperations":["click"],)"
        R"("permissionTags":{"notAnOperation":["postEvent"]}})",
        bridge);
    EXPECT_EQ(unadvertised.enabledOperations, std::vector<Op>{Op::click});
    EXPECT_EQ(unadvertised.permissionTags.at("notAnOperation"),
              std::vector<TovikBridgePermissionKind>{TovikBridgePermissionKind::postEvent});
}

// Fills the fields with values that are easily damaged in coding: the largest 64-bit integer,
// non-ASCII text, a fractional date and a negative zero.
TEST(TovikBridgeHandshake, FullResponseKeepsCanonicalBytesThroughTheWire) {
    Response full = response({1, 43}, {Op::_appleScriptProbe, Op::click}, std::vector<Op>{Op::click},
                             std::vector<std::string>{"attestedOperationReceipts", "backgroundBridgeHost"});
    full.build = "2.1 (57)";
    full.permissions = automation::PermissionsStatus{true, true, false, true};
    full.permissionTags = {{"click", {TovikBridgePermissionKind::postEvent}}};
    // This start identity is the largest unsigned 64-bit value; a double cannot hold it exactly,
    // so a coder that went through one would change it.
    full.hostIdentity = TovikBridgeHostIdentity(7, 18446744073709551615ULL, "app.zef/ü", std::nullopt,
                                                std::nullopt, std::nullopt, std::nullopt);
    using Diagnostic = ScreenCaptureKitOwnershipDiagnostic;
    // The time lies a quarter of a second past 2024-03-01 12:00:00 UTC, and the canonical text
    // checked below shows whole seconds only. The last argument is negative zero, which is the
    // `timeoutSeconds` looked for below.
    full.screenCaptureKitReadiness = ScreenCaptureKitReadiness{
        ScreenCaptureKitReadiness::State::blocked, platform::Date::fromSecondsSince1970(1709294400.25),
        Diagnostic(Diagnostic::Kind::ownedByAnotherProcess, Diagnostic::Stage::admission,
                   "held by /usr/bin/ü", std::nullopt, std::nullopt, std::nullopt, -0.0)};
    full.operationAttestation = testing::signedListener();
    full.operationSessionAttestation = testing::signedSession();
    const std::string wire = json::encode(full, bridge);
    const Response received = json::decode<Response>(wire, bridge);
    // Equal canonical text on both sides matters for data that is signed or hashed in that form:
    // the receiver must be able to rebuild the same bytes from what it decoded.
    EXPECT_EQ(json::encode(received, canonical), json::encode(full, canonical));
    // Looks for the sign in the text because `-0.0 == 0.0` is true for doubles, so a comparison by
    // value would miss its loss.
    EXPECT_NE(json::encode(received, canonical).find(R"("timeoutSeconds":-0)"), std::string::npos);
    EXPECT_NE(json::encode(received, canonical).find(R"("observedAt":"2024-03-01T12:00:00Z")"),
              std::string::npos);
    // These comparisons look at the decoded values themselves, in addition to the text above.
    EXPECT_EQ(received.operationAttestation, full.operationAttestation);
    EXPECT_EQ(received.operationSessionAttestation, full.operationSessionAttestation);
    EXPECT_EQ(received.hostIdentity, full.hostIdentity);
    // The list keeps the order in which it was sent; it is not sorted or reduced to a set.
    EXPECT_EQ(received.supportedOperations, (std::vector<Op>{Op::_appleScriptProbe, Op::click}));
}

// Tests each predicate just below and at its version floor, then without one of the other things
// it needs. Versions are pairs of integers: minor 10 is below minor 11, and a higher major wins
// whatever the minor is.
TEST(TovikBridgeHandshake, Predicates) {
    using V = TovikBridgeProtocolVersion;
    // Holds everything the scroll predicates ask for, so the cases below can fail only through the
    // version, the operations or a deliberately shorter list.
    const std::vector<std::string> scrollCaps{
        "attestedOperationReceipts", "requestPinnedExactWindowScrollReceipt", "backgroundCoordinateScroll"};
    // The operation is advertised and enabled, yet 1.10 is below the floor of 1.11.
    EXPECT_FALSE(response({1, 10}, {Op::targetedScroll}, std::vector<Op>{Op::targetedScroll})
                     .supportsTargetedScroll());
    // No enabled list is given, so being advertised is enough.
    EXPECT_TRUE(response({1, 11}, {Op::targetedScroll}).supportsTargetedScroll());
    // Once an enabled list is present it decides: it names only `click`, so targeted scroll is off
    // although advertised.
    EXPECT_FALSE(
        response({1, 11}, {Op::targetedScroll}, std::vector<Op>{Op::click}).supportsTargetedScroll());
    // The reverse case: enabled but not advertised is not enough either.
    EXPECT_FALSE(response({1, 11}, {}, std::vector<Op>{Op::targetedScroll}).supportsTargetedScroll());

    // Here the floor is 1.35, so 1.34 with the same operations and capabilities is refused.
    EXPECT_TRUE(response({1, 35}, {Op::targetedScroll}, std::nullopt, scrollCaps)
                    .supportsRequestPinnedExactWindowScrollReceipt());
    EXPECT_FALSE(response({1, 34}, {Op::targetedScroll}, std::nullopt, scrollCaps)
                     .supportsRequestPinnedExactWindowScrollReceipt());
    // Same capabilities, but the floor is 1.43.
    EXPECT_TRUE(response({1, 43}, {Op::targetedScroll}, std::nullopt, scrollCaps)
                    .supportsBackgroundCoordinateScroll());
    EXPECT_FALSE(response({1, 42}, {Op::targetedScroll}, std::nullopt, scrollCaps)
                     .supportsBackgroundCoordinateScroll());
    // `backgroundCoordinateScroll` does not stand alone: without
    // `requestPinnedExactWindowScrollReceipt` the answer is false even at 1.43.
    EXPECT_FALSE(response({1, 43}, {Op::targetedScroll}, std::nullopt,
                          std::vector<std::string>{"attestedOperationReceipts", "backgroundCoordinateScroll"})
                     .supportsBackgroundCoordinateScroll());
    // Capabilities do not replace the operation, which must still be advertised.
    EXPECT_FALSE(response({1, 43}, {}, std::nullopt, scrollCaps).supportsBackgroundCoordinateScroll());

    const std::vector<std::string> dragCaps{"exactWindowDrag", "attestedOperationReceipts"};
    EXPECT_TRUE(response({1, 39}, {Op::exactWindowDrag}, std::nullopt, dragCaps).supportsExactWindowDrag());
    EXPECT_FALSE(response({1, 38}, {Op::exactWindowDrag}, std::nullopt, dragCaps).supportsExactWindowDrag());
    // The drag capability without `attestedOperationReceipts` is refused at the floor version.
    EXPECT_FALSE(
        response({1, 39}, {Op::exactWindowDrag}, std::nullopt, std::vector<std::string>{"exactWindowDrag"})
            .supportsExactWindowDrag());
    // An empty enabled list switches off the advertised operation.
    EXPECT_FALSE(
        response({1, 39}, {Op::exactWindowDrag}, std::vector<Op>{}, dragCaps).supportsExactWindowDrag());

    const std::vector<std::string> hotkeyCaps{"clipboardGuardedExactWindowHotkeys",
                                              "preparedClipboardGuardedExactWindowHotkeys",
                                              "attestedOperationReceipts"};
    // The two responses differ only in the minor version, which isolates the floors: 1.40 allows
    // the guarded form only, and 1.41 allows the prepared form as well.
    const Response at140 = response({1, 40}, {Op::exactWindowTargetedHotkey}, std::nullopt, hotkeyCaps);
    EXPECT_TRUE(at140.supportsClipboardGuardedExactWindowHotkeys());
    EXPECT_FALSE(at140.supportsPreparedClipboardGuardedExactWindowHotkeys());
    const Response at141 = response({1, 41}, {Op::exactWindowTargetedHotkey}, std::nullopt, hotkeyCaps);
    EXPECT_TRUE(at141.supportsClipboardGuardedExactWindowHotkeys());
    EXPECT_TRUE(at141.supportsPreparedClipboardGuardedExactWindowHotkeys());
    // The prepared form's own capability is not sufficient by itself, even at its floor version.
    EXPECT_FALSE(response({1, 41}, {Op::exactWindowTargetedHotkey}, std::nullopt,
                          std::vector<std::string>{"preparedClipboardGuardedExactWindowHotkeys"})
                     .supportsPreparedClipboardGuardedExactWindowHotkeys());
    // Keys that name their snapshot need the version alone, and the hot-key operation enabled.
    EXPECT_TRUE(response({1, 44}, {Op::exactWindowTargetedHotkey}).supportsSnapshotNamedExactWindowHotkeys());
    // Having the clipboard capabilities does not help here, since 1.41 is below the floor of 1.44.
    EXPECT_FALSE(at141.supportsSnapshotNamedExactWindowHotkeys());
    EXPECT_FALSE(response({1, 43}, {Op::exactWindowTargetedHotkey}).supportsSnapshotNamedExactWindowHotkeys());
    EXPECT_FALSE(response({1, 44}, {Op::exactWindowTargetedHotkey}, std::vector<Op>{})
                     .supportsSnapshotNamedExactWindowHotkeys());

    const std::vector<std::string> treeCaps{"desktopObservationFreshAccessibilityTree"};
    // Unlike the predicates above, this one has no version floor at 1.0 and ignores the enabled
    // list: the list is empty and the answer is still true. It needs the advertised operation and
    // the capability, and the next two checks each take one of them away.
    EXPECT_TRUE(response({1, 0}, {Op::desktopObservation}, std::vector<Op>{}, treeCaps)
                    .supportsDesktopObservationFreshAccessibilityTree());
    EXPECT_FALSE(
        response({1, 0}, {Op::desktopObservation}).supportsDesktopObservationFreshAccessibilityTree());
    EXPECT_FALSE(
        response({1, 0}, {}, std::nullopt, treeCaps).supportsDesktopObservationFreshAccessibilityTree());

    // A later major passes every version floor; an empty capability list read back is absent.
    std::vector<std::string> everything = scrollCaps;
    // `attestedOperationReceipts` is in both source lists and so occurs twice; this does no harm,
    // because capabilities are tested by membership.
    everything.insert(everything.end(), hotkeyCaps.begin(), hotkeyCaps.end());
    everything.insert(everything.end(), {"exactWindowDrag", "desktopObservationFreshAccessibilityTree"});
    const Response v2 = response(
        V{2, 0},
        {Op::targetedScroll, Op::exactWindowDrag, Op::exactWindowTargetedHotkey, Op::desktopObservation},
        std::nullopt, everything);
    // Version 2.0 has a minor of 0, below every floor used above, so comparing the minor alone
    // would make the versioned predicates fail here.
    EXPECT_TRUE(v2.supportsTargetedScroll() && v2.supportsRequestPinnedExactWindowScrollReceipt() &&
                v2.supportsBackgroundCoordinateScroll() && v2.supportsExactWindowDrag() &&
                v2.supportsClipboardGuardedExactWindowHotkeys() && v2.supportsSnapshotNamedExactWindowHotkeys() &&
                v2.supportsPreparedClipboardGuardedExactWindowHotkeys() &&
                v2.supportsDesktopObservationFreshAccessibilityTree());
    // Copies the response that passes everything and empties only its capability list, so any
    // predicate that changes its answer depends on capabilities.
    Response noCaps = v2;
    noCaps.hostCapabilities = std::vector<std::string>{};
    const Response readBack = json::decode<Response>(json::encode(noCaps, bridge), bridge);
    EXPECT_FALSE(readBack.hostCapabilities);
    // Targeted scroll rests on the version and the operation, both of which survive the round
    // trip.
    EXPECT_TRUE(readBack.supportsTargetedScroll());
    EXPECT_FALSE(readBack.supportsRequestPinnedExactWindowScrollReceipt() ||
                 readBack.supportsExactWindowDrag() ||
                 readBack.supportsClipboardGuardedExactWindowHotkeys() ||
                 readBack.supportsDesktopObservationFreshAccessibilityTree());
}

} // namespace
} // namespace tovik::bridge
