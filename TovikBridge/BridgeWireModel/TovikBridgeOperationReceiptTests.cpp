/*
 * Exercises the signed receipt and its payload with fixed fixtures. makePayload feeds a Targeting
 * and a few overridable fields through Payload::make, and signedReceipt adds a fixture signature;
 * the receipt tests then compare bytes, edit the text and verify it again. For states that make
 * would refuse, receivedPayload splices JSON members into an encoded payload and decodes that,
 * which brings them before the validators. The expected errors name the exact mismatch, so they
 * also fix which rule is reported first.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceipt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Base64.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeWireModel/ReceiptTestFixtures.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {
namespace {

using platform::json::CoderOptions;
using Error = TovikBridgeOperationReceiptError;
using Payload = TovikBridgeOperationReceiptPayload;
namespace Coding = TovikBridgeOperationReceiptCoding;

using testing::receiptPayloadBytes;
using testing::receiptSignature;

// The window ID is the largest unsigned 32-bit value and one coordinate is negative, so encoding
// has to carry both unharmed. Process 4343 and the window ID recur in receiptFocus, because the
// coalescer rejects a focus that names another window.
const automation::WindowMutationIdentity receiptWindow{4294967295, 4343, 1734489000000000, platform::Rect(10.5, -20, 800, 600),
                                                false};
const automation::FocusedElementIdentity receiptFocus{4343, 4294967295, "AXTextField", "Path/Name é", std::nullopt,
                                                 platform::Rect(20, 30, 200, 24)};

// The parts of a payload that the tests vary. It is filled by position, so {process, {}, failure,
// evidence, {}} means target, no focus, failure, evidence, no outcome; reordering the members
// would change the meaning of the calls or stop them compiling.
struct Targeting {
    std::optional<TovikBridgeOperationTargetReceipt> target;
    std::optional<automation::FocusedElementIdentity> focusedElement;
    std::optional<TovikBridgeTargetAttributionFailure> failure;
    std::optional<std::vector<TovikBridgeOperationTargetEvidence>> evidence;
    std::optional<DesktopActionOutcome::Projection> outcome;
};

// Unless a request ID is given it is derived from the session and the sequence argument, so
// changing the sequence alone still yields a consistent payload. The default digest hashes the
// canonical bytes of the signed session. The two times are constants 250 ms apart.
std::optional<Payload> makePayload(const Targeting& targeting, std::uint64_t sequence = 5,
                                   std::string sessionDigest = Coding::sha256(
                                       Coding::canonicalData(testing::signedSession())),
                                   std::int64_t remaining = 16378, std::optional<platform::UUID> requestID = {}) {
    const auto listener = testing::signedListener();
    const auto session = testing::signedSession();
    const TovikBridgeOperationSessionSequence sessionSequence(sequence);
    return Payload::make(requestID.value_or(Coding::deterministicRequestID(session.sessionID, sessionSequence)),
                         session.sessionID, sessionSequence, std::move(sessionDigest), listener.listenerInstanceID,
                         session.listenerPublicKeySHA256, session.clientInstanceID, listener.host, session.client,
                         TovikBridgeOperation::exactWindowTargetedClick, Coding::sha256(platform::bytesOf("request")),
                         Coding::sha256(platform::bytesOf("response")), targeting.target, targeting.focusedElement,
                         targeting.failure, targeting.evidence, std::nullopt, targeting.outcome, remaining,
                         1734490001000, 1734490001250);
}

Targeting windowTargeting() { return {TovikBridgeOperationTargetReceipt::window(receiptWindow), receiptFocus, {}, {}, {}}; }

DesktopActionOutcome::Projection refusedBridgeOutcome() {
    return DesktopActionOutcome::refused(DesktopActionOutcome::Route::bridge,
                                         DesktopActionOutcome::RefusalReason::targetUnavailable)
        .projection();
}

TovikBridgeOperationReceipt signedReceipt(const Payload& payload) {
    return TovikBridgeOperationReceipt{payload, testing::signPayload(payload)};
}

// Compares against stored bytes and a stored signature, not against a second run of the same code,
// so a change in member order, number format or escaping shows up even if encoding and
// verification still agree with each other.
TEST(TovikBridgeOperationReceipt, MatchesTheCheckedInBytesAndSignature) {
    const std::optional<Payload> payload = makePayload(windowTargeting());
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->schemaVersion(), 1);
    EXPECT_EQ(platform::stringOf(Coding::canonicalData(*payload)), receiptPayloadBytes);
    const TovikBridgeOperationReceipt receipt = signedReceipt(*payload);
    EXPECT_EQ(platform::base64Encode(receipt.signature), receiptSignature);
    const platform::Bytes publicKey = testing::signedListener().publicKey;
    EXPECT_NO_THROW(receipt.validateSignature(publicKey));

    // What the client receives: bridge coding, an unknown key; it verifies and drops the key.
    std::string wire = platform::json::encode(receipt, CoderOptions::bridge());
    // The marker "payload":{ is 11 characters long, so the insertion lands just inside the brace;
    // the trailing comma is valid because payload members follow.
    wire.insert(wire.find("\"payload\":{") + 11, R"("futureField":[1,2],)");
    const auto decoded = platform::json::decode<TovikBridgeOperationReceipt>(wire, CoderOptions::bridge());
    EXPECT_EQ(decoded, receipt);
    EXPECT_NO_THROW(decoded.validateSignature(publicKey));
    // The unknown member is gone from the re-encoded payload, which is why the signature, made
    // without it, still holds.
    EXPECT_EQ(platform::stringOf(Coding::canonicalData(decoded.payload)), receiptPayloadBytes);
}

// Each row changes one spot in the signed text and names the error expected from
// validateSignature. Edits to the request ID, session ID or sequence come back as a session state
// mismatch and not as a bad signature, so that rule is checked before the signature. The same goes
// for the listener key digest.
TEST(TovikBridgeOperationReceipt, EveryChangedSignedFieldFailsWithItsError) {
    const platform::Bytes publicKey = testing::signedListener().publicKey;
    const std::string signedText = platform::stringOf(Coding::canonicalData(signedReceipt(*makePayload(windowTargeting()))));
    const Error badSignature = Error::invalidOperationSignature();
    const Error sessionState = Error::receiptMismatch("operation session state");
    // The replacements are still readable values, so decoding succeeds and the failure comes from
    // verification. Sequence 5 to 6, for instance, leaves a request ID derived from 5. Large
    // integers appear as quoted strings: 18446744073709551615 is the largest unsigned 64-bit
    // value, and a double could not hold it exactly.
    const std::vector<std::tuple<std::string, std::string, Error>> edits = {
        {R"("codeSignatureHash":"00ff)", R"("codeSignatureHash":"01ff)", badSignature},
        {R"(4242)", R"(4243)", badSignature},
        {R"("1734489999000001")", R"("1734489999000002")", badSignature},
        {R"(C0FFEE00)", R"(C0FFEE01)", badSignature},
        {R"(1734490001250)", R"(1734490001251)", badSignature},
        {R"("role":"AXTextField")", R"("role":"AXTextFielD")", badSignature},
        {R"("title":"Path/Name é")", R"("title":"Path/Name e")", badSignature},
        {R"("frame":[[20,30])", R"("frame":[[21,30])", badSignature},
        {R"("processIdentifier":501)", R"("processIdentifier":502)", badSignature},
        {R"("18446744073709551615")", R"("18446744073709551614")", badSignature},
        {R"("a1b2c3)", R"("a1b2c4)", badSignature},
        {R"("listenerInstanceID":"6F1D)", R"("listenerInstanceID":"6F1E)", badSignature},
        {R"("listenerPublicKeySHA256":"21fe)", R"("listenerPublicKeySHA256":"21ff)",
         Error::receiptMismatch("the listener public key digest")},
        {R"("exactWindowTargetedClick")", R"("exactWindowTargetedHotkey")", badSignature},
        {R"(16378)", R"(16377)", badSignature},
        {R"("requestID":"9A11)", R"("requestID":"9A12)", sessionState},
        {R"("requestSHA256":"1f58)", R"("requestSHA256":"1f59)", badSignature},
        {R"("responseSHA256":"a9f4)", R"("responseSHA256":"a9f5)", badSignature},
        {R"("sessionAttestationSHA256":"8427)", R"("sessionAttestationSHA256":"8428)", badSignature},
        {R"("sessionID":"0B1C)", R"("sessionID":"0B1D)", sessionState},
        {R"("sessionSequence":"5")", R"("sessionSequence":"6")", sessionState},
        {R"(1734490001000)", R"(1734490001001)", badSignature},
        {R"([[10.5,-20])", R"([[10.5,-21])", badSignature},
        {R"("isMinimized":false)", R"("isMinimized":true)", badSignature},
        {R"("1734489000000000")", R"("1734489000000001")", badSignature},
        {R"("signature":"cUU8)", R"("signature":"cUU9)", badSignature},
    };
    for (const auto& [from, to, expected] : edits) {
        std::string text = signedText;
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        // Only the first occurrence changes. The length removed is that of the old text in bytes,
        // which matters for the title row, where é takes more bytes than e in UTF-8.
        text.replace(at, from.size(), to);
        const auto receipt = platform::json::decode<TovikBridgeOperationReceipt>(text, CoderOptions::bridge());
        testing::expectError([&] { receipt.validateSignature(publicKey); }, expected, from);
    }
    // Another key is caught by its digest before any signature work, even on a changed payload.
    std::string text = signedText;
    text.replace(text.find("1734490001250"), 13, "1734490001251");
    const auto receipt = platform::json::decode<TovikBridgeOperationReceipt>(text, CoderOptions::bridge());
    testing::expectError([&] { receipt.validateSignature(testing::otherTestKey().publicKey().rawRepresentation()); },
                Error::receiptMismatch("the listener public key digest"), "other key");
}

// Starts with the three shapes make accepts: a target alone, a failure with evidence, and a bridge
// refusal alone. The refusals after them each break a single rule, so no other check can hide the
// one under test.
TEST(TovikBridgeOperationReceiptPayload, MakeProducesNoPayloadForInconsistentFields) {
    const auto failure = TovikBridgeTargetAttributionFailure(automation::DesktopTargetIdentityError::incompleteExactWindow(),
                                                             TovikBridgeTargetAttributionFailure::Stage::preDispatch);
    const std::vector<TovikBridgeOperationTargetEvidence> evidence = {TovikBridgeOperationTargetEvidence{}};
    const auto process = TovikBridgeOperationTargetReceipt::process({4343, 7});
    EXPECT_TRUE(makePayload({process, {}, {}, {}, {}}));
    EXPECT_TRUE(makePayload({{}, {}, failure, evidence, {}}));
    EXPECT_TRUE(makePayload({{}, {}, {}, {}, refusedBridgeOutcome()}));

    EXPECT_FALSE(makePayload({process, {}, failure, evidence, {}}));
    EXPECT_FALSE(makePayload({{}, {}, {}, {}, {}}));
    EXPECT_FALSE(makePayload({{}, {}, {}, {},
                              DesktopActionOutcome::refused(DesktopActionOutcome::Route::local,
                                                            DesktopActionOutcome::RefusalReason::targetUnavailable)
                                  .projection()}));
    EXPECT_FALSE(makePayload({{}, {}, failure, {}, {}}));
    EXPECT_FALSE(makePayload({process, {}, {}, evidence, {}}));
    EXPECT_FALSE(makePayload({process, receiptFocus, {}, {}, {}}));
    EXPECT_FALSE(makePayload(windowTargeting(), 5, ""));
    // "d" passes because the digest is only tested for being empty; that leaves -1 as the sole
    // reason for refusal.
    EXPECT_FALSE(makePayload(windowTargeting(), 5, "d", -1));
    // The ID belongs to sequence 4 while the payload says 5. Zero remaining claims is permitted
    // and so does not cause the refusal.
    EXPECT_FALSE(makePayload(windowTargeting(), 5, "d", 0,
                             Coding::deterministicRequestID(testing::signedSession().sessionID,
                                                            TovikBridgeOperationSessionSequence(4))));
}

// A payload as a client might receive it: the fixed fields plus `targeting` (JSON members).
Payload receivedPayload(const std::string& targeting, const std::string& extra = "") {
    // Starts from a global target because make needs some valid state; that member is then cut out
    // so the caller's members decide the target state.
    std::string text = platform::json::encode(*makePayload({TovikBridgeOperationTargetReceipt::global(), {}, {}, {}, {}}),
                                              CoderOptions::canonical());
    const std::string globalTarget = R"(,"target":{"kind":"global"})";
    text.erase(text.find(globalTarget), globalTarget.size());
    // Inserts before the closing brace. Non-empty arguments must begin with a comma and leave the
    // last member without one.
    text.insert(text.size() - 1, targeting + extra);
    return platform::json::decode<Payload>(text, CoderOptions::bridge());
}

TEST(TovikBridgeOperationReceiptPayload, TargetStateRulesApplyInOrder) {
    const std::string outcome =
        platform::json::encode(refusedBridgeOutcome(), CoderOptions::canonical());
    const std::string failure = R"(,"targetAttributionFailure":{"code":"incomplete_exact_window","message":"m",)"
                                R"("stage":"pre_dispatch"})";
    const std::string evidence = R"(,"targetAttributionEvidence":[{}])";
    const std::string focusedJson =
        R"(,"focusedElement":{"frame":[[20,30],[200,24]],"processIdentifier":4343,"role":"AXTextField",)"
        R"("windowID":4294967295})";
    const std::string process = R"(,"target":{"kind":"process","processIdentifier":4343,"processStartIdentity":"7"})";
    const std::string global = R"(,"target":{"kind":"global"})";

    EXPECT_NO_THROW(receivedPayload(",\"outcome\":" + outcome).validateTargetState());
    EXPECT_NO_THROW(receivedPayload(failure + evidence).validateTargetState());
    EXPECT_NO_THROW(receivedPayload(process).validateTargetState());
    EXPECT_NO_THROW(receivedPayload(global).validateTargetState());
    EXPECT_EQ(receivedPayload(global).resolvedTargetIdentity(), std::nullopt);
    EXPECT_EQ(receivedPayload(process).resolvedTargetIdentity(),
              automation::DesktopTargetIdentity(automation::ApplicationProcessIdentity{4343, 7}));

    // Some rows break more than one rule, and the text shows which is met first: a refusal with
    // evidence but no failure is a targetless failure state, because that branch precedes the
    // evidence check. An empty selectedLeafEvidence array still counts as present. The two focus
    // rows pass the early checks and fail inside resolvedTargetIdentity.
    const std::vector<std::tuple<std::string, std::string>> mismatches = {
        {"", "targetless failure state"},
        {",\"outcome\":" + outcome + ",\"selectedLeafEvidence\":[]", "targetless failure state"},
        {",\"outcome\":" + outcome + evidence, "targetless failure state"},
        {",\"outcome\":" + platform::json::encode(DesktopActionOutcome::refused(
                                                      DesktopActionOutcome::Route::local,
                                                      DesktopActionOutcome::RefusalReason::invalidRequest)
                                                      .projection(),
                                                  CoderOptions::canonical()),
         "targetless failure state"},
        {process + failure + evidence, "target attribution state"},
        {failure, "target attribution evidence state"},
        {process + evidence, "target attribution evidence state"},
        {failure + evidence + focusedJson, "failed target state"},
        {failure + evidence + ",\"selectedLeafEvidence\":[]", "failed target state"},
        {process + focusedJson, "process target focus"},
        {global + focusedJson, "global target focus"},
    };
    for (const auto& [members, what] : mismatches) {
        testing::expectError([&] { receivedPayload(members).validateTargetState(); }, Error::receiptMismatch(what), members);
    }
    // A window target resolves through the coalescer, whose errors pass through unchanged.
    const std::string windowTarget =
        R"(,"target":{"capturedBounds":[[10.5,-20],[800,600]],"kind":"window","processIdentifier":4343,)"
        R"("processStartIdentity":"7","windowID":4294967295})";
    EXPECT_NO_THROW(receivedPayload(windowTarget + focusedJson).validateTargetState());
    std::string otherWindowFocus = focusedJson;
    // Now the focus names window 12 and the target does not. The 10 is the digit count of the old
    // ID.
    otherWindowFocus.replace(otherWindowFocus.find("4294967295"), 10, "12");
    EXPECT_THROW(receivedPayload(windowTarget + otherWindowFocus).validateTargetState(),
                 automation::DesktopTargetIdentityError);

    // No browser connection counts as a canonical target yet: it is neither read nor accepted.
    EXPECT_THROW(receivedPayload(R"(,"target":{"kind":"browser","browserConnectionReceipt":{}})"),
                 platform::json::DecodingError);
    // make accepts this target because it does not ask whether a browser receipt is canonical;
    // validateTargetState does, and refuses it.
    const Payload browser = *makePayload({TovikBridgeOperationTargetReceipt::browser({}), {}, {}, {}, {}});
    testing::expectError([&] { browser.validateTargetState(); }, Error::receiptMismatch("browser target identity"),
                         "browser");
    // Resolving is not validating: without a focus, a browser yields no identity and no error.
    EXPECT_EQ(browser.resolvedTargetIdentity(), std::nullopt);

    // Process id 0 cannot arrive through the target reader; it can only be made locally.
    const Payload noProcess = *makePayload({TovikBridgeOperationTargetReceipt::process({0, 7}), {}, {}, {}, {}});
    // The error comes from resolving the process identity and is not turned into a receipt
    // mismatch, so it is caught by its own type and compared by text. ADD_FAILURE marks the test
    // failed if nothing is thrown.
    try {
        noProcess.validateTargetState();
        ADD_FAILURE();
    } catch (const automation::DesktopTargetIdentityError& error) {
        EXPECT_EQ(error.localizedDescription(), "Target PID must be positive.");
    }
}

TEST(TovikBridgeOperationReceiptPayload, SessionStateNeedsTheDeterministicIdADigestAndACount) {
    EXPECT_NO_THROW(makePayload(windowTargeting())->validateSessionState());
    const std::string base = platform::json::encode(*makePayload(windowTargeting()), CoderOptions::canonical());
    // Each edit breaks one of the three conditions: the request ID still derives from 5 when the
    // sequence says 4, the digest is empty, or the count is -1. decode takes all three in, and the
    // one shared mismatch is expected for each.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {R"("sessionSequence":"5")", R"("sessionSequence":"4")"},
             {R"("sessionAttestationSHA256":"842714b152ff2d03573624e173648ae49ee0d1449eff1e0e3d24ca3128a36901")",
              R"("sessionAttestationSHA256":"")"},
             {R"("remainingClaimCount":16378)", R"("remainingClaimCount":-1)"}}) {
        std::string text = base;
        text.replace(text.find(from), from.size(), to);
        const auto payload = platform::json::decode<Payload>(text, CoderOptions::bridge());
        testing::expectError([&] { payload.validateSessionState(); }, Error::receiptMismatch("operation session state"), to);
    }
}

TEST(TovikBridgeOperationReceiptPayload, CanonicalBytesSurviveABridgeTrip) {
    // Negative zero, the largest start identity, "/" and non-ASCII text in one payload.
    const automation::WindowMutationIdentity edgeWindow{7, 4343, 18446744073709551615u,
                                                        platform::Rect(-0.0, 0.25, 800, 600), std::nullopt};
    automation::FocusedElementIdentity edgeFocus = receiptFocus;
    edgeFocus.windowID = 7;
    // 1e-7 and -0.0 test the number format: writing -0.0 as 0 or rounding the small value away
    // would alter the canonical bytes.
    edgeFocus.frame = platform::Rect(-0.0, 1e-7, 1.5, 24);
    const auto payload = makePayload({TovikBridgeOperationTargetReceipt::window(edgeWindow), edgeFocus, {}, {}, {}});
    ASSERT_TRUE(payload);
    const TovikBridgeOperationReceipt receipt = signedReceipt(*payload);
    const auto trip = platform::json::decode<TovikBridgeOperationReceipt>(
        platform::json::encode(receipt, CoderOptions::bridge()), CoderOptions::bridge());
    // Compares bytes instead of values because -0.0 equals 0.0 in floating point, so comparing
    // values could miss a lost sign.
    EXPECT_EQ(Coding::canonicalData(trip), Coding::canonicalData(receipt));
    // The signature was made before the trip, so it holds only if the decoded payload yields the
    // bytes that were signed.
    EXPECT_NO_THROW(trip.validateSignature(testing::signedListener().publicKey));
}

} // namespace
} // namespace tovik::bridge
