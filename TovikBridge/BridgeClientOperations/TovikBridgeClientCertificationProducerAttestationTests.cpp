// The client's certification producer attestation calls against a scripted host that signs every
// reply at protocol 1.32.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TovikBridge/BridgeClientOperations/SignedOperationsTest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationAttestationTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationDelivery.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {
namespace {

namespace certification = testing::certification;
using AttestationRequest = TovikBridgeCertificationProducerAttestationRequest;
using AttestationResponse = TovikBridgeCertificationProducerAttestationResponse;

class TovikBridgeClientCertificationProducerAttestation : public testing::SignedOperationsTest {
protected:
    void SetUp() override { client = makeClient(); }

    void negotiateAt(TovikBridgeProtocolVersion version, const std::vector<std::string>& capabilities) {
        granted = session();
        negotiateAttested(*granted, version, capabilities);
    }
    void negotiateCertifying() { negotiateAt({1, 32}, {"certificationProducerAttestation"}); }

    // Evidence of a clean crash inventory, as a host whose listener this client authenticated
    // returns it.
    AttestationResponse attested(const AttestationRequest& asked) {
        return certification::crashPairResponse(asked, listener());
    }
    static SignedReply signedAnswer(const AttestationResponse& response) {
        return SignedReply{TovikBridgeResponse::certificationProducerAttestation(response)};
    }

    // Runs `call` against a host whose exchange refused the producer's endpoint, answered as the
    // attested road answers a read that failed: an error carrying the refusal outcome, signed
    // without a target since nothing was read.
    void refusedExchange(const std::function<void()>& call) {
        const auto failure = DesktopActionFailure::preDispatchRefusal(
            Outcome::Route::bridge, Outcome::RefusalReason::invalidRequest,
            "Certification producer endpoint is not owner-private", std::nullopt, std::nullopt, std::nullopt);
        const TovikBridgeResponse refusal = TovikBridgeResponse::error(
            TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest, failure));
        testing::ScriptedBridgeHost host(socketPath, [&](const std::string& wire, std::int64_t) {
            const auto decoded = testing::decodedRequest(wire);
            const auto& attested = *decoded.as<TovikBridgeRequest::AttestedOperation>()->value;
            return signedReply(attested, refusal, std::nullopt, std::nullopt, std::nullopt,
                               failure.outcome().projection());
        });
        try {
            call();
        } catch (...) {
            host.finish();
            throw;
        }
        host.finish();
    }

    static std::string mismatchText(const std::function<void()>& call) {
        return thrown<TovikBridgeOperationReceiptError>(call).localizedDescription();
    }

    static void expectUnavailable(const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::operationNotSupported);
        EXPECT_EQ(envelope.message(),
                  "Bridge protocol 1.32 certification producer attestation is unavailable");
        EXPECT_EQ(envelope.details(),
                  "The host must advertise and enable certificationProducerAttestation before use.");
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
        EXPECT_EQ(envelope.actionOutcome(), std::nullopt);
    }

    // Each of the three calls, by name.
    struct Call {
        std::string name;
        std::function<void(TovikBridgeClient&, const AttestationRequest&)> run;
    };
    static std::vector<Call> calls() {
        return {
            {"attest", [](TovikBridgeClient& on,
                          const AttestationRequest& request) { on.attestCertificationProducer(request); }},
            {"attest with receipt",
             [](TovikBridgeClient& on, const AttestationRequest& request) {
                 on.attestCertificationProducerWithReceipt(request);
             }},
            {"receipt bundle",
             [](TovikBridgeClient& on, const AttestationRequest& request) {
                 on.certificationProducerAttestationReceiptBundle(request);
             }},
        };
    }

    const TovikBridgeMakerTeamOverride makerTeam{certification::throwawayTeam};
    const AttestationRequest request = certification::crashPairRequest();
};

TEST_F(TovikBridgeClientCertificationProducerAttestation, ReturnsTheBoundEvidenceWithItsSignedBundle) {
    negotiateCertifying();
    const AttestationResponse response = attested(request);
    std::optional<TovikBridgeCertificationProducerAttestationDelivery> delivery;
    const auto sent = signedExchange(
        signedAnswer(response), [&] { delivery = client->attestCertificationProducerWithReceipt(request); });
    ASSERT_TRUE(delivery);
    EXPECT_EQ(delivery->response, response);
    EXPECT_NO_THROW(delivery->receiptBundle.validateIntegrity());
    EXPECT_EQ(delivery->receiptBundle.receipt.payload.operation(),
              TovikBridgeOperation::certificationProducerAttestation);
    // The request travels unchanged, as an attested operation.
    const auto* carried = unwrapped(sent).as<TovikBridgeRequest::CertificationProducerAttestation>();
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(carried->value, request);

    std::optional<AttestationResponse> only;
    signedExchange(signedAnswer(response), [&] { only = client->attestCertificationProducer(request); });
    EXPECT_EQ(only, response);

    std::optional<TovikBridgeOperationReceiptBundle> bundle;
    signedExchange(signedAnswer(response),
                   [&] { bundle = client->certificationProducerAttestationReceiptBundle(request); });
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->canonicalResponse,
              TovikBridgeOperationReceiptCoding::canonicalData(
                  TovikBridgeResponse::certificationProducerAttestation(response)));
}

// However long the producer may take, each call waits the client's own request time-out.
TEST_F(TovikBridgeClientCertificationProducerAttestation, EachCallWaitsTheClientsRequestTimeOut) {
    recordDeadlines(7.5);
    negotiateCertifying();
    auto slow = request;
    slow.timeoutMilliseconds = 30000;
    const AttestationResponse response = attested(slow);
    for (const Call& call : calls()) {
        SCOPED_TRACE(call.name);
        expectTimeout([&] { signedExchange(signedAnswer(response), [&] { call.run(*client, slow); }); }, 7.5);
    }
}

// The receipt's listener is the one the evidence must name: a response bound to another listener
// key is refused after the listener's signature was verified, and nothing is delivered.
TEST_F(TovikBridgeClientCertificationProducerAttestation, RefusesEvidenceBoundToAnotherListenerKey) {
    for (const Call& call : calls()) {
        SCOPED_TRACE(call.name);
        // A refused receipt ends the session it came on.
        client = makeClient();
        negotiateCertifying();
        AttestationResponse response = attested(request);
        response.listenerPublicKeySHA256 = TovikBridgeOperationReceiptCoding::sha256(
            testing::otherTestKey().publicKey().rawRepresentation());
        EXPECT_EQ(mismatchText(
                      [&] { signedExchange(signedAnswer(response), [&] { call.run(*client, request); }); }),
                  "Bridge operation receipt does not match certification producer response identity");
    }
}

TEST_F(TovikBridgeClientCertificationProducerAttestation, ARefusalThrowsWhileItsSignedBundleIsReturned) {
    negotiateCertifying();
    for (const Call& call : calls()) {
        if (call.name == "receipt bundle")
            continue;
        SCOPED_TRACE(call.name);
        const auto refused =
            thrown<TovikBridgeErrorEnvelope>([&] { refusedExchange([&] { call.run(*client, request); }); });
        EXPECT_EQ(refused.errorCode(), TovikBridgeErrorCode::invalidRequest);
        EXPECT_EQ(refused.message(), "Certification producer endpoint is not owner-private");
        EXPECT_FALSE(refused.operationMayHaveCompleted());
    }

    std::optional<TovikBridgeOperationReceiptBundle> bundle;
    refusedExchange([&] { bundle = client->certificationProducerAttestationReceiptBundle(request); });
    ASSERT_TRUE(bundle);
    EXPECT_NO_THROW(bundle->validateIntegrity());
    EXPECT_EQ(bundle->receipt.payload.operation(), TovikBridgeOperation::certificationProducerAttestation);
    const std::string answered = platform::stringOf(bundle->canonicalResponse);
    EXPECT_NE(answered.find("Certification producer endpoint is not owner-private"), std::string::npos)
        << answered;
}

// No host listens in these cases: anything sent would fail on the connection instead.
TEST_F(TovikBridgeClientCertificationProducerAttestation, NothingIsSentToAHostWithoutTheOperation) {
    struct Row {
        std::string label;
        TovikBridgeProtocolVersion version;
        std::vector<std::string> capabilities;
    };
    const std::vector<Row> rows = {
        {"protocol 1.31", {1, 31}, {"certificationProducerAttestation"}},
        {"no capability tag", {1, 32}, {}},
    };
    // Out of bounds too: the missing capability is what is reported.
    auto unbounded = request;
    unbounded.timeoutMilliseconds = 30001;
    for (const Row& row : rows) {
        client = makeClient();
        negotiateAt(row.version, row.capabilities);
        for (const Call& call : calls()) {
            SCOPED_TRACE(row.label + ", " + call.name);
            expectUnavailable(thrown<TovikBridgeErrorEnvelope>([&] { call.run(*client, request); }));
            expectUnavailable(thrown<TovikBridgeErrorEnvelope>([&] { call.run(*client, unbounded); }));
        }
    }
}

TEST_F(TovikBridgeClientCertificationProducerAttestation,
       ARequestOutsideItsBoundsIsRefusedBeforeAnyConnection) {
    negotiateCertifying();
    struct Row {
        std::string label;
        std::function<void(AttestationRequest&)> change;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"time-out of 30001 ms", [](AttestationRequest& r) { r.timeoutMilliseconds = 30001; },
         "Certification producer request is outside its closed transport bounds"},
        {"response limit of 1023 bytes", [](AttestationRequest& r) { r.maximumResponseBytes = 1023; },
         "Certification producer request is outside its closed transport bounds"},
        {"expected producer without a process",
         [](AttestationRequest& r) { r.expectedProducer.processIdentifier = 0; },
         "Certification producer identity is invalid"},
    };
    for (const Row& row : rows) {
        AttestationRequest changed = request;
        row.change(changed);
        for (const Call& call : calls()) {
            SCOPED_TRACE(row.label + ", " + call.name);
            const auto envelope = thrown<TovikBridgeErrorEnvelope>([&] { call.run(*client, changed); });
            EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::invalidRequest);
            EXPECT_EQ(envelope.message(), row.message);
            EXPECT_FALSE(envelope.operationMayHaveCompleted());
        }
    }
}

} // namespace
} // namespace tovik::bridge
