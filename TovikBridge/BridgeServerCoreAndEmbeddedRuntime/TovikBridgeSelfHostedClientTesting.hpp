#pragma once

// A client of a bridge host served by this very process, for tests that put the real listener
// and the real client core on both ends of one temporary socket. Nothing here is used outside
// tests.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "TovikBridge/BridgeClientConnection/TovikBridgeClientTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/PeerProcessTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostAuthentication.hpp"

namespace tovik::bridge::fakes {

// A client of the host at `path`, which it is shown as signed by `team` (with this process's own
// code-signature hash), trusting that team alone.
inline std::unique_ptr<TovikBridgeClient> selfHostedClient(const std::string& path, const std::string& team) {
    const auto hash = TovikBridgeHostAuthentication::live()
                          .liveIdentity(bridge::testing::SocketPair().first.get())
                          .codeSignatureHash;
    TovikBridgeClientHostAuthentication authentication{
        [](std::int32_t fd) { return TovikBridgeHostAuthentication::live().liveIdentity(fd); },
        [hash, team](const TovikBridgePeerAuditIdentity&) {
            return std::optional(
                TovikBridgeHost::PeerSigningIdentity{"app.tovik.Host", team, hash, "c0ffee"});
        }};
    return TovikBridgeClientTesting::make(path, {team}, std::nullopt, std::move(authentication));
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

} // namespace tovik::bridge::fakes
