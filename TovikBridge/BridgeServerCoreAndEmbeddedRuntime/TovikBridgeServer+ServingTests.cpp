#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServedHostClientTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerRoutingTesting.hpp"
#include "TovikBridge/BridgeSocketIO/PeerProcessTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostAuthentication.hpp"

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
    void serve(std::optional<TovikBridgeHostIdentity> reported, std::int64_t claimsPerSession = 16384) {
        auto parameters =
            fakes::serverParameters(std::make_shared<fakes::ReadServices>(nullptr, windows), temp);
        parameters.operationReceiptSessionCapacity = claimsPerSession;
        parameters.allowedOperations = fakes::everyOperation();
        parameters.processStartIdentityProvider = automation::SystemIdentityResolver::processStartIdentity;
        parameters.permissionStatusEvaluator = [](bool) {
            return automation::PermissionsStatus{true, true, true, true};
        };
        parameters.hostIdentity = std::move(reported);
        server = fakes::makeServer(std::move(parameters));
        host = std::make_shared<TovikBridgeHost>(path, server, 1 << 20, std::set<std::string>{}, 30, 0, 32, temp.path());
        host->startChecked();
    }
    void TearDown() override { host->stop(); }

    std::unique_ptr<TovikBridgeClient> client() const {
        return bridge::testing::clientOfHostInThisProcess(path, kHostTeam);
    }

    static TovikBridgeHandshakeResponse handshake(TovikBridgeClient& client, Version version) {
        return client.handshake(
            TovikBridgeClientIdentity{"app.tovik.cli", kHostTeam, ::getpid(), std::nullopt}, std::nullopt,
            version, 30);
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
    EXPECT_EQ(response.negotiatedVersion, (Version{1, 44}));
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

// The client's exchanges, counted in the order they start; the one numbered `held` waits for
// `release` before it reaches the host.
struct CountedTransport {
    std::mutex lock;
    std::int64_t started = 0;
    std::int64_t held = -1;
    platform::Latch release{1};

    TovikBridgeClient::EnqueueTransport enqueue(const std::shared_ptr<CountedTransport>& self) {
        return [self](const platform::Deadline&, TovikBridgeBlockingIO::Job job) {
            bool hold = false;
            {
                const std::scoped_lock counting(self->lock);
                hold = self->started++ == self->held;
            }
            if (!hold)
                return TovikBridgeBlockingIO::enqueue(std::move(job));
            TovikBridgeBlockingIO::enqueue([self, job = std::move(job)] {
                self->release.wait();
                job();
            });
        };
    }
    std::int64_t count() {
        const std::scoped_lock counting(lock);
        return started;
    }
};

struct ServedRenewalTest : ServedHostTest {
    // Sessions of four claims: a client uses three of them, holding one back.
    void SetUp() override { serve(TovikBridgeHostIdentity::current(platform::Bundle::main()), 4); }

    std::unique_ptr<TovikBridgeClient> countedClient() const {
        return TovikBridgeClientTesting::make(path, {kHostTeam},
                                              bridge::testing::hostInThisProcessAuthentication(kHostTeam), 25,
                                              transport->enqueue(transport));
    }

    // A signed read; its receipt bundle names the session that carried it.
    static TovikBridgeOperationReceiptBundle signedRead(TovikBridgeClient& client,
                                                        std::optional<double> timeoutSec = {}) {
        return *client
                    .sendCarryingActionOutcome(TovikBridgeRequest::permissionsStatus(), timeoutSec, true,
                                               TovikBridgeOperationReceiptRequirement::required, true)
                    .operationReceiptBundle;
    }

    std::shared_ptr<CountedTransport> transport = std::make_shared<CountedTransport>();
};

TEST_F(ServedRenewalTest, ConcurrentRequestsOnAUsedUpSessionShareOneRenewal) {
    const auto client = countedClient();
    const auto first = *handshake(*client, TovikBridgeConstants::protocolVersion).operationSessionAttestation;
    for (int used = 0; used < 3; ++used)
        EXPECT_EQ(signedRead(*client).operationSessionAttestation, first);
    ASSERT_TRUE(client->operationSessionRequiresRenewal());

    std::vector<platform::Task<TovikBridgeOperationReceiptBundle>> concurrent;
    for (int caller = 0; caller < 3; ++caller)
        concurrent.push_back(
            platform::Task<TovikBridgeOperationReceiptBundle>::detached([&] { return signedRead(*client); }));
    std::set<std::uint64_t> sequences;
    for (const auto& task : concurrent) {
        const auto bundle = task.value();
        // The successor the host created for this client, naming the used-up session.
        EXPECT_NE(bundle.operationSessionAttestation.sessionID, first.sessionID);
        EXPECT_EQ(bundle.operationSessionAttestation.predecessorSessionID, first.sessionID);
        EXPECT_EQ(bundle.operationSessionAttestation, concurrent.front().value().operationSessionAttestation);
        EXPECT_NO_THROW(bundle.validateIntegrity());
        sequences.insert(bundle.receipt.payload.sessionSequence().value());
    }
    EXPECT_EQ(sequences, (std::set<std::uint64_t>{0, 1, 2}));
    // The handshake, three reads, one renewal handshake and the three reads it served.
    EXPECT_EQ(transport->count(), 8);
}

TEST_F(ServedRenewalTest, ARenewalSlowerThanTheCallerStillInstallsItsSuccessor) {
    const auto client = countedClient();
    const auto first = *handshake(*client, TovikBridgeConstants::protocolVersion).operationSessionAttestation;
    for (int used = 0; used < 3; ++used)
        (void)signedRead(*client);
    // The renewal handshake is the next exchange: held until its caller has given up.
    transport->held = 4;
    try {
        (void)signedRead(*client, 0.2);
        ADD_FAILURE() << "the read passed";
    } catch (const platform::PosixError& error) {
        EXPECT_EQ(error.symbol(), "ETIMEDOUT");
    }
    transport->release.countDown();
    TovikBridgeClientTesting::awaitRenewals(*client);
    const auto successor = TovikBridgeClientTesting::session(*client)->attestation;
    EXPECT_EQ(successor.predecessorSessionID, first.sessionID);
    // The next request reserves from the successor without another handshake.
    EXPECT_EQ(signedRead(*client).operationSessionAttestation, successor);
    EXPECT_EQ(transport->count(), 6);
}

} // namespace
} // namespace tovik::bridge
