#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SystemIdentityResolver.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeSelfHostedClientTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerRoutingTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/PeerProcessTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostAuthentication.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"

namespace tovik::bridge {
namespace {

using Version = TovikBridgeProtocolVersion;

const std::string kHostTeam = "TEAMTRUST1";

// The server over fake services behind a real host listener on a temporary socket. Both ends
// are this process: the host admits it as a peer of its own user (no Team IDs allowed), and
// the client is shown it as a host signed by a team it trusts.
struct ServedHostTest : ::testing::Test {
    const platform::ScopedBackends installed{bridge::testing::peerBackends({})};
    platform::testing::TempDir temp;
    std::string path = temp.path("bridge.sock");
    std::shared_ptr<fakes::ListingWindows> windows = std::make_shared<fakes::ListingWindows>();
    std::shared_ptr<TovikBridgeServer> server;
    std::shared_ptr<TovikBridgeHost> host;

    void SetUp() override { serve(TovikBridgeHostIdentity::current(platform::Bundle::main())); }

    // `reported` is what the embedded runtime gives its server: an attested client holds the
    // listener attestation against it, so a host without it is refused at 1.29 and later.
    void serve(std::optional<TovikBridgeHostIdentity> reported) {
        auto parameters = fakes::serverParameters(std::make_shared<fakes::ReadServices>(nullptr, windows), temp);
        parameters.allowedOperations = fakes::everyOperation();
        parameters.processStartIdentityProvider = automation::SystemIdentityResolver::processStartIdentity;
        parameters.permissionStatusEvaluator = [](bool) { return automation::PermissionsStatus{true, true, true, true}; };
        parameters.hostIdentity = std::move(reported);
        server = fakes::makeServer(std::move(parameters));
        host = std::make_shared<TovikBridgeHost>(path, server, 1 << 20, std::set<std::string>{}, 30, 0, 32);
        host->startChecked();
    }
    void TearDown() override { host->stop(); }

    std::unique_ptr<TovikBridgeClient> client() const { return fakes::selfHostedClient(path, kHostTeam); }

    static TovikBridgeHandshakeResponse handshake(TovikBridgeClient& client, Version version) {
        return client.handshake(TovikBridgeClientIdentity{"app.tovik.cli", kHostTeam, ::getpid(), std::nullopt},
                                std::nullopt, version, 30);
    }
};

TEST_F(ServedHostTest, AReceiptlessClientReadsPermissionsWithoutAppleScript) {
    const auto client = this->client();
    const auto response = handshake(*client, {1, 28});
    EXPECT_EQ(response.negotiatedVersion, (Version{1, 28}));
    EXPECT_FALSE(response.operationSessionAttestation.has_value());

    const auto permissions = client->permissionsStatus();
    EXPECT_FALSE(permissions.appleScript);
    EXPECT_TRUE(permissions.screenRecording);
    EXPECT_TRUE(permissions.accessibility);
    EXPECT_TRUE(permissions.postEvent);
}

// At the newest protocol the host's listener attestation names this very process, the session
// attestation is bound to the client's instance, and a read comes back with a receipt the
// client has checked against both before it answers.
TEST_F(ServedHostTest, AnAttestedClientVerifiesTheSignedReceiptOfARead) {
    const auto client = this->client();
    const auto response = handshake(*client, TovikBridgeConstants::protocolVersion);
    EXPECT_EQ(response.negotiatedVersion, (Version{1, 43}));
    ASSERT_TRUE(response.operationAttestation.has_value());
    ASSERT_TRUE(response.operationSessionAttestation.has_value());
    const auto& listener = *response.operationAttestation;
    const auto& session = *response.operationSessionAttestation;
    EXPECT_EQ(listener.host.processIdentifier, ::getpid());
    EXPECT_EQ(session.clientInstanceID, client->operationClientInstanceID());
    EXPECT_EQ(session.listenerInstanceID, listener.listenerInstanceID);
    EXPECT_FALSE(client->lastOperationReceipt().has_value());

    const auto permissions = client->permissionsStatus();
    EXPECT_FALSE(permissions.appleScript);
    EXPECT_TRUE(permissions.screenRecording);

    const auto receipt = client->lastOperationReceipt();
    ASSERT_TRUE(receipt.has_value());
    EXPECT_EQ(receipt->payload.operation(), TovikBridgeOperation::permissionsStatus);
    EXPECT_EQ(receipt->payload.sessionID(), session.sessionID);
    EXPECT_EQ(receipt->payload.listenerInstanceID(), listener.listenerInstanceID);
    EXPECT_EQ(receipt->payload.client().processIdentifier, ::getpid());
    EXPECT_NO_THROW(receipt->validateSignature(listener.publicKey));

    // The next read is the session's next claim, signed again.
    (void)client->permissionsStatus();
    const auto second = client->lastOperationReceipt();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->payload.sessionID(), session.sessionID);
    EXPECT_EQ(second->payload.sessionSequence().value(), receipt->payload.sessionSequence().value() + 1);
    EXPECT_NE(second->payload.requestID(), receipt->payload.requestID());
}

TEST_F(ServedHostTest, AnAttestedClientRefusesAHostThatReportsNoIdentity) {
    host->stop();
    serve(std::nullopt);
    const auto client = this->client();
    try {
        (void)handshake(*client, TovikBridgeConstants::protocolVersion);
        ADD_FAILURE() << "the handshake was accepted";
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::unauthorizedClient);
        EXPECT_EQ(envelope.message(), "Bridge listener attestation contradicts the advertised host identity");
    }
    EXPECT_FALSE(TovikBridgeClientTesting::session(*client).has_value());
}

} // namespace
} // namespace tovik::bridge
