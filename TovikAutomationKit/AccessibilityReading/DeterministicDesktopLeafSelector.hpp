#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/AccessibilityReading/DesktopLeafSelectionError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidence.hpp"

namespace tovik::automation {

// Picks exactly one desktop leaf (Dock item, Dock context-menu item, menu-bar item, menu extra)
// out of an inventory just read, by name or by index. A name is chosen by `ControlWordsChooser`:
// exact, normalised and dash-folded equality in that order, then, where the caller allows
// partial matching, the one leaf that begins with the name as whole words and means no more (a
// "Force Quit" never answers "Quit"). The first kind that matches anything decides, and a tie
// there is an error rather than a guess. A selection carries a digest of the whole candidate set
// so a later check can prove which leaf was chosen out of which inventory; that digest and
// `normalized` must agree in every process, so nothing here depends on the locale.
namespace DeterministicDesktopLeafSelector {

using MatchKind = DesktopSelectedLeafEvidence::MatchKind;

template <typename T>
struct Candidate {
    T value;
    // The leaf's number in the caller's inventory; index selection compares this, not the
    // position in the list.
    std::int64_t index;
    std::string displayName;
    // What a name is compared against; a candidate without fields never matches a name.
    std::vector<std::string> matchFields;
    std::string stableIdentity;
};

template <typename T>
struct Selection {
    Candidate<T> candidate;
    std::string normalizedSelector;
    MatchKind matchKind;
    std::string candidateSetSHA256;
    std::int64_t candidateCount;
};

// Trimmed, folded for case and diacritics, lower-cased, inner white space collapsed to one space.
std::string normalized(std::string_view text);

// The parts joined with U+001F, an absent part as empty text; nothing trimmed.
std::string stableIdentity(const std::vector<std::optional<std::string>>& parts);

namespace detail {

// The deciding kind for the trimmed name among the candidates' match fields, and the candidates
// that match at it; nothing when none matches at any kind.
struct NameMatches {
    MatchKind kind;
    std::vector<std::size_t> positions;
};
std::optional<NameMatches>
nameMatches(std::string_view trimmed, const std::vector<std::vector<std::string>>& fields, bool allowPartial);
std::string trimmed(std::string_view text);
std::vector<std::string> sortedNames(std::vector<std::string> names);

template <typename T>
std::string candidateSetDigest(const std::vector<Candidate<T>>& candidates) {
    std::vector<std::string> lines;
    lines.reserve(candidates.size());
    for (const auto& candidate : candidates) {
        lines.push_back(stableIdentity(
            {platform::text::describe(candidate.index), candidate.displayName, candidate.stableIdentity}));
    }
    return DesktopSelectedLeafEvidence::digestCandidateSet(lines);
}

template <typename T>
Selection<T> selected(const Candidate<T>& winner, std::string selector, MatchKind kind,
                      const std::vector<Candidate<T>>& candidates) {
    return Selection<T>{winner, std::move(selector), kind, candidateSetDigest(candidates),
                        static_cast<std::int64_t>(candidates.size())};
}

template <typename T>
std::vector<std::string> displayNames(const std::vector<const Candidate<T>*>& matches) {
    std::vector<std::string> names;
    for (const auto* match : matches) names.push_back(match->displayName);
    return sortedNames(std::move(names));
}

} // namespace detail

// Throws DesktopLeafSelectionError::notFound or ::ambiguous.
template <typename T>
Selection<T> select(std::string_view named, const std::vector<Candidate<T>>& from, bool allowPartial) {
    const std::string trimmed = detail::trimmed(named);
    const std::string wanted = normalized(trimmed);
    if (trimmed.empty() || wanted.empty()) throw DesktopLeafSelectionError::notFound(std::string(named));
    std::vector<std::vector<std::string>> fields;
    fields.reserve(from.size());
    for (const auto& candidate : from) fields.push_back(candidate.matchFields);
    const auto matched = detail::nameMatches(trimmed, fields, allowPartial);
    if (!matched) throw DesktopLeafSelectionError::notFound(std::string(named));
    if (matched->positions.size() > 1) {
        std::vector<const Candidate<T>*> tied;
        for (const std::size_t position : matched->positions) tied.push_back(&from[position]);
        throw DesktopLeafSelectionError::ambiguous(std::string(named), detail::displayNames(tied));
    }
    return detail::selected(from[matched->positions.front()], wanted, matched->kind, from);
}

// Throws DesktopLeafSelectionError::invalidIndex or ::ambiguous.
template <typename T>
Selection<T> select(std::int64_t index, const std::vector<Candidate<T>>& from) {
    std::vector<const Candidate<T>*> matches;
    for (const auto& candidate : from) {
        if (candidate.index == index) matches.push_back(&candidate);
    }
    const std::string selector = platform::text::describe(index);
    if (matches.empty()) throw DesktopLeafSelectionError::invalidIndex(index);
    if (matches.size() > 1) throw DesktopLeafSelectionError::ambiguous(selector, detail::displayNames(matches));
    return detail::selected(*matches.front(), selector, MatchKind::index, from);
}

} // namespace DeterministicDesktopLeafSelector

} // namespace tovik::automation
