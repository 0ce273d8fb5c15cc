#include <algorithm>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CandidateSetDigest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SelectorResolutionProof.hpp"

namespace tovik::automation {

namespace {

bool isLowerCaseHexDigest(const std::string& digest) {
    return digest.size() == 64 &&
           std::all_of(digest.begin(), digest.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

std::optional<std::string> SelectorResolutionProof::candidateSetMismatch() const {
    if (!isLowerCaseHexDigest(candidateSetSHA256)) return "candidate set";
    if (candidateCount < 1 || candidateCount > CandidateSetDigest::maximumCandidateCount ||
        winningCandidateCount < 1 || winningCandidateCount > candidateCount ||
        hasWinningTie != (winningCandidateCount >= 2)) {
        return "candidate set";
    }
    if (winningCandidateCount != 1 || hasWinningTie) return "ambiguous selector";
    return std::nullopt;
}

std::optional<std::string> SelectorResolutionProof::applicationMismatch(
    std::string_view identifier, const ApplicationIdentifierMatcherCandidate& selectedCandidate,
    const std::optional<ApplicationProcessIdentity>& processIdentity,
    const std::optional<WindowMutationIdentity>& windowIdentity) const {
    if (scope != Scope::application) return "selector scope";
    if (normalizedSelector.empty() || normalizedSelector != ApplicationIdentifierMatcher::normalized(identifier)) {
        return "normalized selector";
    }
    if (matchPrecedence != precedence(matchKind)) return "match kind or precedence";
    // Only the kind is compared: the candidate's score and the rest of the set play no part.
    if (ApplicationIdentifierMatcher::matchKind(selectedCandidate, normalizedSelector) != matchKind) {
        return "match kind or precedence";
    }
    if (auto mismatch = candidateSetMismatch()) return mismatch;
    if (!processIdentity || selectedProcessIdentity != *processIdentity ||
        selectedCandidate.processIdentifier != selectedProcessIdentity.processIdentifier) {
        return "selected process identity";
    }
    if (!selectedWindowIdentity) {
        if (windowIdentity) return "selected window identity";
        return std::nullopt;
    }
    if (!windowIdentity || !selectedWindowIdentity->hasSameStableReceipt(*windowIdentity)) {
        return "selected window identity";
    }
    if (windowIdentity->processIdentity() != *processIdentity) return "selected window owner";
    return std::nullopt;
}

} // namespace tovik::automation
