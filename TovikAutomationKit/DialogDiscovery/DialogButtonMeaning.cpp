#include "TovikAutomationKit/DialogDiscovery/DialogButtonMeaning.hpp"

#include <algorithm>
#include <array>

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogDiscoverySelectionProof.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogService.hpp"

namespace tovik::automation::dialog_button_meaning {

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

bool asksAboutWork(const std::vector<std::string>& words) {
    // A question about the work may name it as edits, or its saving as storing it.
    static constexpr std::array<std::string_view, 11> kWork = {"save",   "saving", "keep", "change", "discard", "revert",
                                                               "lose",   "lost",   "edit", "store",  "work"};
    return std::any_of(words.begin(), words.end(), [](const std::string& text) {
        const std::string lowered = platform::text::lowercased(text);
        return std::any_of(kWork.begin(), kWork.end(),
                           [&](std::string_view word) { return lowered.find(word) != std::string::npos; });
    });
}

bool keepsWork(std::string_view word, bool asksAboutWork, std::size_t buttonCount) {
    if (!asksAboutWork)
        return true;
    if (word == "no")
        return false;
    return word != "close" || buttonCount == 1;
}

} // namespace tovik::automation::dialog_button_meaning
