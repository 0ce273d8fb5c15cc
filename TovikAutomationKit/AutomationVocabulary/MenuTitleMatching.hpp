#pragma once

#include <optional>
#include <string>
#include <vector>

// One normal form for menu titles and the match rules built on it. Titles carry decorations
// (ellipses, accelerator markers, modifier glyphs, key-combination prefixes, case, accents,
// irregular spacing and, in menu-bar titles, dashes of several kinds) that no match should see.

namespace tovik::automation {

// The text trimmed of white space and line breaks; nothing when that leaves nothing.
std::optional<std::string> sanitizedMenuText(const std::optional<std::string>& text);

// Trimmed, without ellipses, "..." runs and "&", modifier glyphs and key-combination prefixes
// turned into blanks, case and diacritics folded under the process locale, and blanks collapsed;
// nothing when nothing is left.
std::optional<std::string> normalizedMenuTitle(const std::optional<std::string>& title);

// True when the candidate's normal form equals the target's. A passed `normalizedTarget` is used
// verbatim, never normalised again.
bool titlesMatch(const std::optional<std::string>& candidate, const std::string& target,
                 const std::optional<std::string>& normalizedTarget = std::nullopt);

// As `titlesMatch`, but the candidate's normal form need only contain the target's.
bool titlesMatchPartial(const std::optional<std::string>& candidate, const std::string& target,
                        const std::optional<std::string>& normalizedTarget = std::nullopt);

// Equal normal forms, or equal forms once hyphens and dashes are removed ("Wi-Fi" is "WiFi").
bool menuExtraTitlesMatch(const std::optional<std::string>& candidate, const std::string& target);

// True when some candidate's normal form contains the trimmed `normalizedTarget`.
bool menuTitleCandidatesContainNormalized(const std::vector<std::optional<std::string>>& candidates,
                                          const std::string& normalizedTarget);

// True for titles that name nothing a person would recognise: empty, generic words, generated
// prefixes, bare numbers and hexadecimal identifiers.
bool isPlaceholderMenuTitle(const std::optional<std::string>& title);

} // namespace tovik::automation
