/*
 * Tests how session refusals are coded and when they validate. The coding test uses
 * refusalPayload, whose digests are stand-alone samples, and looks at canonical text, round trips
 * and an unknown disposition. The validation test uses Rollover, whose listener, session, request
 * and successor agree with each other, so a test can spoil one part and expect one particular
 * error. Re-signing after a change separates field mismatches from signature failures.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionRefusal.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeAttestedOperationRequest.hpp"
#include "TovikBridge/BridgeWireModel/ReceiptTestFixtures.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {
namespace {

using platform::json::CoderOptions;
using Refusal = TovikBridgeOperationSessionRefusal;
namespace Coding = TovikBridgeOperationReceiptCoding;

// Builds a payload for coding only. The two digests are taken over short sample texts and not over
// a real request, so this payload is not meant for validate. Passing a successor or nullopt also
// picks the disposition, which keeps the two consistent.
Refusal::Payload refusalPayload(std::optional<TovikBridgeOperationSessionAttestation> successor) {
    const auto session = testing::signedSession();
    Refusal::Payload payload;
    payload.listenerInstanceID = session.listenerInstanceID;
    payload.listenerPublicKeySHA256 = session.listenerPublicKeySHA256;
    payload.sessionID = session.sessionID;
    payload.sessionSequence = TovikBridgeOperationSessionSequence(16384);
    // Derived from the session ID and the sequence just set, so the sequence has to be assigned
    // first.
    payload.requestID = Coding::deterministicRequestID(session.sessionID, payload.sessionSequence);
    payload.clientInstanceID = session.clientInstanceID;
    payload.client = session.client;
    payload.operation = TovikBridgeOperation::scroll;
    payload.requestSHA256 = Coding::sha256(platform::bytesOf("inner"));
    payload.attestedRequestSHA256 = Coding::sha256(platform::bytesOf("attested"));
    payload.disposition = successor ? Refusal::Disposition::sessionRolloverRequired
                                    : Refusal::Disposition::sessionRolloverUnavailable;
    payload.successorSessionAttestation = std::move(successor);
    payload.refusedAtUnixMilliseconds = 1734490002000;
    return payload;
}

TEST(TovikBridgeOperationSessionRefusal, CodesBothRecordsWithTheSuccessorInsideTheSignedPayload) {
    auto successorPayload = testing::sessionPayload();
    // The old ID is saved as the predecessor before the next line replaces it; in the other order
    // the session would name itself, which validateSignature rejects.
    successorPayload.predecessorSessionID = successorPayload.sessionID;
    successorPayload.sessionID = *platform::UUID::make("11111111-2222-4333-8444-555555555555");
    const auto successor = testing::signedSession(successorPayload);

    const Refusal::Payload withSuccessor = refusalPayload(successor);
    const std::string canonical = platform::stringOf(Coding::canonicalData(withSuccessor));
    EXPECT_NE(canonical.find(R"("successorSessionAttestation":{)"), std::string::npos);
    // Finding the successor's own signature in the text shows that the outer signature covers the
    // complete signed record and not only its unsigned fields.
    EXPECT_NE(canonical.find(platform::json::encode(successor.signature, CoderOptions::canonical())), std::string::npos);
    // Payload::encode writes disposition long after listenerInstanceID, yet here it stands
    // directly before it: canonical text orders keys by name, not by the order of the encode
    // calls.
    EXPECT_NE(canonical.find(R"("disposition":"session_rollover_required","listenerInstanceID")"), std::string::npos);
    // The sequence is coded as a JSON string, so the quotes around 16384 are part of the signed
    // bytes.
    EXPECT_NE(canonical.find(R"("sessionSequence":"16384")"), std::string::npos);
    EXPECT_NE(canonical.find(R"("operation":"scroll")"), std::string::npos);
    EXPECT_NE(canonical.find(R"("mutationDispatched":false)"), std::string::npos);
    EXPECT_NE(canonical.find(R"("retrySafe":true)"), std::string::npos);

    const Refusal::Payload without = refusalPayload(std::nullopt);
    // No successor means no key at all; a null under that key would also fail this check.
    EXPECT_EQ(platform::stringOf(Coding::canonicalData(without)).find("successorSessionAttestation"), std::string::npos);

    for (const Refusal::Payload& payload : {withSuccessor, without}) {
        const Refusal refusal{payload, testing::signPayload(payload)};
        const auto decoded =
            platform::json::decode<Refusal>(platform::json::encode(refusal, CoderOptions::bridge()), CoderOptions::bridge());
        EXPECT_EQ(decoded, refusal);
        // Equal canonical bytes after the round trip mean that a signature made before sending
        // still fits the decoded payload.
        EXPECT_EQ(Coding::canonicalData(decoded), Coding::canonicalData(refusal));
        Refusal resigned = refusal;
        // Flips a single bit to show that equality takes in the signature as well as the payload.
        resigned.signature[0] ^= 1;
        EXPECT_NE(resigned, refusal);
    }

    std::string unknown = platform::json::encode(Refusal{without, {}}, CoderOptions::bridge());
    // 28 is the length of session_rollover_unavailable, so exactly that value is swapped for an
    // unknown one and the JSON around it stays well formed.
    unknown.replace(unknown.find("session_rollover_unavailable"), 28, "session_rollover_postponed__");
    EXPECT_THROW(platform::json::decode<Refusal>(unknown, CoderOptions::bridge()), platform::json::DecodingError);
}


// One rollover of the fixture session: the refused request (sequence 7), the successor that
// continues it, and the refusal the listener signs for exactly that request.
struct Rollover {
    TovikBridgeListenerAttestation listener = testing::signedListener();
    TovikBridgeOperationSessionAttestation predecessor = testing::signedSession();
    // The initializer calls attested, which reads listener and predecessor. Members are
    // initialized in declaration order, so both must stay declared above this one.
    TovikBridgeAttestedOperationRequest request = attested(TovikBridgeOperationSessionSequence(7));
    TovikBridgeOperationSessionAttestation successor = successorOf(testing::sessionPayload());

    // Derives the request ID from the given sequence, so a request for any sequence, such as 7 or
    // 8, has an ID that fits it.
    TovikBridgeAttestedOperationRequest attested(TovikBridgeOperationSessionSequence sequence) const {
        return TovikBridgeAttestedOperationRequest{Coding::deterministicRequestID(predecessor.sessionID, sequence),
                                                   predecessor.sessionID,
                                                   sequence,
                                                   listener.listenerInstanceID,
                                                   predecessor.clientInstanceID,
                                                   predecessor.client,
                                                   TovikBridgeRequest::listApplications()};
    }

    // Turns the payload of a session into a signed successor of that session. Fields the caller
    // changed beforehand carry over, and a changed sessionID ends up as the predecessor link,
    // which is how the cases below make successors that are correctly signed but do not fit.
    static TovikBridgeOperationSessionAttestation successorOf(TovikBridgeOperationSessionAttestation::UnsignedPayload payload) {
        // Must come before the new sessionID is set, or the link to the replaced session would be
        // lost.
        payload.predecessorSessionID = payload.sessionID;
        payload.sessionID = *platform::UUID::make("11111111-2222-4333-8444-555555555555");
        // A new session starts with its full budget, the highest count that validateSignature
        // accepts.
        payload.remainingClaimCount = payload.maximumRequestCount;
        return testing::signedSession(payload);
    }

    // Builds the payload that validate accepts from the current members. It is a snapshot: a
    // change to request made before the call is reflected in it, while a later change makes the
    // two disagree. mutationDispatched and retrySafe keep their defaults, false and true, which
    // are the values a valid refusal needs.
    Refusal::Payload payload() const {
        Refusal::Payload result;
        result.listenerInstanceID = listener.listenerInstanceID;
        result.listenerPublicKeySHA256 = Coding::sha256(listener.publicKey);
        result.sessionID = predecessor.sessionID;
        result.sessionSequence = request.sessionSequence;
        result.requestID = request.requestID;
        result.clientInstanceID = predecessor.clientInstanceID;
        result.client = predecessor.client;
        result.operation = request.request.operation();
        // Covers the inner request alone, while the next digest covers the attested request around
        // it. Two cases below swap them to show that they are not interchangeable.
        result.requestSHA256 = Coding::sha256(Coding::canonicalData(request.request));
        result.attestedRequestSHA256 = Coding::sha256(Coding::canonicalData(request));
        result.successorSessionAttestation = successor;
        result.disposition = Refusal::Disposition::sessionRolloverRequired;
        result.refusedAtUnixMilliseconds = 1734490002000;
        return result;
    }

    // Signs whatever payload it is given, valid or not, so a spoiled payload still carries a
    // fitting signature.
    static Refusal signed_(const Refusal::Payload& payload) { return Refusal{payload, testing::signPayload(payload)}; }

    // Checks against the members as they are now, so a case can spoil the request as well as the
    // payload.
    void validate(const Refusal& refusal) const { refusal.validate(listener, predecessor, request); }
};

TEST(TovikBridgeOperationSessionRefusal, ValidatesOnlyForItsRequestSessionAndListener) {
    const Rollover rollover;
    // The payload cases all expect this one error, so the label passed to expectError is what
    // tells a failing case apart.
    const auto mismatch = TovikBridgeOperationReceiptError::receiptMismatch("the operation session rollover refusal");
    const auto badSignature = TovikBridgeOperationReceiptError::invalidOperationSessionSignature();
    const Refusal valid = Rollover::signed_(rollover.payload());
    EXPECT_NO_THROW(rollover.validate(valid));
    Refusal::Payload unavailable = rollover.payload();
    // The successor and the disposition have to change together. Changing just one of them gives
    // two of the failing cases below.
    unavailable.successorSessionAttestation.reset();
    unavailable.disposition = Refusal::Disposition::sessionRolloverUnavailable;
    EXPECT_NO_THROW(rollover.validate(Rollover::signed_(unavailable)));

    // Each case changes one thing and re-signs the payload, so only that change is judged.
    const std::vector<std::pair<std::string, std::function<void(Rollover&, Refusal::Payload&)>>> payloadCases{
        {"another request of the same session",
         [](Rollover& r, Refusal::Payload&) { r.request = r.attested(TovikBridgeOperationSessionSequence(8)); }},
        {"a successor of another client instance",
         [](Rollover&, Refusal::Payload& p) {
             // This successor is properly signed and chained to the right session; the client
             // instance is the only thing that does not fit.
             auto other = testing::sessionPayload();
             other.clientInstanceID = *platform::UUID::make("C0FFEE00-1234-4567-89AB-CDEF01234568");
             p.successorSessionAttestation = Rollover::successorOf(other);
         }},
        {"a successor of another start identity",
         [](Rollover&, Refusal::Payload& p) {
             auto other = testing::sessionPayload();
             // The process identifier stays the same, so this shows that a process is recognized
             // by its start identity too and not by its number alone.
             other.client.processStartIdentity += 1;
             p.successorSessionAttestation = Rollover::successorOf(other);
         }},
        {"a successor chained to another session",
         [](Rollover&, Refusal::Payload& p) {
             // successorOf moves this ID into predecessorSessionID, so the successor claims to
             // replace the session starting with 22222222 and not the refused one.
             auto other = testing::sessionPayload();
             other.sessionID = *platform::UUID::make("22222222-2222-4333-8444-555555555555");
             p.successorSessionAttestation = Rollover::successorOf(other);
         }},
        {"a required rollover without its successor",
         [](Rollover&, Refusal::Payload& p) { p.successorSessionAttestation.reset(); }},
        {"an unavailable rollover with a successor",
         [](Rollover&, Refusal::Payload& p) { p.disposition = Refusal::Disposition::sessionRolloverUnavailable; }},
        {"retrySafe false", [](Rollover&, Refusal::Payload& p) { p.retrySafe = false; }},
        {"mutationDispatched true", [](Rollover&, Refusal::Payload& p) { p.mutationDispatched = true; }},
        {"refused at 0", [](Rollover&, Refusal::Payload& p) { p.refusedAtUnixMilliseconds = 0; }},
        {"the inner digest over the whole request",
         [](Rollover& r, Refusal::Payload& p) { p.requestSHA256 = Coding::sha256(Coding::canonicalData(r.request)); }},
        {"the whole digest over the inner request",
         [](Rollover& r, Refusal::Payload& p) {
             // Puts the inner digest where the digest of the whole attested request belongs, the
             // reverse of the case before.
             p.attestedRequestSHA256 = Coding::sha256(Coding::canonicalData(r.request.request));
         }},
        {"another operation", [](Rollover&, Refusal::Payload& p) { p.operation = TovikBridgeOperation::scroll; }},
        {"a request expecting another listener",
         [](Rollover& r, Refusal::Payload&) {
             // The payload was built before this change and still names the fixture's listener,
             // while the request now expects a different one. The result is the refusal mismatch,
             // not an envelope error.
             r.request.expectedListenerInstanceID = *platform::UUID::make("6F1D2C3B-4A59-4E8F-9D0C-1B2A3F4E5D6D");
         }},
    };
    // Each round starts from a fresh Rollover, so no change leaks into the next case. The payload
    // is built before the change: when the first case moves the request to sequence 8, the payload
    // still speaks of sequence 7.
    for (const auto& [label, change] : payloadCases) {
        Rollover changed;
        Refusal::Payload payload = changed.payload();
        change(changed, payload);
        // Signing comes after the change, so the signature fits the spoiled payload and cannot be
        // the reason for the refusal.
        testing::expectError([&] { changed.validate(Rollover::signed_(payload)); }, mismatch, label);
    }

    // Signatures: by another key, and over the payload without its successor.
    Refusal otherKey = valid;
    // The payload stays valid, so validation gets past the field checks and fails at the
    // signature.
    otherKey.signature = testing::signPayload(valid.payload, testing::otherTestKey());
    testing::expectError([&] { rollover.validate(otherKey); }, badSignature, "signed by another key");
    Refusal withoutSuccessor = valid;
    // The borrowed signature is genuine, but it was made over the unavailable variant. Attaching
    // it to a payload with a successor must fail, which shows that a successor cannot be added
    // after signing.
    withoutSuccessor.signature = testing::signPayload(unavailable);
    testing::expectError([&] { rollover.validate(withoutSuccessor); }, badSignature, "signed without its successor");
    // A successor by another key is refused before any payload field is read.
    Refusal::Payload foreign = rollover.payload();
    // The successor's fields are kept and only the signing key differs, so its own signature check
    // is the one that fails.
    foreign.successorSessionAttestation = testing::signedSession(rollover.successor.unsignedPayload(), testing::otherTestKey());
    // Would cause the mismatch error if the payload fields were read first. Getting the signature
    // error instead proves the order.
    foreign.retrySafe = false;
    testing::expectError([&] { rollover.validate(Rollover::signed_(foreign)); }, badSignature,
                         "a successor signed by another key");

    // The request's own envelope error passes on unchanged.
    Rollover renumbered;
    // The request ID was derived from sequence 7, so with sequence 6 the two no longer belong
    // together.
    renumbered.request.sessionSequence = TovikBridgeOperationSessionSequence(6);
    try {
        // payload() is called after the change and copies the altered sequence, so refusal and
        // request agree and the fault lies in the request envelope alone.
        renumbered.validate(Rollover::signed_(renumbered.payload()));
        ADD_FAILURE() << "passed";
    } catch (const TovikBridgeErrorEnvelope& error) {
        // The envelope check reports its own error type, not a receipt error, so the catch names
        // that type; a different exception would escape and fail the test.
        EXPECT_EQ(error.message(), "Attested Bridge operation request ID does not match its session sequence");
    }
}

} // namespace
} // namespace tovik::bridge
