/*
 * Supplies the text side of leaf selection: the normal form of a name, the joined identity string,
 * and the matching of a name against the candidates' fields. Matching hands `ControlWordsChooser`
 * a list of ever looser readings and translates the number of the deciding one into a `MatchKind`.
 * The templates in the header build on these functions for selections, digests and error messages.
 */
#include "TovikAutomationKit/AccessibilityReading/DeterministicDesktopLeafSelector.hpp"

#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Text/Utf8Scalars.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ControlWordsChooser.hpp"

namespace tovik::automation::DeterministicDesktopLeafSelector {

namespace {

constexpr std::string_view unitSeparator = "\x1F";

// Covers ASCII hyphen-minus and U+2010 to U+2014, which takes in the non-breaking hyphen and the
// en and em dashes. The minus sign U+2212 lies outside.
bool isFoldedDash(char32_t scalar) {
    return scalar == U'-' || (scalar >= 0x2010 && scalar <= 0x2014);
}

// Walks the scalars of valid UTF-8.
template <typename Visit>
void forEachScalar(std::string_view text, Visit visit) {
    for (std::size_t at = 0; at < text.size();) {
        const auto decoded = platform::text::detail::decodeScalar(text, at);
        visit(decoded.scalar, text.substr(at, decoded.length));
        at += decoded.length;
    }
}

// Deletes dashes and puts nothing in their place, so "wi-fi" becomes "wifi". Spaces are not
// collapsed again: "a - b" becomes "a" and "b" with two spaces between them, which differs from "a
// b".
std::string withoutDashes(std::string_view text) {
    std::string out;
    forEachScalar(text, [&](char32_t scalar, std::string_view bytes) {
        if (!isFoldedDash(scalar)) out += bytes;
    });
    return out;
}

} // namespace

std::string normalized(std::string_view text) {
    const std::string folded = platform::text::lowercased(
        platform::text::caseAndDiacriticFolded(platform::text::trimmingWhitespacesAndNewlines(text)));
    std::string out;
    std::string piece;
    // Writes the separating space only ahead of a second or later word, so white space at the ends
    // or in runs leaves no trace, and text of nothing but white space yields an empty string.
    const auto flush = [&] {
        if (piece.empty()) return;
        if (!out.empty()) out += ' ';
        out += piece;
        piece.clear();
    };
    forEachScalar(folded, [&](char32_t scalar, std::string_view bytes) {
        if (platform::text::isWhitespaceOrNewline(scalar)) {
            flush();
        } else {
            piece += bytes;
        }
    });
    flush();
    return out;
}

std::string stableIdentity(const std::vector<std::optional<std::string>>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The separator is written even beside an absent part, so each part keeps its place: "a"
        // followed by an absent part differs from "a" alone.
        if (i > 0) out += unitSeparator;
        if (parts[i]) out += *parts[i];
    }
    return out;
}

namespace detail {

std::string trimmed(std::string_view text) { return platform::text::trimmingWhitespacesAndNewlines(text); }

std::optional<NameMatches> nameMatches(std::string_view trimmedName,
                                       const std::vector<std::vector<std::string>>& fields,
                                       bool allowPartial) {
    // The kinds in their order: exact, normalised, dash-folded, and the one holder of the words.
    static const ControlWordsChooser equalityOnly(
        {[](std::string_view text) { return trimmed(text); },
         [](std::string_view text) { return normalized(trimmed(text)); },
         [](std::string_view text) { return withoutDashes(normalized(trimmed(text))); }},
        std::nullopt);
    // The added reading supplies the words for partial matching. It keeps dashes, unlike the third
    // equality reading.
    static const ControlWordsChooser withHolders(
        {[](std::string_view text) { return trimmed(text); },
         [](std::string_view text) { return normalized(trimmed(text)); },
         [](std::string_view text) { return withoutDashes(normalized(trimmed(text))); }},
        [](std::string_view text) { return normalized(trimmed(text)); });
    // Indexed by `choice->reading`, so the order must follow the readings above: 2 is the
    // dash-folded one and 3 the partial match.
    static constexpr MatchKind kinds[] = {MatchKind::exact, MatchKind::normalizedExact,
                                          MatchKind::punctuationFolded, MatchKind::partial};
    const auto choice = (allowPartial ? withHolders : equalityOnly).choose(trimmedName, fields);
    if (!choice) return std::nullopt;
    return NameMatches{kinds[choice->reading], choice->matches};
}

std::vector<std::string> sortedNames(std::vector<std::string> names) {
    // Sorting makes the names in an ambiguity error independent of inventory order; names that
    // compare equal keep their relative order.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return platform::text::canonicalCompare(a, b) < 0;
    });
    return names;
}

} // namespace detail

} // namespace tovik::automation::DeterministicDesktopLeafSelector
