#include "TovikAutomationKit/AutomationVocabulary/MenuTitleMatching.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "Platform/Core/Text/LocalizedFolding.hpp"
#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation {

namespace {

void eraseAll(std::string& text, std::string_view needle) {
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at))
        text.erase(at, needle.size());
}

void replaceAllWithSpace(std::string& text, std::string_view needle) {
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        text.replace(at, needle.size(), 1, ' ');
}

// Hyphen-minus, hyphen, non-breaking hyphen, figure dash, en dash and em dash, removed.
std::string dashFolded(std::string text) {
    for (const std::string_view dash : {"-", "\u2010", "\u2011", "\u2012", "\u2013", "\u2014"})
        eraseAll(text, dash);
    return text;
}

bool allOf(std::string_view text, bool (*accepted)(char)) {
    return std::all_of(text.begin(), text.end(), accepted);
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigitOrHyphen(char c) {
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

std::optional<std::string> targetForm(const std::string& target,
                                      const std::optional<std::string>& normalizedTarget) {
    return normalizedTarget ? normalizedTarget : normalizedMenuTitle(target);
}

} // namespace

std::optional<std::string> sanitizedMenuText(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(*text);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

std::optional<std::string> normalizedMenuTitle(const std::optional<std::string>& title) {
    auto text = sanitizedMenuText(title);
    if (!text)
        return std::nullopt;
    eraseAll(*text, "\u2026");
    eraseAll(*text, "...");
    eraseAll(*text, "&");
    for (const std::string_view mark :
         {"\u2318", "\u21E7", "\u2303", "\u2325", "Ctrl+", "Alt+", "Option+", "Shift+"})
        replaceAllWithSpace(*text, mark);
    const std::string folded = platform::text::localizedCaseAndDiacriticFolded(*text);
    std::string joined;
    std::string word;
    const auto flush = [&] {
        if (word.empty())
            return;
        joined += (joined.empty() ? "" : " ") + word;
        word.clear();
    };
    // The folded text is valid UTF-8, so each lead byte tells the length of its scalar.
    for (std::size_t at = 0; at < folded.size();) {
        const auto lead = static_cast<unsigned char>(folded[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string_view scalar = std::string_view(folded).substr(at, length);
        at += length;
        if (platform::text::isWhitespaceOrNewline(platform::text::unicodeScalars(scalar).front()))
            flush();
        else
            word += scalar;
    }
    flush();
    if (joined.empty())
        return std::nullopt;
    return joined;
}

bool titlesMatch(const std::optional<std::string>& candidate, const std::string& target,
                 const std::optional<std::string>& normalizedTarget) {
    const auto form = normalizedMenuTitle(candidate);
    if (!form)
        return false;
    const auto wanted = targetForm(target, normalizedTarget);
    return wanted && *form == *wanted;
}

bool titlesMatchPartial(const std::optional<std::string>& candidate, const std::string& target,
                        const std::optional<std::string>& normalizedTarget) {
    const auto form = normalizedMenuTitle(candidate);
    if (!form)
        return false;
    const auto wanted = targetForm(target, normalizedTarget);
    return wanted && platform::text::canonicallyContains(*form, *wanted);
}

bool menuExtraTitlesMatch(const std::optional<std::string>& candidate, const std::string& target) {
    const auto form = normalizedMenuTitle(candidate);
    const auto wanted = normalizedMenuTitle(target);
    if (!form || !wanted)
        return false;
    return *form == *wanted || dashFolded(*form) == dashFolded(*wanted);
}

bool menuTitleCandidatesContainNormalized(const std::vector<std::optional<std::string>>& candidates,
                                          const std::string& normalizedTarget) {
    const std::string wanted = platform::text::trimmingWhitespacesAndNewlines(normalizedTarget);
    if (wanted.empty())
        return false;
    return std::any_of(candidates.begin(), candidates.end(),
                       [&](const std::optional<std::string>& candidate) {
                           const auto form = normalizedMenuTitle(candidate);
                           return form && platform::text::canonicallyContains(*form, wanted);
                       });
}

bool isPlaceholderMenuTitle(const std::optional<std::string>& title) {
    const auto trimmed = sanitizedMenuText(title);
    if (!trimmed)
        return true;
    const std::string lower = platform::text::lowercased(*trimmed);
    if (lower == "unknown" || lower == "item" || lower == "menu item")
        return true;
    for (const std::string_view prefix : {"item-", "item ", "bentobox", "menubaritem"})
        if (lower.starts_with(prefix))
            return true;
    if (allOf(*trimmed, isAsciiDigit))
        return true;
    return trimmed->size() >= 8 && allOf(*trimmed, isHexDigitOrHyphen);
}

} // namespace tovik::automation
