#pragma once

// Test support for peer authentication: the replaceable steps of the code-signature identity,
// the cold check and the host authentication, which the library itself never replaces. Only
// tests include this header.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostAuthentication.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeTurnedAwayLog.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeCodeSignatureIdentity.hpp"

namespace tovik::bridge {

struct TovikBridgeCodeSignatureIdentityTesting {
    using SystemCall = TovikBridgeCodeSignatureIdentity::SystemCall;
    using StaticSigningInformationProvider = TovikBridgeCodeSignatureIdentity::StaticSigningInformationProvider;
    using AnchoredRequirementValidation = TovikBridgeCodeSignatureIdentity::AnchoredRequirementValidation;

    static std::optional<platform::Bytes> liveCodeSignatureHash(const TovikBridgePeerAuditIdentity& audit,
                                                                const SystemCall& systemCall) {
        return TovikBridgeCodeSignatureIdentity::liveCodeSignatureHash(audit, systemCall);
    }
    static std::optional<platform::Value> signingInformation(const TovikBridgePeerAuditIdentity& audit,
                                                             const SystemCall& systemCall,
                                                             const StaticSigningInformationProvider& provider,
                                                             const AnchoredRequirementValidation& validation) {
        return TovikBridgeCodeSignatureIdentity::signingInformation(audit, systemCall, provider, validation);
    }
};

struct TovikBridgeHostTesting {
    using SigningIdentitySource = TovikBridgeHost::SigningIdentitySource;

    static std::optional<TovikBridgePeer> peerInfoIfAllowed(const TovikBridgeLivePeerIdentity& liveIdentity,
                                                            const std::set<std::string>& allowedTeamIDs,
                                                            const SigningIdentitySource& source) {
        return TovikBridgeHost::peerInfoIfAllowed(liveIdentity, allowedTeamIDs, source);
    }
    static bool runsBrowserHandoffMaintenance(const TovikBridgeHost& host) {
        return host.domain_.run([&] { return host.browserHandoffMaintenanceTask_.has_value(); });
    }
    // Suspends until no admitted request of the host is left: a cancelled handler's request ends
    // only once the handler has returned, which a stop's short drain may not live to see.
    static void waitForIdleRequests(const TovikBridgeHost& host) { host.requestTracker_->waitForIdle(); }
    // The same for the host's connections, each of which ends after its request.
    static void waitForIdleConnections(const TovikBridgeHost& host) { host.connectionTracker_->waitForIdle(); }
    // Gives the vettings of the host's next starts `deadline` to judge a peer: tests of real peer
    // processes on a starved machine must never meet the real clock's deadline.
    static void setVettingDeadline(TovikBridgeHost& host, std::chrono::seconds deadline) {
        host.acceptVettingDeadline_ = deadline;
    }
    // Authenticates the peers of the host's next starts with `authentication`.
    static void setAuthentication(TovikBridgeHost& host, TovikBridgeHostAuthentication authentication) {
        host.domain_.run([&] { host.authentication_ = std::move(authentication); });
    }
    // What the host's connections share, its trackers and limiters among it.
    static TovikBridgeClientContext clientContext(const TovikBridgeHost& host) {
        return host.domain_.run([&] { return host.clientContext(); });
    }
    // Counts the lines of the connections the host refuses or turns away on `clock`, from its next
    // start on.
    static void setTurnedAwayLogClock(TovikBridgeHost& host, std::shared_ptr<const platform::DeadlineClock> clock) {
        host.turnedAwayLog_ = std::make_shared<const TovikBridgeTurnedAwayLog>(std::move(clock));
    }
};

struct TovikBridgeHostAuthenticationTesting {
    using StartIdentityReader = TovikBridgeHostAuthentication::StartIdentityReader;
    using LiveHashReader = TovikBridgeHostAuthentication::LiveHashReader;

    // Admits every peer to the live identity and the cold check, which the test replaces; every
    // peer's hash is taken as kept, unless the test says otherwise.
    static TovikBridgeHostAuthentication make(TovikBridgeHostAuthentication::LiveIdentity liveIdentity,
                                              TovikBridgeHostAuthentication::ColdPeer coldPeer) {
        return make(std::move(liveIdentity), std::move(coldPeer),
                    [](std::int32_t, const std::set<std::string>&, const TovikBridgeOperationReceiptAuthority*) {
                        return true;
                    });
    }
    static TovikBridgeHostAuthentication make(TovikBridgeHostAuthentication::LiveIdentity liveIdentity,
                                              TovikBridgeHostAuthentication::ColdPeer coldPeer,
                                              TovikBridgeHostAuthentication::Admissible admissible) {
        return make(std::move(liveIdentity), std::move(coldPeer), std::move(admissible),
                    [](std::int32_t) { return true; });
    }
    static TovikBridgeHostAuthentication make(TovikBridgeHostAuthentication::LiveIdentity liveIdentity,
                                              TovikBridgeHostAuthentication::ColdPeer coldPeer,
                                              TovikBridgeHostAuthentication::Admissible admissible,
                                              TovikBridgeHostAuthentication::HashKnown hashKnown) {
        return TovikBridgeHostAuthentication(std::move(liveIdentity), std::move(coldPeer), std::move(admissible),
                                             std::move(hashKnown));
    }
    static TovikBridgeLivePeerIdentity liveIdentityOfSocketPeer(std::int32_t fd,
                                                                const StartIdentityReader& processStartIdentity,
                                                                const LiveHashReader& liveCodeSignatureHash) {
        return TovikBridgeHostAuthentication::liveIdentityOfSocketPeer(fd, processStartIdentity,
                                                                       liveCodeSignatureHash);
    }
};

} // namespace tovik::bridge
