/*
 * Checks how a producer's answer to a certification request is decoded and then validated in
 * stages. One fixture builds a run context and a matching response, and the tests copy that
 * response, spoil one part and compare the text of the resulting error with the expected one.
 * Decoding comes first, with closed key sets for the payload, the attestation response and the
 * shorter wire response. Validation then runs from the envelope to the listener's signature, the
 * listener identity and last the evidence, so the message shows which stage stopped the response.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/DecodingError.hpp"
#include "TovikBridge/BridgeWireModel/ReceiptTestFixtures.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationMonitorSealTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerWireResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
namespace certificationTesting = testing::certification;
using ProducerResponse = TovikBridgeCertificationProducerAttestationResponse;
using ProducerPayload = TovikBridgeCertificationProducerPayload;
using ProducerKind = TovikBridgeCertificationProducerAttestationKind;

// What a check threw, in the words a caller sees: an envelope's message, a receipt error's
// description, a decoding error's debug description; "valid" when nothing was thrown.
std::string producerResponseVerdict(const std::function<void()>& check) {
    // Handlers are tried from top to bottom, so an exception that fits more than one is reported
    // by the first. An exception of an unrelated type leaves this function, and GoogleTest then
    // fails the test instead of comparing a text.
    try {
        check();
        return "valid";
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        return envelope.message();
    } catch (const json::DecodingError& error) {
        return error.debugDescription();
    } catch (const platform::Error& error) {
        return error.localizedDescription();
    }
}

// Builds the expected text through the same factory as the real error, so a test pins the subject
// of the mismatch and not the wording around it.
std::string producerMismatch(const std::string& subject) {
    return TovikBridgeOperationReceiptError::receiptMismatch(subject).localizedDescription();
}

// A monitor seal answered for the seal fixtures' run by their producer, bound to the test
// listener.
struct ProducerResponseFixture {
    // Must stay declared before response: members are initialised in declaration order, and the
    // response's initialiser reads this context. The listener is swapped in before the seal is
    // built, so the seal, the listener instance and the key digest all come from the same
    // attestation.
    TovikBridgeCertificationPayloadValidationContext context = [] {
        auto sealed = certificationTesting::sealContext();
        sealed.listenerAttestation = testing::signedListener();
        return sealed;
    }();
    // The echoed values are taken from the context, not written out again, so the unchanged
    // response passes both checks. The challenge is the exception: 64 lower-case characters that
    // meet the shape rule tested below.
    ProducerResponse response{1,
                              ProducerKind::monitorSeal,
                              context.request.executionNonce,
                              context.request.monitorInstanceID,
                              std::string(64, 'a'),
                              context.listenerAttestation.listenerInstanceID,
                              ProducerResponse::listenerPublicKeyDigest(context.listenerAttestation),
                              context.producer,
                              ProducerPayload::monitorSeal(certificationTesting::validSeal(context)),
                              1'734'490'000'789};

    std::string envelopeVerdict(const ProducerResponse& candidate) const {
        return producerResponseVerdict(
            [&] { candidate.validateEnvelope(context.request, certificationTesting::throwawayTeam); });
    }
    // The listener is a separate argument so that a test can pair a response with an attestation
    // other than the one it was built from.
    std::string fullVerdict(const ProducerResponse& candidate,
                            const TovikBridgeListenerAttestation& listener) const {
        return producerResponseVerdict(
            [&] { candidate.validate(context.request, listener, certificationTesting::throwawayTeam); });
    }
};

// Gives an untyped tree, so a test can drop or add keys that the typed encoders would not let it
// change.
json::Value producerJsonTree(const std::string& text) {
    return json::decode<json::Value>(text, bridge);
}

TEST(TovikBridgeCertificationProducerPayload, DecodesExactlyOneTypedCaseAndNothingBeside) {
    const ProducerResponseFixture fixture;
    const std::string seal = json::encode(certificationTesting::validSeal(fixture.context), bridge);
    const std::string oneCase = "Certification producer payload must contain exactly one typed case";
    // The two messages divide the bad inputs by the number of known cases. None, as in {} or a
    // lone somethingElse, or two at once gives the one-case message; exactly one known case with a
    // stranger beside it gives the closed-keys message, even if the stranger's value is null.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{}", oneCase},
        {R"({"somethingElse":{}})", oneCase},
        {R"({"monitorSeal":)" + seal + R"(,"observerSemantic":{}})", oneCase},
        {R"({"monitorSeal":)" + seal + R"(,"extra":null})",
         "Certification producer payload keys are not closed"},
        {R"({"monitorSeal":)" + seal + "}", "valid"},
    };
    for (const auto& [text, verdict] : cases)
        EXPECT_EQ(producerResponseVerdict([&] { (void)json::decode<ProducerPayload>(text, bridge); }),
                  verdict)
            << text;

    const ProducerPayload payload = json::decode<ProducerPayload>(R"({"monitorSeal":)" + seal + "}", bridge);
    EXPECT_EQ(payload.kind(), ProducerKind::monitorSeal);
    EXPECT_EQ(json::decode<ProducerPayload>(json::encode(payload, bridge), bridge), payload);
    // A single key in the output means that the unused cases are left out, not written as null; a
    // null key would be refused on the way back in.
    EXPECT_EQ(producerJsonTree(json::encode(payload, bridge)).asObject()->size(), 1u);
}

TEST(TovikBridgeCertificationProducerResponses, DecodeOnlyTheirClosedKeySetsAndRoundTrip) {
    const ProducerResponseFixture fixture;
    const ProducerResponse& response = fixture.response;
    const std::string encoded = json::encode(response, bridge);
    EXPECT_EQ(json::decode<ProducerResponse>(encoded, bridge), response);

    json::Value tree = producerJsonTree(encoded);
    // Removes the member from the tree in place. The key check demands the exact set, so a missing
    // key earns the same "not closed" message as a surplus one.
    std::erase_if(*tree.asObject(), [](const json::Value::Member& member) {
        return member.key == "observedAtUnixMilliseconds";
    });
    EXPECT_EQ(producerResponseVerdict([&] { (void)json::fromValue<ProducerResponse>(tree, bridge); }),
              "Certification producer attestation response keys are not closed");

    // Initialised by position with the eight values both responses share, leaving out producer and
    // observedAtUnixMilliseconds. Keep the order when editing: two swapped strings, such as nonce
    // and challenge, would still compile and still survive the round trip.
    const TovikBridgeCertificationProducerWireResponse wire{
        response.schemaVersion,           response.kind,      response.executionNonce,
        response.monitorInstanceID,       response.challenge, response.listenerInstanceID,
        response.listenerPublicKeySHA256, response.payload};
    const std::string wireText = json::encode(wire, bridge);
    EXPECT_EQ(json::decode<TovikBridgeCertificationProducerWireResponse>(wireText, bridge), wire);
    json::Value withProducer = producerJsonTree(wireText);
    // The added value is a well-formed producer, so the refusal is about the key being present and
    // not about its content.
    withProducer.set("producer", producerJsonTree(json::encode(response.producer, bridge)));
    EXPECT_EQ(producerResponseVerdict([&] {
                  (void)json::fromValue<TovikBridgeCertificationProducerWireResponse>(withProducer, bridge);
              }),
              "Certification producer response keys are not closed");
}

TEST(TovikBridgeCertificationProducerResponses, EnvelopeBindsTheResponseToItsRequestInOrder) {
    const ProducerResponseFixture fixture;
    const std::string envelope = producerMismatch("certification producer response envelope");
    struct Case {
        std::string label;
        // Receives both sides by reference, since some cases spoil the request, some the response,
        // and one has to change them together.
        std::function<void(ProducerResponse&, TovikBridgeCertificationProducerAttestationRequest&)> change;
        std::string verdict;
    };
    using Request = TovikBridgeCertificationProducerAttestationRequest;
    // The rows pin the edges of the time stamp: 0 is refused, 9007199254740991 (2^53 - 1) passes
    // and 9007199254740992 (2^53) is refused. Faults in the request or in the producer's
    // authorization have messages of their own, while a wrong echo, shape, payload case or time
    // stamp shares the envelope message.
    const std::vector<Case> cases = {
        {"as built", [](ProducerResponse&, Request&) {}, "valid"},
        {"latest time stamp",
         [](ProducerResponse& r, Request&) { r.observedAtUnixMilliseconds = 9007199254740991; }, "valid"},
        {"request of schema 2", [](ProducerResponse&, Request& q) { q.schemaVersion = 2; },
         "Certification producer request is outside its closed transport bounds"},
        {"expected producer of start 0",
         [](ProducerResponse&, Request& q) { q.expectedProducer.processStartIdentity = 0; },
         "Certification producer identity is invalid"},
        {"seal answered by the controller",
         [](ProducerResponse& r, Request&) {
             r.producer.signingIdentifier =
                 std::string(TovikBridgeConstants::certificationControllerBundleIdentifier);
         },
         producerMismatch("certification producer authorization")},
        {"response schema 2", [](ProducerResponse& r, Request&) { r.schemaVersion = 2; }, envelope},
        {"another kind echoed",
         [](ProducerResponse& r, Request&) { r.kind = ProducerKind::crashInventoryPair; }, envelope},
        {"observer request answered by a crash pair",
         [](ProducerResponse& r, Request& q) {
             // The kind changes on both sides so that the echo still agrees, and the controller's
             // identifier goes with it. What remains out of step is the payload, whose case is
             // crashInventoryPair under an observerSemantic kind.
             q.kind = ProducerKind::observerSemantic;
             r.kind = ProducerKind::observerSemantic;
             r.producer.signingIdentifier =
                 std::string(TovikBridgeConstants::certificationControllerBundleIdentifier);
             r.payload = ProducerPayload::crashInventoryPair({});
         },
         envelope},
        {"another nonce", [](ProducerResponse& r, Request&) { r.executionNonce = std::string(64, 'f'); },
         envelope},
        {"another monitor instance",
         [](ProducerResponse& r, Request&) {
             // A version 4 identifier, so its form is fine and the refusal comes from its
             // differing from the request's.
             r.monitorInstanceID = *platform::UUID::make("1D2A6C1E-3F4B-4A5C-9D6E-7F8091A2B3C4");
         },
         envelope},
        {"upper-case challenge", [](ProducerResponse& r, Request&) { r.challenge = std::string(64, 'A'); },
         envelope},
        {"short challenge", [](ProducerResponse& r, Request&) { r.challenge = std::string(63, 'a'); },
         envelope},
        {"version 1 listener instance",
         [](ProducerResponse& r, Request&) {
             // The third group starts with 1, which marks a version 1 UUID; the envelope refuses
             // this by form, before any listener is at hand to compare with.
             r.listenerInstanceID = *platform::UUID::make("6F1D2C3B-4A59-1E8F-9D0C-1B2A3F4E5D6C");
         },
         envelope},
        {"upper-case listener digest",
         [](ProducerResponse& r, Request&) { r.listenerPublicKeySHA256 = std::string(64, 'B'); }, envelope},
        {"time stamp 0", [](ProducerResponse& r, Request&) { r.observedAtUnixMilliseconds = 0; }, envelope},
        {"time stamp 2^53",
         [](ProducerResponse& r, Request&) { r.observedAtUnixMilliseconds = 9007199254740992; }, envelope},
    };
    for (const Case& c : cases) {
        // Fresh copies for each row keep one row's change from leaking into the next.
        ProducerResponse response = fixture.response;
        Request request = fixture.context.request;
        c.change(response, request);
        EXPECT_EQ(producerResponseVerdict(
                      [&] { response.validateEnvelope(request, certificationTesting::throwawayTeam); }),
                  c.verdict)
            << c.label;
    }
    // No maker team configured: no producer is the maker's.
    EXPECT_EQ(producerResponseVerdict(
                  [&] { fixture.response.validateEnvelope(fixture.context.request, std::nullopt); }),
              producerMismatch("certification producer authorization"));
}

TEST(TovikBridgeCertificationProducerResponses, FullCheckBindsTheListenerAndThenTheEvidence) {
    const ProducerResponseFixture fixture;
    const TovikBridgeListenerAttestation& listener = fixture.context.listenerAttestation;
    EXPECT_EQ(fixture.fullVerdict(fixture.response, listener), "valid");

    TovikBridgeListenerAttestation forged = listener;
    // Flipping one bit keeps the signature's length, so the failure comes from verification and
    // not from a malformed field.
    forged.signature[0] ^= 0x01;
    EXPECT_EQ(fixture.fullVerdict(fixture.response, forged),
              TovikBridgeOperationReceiptError::invalidListenerSignature().localizedDescription());

    // A well-formed digest of another listener key, after the signature was verified.
    ProducerResponse otherKey = fixture.response;
    otherKey.listenerPublicKeySHA256 =
        TovikBridgeOperationReceiptCoding::sha256(testing::otherTestKey().publicKey().rawRepresentation());
    EXPECT_EQ(fixture.fullVerdict(otherKey, listener),
              producerMismatch("certification producer response identity"));
    ProducerResponse otherInstance = fixture.response;
    // The third group starts with 4, so this identifier passes the envelope's version rule and
    // fails later, against the listener. The key digest still matches here, which shows that the
    // instance is compared in its own right.
    otherInstance.listenerInstanceID = *platform::UUID::make("7F1D2C3B-4A59-4E8F-9D0C-1B2A3F4E5D6C");
    EXPECT_EQ(fixture.fullVerdict(otherInstance, listener),
              producerMismatch("certification producer response identity"));

    // The envelope runs first: a broken envelope never reaches the listener check.
    ProducerResponse both = otherKey;
    // This call now carries three faults: time stamp 0, another key's digest and a forged
    // signature. The envelope message must win.
    both.observedAtUnixMilliseconds = 0;
    EXPECT_EQ(fixture.fullVerdict(both, forged),
              producerMismatch("certification producer response envelope"));

    // The evidence's own check comes last and its error passes through unchanged.
    ProducerResponse brokenSeal = fixture.response;
    auto seal = certificationTesting::validSeal(fixture.context);
    seal.schemaVersion = 2;
    brokenSeal.payload = ProducerPayload::monitorSeal(seal);
    // The expected text comes from running the seal's own check directly, so this test need not
    // change when that wording does.
    const std::string sealVerdict =
        producerResponseVerdict([&] { seal.validate(fixture.context, certificationTesting::throwawayTeam); });
    // Without this line, a seal that became valid would make both sides "valid" and the comparison
    // below would pass without testing a failure.
    EXPECT_NE(sealVerdict, "valid");
    EXPECT_EQ(fixture.fullVerdict(brokenSeal, listener), sealVerdict);
}

} // namespace
} // namespace tovik::bridge
