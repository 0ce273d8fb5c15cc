/*
 * Turns the identity gathered for a connected host into a verdict: return quietly, or throw an
 * authentication failure with advice for the user. A helper runs the checks in a fixed order and
 * yields the first reason for refusal, which the public method builds into the message.
 */
#include "TovikBridge/BridgeClientConnection/TovikBridgeConnectedHostTrust.hpp"

#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {

namespace {

// Why the connected host is not trusted, or nothing when it is.
std::optional<std::string_view> refusalReason(const std::optional<TovikBridgeConnectedHostIdentity>& connectedHost,
                                              const std::set<std::string>& trustedTeamIDs) {
    if (!connectedHost) return "connected socket peer identity is unavailable";
    const auto& liveHash = connectedHost->liveIdentity.codeSignatureHash;
    // An empty hash counts as missing. Checking this first means that equality further down
    // compares two real values, never two absent ones.
    if (!liveHash || liveHash->empty()) return "live kernel CDHash is unavailable";
    const auto& signing = connectedHost->signingIdentity;
    if (!signing) return "Apple-anchored signing identity could not be bound to the live peer";
    if (signing->codeSignatureHash != liveHash) return "signed executable CDHash does not match the live socket peer";
    // Team IDs must match exactly, and an empty trusted set refuses every host.
    if (!signing->teamIdentifier || !trustedTeamIDs.contains(*signing->teamIdentifier))
        return "signing Team ID is missing or not trusted";
    return std::nullopt;
}

} // namespace

void TovikBridgeConnectedHostTrust::validate(const std::optional<TovikBridgeConnectedHostIdentity>& connectedHost,
                                             std::string_view socketPath,
                                             const std::set<std::string>& trustedTeamIDs) {
    const auto reason = refusalReason(connectedHost, trustedTeamIDs);
    if (!reason) return;
    std::string message = "Bridge host authentication failed at '" + std::string(socketPath) + "'";
    // The PID is known only when a peer was identified. With PID 42 the text starts "Bridge host
    // authentication failed at '<path>' (PID 42): ", then gives the reason.
    if (connectedHost) message += " (PID " + std::to_string(connectedHost->liveIdentity.processIdentifier) + ")";
    message += ": " + std::string(*reason) + ". " +
               "Relaunch the released signed host at this socket; if its executable was replaced, "
               "stop the old host process and restart it from the current signed app or CLI. "
               "Chrome approval and browser receipts have not been checked.";
    throw TovikBridgeErrorEnvelope::connectedHostAuthenticationFailure(std::move(message), std::nullopt);
}

} // namespace tovik::bridge
