#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogButtonRequestText.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogDiscoverySelectionProof.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogError.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/TargetTextMatching.hpp"

namespace tovik::automation {

namespace {

void dialogEraseAll(std::string& text, std::string_view what) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

std::optional<std::string> dialogButtonIdentifier(const ulmark::Element& button) {
    return button.attribute(ulmark::Attribute<std::string>("AXIdentifier"));
}

std::optional<ulmark::Element> firstButtonWithIdentifier(const std::vector<ulmark::Element>& buttons,
                                                         std::string_view identifier) {
    for (const auto& button : buttons) {
        if (dialogButtonIdentifier(button) == identifier)
            return button;
    }
    return std::nullopt;
}

bool isCancelLikeWord(std::string_view normalized) {
    return normalized == "cancel" || normalized == "close" || normalized == "dismiss";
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
        // Each test over every button before the next, weaker one: "Save" must never press
        // "Don't Save" only because that button comes first and contains the text.
        const std::vector<std::function<bool(const std::string&)>> tests = {
            [&](const std::string& title) { return title == requestedTitle; },
            [&](const std::string& title) { return title.find(requestedTitle) != std::string::npos; },
            [&](const std::string& title) {
                return normalisedTestsApply && DialogService::normalizedButtonText(title) == requested;
            },
            [&](const std::string& title) {
                return normalisedTestsApply &&
                       DialogService::normalizedButtonText(title).find(requested) != std::string::npos;
            },
        };
        for (const auto& test : tests) {
            for (const auto& [button, title] : titled) {
                if (test(title))
                    return button;
            }
        }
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
        if (button.attribute(ulmark::Attribute<bool>("AXDefault")) == true && button.isEnabled() != false)
            return button;
    }
    std::vector<ulmark::Element> candidates;
    for (const auto& button : in) {
        if (button.isEnabled() == false)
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
