// The server's certification handler on its own: the checks it makes before the exchange, and
// the exchange's own error passed on unchanged, also through dispatch.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationAttestationTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace {

using CertificationRequest = TovikBridgeCertificationProducerAttestationRequest;

class TovikBridgeServerCertificationHandler : public bridge::testing::AuthorityTest {
protected:
    void SetUp() override {
        server = fakes::makeServer(
            fakes::serverParameters(std::make_shared<fakes::FakeServices>(std::nullopt), temp));
        // A socket path where nothing is: an exchange that starts refuses it at once.
        request.producerSocketPath = temp.path("producer.sock");
    }

    // The envelope `body` ends with, with or without the receipt authority of an attested operation.
    TovikBridgeErrorEnvelope refusal(const std::function<void()>& body, bool attested) {
        try {
            TovikBridgeRequestContext::operationReceiptAuthority().withValue(attested ? authority : nullptr,
                                                                             body);
        } catch (const TovikBridgeErrorEnvelope& envelope) {
            return envelope;
        }
        ADD_FAILURE() << "answered";
        return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, "answered");
    }

    std::shared_ptr<TovikBridgeServer> server;
    std::shared_ptr<bridge::testing::Authority> authority = make();
    CertificationRequest request = bridge::testing::certification::crashPairRequest();
};

TEST_F(TovikBridgeServerCertificationHandler, ChecksTheRequestThenTheAttestedOperationBeforeTheExchange) {
    const auto handle = [&](const CertificationRequest& asked) {
        return [&, asked] { (void)server->handleCertificationProducerAttestation(asked); };
    };
    // Outside an attested operation nothing reaches the socket path.
    const auto unsigned_ = refusal(handle(request), false);
    EXPECT_EQ(unsigned_.errorCode(), TovikBridgeErrorCode::operationNotSupported);
    EXPECT_EQ(unsigned_.message(),
              "Certification producer attestation requires signed Bridge operation receipts");
    EXPECT_EQ(unsigned_.details(), std::nullopt);
    EXPECT_FALSE(unsigned_.operationMayHaveCompleted());

    // The request's bounds come first, authority or not.
    auto future = request;
    future.schemaVersion = 2;
    for (const bool attested : {false, true}) {
        const auto bounds = refusal(handle(future), attested);
        EXPECT_EQ(bounds.errorCode(), TovikBridgeErrorCode::invalidRequest);
        EXPECT_EQ(bounds.message(), "Certification producer request is outside its closed transport bounds");
    }

    // Inside one the exchange runs, and its own refusal comes back as it was raised.
    const auto exchanged = refusal(handle(request), true);
    EXPECT_EQ(exchanged.errorCode(), TovikBridgeErrorCode::invalidRequest);
    EXPECT_EQ(exchanged.message(), "Certification producer endpoint is not owner-private");
}

// Dispatch sends the request to the handler, no longer to the unavailable-handler refusal.
TEST_F(TovikBridgeServerCertificationHandler, DispatchReachesTheHandler) {
    const TovikBridgeRequest carried = TovikBridgeRequest::certificationProducerAttestation(request);
    const auto dispatched = refusal([&] { (void)server->handleAuthorized(carried, std::nullopt, {}); }, true);
    EXPECT_EQ(dispatched.message(), "Certification producer endpoint is not owner-private");
    const auto unsigned_ = refusal([&] { (void)server->handleAuthorized(carried, std::nullopt, {}); }, false);
    EXPECT_EQ(unsigned_.message(),
              "Certification producer attestation requires signed Bridge operation receipts");
}

} // namespace
} // namespace tovik::bridge
