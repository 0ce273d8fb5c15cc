#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SystemIdentityResolver.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerRoutingTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/PeerProcessTesting.hpp"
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

    void SetUp() override {
        auto parameters = fakes::serverParameters(std::make_shared<fakes::ReadServices>(nullptr, windows), temp);
        parameters.allowedOperations = fakes::everyOperation();
        parameters.processStartIdentityProvider = automation::SystemIdentityResolver::processStartIdentity;
        parameters.permissionStatusEvaluator = [](bool) { return automation::PermissionsStatus{true, true, true, true}; };
        server = fakes::makeServer(std::move(parameters));
        host = std::make_shared<TovikBridgeHost>(path, server, 1 << 20, std::set<std::string>{}, 30, 0, 32);
        host->startChecked();
    }
    void TearDown() override { host->stop(); }

    std::unique_ptr<TovikBridgeClient> client() const {
        const auto hash = TovikBridgeHostAuthentication::live()
                              .liveIdentity(bridge::testing::SocketPair().first.get())
                              .codeSignatureHash;
        TovikBridgeClientHostAuthentication authentication{
            [](std::int32_t fd) { return TovikBridgeHostAuthentication::live().liveIdentity(fd); },
            [hash](const TovikBridgePeerAuditIdentity&) {
                return std::optional(TovikBridgeHost::PeerSigningIdentity{"app.tovik.Host", kHostTeam, hash, "c0ffee"});
            }};
        return TovikBridgeClientTesting::make(path, {kHostTeam}, std::nullopt, std::move(authentication));
    }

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

} // namespace
} // namespace tovik::bridge
