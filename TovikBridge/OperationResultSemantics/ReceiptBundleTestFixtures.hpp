/*
 * Turns request and response JSON into canonical bytes, and from those derives the digests, the
 * receipt payload, its signature and the finished bundle. The defaults of `BundleParts` agree with
 * one another: request and target name the same window, and response and receipt carry the same
 * outcome. Because `bundleOf` derives everything anew, a test that changes one part gets matching
 * digests and a fresh receipt signature, and what remains is a disagreement in meaning between the
 * parts.
 */
#pragma once

// One honest receipt bundle, as a client exports it after a projected targeted click that the
// host confirmed, built from parts that tests change one at a time. Everything is signed with
// the RFC 8032 TEST 1 key, so the bytes are fixed. Nothing here is used outside tests.

#include <optional>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/ReceiptTestFixtures.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptBundle.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptPayload.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::bridge::testing {

// The clicked window: window 4294967295 of process 4343.
inline const std::string kBundleWindowJson =
    R"({"windowID":4294967295,"ownerProcessIdentifier":4343,"ownerProcessStartIdentity":1734489000000000,)"
    R"("capturedBounds":[[10.5,-20],[800,600]],"isMinimized":false})";

// `windowID` sets only `targetWindowID`; the expected identity stays that of `kBundleWindowJson`.
// Passing 7 therefore gives a request whose target window differs from its own expected window
// 4294967295. The default is the largest unsigned 32-bit value.
inline std::string projectedClickJson(std::int64_t windowID = 4294967295) {
    return R"({"projectedAction":{"_0":{"request":{"targetedClick":{"_0":{"target":{"kind":"coordinates","x":40,"y":50},)"
           R"("clickType":"single","targetProcessIdentifier":4343,"expectedProcessIdentity":)"
           R"({"processIdentifier":4343,"processStartIdentity":1734489000000000},"targetWindowID":)" +
           std::to_string(windowID) + R"(,"expectedWindowIdentity":)" + kBundleWindowJson +
           R"(,"expectedWindowBounds":[[10.5,-20],[800,600]]}}}}}})";
}

// Used for both the response and the receipt's outcome, so the two agree unless a test replaces
// one.
inline DesktopActionOutcome confirmedClick() {
    return DesktopActionOutcome::confirmedChange(
        DesktopActionOutcome::Route::bridge,
        {DesktopActionOutcome::Delivery::Mechanism::accessibilityAction, DesktopActionOutcome::Delivery::Mode::background},
        DesktopActionOutcome::DispatchUnitCount::make(1));
}

// Writes the outcome's projection, the same form the receipt payload holds, so the two can be
// compared.
inline std::string projectedResponseJson(const DesktopActionOutcome& outcome) {
    return R"({"projectedAction":{"_0":{"response":{"ok":{}},"outcome":)" +
           platform::json::encode(outcome.projection(), platform::json::CoderOptions::bridge()) + "}}}";
}

// What a bundle is made of; every digest, canonical byte string and signature is derived.
struct BundleParts {
    // The receipt takes its listener instance, public key digest and host from here, and its
    // session ID and client fields from `session`; replacing either changes the payload too.
    TovikBridgeListenerAttestation listener = signedListener();
    TovikBridgeOperationSessionAttestation session = signedSession();
    std::string request = projectedClickJson();
    std::string response = projectedResponseJson(confirmedClick());
    TovikBridgeOperationSessionSequence sequence = TovikBridgeOperationSessionSequence(5);
    // Not derived from `request`: a test that changes the clicked window there must change this
    // too, or the receipt names another window.
    std::optional<TovikBridgeOperationTargetReceipt> target = TovikBridgeOperationTargetReceipt::window(
        platform::json::decode<automation::WindowMutationIdentity>(kBundleWindowJson, platform::json::CoderOptions::bridge()));
    std::optional<DesktopActionOutcome::Projection> outcome = confirmedClick().projection();
    std::int64_t remainingClaimCount = 16378;
    // The receipt covers 250 units of time, from 1734490001000 to 1734490001250.
    std::int64_t startedAt = 1734490001000;
    std::int64_t completedAt = 1734490001250;
};

inline TovikBridgeOperationReceiptBundle bundleOf(const BundleParts& parts = {}) {
    namespace Coding = TovikBridgeOperationReceiptCoding;
    const auto options = platform::json::CoderOptions::bridge();
    // Decoded first, so the digests cover the bytes `canonicalData` writes and not the spacing or
    // layout of the JSON a test supplies.
    const auto decodedRequest = platform::json::decode<TovikBridgeRequest>(parts.request, options);
    const platform::Bytes request = Coding::canonicalData(decodedRequest);
    const platform::Bytes response =
        Coding::canonicalData(platform::json::decode<TovikBridgeResponse>(parts.response, options));
    // The request ID follows from session ID and sequence, and the operation from the decoded
    // request, so none of them can be set apart from its source. The session digest covers the
    // whole attestation, while the session bytes in the bundle below are those of its unsigned
    // payload.
    const auto payload = TovikBridgeOperationReceiptPayload::make(
        Coding::deterministicRequestID(parts.session.sessionID, parts.sequence), parts.session.sessionID,
        parts.sequence, Coding::sha256(Coding::canonicalData(parts.session)), parts.listener.listenerInstanceID,
        Coding::sha256(parts.listener.publicKey), parts.session.clientInstanceID, parts.listener.host,
        parts.session.client, decodedRequest.operation(), Coding::sha256(request), Coding::sha256(response),
        parts.target, std::nullopt, std::nullopt, std::nullopt, std::nullopt, parts.outcome, parts.remainingClaimCount,
        parts.startedAt, parts.completedAt);
    EXPECT_TRUE(payload) << "the fixture's receipt payload is not well formed";
    // Signed last, over the finished payload; a test that alters the payload afterwards holds a
    // signature for the earlier one.
    const TovikBridgeOperationReceipt receipt{*payload, signPayload(*payload)};
    return TovikBridgeOperationReceiptBundle{parts.listener,
                                             parts.session,
                                             receipt,
                                             Coding::canonicalData(parts.listener.unsignedPayload()),
                                             Coding::canonicalData(parts.session.unsignedPayload()),
                                             Coding::canonicalData(receipt.payload),
                                             request,
                                             response};
}

} // namespace tovik::bridge::testing
