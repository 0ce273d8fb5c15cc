#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogButtonMeaning.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogButtonRequestText.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogDiscoverySelectionProof.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogError.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/TargetTextMatching.hpp"

// Which button of a dialog a caller's text names. Equality decides first, exact and then once
// both are normalised (trimmed, without ellipses, lower-cased), over every button; a title that
// only holds the text counts when it is the one such button and begins with the text as whole
// words; the identifiers and the default button stand in only for "default", save-like and
// cancel-like texts. No way but equality reaches a button that throws work away.

namespace tovik::automation {

namespace {

void dialogEraseAll(std::string& text, std::string_view what) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

std::optional<std::string> dialogButtonIdentifier(const ulmark::Element& button) {
    return button.attribute(ulmark::Attribute<std::string>("AXIdentifier"));
}

bool isCancelLikeWord(std::string_view normalized) {
    return normalized == "cancel" || normalized == "close" || normalized == "dismiss";
}

// Whether `title` begins with `requested` as whole words: the text, then the title's end, a
// blank or an ASCII mark.
bool beginsWithWords(std::string_view title, std::string_view requested) {
    if (requested.empty() || !title.starts_with(requested))
        return false;
    if (title.size() == requested.size())
        return true;
    const auto next = static_cast<unsigned char>(title[requested.size()]);
    return next == ' ' || (next < 0x80 && std::ispunct(next) != 0);
}

// A button only equality may reach: one that throws work away is pressed only when the caller
// names it, never as the one holding a text or standing in for another.
bool reachableUnnamed(const ulmark::Element& button) {
    return !dialog_button_meaning::discardsChanges(button.title().value_or(""));
}

std::optional<ulmark::Element> firstButtonWithIdentifier(const std::vector<ulmark::Element>& buttons,
                                                         std::string_view identifier) {
    for (const auto& button : buttons) {
        if (dialogButtonIdentifier(button) == identifier && reachableUnnamed(button))
            return button;
    }
    return std::nullopt;
}

// The choice itself, reading the buttons where it is called.
std::optional<ulmark::Element> chooseDialogButton(const std::vector<ulmark::Element>& in,
                                                  const std::string& requestedTitle,
                                                  bool allowFallbackToDefaultAction) {
    const std::string requested = DialogService::normalizedButtonText(requestedTitle);
    // Ellipses alone ("…", "… …") normalise to a blank, which an untitled button equals and
    // "Don't Save" holds: only the tests of their own text can match them.
    const bool normalisedTestsApply = !dialog_button_request_text::normalisesToBlank(requestedTitle);
    if (requested != "default") {
        std::vector<std::pair<ulmark::Element, std::string>> titled;
        for (const auto& button : in) {
            if (auto title = button.title())
                titled.emplace_back(button, *std::move(title));
        }
        // Equality first, over every button, exact before normalised: "Save" is "Save…", never
        // "Don't Save", however the buttons are ordered.
        for (const auto& [button, title] : titled) {
            if (title == requestedTitle)
                return button;
        }
        if (normalisedTestsApply) {
            for (const auto& [button, title] : titled) {
                if (DialogService::normalizedButtonText(title) == requested)
                    return button;
            }
        }
        // A title that merely holds the text counts only as the one such button, and only when
        // it begins with the text as whole words ("Save" in "Save As…"): a word before it may
        // say the opposite, in any language ("Don't Replace", "Nicht sichern"), and one it runs
        // into may be another ("Saved"). Never a button that throws work away. Ellipses alone
        // are held wherever they stand.
        std::vector<ulmark::Element> holding;
        for (const auto& [button, title] : titled) {
            const bool holds =
                normalisedTestsApply
                    ? beginsWithWords(title, requestedTitle) ||
                          beginsWithWords(DialogService::normalizedButtonText(title), requested)
                    : title.find(requestedTitle) != std::string::npos;
            if (holds && !dialog_button_meaning::discardsChanges(title))
                holding.push_back(button);
        }
        if (holding.size() == 1)
            return holding.front();
    }
    const bool saveLike = DialogService::isSaveLikeAction(requestedTitle);
    if (requested == "default" || saveLike) {
        if (auto button = firstButtonWithIdentifier(in, "OKButton"))
            return button;
    }
    if (isCancelLikeWord(requested)) {
        if (auto button = firstButtonWithIdentifier(in, "CancelButton"))
            return button;
    }
    if (!allowFallbackToDefaultAction || (requested != "default" && !saveLike))
        return std::nullopt;
    for (const auto& button : in) {
        if (button.attribute(ulmark::Attribute<bool>("AXDefault")) == true && button.isEnabled() != false &&
            reachableUnnamed(button))
            return button;
    }
    std::vector<ulmark::Element> candidates;
    for (const auto& button : in) {
        if (button.isEnabled() == false || !reachableUnnamed(button))
            continue;
        if (const auto title = button.title(); title && isCancelLikeWord(DialogService::normalizedButtonText(*title)))
            continue;
        candidates.push_back(button);
    }
    if (candidates.size() <= 1)
        return candidates.empty() ? std::nullopt : std::optional<ulmark::Element>(candidates.front());
    std::optional<ulmark::Element> rightmost;
    double rightmostX = 0;
    for (const auto& candidate : candidates) {
        const auto position = candidate.position();
        if (position && (!rightmost || position->x > rightmostX)) {
            rightmost = candidate;
            rightmostX = position->x;
        }
    }
    return rightmost;
}

} // namespace

std::string DialogService::normalizedButtonText(std::string_view text) {
    std::string result = platform::text::trimmingWhitespacesAndNewlines(text);
    dialogEraseAll(result, "\u2026");
    dialogEraseAll(result, "...");
    return platform::text::lowercased(result);
}

bool DialogService::isSaveLikeAction(const std::string& text) {
    const std::string lowered =
        platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(text));
    if (DialogDiscoverySelectionProof::canonicalButtonName(normalizedButtonText(text)) == "don't save")
        return false;
    return lowered.find("save") != std::string::npos || lowered.find("export") != std::string::npos;
}

std::optional<ulmark::Element> DialogService::resolveButton(const std::vector<ulmark::Element>& in,
                                                            const std::string& requestedTitle,
                                                            bool allowFallbackToDefaultAction) {
    // A blank request names no button: every title holds it and "Don't Save" holds a space, so
    // it would press whichever came first and report that as the caller's choice.
    if (isBlankTarget(requestedTitle))
        return std::nullopt;
    // The buttons' attributes are read on their application's lane.
    const std::int32_t owner = in.empty() ? 0 : in.front().underlyingElement.pid();
    return DialogAXReadRunner::offMainActor(owner, [in, requestedTitle, allowFallbackToDefaultAction] {
        return chooseDialogButton(in, requestedTitle, allowFallbackToDefaultAction);
    });
}

std::vector<ulmark::Element> DialogService::elementsOfOwnProcess(const ulmark::Element& owner,
                                                                 std::vector<ulmark::Element> elements) {
    const auto pid = owner.pid();
    std::erase_if(elements, [&](const ulmark::Element& element) { return !pid || element.pid() != pid; });
    return elements;
}

DialogActionResult DialogService::clickButton(const ulmark::Element& in, const std::string& buttonText,
                                              bool allowFallbackToDefaultAction, bool allowGlobalFallback) {
    const auto buttons = elementsOfOwnProcess(in, collectButtons(in));
    logger_.debug("Found {} buttons in dialog", static_cast<std::int64_t>(buttons.size()));
    const auto button = resolveButton(buttons, buttonText, allowFallbackToDefaultAction);
    if (!button)
        throw DialogError::buttonNotFound(buttonText);
    const auto [title, identifier] = onReadLane(*button, [button = *button, buttonText](const DialogService&) {
        return std::pair<std::string, std::optional<std::string>>{button.title().value_or(buttonText),
                                                                  dialogButtonIdentifier(button)};
    });
    logger_.debug("Clicking button: {}", title);
    DesktopActionOutcome outcome = pressOrClick(*button, allowGlobalFallback);
    const std::string window =
        onReadLane(in, [in](const DialogService&) { return in.title().value_or("Dialog"); });
    std::map<std::string, std::string> details{{"button", title}, {"window", window}};
    if (identifier && !identifier->empty())
        details.emplace("button_identifier", *identifier);
    logger_.info("{} Successfully clicked button: {}", "[ok]", title);
    return DialogActionResult(true, DialogActionType::clickButton, std::move(details), std::move(outcome));
}

} // namespace tovik::automation
