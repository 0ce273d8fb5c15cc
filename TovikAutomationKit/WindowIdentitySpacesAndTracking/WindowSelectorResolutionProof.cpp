/*
 * Decides whether a window selection really picks a given window, and turns a positive answer into
 * a proof that can be checked later. Building a proof passes through size limits, membership,
 * identity and matching in that order, then digests the whole candidate set. Checking one repeats
 * the match on the selected window alone and compares the result, the normalized selector and the
 * identities with what was recorded. Both paths go through `winningMatch` and
 * `normalizedSelector`, so a change to either affects how existing proofs compare. Nothing is kept
 * between calls.
 */
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowSelectorResolutionProof.hpp"

#include <algorithm>
#include <optional>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation {

namespace {

using MatchKind = SelectorResolutionProof::MatchKind;

// Exists only when the selected window is among the winners, so the count is at least 1.
struct WinningMatch {
    MatchKind matchKind;
    std::int64_t winningCandidateCount;
};

// Exact means equal apart from letter case: "notes" is an exact match for "Notes".
bool hasExactTitle(const ServiceWindowInfo& window, const std::string& title) {
    return platform::text::caseInsensitiveEquals(window.title, title);
}

// A title that equals the requested one also contains it, so callers must try the exact test first
// to report the stronger kind.
bool hasPartialTitle(const ServiceWindowInfo& window, const std::string& title) {
    return platform::text::localizedCaseInsensitiveContains(window.title, title);
}

// Membership is decided by window id.
std::optional<WinningMatch> winnersIncluding(const std::vector<ServiceWindowInfo>& candidates,
                                             const ServiceWindowInfo& selected, MatchKind matchKind,
                                             const auto& wins) {
    // The loop runs on after finding the selected window, because the full count is what reveals a
    // tie. Other candidates matching is not enough: without the selected window among them the
    // result is absent.
    std::int64_t count = 0;
    bool selectedWins = false;
    for (const ServiceWindowInfo& candidate : candidates) {
        if (!wins(candidate))
            continue;
        ++count;
        selectedWins = selectedWins || candidate.windowID == selected.windowID;
    }
    if (!selectedWins)
        return std::nullopt;
    return WinningMatch{matchKind, count};
}

// For the title "Report" and windows "Report" and "Report 2", the first wins as an exact match
// with a count of 1. If "Report 2" was the one selected, the result is absent, even though its
// title contains the request.
std::optional<WinningMatch> winningMatch(const WindowSelection& selection,
                                         const std::vector<ServiceWindowInfo>& candidates,
                                         const ServiceWindowInfo& selected) {
    // The caller's own ranking chose an automatic window: nothing to compare.
    if (selection.is<WindowSelection::Automatic>())
        return WinningMatch{MatchKind::automaticWindowRank, 1};
    if (const auto* id = selection.as<WindowSelection::Id>()) {
        return winnersIncluding(candidates, selected, MatchKind::windowID,
                                [&](const ServiceWindowInfo& window) {
                                    return window.windowID == static_cast<std::int64_t>(id->value);
                                });
    }
    if (const auto* index = selection.as<WindowSelection::Index>()) {
        return winnersIncluding(
            candidates, selected, MatchKind::windowIndex,
            [&](const ServiceWindowInfo& window) { return window.index == index->value; });
    }
    // Title is the kind left once the three others are ruled out, and the pointer is dereferenced
    // unchecked. A new kind of selection needs its own branch above this line.
    const std::string& title = selection.as<WindowSelection::Title>()->value;
    // While any title matches exactly, a partial match does not count.
    const bool anyExact =
        std::any_of(candidates.begin(), candidates.end(),
                    [&](const ServiceWindowInfo& window) { return hasExactTitle(window, title); });
    if (anyExact) {
        return winnersIncluding(
            candidates, selected, MatchKind::exactWindowTitle,
            [&](const ServiceWindowInfo& window) { return hasExactTitle(window, title); });
    }
    return winnersIncluding(candidates, selected, MatchKind::partialWindowTitle,
                            [&](const ServiceWindowInfo& window) { return hasPartialTitle(window, title); });
}

// The kind by which the selection matches this window alone.
std::optional<MatchKind> soleMatchKind(const WindowSelection& selection, const ServiceWindowInfo& window) {
    // The window stands as both the whole candidate set and the selected one, so no rival can
    // displace it. A winner in the full set gets the same kind here: an exact title stays exact,
    // and a partial one could win only when it was not exact.
    const auto match = winningMatch(selection, {window}, window);
    if (!match)
        return std::nullopt;
    return match->matchKind;
}

// A candidate as the digest writes it. Titles are repaired the way the platform turns bytes
// into text, so the digest never fails on a title.
struct DigestCandidate {
    // Borrowed, so the candidate must outlive this object; `make` uses it as a temporary within
    // one expression.
    const ServiceWindowInfo& window;

    void encode(platform::json::Encoder& encoder) const {
        // These keys and values feed the digest, so adding, renaming or dropping one changes the
        // digest of an unchanged window set. A candidate without a mutation identity is written
        // without that key and stays acceptable, unlike a selected window without one.
        auto object = encoder.object();
        object.encode("windowID", window.windowID);
        object.encode("title", platform::text::repairingUTF8(window.title));
        object.encode("bounds", window.bounds);
        object.encode("index", window.index);
        object.encodeIfPresent("mutationIdentity", window.mutationIdentity);
    }
};

} // namespace

std::string WindowSelectorResolutionProof::ResolutionError::domain() const {
    return "TovikAutomationKit.WindowSelectorResolutionProof.ResolutionError";
}

// Taken from the position of the active case in the storage, so reordering the cases changes the
// codes that callers see.
std::int64_t WindowSelectorResolutionProof::ResolutionError::code() const {
    return static_cast<std::int64_t>(storage().index());
}

// Each case has its own handler, and a case added to the error needs one here before this
// compiles.
std::optional<std::string> WindowSelectorResolutionProof::ResolutionError::errorDescription() const {
    return visit(platform::Overloaded{
        [](const CandidateSetTooLarge& tooMany) -> std::string {
            return "The application has too many windows (" + platform::text::describe(tooMany.count) +
                   ", at most " + platform::text::describe(maximumCandidateCount) +
                   ") to tell which one the request names; close some and try again.";
        },
        [](const CandidateFieldTooLarge&) -> std::string {
            return "A window's title is too long to compare with the request; name the window by its ID instead.";
        },
        [](const SelectedWindowMissingIdentity&) -> std::string {
            return "The window chosen has no identity that can be checked; list the windows again (`windows`) "
                   "and name one by its ID.";
        },
        [](const SelectedWindowNotInCandidateSet&) -> std::string {
            return "The window chosen is no longer among the application's windows; list the windows again "
                   "(`windows`) and retry with the target it gives.";
        },
        [](const SelectedWindowDoesNotMatchSelector&) -> std::string {
            return "The window chosen does not match the window the request names; list the windows again "
                   "(`windows`) and retry with the target it gives.";
        },
    });
}

// The prefix keeps the kinds apart: index 7 and id 7 become "index:7" and "id:7", and a window
// titled "automatic" gives "title:automatic" rather than the bare word.
std::string WindowSelectorResolutionProof::normalizedSelector(const WindowSelection& selection) {
    if (selection.is<WindowSelection::Automatic>())
        return "automatic";
    if (const auto* index = selection.as<WindowSelection::Index>())
        return "index:" + std::to_string(index->value);
    if (const auto* id = selection.as<WindowSelection::Id>())
        return "id:" + std::to_string(id->value);
    // Surrounding whitespace is dropped, so " Notes " and "Notes" yield the same text,
    // "title:Notes".
    return "title:" + platform::text::trimmingWhitespacesAndNewlines(selection.as<WindowSelection::Title>()->value);
}

SelectorResolutionProof WindowSelectorResolutionProof::make(
    const WindowSelection& selection, const std::vector<ServiceWindowInfo>& candidates,
    const ServiceWindowInfo& selected, const ApplicationProcessIdentity& processIdentity) {
    // A set of exactly the maximum size is accepted. Testing the count first also bounds the title
    // scan that follows.
    const auto count = static_cast<std::int64_t>(candidates.size());
    if (count > maximumCandidateCount)
        throw ResolutionError::candidateSetTooLarge(count);
    for (const ServiceWindowInfo& candidate : candidates) {
        if (CandidateSetDigest::fieldTooLarge(candidate.title))
            throw ResolutionError::candidateFieldTooLarge();
    }
    // An automatic selection matches without looking at the candidates, so this is the check that
    // ties its window to the set. For the other kinds it separates a window that is gone from one
    // that does not fit the selector.
    const bool selectedIsCandidate =
        std::any_of(candidates.begin(), candidates.end(), [&](const ServiceWindowInfo& candidate) {
            return candidate.windowID == selected.windowID;
        });
    if (!selectedIsCandidate)
        throw ResolutionError::selectedWindowNotInCandidateSet();
    // The identity is read from `selected`, not from the candidate with the same id, and must
    // belong to the given process. Past this point it is known to be present, which the proof's
    // window identity relies on.
    if (!selected.mutationIdentity || selected.mutationIdentity->processIdentity() != processIdentity)
        throw ResolutionError::selectedWindowMissingIdentity();
    const std::optional<WinningMatch> match = winningMatch(selection, candidates, selected);
    if (!match)
        throw ResolutionError::selectedWindowDoesNotMatchSelector();

    std::vector<std::string> serialized;
    serialized.reserve(candidates.size());
    // Each candidate is serialized by itself and the digest is formed over the resulting list, so
    // a change to a rival window alters it as much as a change to the selected one.
    for (const ServiceWindowInfo& candidate : candidates)
        serialized.push_back(CandidateSetDigest::serialized(DigestCandidate{candidate}));

    SelectorResolutionProof proof;
    proof.scope = SelectorResolutionProof::Scope::window;
    proof.normalizedSelector = normalizedSelector(selection);
    proof.matchKind = match->matchKind;
    proof.matchPrecedence = precedence(match->matchKind);
    proof.selectedProcessIdentity = processIdentity;
    proof.selectedWindowIdentity = selected.mutationIdentity;
    proof.candidateSetSHA256 = CandidateSetDigest::sha256(std::move(serialized));
    proof.candidateCount = count;
    proof.winningCandidateCount = match->winningCandidateCount;
    // A tie does not stop the proof from being built. Two windows titled "Notes" give a count of 2
    // and set this flag, leaving the consumer to decide whether to refuse.
    proof.hasWinningTie = match->winningCandidateCount > 1;
    return proof;
}

// Returns the name of the first part that disagrees, or nothing when all agree. The candidates are
// not passed in, so the winning count and tie cannot be worked out again here.
std::optional<std::string> SelectorResolutionProof::windowMismatch(
    const WindowSelection& selection, const ServiceWindowInfo& selectedWindow,
    const std::optional<ApplicationProcessIdentity>& processIdentity) const {
    if (scope != Scope::window)
        return "selector scope";
    if (normalizedSelector != WindowSelectorResolutionProof::normalizedSelector(selection))
        return "normalized selector";
    // Matches against the window's present title. If a proof was made for the exact title "Notes"
    // and the window is now "Notes 2", the kind becomes partial and the next check reports it; a
    // title without "Notes" gives no kind at all.
    const std::optional<MatchKind> kind = soleMatchKind(selection, selectedWindow);
    if (!kind)
        return "selected window selector";
    // The precedence is derived again from the kind, so a recorded pair that does not belong
    // together is refused as well.
    if (matchKind != *kind || matchPrecedence != precedence(*kind))
        return "match kind or precedence";
    if (auto mismatch = candidateSetMismatch())
        return mismatch;

    // Absence of any identity counts as a mismatch, and ruling it out first is what allows the
    // dereferences in the next check. The process given by the caller must equal both the one in
    // the proof and the one inside the window's own identity.
    const auto& windowIdentity = selectedWindow.mutationIdentity;
    if (!processIdentity || selectedProcessIdentity != *processIdentity || !windowIdentity ||
        !selectedWindowIdentity)
        return "selected window identity";
    // The captured bounds must agree exactly; the minimized state may have changed since.
    if (!windowIdentity->hasSameStableReceipt(*selectedWindowIdentity) ||
        windowIdentity->processIdentity() != *processIdentity) {
        return "selected window identity";
    }
    return std::nullopt;
}

} // namespace tovik::automation
