/*
 * Turns a caller's query into the position of one element among candidates given by their texts.
 * The shared chooser does the matching and hands back a tier with the positions that reached it.
 * Equal ones are then settled by the caller's ranking, while several that merely begin with the
 * query become a thrown refusal.
 */
#include "TovikAutomationKit/AutomationVocabulary/ElementQueryChooser.hpp"

#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation {

namespace {

std::string elementQueryTrimmed(std::string_view text) {
    return platform::text::trimmingWhitespacesAndNewlines(text);
}

std::string elementQueryFolded(std::string_view text) {
    return platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(text));
}

// The text by which an element answers the query: one equal to it or beginning with it, else
// its first.
std::string elementQueryAnsweringText(std::string_view query, const std::vector<std::string>& texts) {
    // Both sides go through the same folding and canonical form, so the prefix test compares like
    // with like. The text returned is only trimmed and keeps its own case.
    const std::string wanted = platform::text::canonicalForm(elementQueryFolded(query));
    for (const std::string& text : texts) {
        const std::string read = platform::text::canonicalForm(elementQueryFolded(text));
        if (ControlWordsChooser::beginsWithWords(read, wanted))
            return elementQueryTrimmed(text);
    }
    return texts.empty() ? std::string() : elementQueryTrimmed(texts.front());
}

} // namespace

const ControlWordsChooser& ElementQueryChooser::chooser() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const ControlWordsChooser chooser({elementQueryTrimmed, elementQueryFolded}, elementQueryFolded);
    return chooser;
}

std::optional<std::size_t> ElementQueryChooser::choose(std::string_view query,
                                                       const std::vector<std::vector<std::string>>& candidates,
                                                       const Outranks& outranks) {
    const auto choice = chooser().choose(query, candidates);
    if (!choice)
        return std::nullopt;
    // The ranking is not consulted in this tier: two holders throw even when `outranks` could
    // order them.
    if (choice->kind == ControlWordsChooser::Kind::beginsWithWords) {
        if (choice->matches.size() > 1)
            throw ambiguity(query, candidates, choice->matches);
        return choice->matches.front();
    }
    // A later position replaces the best only when it outranks it, so a tie keeps the earliest.
    std::size_t best = choice->matches.front();
    if (outranks) {
        for (const std::size_t position : choice->matches)
            if (outranks(position, best))
                best = position;
    }
    return best;
}

TovikError ElementQueryChooser::ambiguity(std::string_view query,
                                          const std::vector<std::vector<std::string>>& candidates,
                                          const std::vector<std::size_t>& matches) {
    std::string named;
    // `at` throws for a position outside `candidates`, so `matches` must come from the same list.
    for (const std::size_t position : matches)
        named += (named.empty() ? "'" : ", '") + elementQueryAnsweringText(query, candidates.at(position)) + "'";
    return TovikError::ambiguousElement("'" + elementQueryTrimmed(query) + "' (" + named + ")");
}

} // namespace tovik::automation
