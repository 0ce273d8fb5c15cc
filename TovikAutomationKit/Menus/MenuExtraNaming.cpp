/*
 * Turns identifiers into display names. A name from the lookup table wins; otherwise the last
 * non-empty component is checked for being a placeholder and then split into capitalised words.
 * Text is walked by grapheme cluster, so a letter built from several code points is cased and
 * compared as one character.
 */
#include "TovikAutomationKit/Menus/MenuExtraNaming.hpp"

#include <string_view>
#include <vector>

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuTitleMatching.hpp"

namespace tovik::automation {

namespace {

// Digits and punctuation have no case and so do not count as upper case. In "Élan2Go" the "2"
// therefore ends the run, and "G" starts a new word.
bool isUpperCaseCharacter(const std::string& character) {
    return platform::text::lowercased(character) != character &&
           platform::text::uppercased(character) == character;
}

// Each blank-separated word with its first character upper-cased and the rest lower-cased.
std::string capitalizedWords(const std::string& text) {
    std::string out;
    bool wordStart = true;
    for (const auto& character : platform::text::graphemeClusters(text)) {
        const bool blank = platform::text::trimmingWhitespacesAndNewlines(character).empty();
        if (blank)
            out += character;
        else
            out += wordStart ? platform::text::uppercased(character) : platform::text::lowercased(character);
        wordStart = blank;
    }
    return out;
}

bool isIdentifierSeparator(const std::string& character) {
    return character.find_first_of("._-:/") != std::string::npos;
}

} // namespace

std::optional<std::string> humanReadableMenuIdentifier(const std::optional<std::string>& identifier,
                                                       const ControlCenterIdentifierLookup& lookup) {
    const auto trimmed = sanitizedMenuText(identifier);
    if (!trimmed)
        return std::nullopt;
    if (!lookup.mapping.empty())
        if (auto name = lookup.displayName(*trimmed))
            return name;
    std::string piece;
    std::string last;
    for (const auto& character : platform::text::graphemeClusters(*trimmed)) {
        if (isIdentifierSeparator(character)) {
            // Empty pieces never replace the last real one, so "a.b." still yields "b", while
            // "..." leaves nothing to name.
            if (!piece.empty())
                last = piece;
            piece.clear();
        } else {
            piece += character;
        }
    }
    if (!piece.empty())
        last = piece;
    // Checked on the raw component, since splitting and capitalising would change the text being
    // tested.
    if (isPlaceholderMenuTitle(last))
        return std::nullopt;
    std::string words = camelCaseToWords(last);
    if (words.empty())
        return std::nullopt;
    return words;
}

std::string camelCaseToWords(const std::string& text) {
    std::string out;
    bool previousUpper = false;
    for (const auto& character : platform::text::graphemeClusters(text)) {
        if (character == "_" || character == "-") {
            // Adds one space per run of separators. A leading one is trimmed at the end.
            if (!out.ends_with(' '))
                out += ' ';
            previousUpper = false;
            continue;
        }
        const bool upper = isUpperCaseCharacter(character);
        // Breaks only where a capital follows something that is not one: "WiFi" splits before "F",
        // but the capitals of "URLScheme" stay together.
        if (upper && !previousUpper && !out.empty())
            out += ' ';
        out += character;
        previousUpper = upper;
    }
    // A separator followed by a capital adds two spaces, one from each branch above.
    // "__battery--Level" is " battery  Level" at this point, and becomes "Battery Level" once the
    // pair is merged, the ends trimmed and the words capitalised.
    std::string single;
    for (std::size_t at = 0; at < out.size();) {
        if (out.compare(at, 2, "  ") == 0) {
            single += ' ';
            at += 2;
        } else {
            single += out[at++];
        }
    }
    return capitalizedWords(platform::text::trimmingWhitespacesAndNewlines(single));
}

} // namespace tovik::automation
