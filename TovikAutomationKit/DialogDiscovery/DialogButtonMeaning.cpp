#include "TovikAutomationKit/DialogDiscovery/DialogButtonMeaning.hpp"

#include <algorithm>
#include <array>

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogDiscoverySelectionProof.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogService.hpp"

namespace tovik::automation::dialog_button_meaning {

namespace {

// Whether `text` ends with `word` as a whole word.
bool endsWithWord(std::string_view text, std::string_view word) {
    if (!text.ends_with(word))
        return false;
    const std::size_t before = text.size() - word.size();
    return before == 0 || text[before - 1] == ' ';
}

} // namespace

std::string foldedButtonTitle(std::string_view title) {
    return DialogDiscoverySelectionProof::canonicalButtonName(DialogService::normalizedButtonText(title));
}

bool discardsChanges(std::string_view title) {
    static constexpr std::array<std::string_view, 6> kLeading = {"don't save", "dont save", "do not save",
                                                                 "discard",    "delete",    "revert"};
    const std::string folded = foldedButtonTitle(title);
    return std::any_of(kLeading.begin(), kLeading.end(),
                       [&](std::string_view word) { return folded.starts_with(word); }) ||
           folded.find("without saving") != std::string::npos;
}

bool negates(std::string_view title, std::string_view requested) {
    static constexpr std::array<std::string_view, 6> kNegations = {"don't", "dont", "do not",
                                                                   "not",   "never", "no"};
    const std::string folded = foldedButtonTitle(title);
    const std::string asked = foldedButtonTitle(requested);
    if (asked.empty())
        return false;
    for (auto at = folded.find(asked); at != std::string::npos; at = folded.find(asked, at + 1)) {
        std::string_view before = std::string_view(folded).substr(0, at);
        while (!before.empty() && before.back() == ' ')
            before.remove_suffix(1);
        if (std::any_of(kNegations.begin(), kNegations.end(),
                        [&](std::string_view word) { return endsWithWord(before, word); }))
            return true;
    }
    return false;
}

bool asksAboutWork(const std::vector<std::string>& words) {
    static constexpr std::array<std::string_view, 8> kWork = {"save",   "saving", "keep", "change",
                                                              "discard", "revert", "lose", "lost"};
    return std::any_of(words.begin(), words.end(), [](const std::string& text) {
        const std::string lowered = platform::text::lowercased(text);
        return std::any_of(kWork.begin(), kWork.end(),
                           [&](std::string_view word) { return lowered.find(word) != std::string::npos; });
    });
}

} // namespace tovik::automation::dialog_button_meaning
