#pragma once

// Test support for the server's browser handlers: browser services whose every answer the test
// scripts, receipts of both connection kinds, a throwaway release team and a peer that qualifies
// as a scoped-session caller under it, and the task-local values an attested operation binds.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/UUID.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeBrowserConnectionResultProviding.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServiceProvidingTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeReleaseTeamsOverride.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistryTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeBrowserHandoffCallerTrust.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgePeer.hpp"

namespace tovik::bridge::fakes {

// Browser services that answer through the test's functions; an unset function keeps the
// protocol's refusing default.
class ScriptedBrowserServices final : public FakeServices,
                                      public TovikBridgeBrowserConnectionResultProviding {
public:
    ScriptedBrowserServices() : FakeServices(std::nullopt) {}

    std::function<TovikBridgeBrowserStatus(const std::optional<std::string>&)> status;
    std::function<DesktopActionResult<TovikBridgeBrowserStatus>(const std::optional<std::string>&,
                                                                const std::optional<std::string>&)>
        connect;
    std::function<TovikBridgeBrowserExecutionResult(const TovikBridgeBrowserExecuteRequest&,
                                                    const TovikBridgeBrowserConnectionReceipt&)>
        execute;
    std::int64_t statusReads = 0;
    std::int64_t connects = 0;
    std::int64_t executions = 0;
    std::int64_t disconnects = 0;

    TovikBridgeBrowserStatus browserStatus(const std::optional<std::string>& channel) override {
        ++statusReads;
        if (!status)
            return TovikBridgeServiceProviding::browserStatus(channel);
        return status(channel);
    }
    void browserDisconnect() override { ++disconnects; }
    DesktopActionResult<TovikBridgeBrowserStatus>
    browserConnectWithOutcome(const std::optional<std::string>& channel,
                              const std::optional<std::string>& browserURL) override {
        ++connects;
        if (!connect)
            throw TovikError::invalidInput("no connect scripted");
        return connect(channel, browserURL);
    }
    bool supportsNativeBrowserConnectionBinding() const override { return true; }
    TovikBridgeBrowserExecutionResult
    browserExecute(const TovikBridgeBrowserExecuteRequest& request,
                   const TovikBridgeBrowserConnectionReceipt& expectedConnectionReceipt) override {
        ++executions;
        if (!execute)
            return TovikBridgeServiceProviding::browserExecute(request, expectedConnectionReceipt);
        return execute(request, expectedConnectionReceipt);
    }
    using TovikBridgeServiceProviding::browserExecute;
};

// A local Chrome generation with its DevTools endpoint.
inline TovikBridgeBrowserConnectionReceipt
processBoundBrowserReceipt(std::int32_t pid = 812, std::uint64_t start = 1734489999000001ULL,
                           std::string channel = "stable") {
    return TovikBridgeBrowserConnectionReceipt(
        std::move(channel), pid, start, "com.google.Chrome", "http://127.0.0.1:9222",
        "ws://127.0.0.1:9222/devtools/browser/abc", "abc", "Chrome/131", "1.3");
}

// A loopback DevTools endpoint without a process identity.
inline TovikBridgeBrowserConnectionReceipt
externalBrowserReceipt(std::optional<std::string> channel = std::nullopt) {
    return TovikBridgeBrowserConnectionReceipt(
        std::move(channel), std::nullopt, std::nullopt, std::nullopt, "http://localhost:9333",
        "ws://localhost:9333/devtools/browser/x", "x", "Chrome/131", "1.3");
}

// The release team the browser handoff tests trust in place of the configured ones (through a
// `TovikBridgeReleaseTeamsOverride`), so that they run in a build configured with none.
inline const std::string throwawayReleaseTeam = "TESTTEAM02";

// The command-line program of this user signed by `throwawayReleaseTeam`, with a live identity
// agreeing in every field: a scoped-session caller while that team stands in.
inline TovikBridgePeer handoffCallerPeer(std::int32_t pid = 4242, std::string hash = "abcd",
                                         std::uint64_t start = 1734489999000001ULL) {
    const auto trust = TovikBridgeBrowserHandoffCallerTrust::current();
    TovikBridgePeerAuditIdentity audit;
    audit.processIdentifier = pid;
    audit.processIdentifierVersion = 3;
    audit.effectiveUserIdentifier = trust.hostEffectiveUserIdentifier;
    TovikBridgePeer peer;
    peer.processIdentifier = pid;
    peer.auditTokenProcessIdentifierVersion = 3;
    peer.processStartIdentity = start;
    peer.codeSignatureHash = hash;
    peer.userIdentifier = trust.hostEffectiveUserIdentifier;
    peer.bundleIdentifier = "app.tovik.tovik";
    peer.teamIdentifier = throwawayReleaseTeam;
    peer.liveIdentity = TovikBridgeLivePeerIdentity(audit, start, hash);
    return peer;
}

// Runs `body` as the server runs an attested operation of `handoff`'s caller, with the given
// session capabilities.
template <typename F>
auto asAttestedBrowserOperation(const TovikBridgeBrowserHandoffOperationContext& handoff,
                                const TovikBridgeNegotiatedSessionCapabilities& capabilities, F&& body) {
    return TovikBridgeRequestContext::negotiatedSessionCapabilities().withValue(capabilities, [&] {
        return TovikBridgeRequestContext::browserHandoffOperation().withValue(handoff, [&] {
            return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(true, body);
        });
    });
}

inline TovikBridgeNegotiatedSessionCapabilities nativeBrowserBindingCapabilities(bool native = true) {
    TovikBridgeNegotiatedSessionCapabilities capabilities;
    capabilities.protocolVersion = TovikBridgeProtocolVersion{1, 38};
    capabilities.nativeBrowserConnectionBinding = native;
    capabilities.browserConnectionHandoff = true;
    return capabilities;
}

// A server over scripted browser services and the fake provider of scoped sessions, trusting
// `throwawayReleaseTeam` alone while it lives, with one scoped session that the caller of
// `handoff` owns.
struct ScopedBrowserSessionHost {
    explicit ScopedBrowserSessionHost(bool withProvider = true) {
        auto parameters = serverParameters(services, temp);
        if (withProvider)
            parameters.browserSessionBootstrapProvider = provider;
        server = makeServer(std::move(parameters));
        handoff = TovikBridgeBrowserHandoffOperationContext{platform::UUID::random(),
                                                            platform::UUID::random(), peer};
        caller = peer.browserSessionCaller(handoff.clientInstanceID);
        const TovikBridgeBrowserSessionBootstrapResponse response{sessionID, platform::UUID::random(),
                                                                  std::nullopt};
        TovikBridgeBrowserHandoffGrantRegistryTesting::putSucceededSession(
            server->browserHandoffGrantRegistry(), response.claimID,
            TovikBridgeBrowserHandoffGrantRegistry::Claim{response.claimID, caller, sessionID}, response);
    }
    ~ScopedBrowserSessionHost() { provider->releaseAll(); }

    // Runs `body` as an attested operation of the session's owner (or of `other`).
    template <typename F> auto asOwner(F&& body, bool native = true) {
        return asAttestedBrowserOperation(handoff, nativeBrowserBindingCapabilities(native),
                                          std::forward<F>(body));
    }
    template <typename F> auto as(const TovikBridgeBrowserHandoffOperationContext& other, F&& body) {
        return asAttestedBrowserOperation(other, nativeBrowserBindingCapabilities(), std::forward<F>(body));
    }
    // Open leases of the session.
    std::size_t openLeases() {
        const auto tokens = TovikBridgeBrowserHandoffGrantRegistryTesting::activeOperationTokens(
            server->browserHandoffGrantRegistry(), sessionID);
        return tokens ? tokens->size() : 0;
    }

    // First made and last ended: the server asks for the release teams while it lives.
    const TovikBridgeReleaseTeamsOverride releaseTeams{{throwawayReleaseTeam}};
    platform::testing::TempDir temp;
    std::shared_ptr<ScriptedBrowserServices> services = std::make_shared<ScriptedBrowserServices>();
    std::shared_ptr<GrantRegistryFakeProvider> provider = std::make_shared<GrantRegistryFakeProvider>();
    std::shared_ptr<TovikBridgeServer> server;
    TovikBridgePeer peer = handoffCallerPeer();
    TovikBridgeBrowserHandoffOperationContext handoff;
    TovikBridgeBrowserSessionCaller caller;
    platform::UUID sessionID = platform::UUID::random();
    platform::UUID epoch = platform::UUID::random();
};

} // namespace tovik::bridge::fakes
