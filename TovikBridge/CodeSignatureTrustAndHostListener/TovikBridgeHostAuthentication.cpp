#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostAuthentication.hpp"

#include <cerrno>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/RealUserID.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptAuthority.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeTurnedAwayLog.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeCodeSignatureIdentity.hpp"

namespace tovik::bridge {

const TovikBridgeHostAuthentication& TovikBridgeHostAuthentication::live() {
    static const auto* authentication = new TovikBridgeHostAuthentication(
        &liveIdentityOfPeer,
        [](const TovikBridgeLivePeerIdentity& liveIdentity, const std::set<std::string>& allowedTeamIDs) {
            return TovikBridgeHost::peerInfoIfAllowed(liveIdentity, allowedTeamIDs);
        },
        &liveAdmissible, &liveHashKnown);
    return *authentication;
}

bool TovikBridgeHostAuthentication::liveHashKnown(std::int32_t fd) {
    try {
        return platform::codesign::backend()->knowsLiveHash(TovikBridgeSocketIO::peerAuditIdentity(fd).token);
    } catch (...) {
        // Not known is the answer that costs nothing but a place among the vettings that hash.
        return false;
    }
}

bool TovikBridgeHostAuthentication::liveAdmissible(std::int32_t fd, const std::set<std::string>& allowedTeamIDs,
                                                   const TovikBridgeOperationReceiptAuthority* authority) {
    TovikBridgePeerAuditIdentity audit;
    try {
        audit = TovikBridgeSocketIO::peerAuditIdentity(fd);
    } catch (const platform::Error&) {
        // Nor could its live identity be taken: the answer is the same.
        return false;
    }
    // A peer that made a session while it was allowed acts under that session, whatever the
    // allow-list says of it now; the full check after hashing decides whether it is that peer.
    if (authority && authority->mayHaveProvisionalSession(audit)) return true;
    bool couldPass = false;
    if (allowedTeamIDs.empty()) {
        couldPass = audit.effectiveUserIdentifier == platform::realUserID();
    } else {
        // The same facts the cold check starts from, short of the hash that would prove them.
        const auto team = TovikBridgeCodeSignatureIdentity::admissibleTeamIdentifier(audit);
        couldPass = team && allowedTeamIDs.contains(*team);
    }
    if (!couldPass) {
        TovikBridgeTurnedAwayLog::error(TovikBridgeTurnedAwayLog::current().get(), TovikBridgeTurnedAwayLog::Kind::notAllowed,
                                        [&] {
                                            return platform::log::format("bridge client rejected pid={} uid={}",
                                                                         audit.processIdentifier,
                                                                         audit.effectiveUserIdentifier);
                                        });
    }
    return couldPass;
}

TovikBridgeLivePeerIdentity TovikBridgeHostAuthentication::liveIdentityOfPeer(std::int32_t fd) {
    return liveIdentityOfSocketPeer(fd, automation::SystemIdentityResolver::processStartIdentity,
                                    [](const TovikBridgePeerAuditIdentity& audit) {
                                        return TovikBridgeCodeSignatureIdentity::liveCodeSignatureHash(audit);
                                    });
}

TovikBridgeLivePeerIdentity TovikBridgeHostAuthentication::liveIdentityOfSocketPeer(
    std::int32_t fd, const StartIdentityReader& processStartIdentity, const LiveHashReader& liveCodeSignatureHash) {
    const TovikBridgePeerAuditIdentity audit = TovikBridgeSocketIO::peerAuditIdentity(fd);
    const auto startIdentity = processStartIdentity(audit.processIdentifier);
    if (!startIdentity || *startIdentity == 0) throw platform::PosixError(EPROTO, "processStartIdentity");
    std::optional<std::string> hash;
    if (const auto bytes = liveCodeSignatureHash(audit); bytes && !bytes->empty())
        hash = platform::crypto::hexEncode(*bytes);
    // The process ended or was replaced while it was inspected: its facts may mix two processes.
    if (processStartIdentity(audit.processIdentifier) != startIdentity)
        throw platform::PosixError(EPROTO, "processStartIdentity");
    return TovikBridgeLivePeerIdentity(audit, *startIdentity, std::move(hash));
}

} // namespace tovik::bridge
