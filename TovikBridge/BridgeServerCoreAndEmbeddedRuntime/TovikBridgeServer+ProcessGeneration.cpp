/*
 * Tells whether one exact process, named by its id and start identity, still runs, and decides
 * which peer may ask for certification. An observation reads the start identity, then presence,
 * then the start identity again, and answers only when the three readings agree; otherwise it
 * throws an internal error. The caller check compares the peer's recorded identity with its live
 * identity, the maker's team and the server's own user, and throws unauthorizedClient on any
 * mismatch.
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include <algorithm>

#include "Platform/Core/Files/UserDirectories.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"

namespace tovik::bridge {

namespace {

using Disposition = TovikBridgeProcessGenerationDisposition;

TovikBridgeErrorEnvelope ambiguousGeneration() {
    return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError,
                                    "The exact process generation changed or could not be observed unambiguously");
}

// The certification caller, judged against the maker's team; without one nobody qualifies.
bool isCertificationCaller(const std::optional<TovikBridgePeer>& peer, const std::optional<std::string>& makerTeamID) {
    if (!peer || !peer->liveIdentity || !makerTeamID) return false;
    const TovikBridgeLivePeerIdentity& live = *peer->liveIdentity;
    // Id, id version and start identity must all match the live reading, since a process id alone
    // can be reused by another process. The peer's hash must be present and nonempty before it is
    // compared, or two empty hashes would count as a match.
    return peer->bundleIdentifier == TovikBridgeConstants::cliBundleIdentifier &&
           peer->teamIdentifier == *makerTeamID && peer->userIdentifier == platform::fs::effectiveUserID() &&
           peer->processIdentifier >= 1 && peer->processIdentifier == live.processIdentifier &&
           peer->auditTokenProcessIdentifierVersion == live.processIdentifierVersion &&
           peer->processStartIdentity == live.processStartIdentity && peer->codeSignatureHash &&
           !peer->codeSignatureHash->empty() && live.codeSignatureHash &&
           *live.codeSignatureHash == *peer->codeSignatureHash;
}

} // namespace

TovikBridgeProcessGenerationObservationResponse TovikBridgeServer::handleProcessGenerationObservation(
    const TovikBridgeProcessGenerationObservationRequest& request) const {
    request.validate();
    const std::int32_t pid = request.expected.processIdentifier;
    const std::int64_t startedAt = defaultBrowserHandoffClock();
    const auto first = processStartIdentityProvider_(pid);
    const auto presence = processPresenceProvider_(pid);
    // Read again after the presence check, so a process that exits or is replaced in between shows
    // up as a differing value.
    const auto second = processStartIdentityProvider_(pid);
    // Keeps completion from preceding the start when the clock steps back: readings of 5000 and
    // then 4990 are reported as 5000 and 5000.
    const std::int64_t completedAt = std::max(startedAt, defaultBrowserHandoffClock());

    TovikBridgeProcessGenerationObservationResponse response;
    response.schemaVersion = 1;
    response.expected = request.expected;
    response.observationStartedAtUnixMilliseconds = startedAt;
    response.observationCompletedAtUnixMilliseconds = completedAt;
    if (!first) {
        // An unknown presence equals neither true nor false, so it is refused in both branches.
        if (presence != std::optional(false) || second) throw ambiguousGeneration();
        response.disposition = Disposition::exactGenerationAbsent;
    } else {
        if (presence != std::optional(true) || second != first) throw ambiguousGeneration();
        response.observed = TovikBridgeProcessGenerationIdentity{pid, *first};
        response.disposition = *first == request.expected.processStartIdentity ? Disposition::sameGenerationAlive
                                                                                 : Disposition::pidReused;
    }
    response.validate(request);
    return response;
}

void TovikBridgeServer::requireCertificationCaller(const std::optional<TovikBridgePeer>& peer) {
    requireCertificationCaller(peer, TovikBridgeConstants::makerTeamID());
}

void TovikBridgeServer::requireCertificationCaller(const std::optional<TovikBridgePeer>& peer,
                                                   const std::optional<std::string>& makerTeamID) {
    if (isCertificationCaller(peer, makerTeamID)) return;
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::unauthorizedClient,
                                   "Certification operations require the authenticated Foundation-signed Tovik CLI");
}

} // namespace tovik::bridge
