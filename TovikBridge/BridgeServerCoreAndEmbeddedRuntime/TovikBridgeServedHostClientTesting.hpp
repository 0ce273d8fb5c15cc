#pragma once

// A client of a host listener that this very process serves, for tests: the client sees its host
// through the kernel's live identity of the socket peer (this process) and is shown it as signed
// by a team it trusts. Nothing here is used outside tests.

#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Platform/Core/Files/Path.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeSocketIO/PeerProcessTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostAuthentication.hpp"

namespace tovik::bridge::testing {

// The host behind a socket of this process as a client is shown it: signed by `team`.
inline TovikBridgeClientHostAuthentication hostInThisProcessAuthentication(const std::string& team) {
    const auto hash =
        TovikBridgeHostAuthentication::live().liveIdentity(SocketPair().first.get()).codeSignatureHash;
    return TovikBridgeClientHostAuthentication{
        [](std::int32_t fd) { return TovikBridgeHostAuthentication::live().liveIdentity(fd); },
        [hash, team](const TovikBridgePeerAuditIdentity&) {
            return std::optional(
                TovikBridgeHost::PeerSigningIdentity{"app.tovik.Host", team, hash, "c0ffee"});
        }};
}

// A client of the socket at `path`, trusting `team` as the signer of the host behind it.
inline std::unique_ptr<TovikBridgeClient> clientOfHostInThisProcess(const std::string& path,
                                                                    const std::string& team) {
    return TovikBridgeClientTesting::make(path, {team}, std::nullopt, hostInThisProcessAuthentication(team));
}

// The server's own probes of process generations, window owners and window bounds (over the
// desktop in place, the simulated one in tests), every permission granted, and this process's
// host identity.
inline void probeTheDesktopInPlace(TovikBridgeServer::Parameters& parameters) {
    const TovikBridgeServer::Parameters builtIn;
    parameters.processStartIdentityProvider = builtIn.processStartIdentityProvider;
    parameters.windowOwnerProcessIdentifierProvider = builtIn.windowOwnerProcessIdentifierProvider;
    parameters.windowBoundsProvider = builtIn.windowBoundsProvider;
    parameters.permissionStatusEvaluator = [](bool) { return automation::PermissionsStatus{true, true, true, true}; };
    parameters.hostIdentity = TovikBridgeHostIdentity::current(platform::Bundle::main());
}

// A listener serving `server` at `path` (1 MiB messages, 30 s per request, 32 sessions), started,
// and a client of it that completed the attested handshake at the newest protocol as the desktop
// client of `team`.
struct ServedHostAndClient {
    std::shared_ptr<TovikBridgeHost> host;
    std::unique_ptr<TovikBridgeClient> client;
};
inline ServedHostAndClient serveAndShakeHands(const std::string& path, std::shared_ptr<TovikBridgeServer> server,
                                              const std::string& team) {
    ServedHostAndClient served;
    // The socket lies in the test's own temporary directory, which keeps the receipt archive too.
    served.host = std::make_shared<TovikBridgeHost>(path, std::move(server), 1 << 20, std::set<std::string>{}, 30,
                                                    0, 32, platform::fs::deletingLastPathComponent(path));
    served.host->startChecked();
    served.client = clientOfHostInThisProcess(path, team);
    const auto response =
        served.client->handshake(TovikBridgeClientIdentity{"app.tovik.cli", team, ::getpid(), std::nullopt},
                                 std::nullopt, TovikBridgeConstants::protocolVersion, 30);
    EXPECT_TRUE(response.operationSessionAttestation.has_value());
    return served;
}

// The client's latest receipt, for `operation`, signed for this process by the listener key the
// handshake installed; a missing one fails the test.
inline TovikBridgeOperationReceipt verifiedSelfHostedReceipt(const TovikBridgeClient& client,
                                                             TovikBridgeOperation operation) {
    const auto receipt = client.lastOperationReceipt();
    const auto listener = client.operationAttestation();
    if (!receipt || !listener) {
        ADD_FAILURE() << "no verified receipt";
        throw std::logic_error("no verified receipt");
    }
    EXPECT_EQ(receipt->payload.operation(), operation);
    EXPECT_EQ(receipt->payload.client().processIdentifier, ::getpid());
    EXPECT_NO_THROW(receipt->validateSignature(listener->publicKey));
    return *receipt;
}

} // namespace tovik::bridge::testing
