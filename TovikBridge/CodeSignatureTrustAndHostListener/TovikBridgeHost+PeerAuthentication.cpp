/*
 * Decides whether a connected process may use the bridge and, if so, describes it as a peer
 * record. The check starts from an identity captured earlier, confirms that the process identifier
 * still belongs to the same process start, then obtains the signing identity and ties it to the
 * captured code hash. Only after that does it apply the team list or the same-user rule. A
 * signature that cannot be tied to the hash is treated as no signature, while one that contradicts
 * it ends the check. No state is kept between calls.
 */
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/RealUserID.hpp"
#include "Platform/Desktop/CodeSigningBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeTurnedAwayLog.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeCodeSignatureIdentity.hpp"
#include "TovikFoundation/SharedVocabulary/SourceProvenance.hpp"

namespace tovik::bridge {

namespace {

namespace codesign = platform::codesign;

// A null dictionary, a missing key and an entry that is not text all give nothing. An empty string
// still comes back as present, so callers that need content must test for it themselves.
std::optional<std::string> textEntry(const platform::Value* dictionary, std::string_view key) {
    if (dictionary == nullptr) return std::nullopt;
    const platform::Value* entry = dictionary->find(key);
    if (entry == nullptr || entry->stringValue() == nullptr) return std::nullopt;
    return *entry->stringValue();
}

// The team prefix of an application identifier ("TEAM.app.id"): its first non-empty piece
// between dots.
std::optional<std::string> teamOfApplicationIdentifier(std::string_view applicationIdentifier) {
    // Each pass drops one empty piece, so leading dots are skipped: ".TEAM.app" first yields "",
    // then "TEAM". Text without a dot is returned whole, and text made only of dots is used up and
    // gives nothing.
    while (!applicationIdentifier.empty()) {
        const auto dot = applicationIdentifier.find('.');
        const std::string_view piece = applicationIdentifier.substr(0, dot);
        if (!piece.empty()) return std::string(piece);
        if (dot == std::string_view::npos) break;
        applicationIdentifier.remove_prefix(dot + 1);
    }
    return std::nullopt;
}

bool isPresentAndNotEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

} // namespace

TovikBridgeHost::PeerSigningIdentity TovikBridgeHost::signingIdentity(const platform::Value& information) {
    PeerSigningIdentity identity;
    identity.teamIdentifier = textEntry(&information, codesign::kSecCodeInfoTeamIdentifier);
    // The entitlements are consulted only when the team entry is absent or not text; an empty team
    // string counts as present and blocks this fallback.
    if (!identity.teamIdentifier) {
        const platform::Value* entitlements = information.find(codesign::kSecCodeInfoEntitlementsDict);
        if (entitlements != nullptr && entitlements->dictionaryValue() != nullptr) {
            if (const auto applicationIdentifier = textEntry(entitlements, "application-identifier"))
                identity.teamIdentifier = teamOfApplicationIdentifier(*applicationIdentifier);
        }
    }
    identity.bundleIdentifier = textEntry(&information, codesign::kSecCodeInfoIdentifier);
    // The raw hash bytes become hex text because the cold check compares them, as strings, with
    // the hash in the live identity.
    if (const platform::Value* unique = information.find(codesign::kSecCodeInfoUnique);
        unique != nullptr && unique->dataValue() != nullptr)
        identity.codeSignatureHash = platform::crypto::hexEncode(*unique->dataValue());
    const platform::Value* plist = information.find(codesign::kSecCodeInfoPList);
    if (plist != nullptr && plist->dictionaryValue() != nullptr) {
        const auto commit = textEntry(plist, "TovikSourceCommit");
        identity.sourceCommit = SourceProvenance::exactCommit(commit);
    }
    return identity;
}

TovikBridgePeer TovikBridgeHost::peer(const TovikBridgeLivePeerIdentity& liveIdentity,
                                      const std::optional<PeerSigningIdentity>& signingIdentity,
                                      std::optional<std::string> teamIdentifier) {
    // The hash and user come from the live identity, never from the signing information, which
    // supplies just the bundle identifier. The team is a separate argument, so it does not have to
    // match the one in the signing identity.
    return TovikBridgePeer{
        .processIdentifier = liveIdentity.processIdentifier,
        .auditTokenProcessIdentifierVersion = liveIdentity.processIdentifierVersion,
        .processStartIdentity = liveIdentity.processStartIdentity,
        .codeSignatureHash = liveIdentity.codeSignatureHash,
        .userIdentifier = liveIdentity.effectiveUserIdentifier,
        .bundleIdentifier = signingIdentity ? signingIdentity->bundleIdentifier : std::nullopt,
        .teamIdentifier = std::move(teamIdentifier),
        .liveIdentity = liveIdentity,
    };
}

std::optional<TovikBridgeHost::PeerSigningIdentity> TovikBridgeHost::liveSigningIdentity(
    const TovikBridgePeerAuditIdentity& audit) {
    const auto information = TovikBridgeCodeSignatureIdentity::signingInformation(audit);
    if (!information) return std::nullopt;
    return signingIdentity(*information);
}

std::optional<TovikBridgePeer> TovikBridgeHost::peerInfoIfAllowed(const TovikBridgeLivePeerIdentity& liveIdentity,
                                                                  const std::set<std::string>& allowedTeamIDs) {
    return peerInfoIfAllowed(liveIdentity, allowedTeamIDs, liveSigningIdentity);
}

std::optional<TovikBridgePeer> TovikBridgeHost::peerInfoIfAllowed(const TovikBridgeLivePeerIdentity& liveIdentity,
                                                                  const std::set<std::string>& allowedTeamIDs,
                                                                  const SigningIdentitySource& signingIdentitySource) {
    const auto audit = liveIdentity.auditIdentity();
    if (!audit) return std::nullopt;
    // The system can give a process identifier to a new process once the old one has exited.
    // Comparing start identities before the signature is read stops a successor from being judged
    // in place of the captured process.
    if (automation::SystemIdentityResolver::processStartIdentity(audit->processIdentifier) !=
        liveIdentity.processStartIdentity)
        return std::nullopt;

    std::optional<PeerSigningIdentity> signing = signingIdentitySource(*audit);
    if (signing) {
        // Both hashes are needed to tie the signature to the running code. A mismatch refuses the
        // peer even when it belongs to the same user.
        if (isPresentAndNotEmpty(liveIdentity.codeSignatureHash) && isPresentAndNotEmpty(signing->codeSignatureHash)) {
            // A signature of other code than the one running is no identity of this peer.
            if (*liveIdentity.codeSignatureHash != *signing->codeSignatureHash) return std::nullopt;
        } else {
            // Without that tie the signature's team and bundle must not count. The peer goes on as
            // unsigned, so it can still pass by the same-user rule but not by team.
            signing.reset();
        }
    }

    // With an empty list, a peer whose effective user is 501 passes when this process's real user
    // is 501, signed or not. Once the list has one team, sharing the user no longer helps.
    const bool sameUserWithoutAllowList =
        allowedTeamIDs.empty() && liveIdentity.effectiveUserIdentifier == platform::realUserID();
    if (!sameUserWithoutAllowList) {
        // An empty list contains no team, so a peer of another user is also refused here, whatever
        // its signature says.
        if (!signing || !signing->teamIdentifier || !allowedTeamIDs.contains(*signing->teamIdentifier)) {
            TovikBridgeTurnedAwayLog::error(
                TovikBridgeTurnedAwayLog::current().get(), TovikBridgeTurnedAwayLog::Kind::notAllowed, [&] {
                    return platform::log::format("bridge client rejected pid={} uid={}", liveIdentity.processIdentifier,
                                                 liveIdentity.effectiveUserIdentifier);
                });
            return std::nullopt;
        }
    }
    // The team may be absent here, since a peer accepted by the same-user rule needs no signature.
    std::optional<std::string> team = signing ? signing->teamIdentifier : std::nullopt;
    return peer(liveIdentity, signing, std::move(team));
}

} // namespace tovik::bridge
