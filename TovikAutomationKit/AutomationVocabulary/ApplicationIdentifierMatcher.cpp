/*
 * Finds which of several candidate applications a text selector names, trying kinds of match in a
 * fixed order and stopping at the first that hits: process id, bundle identifier, bundle path,
 * name, executable, then a scored fuzzy search. Lookups go through the internal selection();
 * resolution() puts size limits before it and adds a digest and tie suggestions after it, while
 * matchKind() runs it on a single candidate. named() and requireNamed() build on these to turn
 * fuzzy hits away. The only thing kept between calls is a constant name chooser.
 */
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"

#include <algorithm>
#include <span>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CandidateSetDigest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ControlWordsChooser.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityVocabulary/NumberText.hpp"

namespace tovik::automation {

namespace {

namespace text = platform::text;
using Candidate = ApplicationIdentifierMatcher::Candidate;
using MatchKind = ApplicationIdentifierMatcher::MatchKind;

// The index repeats the first of the winners, so in a tie the candidate listed first is taken, and
// the number of winners still shows the tie.
struct Selection {
    std::int64_t index = 0;
    MatchKind matchKind = MatchKind::processIdentifier;
    std::vector<std::int64_t> winners; // in candidate order
};

// Both flags compare an optional with a value, and an absent policy is unequal to any value. So no
// policy gives fuzzy true and regular false, prohibited gives false and false, and regular gives
// true and true.
Candidate candidateUnder(std::optional<ServiceApplicationActivationPolicy> policy, std::int32_t processIdentifier,
                         const std::optional<std::string>& bundleIdentifier, const std::string& name,
                         const std::optional<std::string>& bundlePath,
                         const std::optional<std::string>& executablePath) {
    return Candidate{processIdentifier,
                     bundleIdentifier,
                     name,
                     bundlePath,
                     executablePath,
                     policy != ServiceApplicationActivationPolicy::prohibited,
                     policy == ServiceApplicationActivationPolicy::regular};
}

// The file name of a path: its last component, a trailing slash ignored ("/" stays "/").
std::string lastPathComponent(std::string_view path) {
    // "/Applications/Notes.app//" is trimmed to "/Applications/Notes.app" and yields "Notes.app".
    // The size test keeps a lone "/" and protects back() from an empty path, which yields an empty
    // string.
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
    if (trimmed == "/") return std::string(trimmed);
    const std::size_t slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

// Whether `value` begins with `prefix`, character by character under canonical equivalence.
bool hasPrefix(const std::string& value, const std::string& prefix) {
    // Cuts as many characters from the value as the prefix has, then compares them whole. A plain
    // "e" is therefore no prefix of an "e" carrying a combining accent, though its bytes are.
    return text::canonicallyEquals(text::graphemePrefix(value, text::graphemeCount(prefix)), prefix);
}

// Gathers all hits of one kind, not just the first, because their number decides whether there is
// a tie. An empty result lets selection() go on to the next kind.
std::optional<Selection> collect(std::span<const Candidate> candidates, MatchKind kind,
                                 const auto& isMatch) {
    Selection selection{0, kind, {}};
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (isMatch(candidates[i])) selection.winners.push_back(static_cast<std::int64_t>(i));
    }
    if (selection.winners.empty()) return std::nullopt;
    selection.index = selection.winners.front();
    return selection;
}

std::optional<Selection> processIdentifierSelection(std::int32_t processIdentifier,
                                                    std::span<const Candidate> candidates) {
    return collect(candidates, MatchKind::processIdentifier, [&](const Candidate& candidate) {
        return candidate.processIdentifier == processIdentifier;
    });
}

// A name equal to the selector, by the one chooser of a caller's words: exactly first, then
// ignoring case (canonically caseless), so of "Notes" and "NOTES" the one spelled as asked is the
// application, and only a tie of that reading is a tie.
std::optional<Selection> nameSelection(const std::string& trimmed, std::span<const Candidate> candidates) {
    // The readings are tried in this order: the name as written, then case-folded. A
    // function-local static is initialised once and thread-safely, which callers on several
    // threads need.
    static const ControlWordsChooser chooser({[](std::string_view name) { return std::string(name); },
                                              [](std::string_view name) { return text::caseFolded(name); }},
                                             std::nullopt);
    // The chooser takes a list of words per candidate. No candidate is skipped, so a position in
    // names is also a position in candidates.
    std::vector<std::vector<std::string>> names;
    names.reserve(candidates.size());
    for (const Candidate& candidate : candidates)
        names.push_back({candidate.name});
    const auto choice = chooser.choose(trimmed, names);
    if (!choice)
        return std::nullopt;
    Selection selection{0, MatchKind::exactName, {}};
    for (const std::size_t position : choice->matches)
        selection.winners.push_back(static_cast<std::int64_t>(position));
    // Relies on a choice carrying at least one match, as front() on an empty vector is undefined.
    selection.index = selection.winners.front();
    return selection;
}

// Works in two passes: the first scores the hits and finds the best score, the second keeps each
// hit that reached it. Equal best scores thus show up as a tie.
std::optional<Selection> fuzzySelection(const std::string& trimmed, std::span<const Candidate> candidates) {
    const std::string lowerIdentifier = text::lowercased(trimmed);
    // Optional rather than zero because scores can be negative: a hit in the middle of a
    // 20-character name without any bonus scores -20 and must still win when it is alone.
    std::optional<std::int64_t> best;
    std::vector<std::pair<std::int64_t, std::int64_t>> scored; // index, score
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& candidate = candidates[i];
        if (!candidate.allowsFuzzyMatching) continue;
        const std::optional<std::string> executableName =
            candidate.executablePath ? std::optional(lastPathComponent(*candidate.executablePath)) : std::nullopt;
        const bool hit = text::localizedCaseInsensitiveContains(candidate.name, trimmed) ||
                         (executableName && text::localizedCaseInsensitiveContains(*executableName, trimmed));
        if (!hit) continue;
        // For "note", a regular application "Notes" with executable "Notes" scores 100 + 80 + 50 -
        // 5 = 225, while a regular "Sticky Notes" with executable "StickyNotes" gets 50 - 12 = 38.
        std::int64_t score = 0;
        if (hasPrefix(text::lowercased(candidate.name), lowerIdentifier)) score += 100;
        if (executableName && hasPrefix(text::lowercased(*executableName), lowerIdentifier)) score += 80;
        if (candidate.isRegularApplication) score += 50;
        // The display name's length counts even when the hit came from the executable. With equal
        // bonuses the shorter name wins.
        score -= text::graphemeCount(candidate.name);
        scored.emplace_back(static_cast<std::int64_t>(i), score);
        if (!best || score > *best) best = score;
    }
    if (!best) return std::nullopt;
    Selection selection{0, MatchKind::fuzzyNameOrExecutable, {}};
    for (const auto& [index, score] : scored) {
        if (score == *best) selection.winners.push_back(index);
    }
    selection.index = selection.winners.front();
    return selection;
}

// The order of the steps is the precedence of the kinds. A selector that equals one application's
// bundle identifier and another's name picks the first application, and no tie is reported.
std::optional<Selection> selection(std::string_view identifier, std::span<const Candidate> candidates) {
    const std::string trimmed = ApplicationIdentifierMatcher::normalized(identifier);
    // Without this, a blank selector would equal any candidate whose name is empty.
    if (trimmed.empty()) return std::nullopt;
    // A "PID:" selector never falls through to the text kinds, even when no number follows.
    if (const auto pid = ApplicationIdentifierMatcher::processIdentifierSelector(trimmed)) {
        // The outer optional says the selector has the "PID:" form, the inner one whether a number
        // followed. "PID:abc" ends here, so an application with that very name is not found by it.
        if (!pid->processIdentifier) return std::nullopt;
        return processIdentifierSelection(*pid->processIdentifier, candidates);
    }

    // Case matters here, unlike in the executable step: a bundle identifier typed in the wrong
    // case is passed over and the later kinds are tried.
    if (auto found = collect(candidates, MatchKind::bundleIdentifier, [&](const Candidate& candidate) {
            return candidate.bundleIdentifier && text::canonicallyEquals(*candidate.bundleIdentifier, trimmed);
        })) {
        return found;
    }
    // The path is compared whole, so a selector with a trailing slash does not equal a stored path
    // without one.
    if (auto found = collect(candidates, MatchKind::bundlePath, [&](const Candidate& candidate) {
            return candidate.bundlePath && text::canonicallyEquals(*candidate.bundlePath, trimmed);
        })) {
        return found;
    }
    if (auto found = nameSelection(trimmed, candidates))
        return found;
    // Either the full path or its file name may equal the selector, ignoring case: "notes" matches
    // "/opt/bin/Notes".
    if (auto found = collect(candidates, MatchKind::exactExecutable, [&](const Candidate& candidate) {
            return candidate.executablePath &&
                   (text::caseInsensitiveEquals(*candidate.executablePath, trimmed) ||
                    text::caseInsensitiveEquals(lastPathComponent(*candidate.executablePath), trimmed));
        })) {
        return found;
    }
    // Reached only when no kind of equality hit, so a resemblance cannot outrank an exact match.
    return fuzzySelection(trimmed, candidates);
}

// The limit itself belongs to CandidateSetDigest. The overload for optionals counts an absent
// field as within it.
bool fieldTooLarge(const std::string& field) { return CandidateSetDigest::fieldTooLarge(field); }

bool fieldTooLarge(const std::optional<std::string>& field) { return field && fieldTooLarge(*field); }

// The candidate as the digest writes it: the same seven fields under their own names.
struct DigestCandidate {
    // Held by reference, so this wrapper must not outlive the candidate; it is used only as a
    // temporary during serialization.
    const Candidate& candidate;

    void encode(platform::json::Encoder& encoder) const {
        // The writer refuses invalid UTF-8; the digest must never fail, so such bytes are
        // repaired first, as the platform does when it turns bytes into text.
        const auto repaired = [](const std::optional<std::string>& value) -> std::optional<std::string> {
            if (!value) return std::nullopt;
            return text::repairingUTF8(*value);
        };
        // These keys and values become the hashed text. Renaming, adding or dropping one changes
        // the digest, so client and host must change together.
        auto object = encoder.object();
        object.encode("processIdentifier", candidate.processIdentifier);
        object.encodeIfPresent("bundleIdentifier", repaired(candidate.bundleIdentifier));
        object.encode("name", text::repairingUTF8(candidate.name));
        object.encodeIfPresent("bundlePath", repaired(candidate.bundlePath));
        object.encodeIfPresent("executablePath", repaired(candidate.executablePath));
        object.encode("allowsFuzzyMatching", candidate.allowsFuzzyMatching);
        object.encode("isRegularApplication", candidate.isRegularApplication);
    }
};

// Serializes each candidate on its own and sorts nothing here; a digest that does not depend on
// candidate order rests on CandidateSetDigest::sha256.
std::string candidateSetSHA256(std::span<const Candidate> candidates) {
    std::vector<std::string> serialized;
    serialized.reserve(candidates.size());
    for (const Candidate& candidate : candidates)
        serialized.push_back(CandidateSetDigest::serialized(DigestCandidate{candidate}));
    return CandidateSetDigest::sha256(std::move(serialized));
}

} // namespace

Candidate ApplicationIdentifierMatcherCandidate::from(const ServiceApplicationInfo& info) {
    // The two paths have the same type, so swapping them would compile unnoticed.
    return candidateUnder(info.activationPolicy, info.processIdentifier, info.bundleIdentifier, info.name,
                          info.bundlePath, info.executablePath);
}

Candidate ApplicationIdentifierMatcherCandidate::from(const ApplicationIdentity& identity) {
    return candidateUnder(identity.activationPolicy, identity.processIdentifier, identity.bundleIdentifier,
                          identity.name, identity.bundlePath, identity.executablePath);
}

SelectorResolutionProof ApplicationIdentifierMatcher::Resolution::proof(
    const ApplicationProcessIdentity& selectedProcessIdentity,
    const std::optional<WindowMutationIdentity>& selectedWindowIdentity) const {
    // The values are positional, and the two counts share a type, so exchanging them would compile
    // and give a wrong proof. The identities come from the caller because a resolution holds only
    // a position, text and counts.
    return SelectorResolutionProof{SelectorResolutionProof::Scope::application,
                                   normalizedSelector,
                                   matchKind,
                                   precedence(matchKind),
                                   selectedProcessIdentity,
                                   selectedWindowIdentity,
                                   candidateSetSHA256,
                                   candidateCount,
                                   winningCandidateCount,
                                   hasWinningTie()};
}

std::string ApplicationIdentifierMatcher::ResolutionError::domain() const {
    return "TovikAutomationKit.ApplicationIdentifierMatcher.ResolutionError";
}

// The code is the index of the payload held, so reordering the payload types in the class changes
// the codes.
std::int64_t ApplicationIdentifierMatcher::ResolutionError::code() const {
    return static_cast<std::int64_t>(storage().index());
}

std::optional<std::string> ApplicationIdentifierMatcher::ResolutionError::errorDescription() const {
    if (const auto* tooMany = as<CandidateSetTooLarge>())
        return "Too many applications are running (" + platform::text::describe(tooMany->count) +
               ", at most " + platform::text::describe(maximumProofCandidateCount) +
               ") to tell which one the request names; quit some and try again.";
    // With two payloads, failing the first test means a field was too large. A third payload would
    // need its own branch above.
    return "A running application's name, bundle identifier or path is too long to compare with the request; "
           "name it by its PID instead.";
}

std::optional<ApplicationIdentifierMatcher::Resolution> ApplicationIdentifierMatcher::resolution(
    std::string_view identifier, const std::vector<Candidate>& candidates) {
    const auto count = static_cast<std::int64_t>(candidates.size());
    // A list of exactly the maximum size is still accepted.
    if (count > maximumProofCandidateCount) throw ResolutionError::candidateSetTooLarge(count);
    // Candidates the selector does not match are checked too, because the digest covers them all.
    for (const Candidate& candidate : candidates) {
        if (fieldTooLarge(candidate.bundleIdentifier) || fieldTooLarge(candidate.name) ||
            fieldTooLarge(candidate.bundlePath) || fieldTooLarge(candidate.executablePath)) {
            throw ResolutionError::candidateFieldTooLarge();
        }
    }
    const std::optional<Selection> selected = selection(identifier, candidates);
    if (!selected) return std::nullopt;

    Resolution result;
    result.index = selected->index;
    result.matchKind = selected->matchKind;
    // Computed only after a match, so a selector that finds nothing costs no hashing.
    result.candidateSetSHA256 = candidateSetSHA256(candidates);
    result.candidateCount = count;
    result.winningCandidateCount = static_cast<std::int64_t>(selected->winners.size());
    // The list stays empty for a single winner, and named() relies on that to know it must
    // describe the hit itself.
    if (selected->winners.size() > 1) {
        for (const std::int64_t winner : selected->winners) {
            const Candidate& candidate = candidates[static_cast<std::size_t>(winner)];
            result.ambiguitySuggestions.push_back(described(candidate));
        }
    }
    // selection() keeps its trimmed copy to itself, so the same function is applied again and the
    // reported selector is the text that was compared.
    result.normalizedSelector = normalized(identifier);
    return result;
}

// There is no default label, so a compiler can warn about a kind left out. The window kinds are
// false because they do not name an application.
bool ApplicationIdentifierMatcher::namesByEquality(MatchKind kind) {
    switch (kind) {
    case MatchKind::processIdentifier:
    case MatchKind::bundleIdentifier:
    case MatchKind::bundlePath:
    case MatchKind::exactName:
    case MatchKind::exactExecutable:
        return true;
    case MatchKind::fuzzyNameOrExecutable:
    case MatchKind::windowID:
    case MatchKind::windowIndex:
    case MatchKind::exactWindowTitle:
    case MatchKind::partialWindowTitle:
    case MatchKind::automaticWindowRank:
        return false;
    }
    return false;
}

// Looks at this candidate alone, so true does not mean unique: another application may equal the
// selector as well.
bool ApplicationIdentifierMatcher::namesExactly(const Candidate& candidate, std::string_view identifier) {
    const std::optional<MatchKind> kind = matchKind(candidate, identifier);
    return kind && namesByEquality(*kind);
}

// The part in brackets works as a selector, so someone facing two applications named "Notes" can
// repeat "PID:812" to choose one.
std::string ApplicationIdentifierMatcher::described(const Candidate& candidate) {
    return candidate.name + " (PID:" + text::describe(candidate.processIdentifier) + ")";
}

ApplicationIdentifierMatcher::Named
ApplicationIdentifierMatcher::named(std::string_view identifier, const std::vector<Candidate>& candidates) {
    std::optional<Resolution> found = resolution(identifier, candidates);
    // An equality match passes through unchanged, tie included, so the caller still has to ask
    // hasWinningTie() before acting.
    if (!found || namesByEquality(found->matchKind))
        return Named{std::move(found), {}};
    // What the search would have taken is named, never taken.
    std::vector<std::string> nearest = found->ambiguitySuggestions;
    // A fuzzy tie has already listed its winners; a single fuzzy hit is described from its index.
    // If "Mail" finds only "Mailplane" with process id 812, nearest holds "Mailplane (PID:812)"
    // and the resolution is absent.
    if (nearest.empty())
        nearest.push_back(described(candidates.at(static_cast<std::size_t>(found->index))));
    return Named{std::nullopt, std::move(nearest)};
}

void ApplicationIdentifierMatcher::requireNamed(const ServiceApplicationInfo& found,
                                                std::string_view identifier) {
    const Candidate candidate = Candidate::from(found);
    // The match is decided again here instead of relying on the other party's search: asked for
    // "Notes", an answer of "Sticky Notes" throws.
    if (!namesExactly(candidate, identifier))
        throw TovikError::appNotFound(normalized(identifier), {described(candidate)});
}

// Shares selection() with resolution(), so both pick the same winner, but a tie goes unreported
// here.
std::optional<std::int64_t> ApplicationIdentifierMatcher::bestMatchIndex(std::string_view identifier,
                                                                         const std::vector<Candidate>& candidates) {
    const std::optional<Selection> selected = selection(identifier, candidates);
    if (!selected) return std::nullopt;
    return selected->index;
}

bool ApplicationIdentifierMatcher::matches(const Candidate& candidate, std::string_view identifier) {
    return matchKind(candidate, identifier).has_value();
}

bool ApplicationIdentifierMatcher::matches(const ServiceApplicationInfo& application, std::string_view identifier) {
    return matches(Candidate::from(application), identifier);
}

bool ApplicationIdentifierMatcher::matches(const ApplicationIdentity& application, std::string_view identifier) {
    return matches(Candidate::from(application), identifier);
}

std::optional<ApplicationIdentifierMatcher::MatchKind> ApplicationIdentifierMatcher::matchKind(
    const Candidate& candidate, std::string_view identifier) {
    // The span views the one candidate without copying it. With no rivals, a fuzzy hit wins
    // whatever its score, so matches() accepts weak resemblances too.
    const std::optional<Selection> selected = selection(identifier, std::span(&candidate, 1));
    if (!selected) return std::nullopt;
    return selected->matchKind;
}

std::string ApplicationIdentifierMatcher::normalized(std::string_view identifier) {
    return text::trimmingWhitespacesAndNewlines(identifier);
}

std::optional<ApplicationIdentifierMatcher::ProcessIdentifierSelector>
ApplicationIdentifierMatcher::processIdentifierSelector(std::string_view identifier) {
    // Public callers may pass untrimmed text; for the selector selection() has already trimmed,
    // this changes nothing.
    const std::string trimmed = normalized(identifier);
    // The prefix is the four characters the rest is cut after, so the test and the cut agree:
    // "PID:" with a combining mark on its colon is no prefix, not the process id after the mark.
    const std::string prefix = text::graphemePrefix(trimmed, 4);
    // Upper-casing lets "pid:812" count as the form. A selector of fewer than four characters
    // gives a shorter prefix and fails the comparison.
    if (!text::canonicallyEquals(text::uppercased(prefix), "PID:")) return std::nullopt;
    const std::optional<std::int64_t> wide = ulmark::parseWholeInteger(trimmed.substr(prefix.size()));
    // Parsed as 64 bits and then narrowed, so "PID:4294967297" yields the form without a number
    // instead of wrapping round to process 1.
    return ProcessIdentifierSelector{wide ? platform::narrow<std::int32_t>(*wide) : std::nullopt};
}

} // namespace tovik::automation
