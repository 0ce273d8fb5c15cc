// The signed process-generation observation against a scripted host that signs every reply.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TovikBridge/BridgeClientOperations/SignedOperationsTest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {
namespace {

using Disposition = TovikBridgeProcessGenerationDisposition;
using ObservationRequest = TovikBridgeProcessGenerationObservationRequest;
using ObservationResponse = TovikBridgeProcessGenerationObservationResponse;

const TovikBridgeProcessGenerationIdentity kObservedGeneration{812, 9000};

std::string observationJson(const TovikBridgeRequest& request) {
    return platform::json::encode(request, platform::json::CoderOptions::bridge());
}

ObservationRequest observationOf(TovikBridgeProcessGenerationIdentity expected) {
    return ObservationRequest{1, expected};
}

ObservationResponse aliveAnswer(TovikBridgeProcessGenerationIdentity observed = kObservedGeneration) {
    return ObservationResponse{1,        kObservedGeneration, Disposition::sameGenerationAlive,
                               observed, 1734490001000,       1734490001004};
}

class TovikBridgeClientProcessGenerationOperations : public testing::SignedOperationsTest {
protected:
    void negotiateObserving() { negotiateSigning({"processGenerationObservation"}); }

    // The three forms, each called once for the same request.
    std::vector<std::function<void()>> everyForm(const ObservationRequest& request) {
        return {[this, request] { client->observeProcessGenerationWithReceipt(request); },
                [this, request] { client->observeProcessGeneration(request); },
                [this, request] { client->observeProcessGenerationReceiptBundle(request); }};
    }
};

// A second signing handshake on one client names the session it holds as replaced; the scripted
// host grants the successor naming it back, as a real host does, and the client takes it on the
// one connection the host serves.
TEST_F(TovikBridgeClientProcessGenerationOperations, ASecondSigningHandshakeInstallsTheNamedSuccessor) {
    negotiateObserving();
    const auto first = *granted;
    negotiateObserving();
    EXPECT_EQ(granted->predecessorSessionID, first.sessionID);
    EXPECT_EQ(TovikBridgeClientTesting::session(*client)->attestation, *granted);
    const auto delivery = [&] {
        std::optional<TovikBridgeProcessGenerationObservationDelivery> received;
        signedExchange(SignedReply{TovikBridgeResponse::processGenerationObservation(aliveAnswer())}, [&] {
            received = client->observeProcessGenerationWithReceipt(observationOf(kObservedGeneration));
        });
        return *received;
    }();
    EXPECT_EQ(delivery.receiptBundle.operationSessionAttestation, *granted);
}

TEST_F(TovikBridgeClientProcessGenerationOperations, AHostWithoutTheFeatureRefusesBeforeTheRequestIsJudged) {
    negotiateSigning({});
    // No host serves the socket: a form that tried to send would fail otherwise.
    for (const auto& request : {observationOf(kObservedGeneration), observationOf({0, 9000})}) {
        for (const auto& form : everyForm(request)) {
            const auto envelope = thrown<TovikBridgeErrorEnvelope>(form);
            EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::operationNotSupported);
            EXPECT_EQ(envelope.message(),
                      "Bridge protocol 1.32 signed process-generation observation is unavailable");
            EXPECT_EQ(envelope.details(),
                      "The host must advertise and enable observeProcessGeneration before use.");
            EXPECT_FALSE(envelope.operationMayHaveCompleted());
        }
    }
}

TEST_F(TovikBridgeClientProcessGenerationOperations, AnInvalidRequestIsRefusedWithoutAConnection) {
    negotiateObserving();
    for (const auto& request :
         {observationOf({0, 9000}), observationOf({812, 0}), ObservationRequest{2, kObservedGeneration}}) {
        for (const auto& form : everyForm(request))
            EXPECT_EQ(thrown<TovikBridgeErrorEnvelope>(form).errorCode(),
                      TovikBridgeErrorCode::invalidRequest);
    }
}

TEST_F(TovikBridgeClientProcessGenerationOperations, AnObservationComesBackWithTheBundleThatSignsIt) {
    negotiateObserving();
    const auto request = observationOf(kObservedGeneration);
    std::optional<TovikBridgeProcessGenerationObservationDelivery> delivery;
    std::optional<ObservationResponse> plain;
    std::optional<TovikBridgeOperationReceiptBundle> bundle;
    const auto reply = SignedReply{TovikBridgeResponse::processGenerationObservation(aliveAnswer())};
    const auto sent = signedExchange({reply, reply, reply}, [&] {
        delivery = client->observeProcessGenerationWithReceipt(request);
        plain = client->observeProcessGeneration(request);
        bundle = client->observeProcessGenerationReceiptBundle(request);
    });
    for (const auto& each : sent)
        EXPECT_EQ(observationJson(each),
                  observationJson(TovikBridgeRequest::observeProcessGeneration(request)));
    EXPECT_EQ(delivery->response, aliveAnswer());
    EXPECT_EQ(plain, delivery->response);
    EXPECT_EQ(delivery->receiptBundle.receipt.payload.operation(),
              TovikBridgeOperation::observeProcessGeneration);
    EXPECT_EQ(bundle->receipt.payload.operation(), TovikBridgeOperation::observeProcessGeneration);
    EXPECT_NO_THROW(bundle->validateIntegrity());
}

TEST_F(TovikBridgeClientProcessGenerationOperations, AnErrorAnswerIsThrownOrProvenByItsBundle) {
    negotiateObserving();
    const auto request = observationOf(kObservedGeneration);
    const TovikBridgeErrorEnvelope refusal(TovikBridgeErrorCode::permissionDenied, "no process information");
    const auto reply = SignedReply{TovikBridgeResponse::error(refusal)};
    std::optional<TovikBridgeErrorEnvelope> thrownEnvelope;
    std::optional<TovikBridgeOperationReceiptBundle> bundle;
    signedExchange({reply, reply}, [&] {
        thrownEnvelope =
            thrown<TovikBridgeErrorEnvelope>([&] { client->observeProcessGenerationWithReceipt(request); });
        bundle = client->observeProcessGenerationReceiptBundle(request);
    });
    EXPECT_EQ(thrownEnvelope->errorCode(), TovikBridgeErrorCode::permissionDenied);
    EXPECT_EQ(thrownEnvelope->message(), "no process information");
    EXPECT_EQ(bundle->canonicalResponse,
              TovikBridgeOperationReceiptCoding::canonicalData(TovikBridgeResponse::error(refusal)));
}

TEST_F(TovikBridgeClientProcessGenerationOperations, AnObservationThatDoesNotFitTheRequestIsRefused) {
    const auto request = observationOf(kObservedGeneration);
    for (const std::size_t form : {std::size_t{0}, std::size_t{2}}) {
        // Another generation under the asked process id, reported as the same one.
        negotiateObserving();
        const auto wrong =
            SignedReply{TovikBridgeResponse::processGenerationObservation(aliveAnswer({812, 9001}))};
        signedExchange(wrong, [&] {
            EXPECT_EQ(
                thrown<TovikBridgeOperationReceiptError>(everyForm(request).at(form)).localizedDescription(),
                "Bridge operation receipt does not match same-generation observation identity")
                << form;
        });
    }
}

TEST_F(TovikBridgeClientProcessGenerationOperations, AnUnsignedObservationIsAReceiptMismatchInEveryForm) {
    const auto unsignedReply =
        testing::encoded(TovikBridgeResponse::processGenerationObservation(aliveAnswer()));
    for (std::size_t index = 0; index < 3; ++index) {
        // An unsigned answer costs the client its handshake: each form starts from a fresh one.
        negotiateObserving();
        exchange(unsignedReply, [&] {
            EXPECT_EQ(
                thrown<TovikBridgeOperationReceiptError>(
                    everyForm(observationOf(kObservedGeneration)).at(index))
                    .localizedDescription(),
                "Bridge operation receipt does not match the required receipt envelope (received response "
                "family: processGenerationObservation)")
                << index;
        });
    }
}

} // namespace
} // namespace tovik::bridge
