#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogDiscoverySelectionProof.hpp"
#include "TovikAutomationKit/DialogLocation/DialogError.hpp"
#include "TovikAutomationKit/DialogLocation/DialogLocator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ControlWordsChooser.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/TargetTextMatching.hpp"

// Which button of a dialog a caller's text names, by the one chooser every road that picks a
// control by its words calls (`ControlWordsChooser`): equality decides first, exact, trimmed and
// then once both are normalised (trimmed, without ellipses, lower-cased), over every button; a
// title that only holds the text counts when it is the one such button, begins with the text as
// whole words and means no more; "default" presses the dialog's default button (its OK mark, its
// default mark, or the one confirming button of a dialog that marks none) or is refused naming
// why; otherwise the identifiers and the default button stand in only for save-like and
// cancel-like texts. No way but equality reaches a button that throws
// work away; a button marked "CancelButton" stands in for a cancel only when its title is blank
// or reads as cancel, and one marked "OKButton", the default button or the one confirming button
// stands in for a save or an export only when its title is blank or reads as that act, in a
// language the library knows ("Sichern"): otherwise the press is refused, naming the title.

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

// The dialog roads' readings: the title as it stands, trimmed, then normalised; a title that only
// holds the text is judged in its normalised form. Ellipses alone normalise to nothing, so they
// name only a button titled with those very ellipses.
const ControlWordsChooser& dialogButtonChooser() {
    static const ControlWordsChooser chooser(
        {[](std::string_view text) { return std::string(text); },
         [](std::string_view text) { return platform::text::trimmingWhitespacesAndNewlines(text); },
         [](std::string_view text) { return DialogLocator::normalizedButtonText(text); }},
        [](std::string_view text) { return DialogLocator::normalizedButtonText(text); });
    return chooser;
}

// A button only equality may reach: one that throws work away is pressed only when the caller
// names it, never as the one holding a text or standing in for another.
bool reachableUnnamed(const ulmark::Element& button) {
    return !ControlWordsChooser::discardsWork(button.title().value_or(""));
}

// The rightmost of the buttons, the earlier on a tie, only among placed ones.
std::optional<ulmark::Element> dialogRightmostButton(const std::vector<ulmark::Element>& candidates) {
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

// What a caller's own text asks for by its first words, when it asks for a save or an export: the
// words after them must neither throw work away nor widen the act. The text is read, not chosen,
// so the words after them are the request's own ("Save As").
enum class DialogAskedAct { none, save, exportIt };

DialogAskedAct dialogAskedAct(std::string_view requested) {
    static const ControlWordsChooser asking(
        {[](std::string_view text) { return DialogLocator::normalizedButtonText(text); }},
        [](std::string_view text) { return DialogLocator::normalizedButtonText(text); },
        ControlWordsChooser::Continuation::wordsToo);
    if (asking.names("save", requested))
        return DialogAskedAct::save;
    if (asking.names("export", requested))
        return DialogAskedAct::exportIt;
    return DialogAskedAct::none;
}

// Whether a button may stand in for the save or the export asked: untitled, or titled so that it
// reads as that act in a language the library knows ("Sichern" for "Save"). "Erase", "Move to
// Trash" or "Löschen" marked as the confirming button says otherwise, whatever its mark.
bool dialogStandsInFor(DialogAskedAct act, const std::optional<std::string>& title) {
    if (!title || isBlankTarget(*title))
        return true;
    switch (act) {
    case DialogAskedAct::save:
        return ControlWordsChooser::meansSave(*title);
    case DialogAskedAct::exportIt:
        return ControlWordsChooser::meansExport(*title);
    case DialogAskedAct::none:
        return false;
    }
    return false;
}

struct DialogButtonChoice {
    std::optional<ulmark::Element> button;
    // The title of the button marked "CancelButton" that a cancel-like text would have pressed,
    // though it does not read as cancel.
    std::optional<std::string> markedCancelOtherwise;
    // The button that would have stood in for a save or an export asked, and whose title says
    // otherwise: how it would have stood in, and its title.
    std::optional<std::pair<std::string, std::string>> standInOtherwise;
    // Why "default" presses nothing, in words: its default button throws work away, cannot be
    // pressed, or the dialog marks none.
    std::optional<std::string> defaultRefused;
};

// The enabled buttons that may confirm the dialog: none marked as its Cancel, none that reads as
// a cancel in any language the library reads ("Abbrechen" beside a disabled "Sichern" is never
// the save).
std::vector<ulmark::Element> dialogConfirmingButtons(const std::vector<ulmark::Element>& in) {
    std::vector<ulmark::Element> confirming;
    for (const auto& button : in) {
        if (button.isEnabled() == false || dialogButtonIdentifier(button) == "CancelButton")
            continue;
        if (const auto title = button.title();
            title && (isCancelLikeWord(DialogLocator::normalizedButtonText(*title)) ||
                      ControlWordsChooser::meansCancel(*title)))
            continue;
        confirming.push_back(button);
    }
    return confirming;
}

std::string dialogButtonInWords(const ulmark::Element& button) {
    const auto title = button.title();
    return title && !isBlankTarget(*title) ? "'" + *title + "'" : std::string("an untitled button");
}

// "default" presses the dialog's default button and no other: the one marked "OKButton", else,
// where the caller allows it, the one the application marks AXDefault, else, on a dialog that
// marks none, its one confirming button (a panel's unmarked Save beside Cancel). A default that
// throws work away is pressed by its own title only; a mark found but not pressable, or several
// unmarked buttons any of which could be the default, leave no default to press. Each is refused,
// naming why, never handed to the next mark or the rightmost button, which the caller did not
// name.
DialogButtonChoice chooseDialogDefaultButton(const std::vector<ulmark::Element>& in, bool allowMarkedDefault) {
    const auto refused = [](std::string why) {
        return DialogButtonChoice{std::nullopt, std::nullopt, std::nullopt, std::move(why)};
    };
    const auto pressing = [&](const ulmark::Element& button, const std::string& how) {
        if (!reachableUnnamed(button))
            return refused(how + " is titled " + dialogButtonInWords(button) + ", which throws work away");
        return DialogButtonChoice{button, std::nullopt, std::nullopt, std::nullopt};
    };
    for (const auto& button : in)
        if (dialogButtonIdentifier(button) == "OKButton")
            return pressing(button, "the button marked as the dialog's OK button");
    if (!allowMarkedDefault)
        return {};
    for (const auto& button : in) {
        if (button.attribute(ulmark::Attribute<bool>("AXDefault")) != true)
            continue;
        if (button.isEnabled() == false)
            return refused("the dialog's default button " + dialogButtonInWords(button) + " is not enabled");
        return pressing(button, "the dialog's default button");
    }
    const std::vector<ulmark::Element> confirming = dialogConfirmingButtons(in);
    if (confirming.size() == 1)
        return pressing(confirming.front(), "the dialog's one confirming button");
    if (confirming.empty())
        return refused("the dialog marks no button as its default and has no button that confirms it");
    std::string named;
    for (const auto& button : confirming)
        named += (named.empty() ? "" : ", ") + dialogButtonInWords(button);
    return refused("the dialog marks no button as its default, and any of " + named + " could be it");
}

// The refusal of a "default" press that has no default button to press, `why` in words.
DesktopActionFailure dialogDefaultButtonRefusal(const std::string& why) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        "No dialog button was pressed for 'default': " + why + ".",
        "Press the button by its own title if that is what is meant.", std::nullopt, std::nullopt);
}

// The choice itself, reading the buttons where it is called.
DialogButtonChoice chooseDialogButton(const std::vector<ulmark::Element>& in,
                                      const std::string& requestedTitle, bool allowFallbackToDefaultAction) {
    const std::string requested = DialogLocator::normalizedButtonText(requestedTitle);
    if (requested == "default")
        return chooseDialogDefaultButton(in, allowFallbackToDefaultAction);
    std::vector<std::vector<std::string>> titles;
    for (const auto& button : in) {
        const auto title = button.title();
        titles.push_back(title ? std::vector<std::string>{*title} : std::vector<std::string>{});
    }
    // "Save" is "Save…", never "Don't Save", however the buttons are ordered; of two equal
    // titles the first collected is pressed.
    if (const auto choice = dialogButtonChooser().choose(requestedTitle, titles))
        if (const auto position = choice->chosen(true))
            return {in[*position], std::nullopt, std::nullopt, std::nullopt};
    // The confirming identifier and the default button stand in beside "default" only for a text
    // that asks for a save or an export by its first words ("Save As", "Export PDF"): "Don't save
    // changes" and "Unsaved" hold "save" and name the opposite or nothing. They stand in only as
    // a button whose title reads as that act, or has none: the mark is the application's, the
    // title is what the button does.
    const DialogAskedAct act = dialogAskedAct(requestedTitle);
    const auto standIn = [&](const ulmark::Element& button,
                             const char* how) -> std::optional<DialogButtonChoice> {
        const auto title = button.title();
        if (dialogStandsInFor(act, title))
            return DialogButtonChoice{button, std::nullopt, std::nullopt, std::nullopt};
        return DialogButtonChoice{std::nullopt, std::nullopt,
                                  std::pair<std::string, std::string>{how, *title}, std::nullopt};
    };
    if (act != DialogAskedAct::none) {
        for (const auto& button : in) {
            if (dialogButtonIdentifier(button) == "OKButton")
                return *standIn(button, "the button marked as the dialog's OK button");
        }
    }
    if (isCancelLikeWord(requested)) {
        for (const auto& button : in) {
            if (dialogButtonIdentifier(button) != "CancelButton")
                continue;
            const auto title = button.title();
            switch (DialogLocator::dismissalReading(title, std::string("CancelButton"), 0)) {
            case DialogLocator::DismissalReading::presses:
                return {button, std::nullopt, std::nullopt, std::nullopt};
            case DialogLocator::DismissalReading::markedCancelOtherwise:
                return {std::nullopt, title, std::nullopt, std::nullopt};
            case DialogLocator::DismissalReading::leaves:
                break;
            }
        }
    }
    if (!allowFallbackToDefaultAction || act == DialogAskedAct::none)
        return {};
    // The application's default mark stands in as its OK mark does: only on a button whose title
    // reads as the act asked.
    for (const auto& button : in) {
        if (button.attribute(ulmark::Attribute<bool>("AXDefault")) == true && button.isEnabled() != false)
            return *standIn(button, "the dialog's default button");
    }
    std::vector<ulmark::Element> candidates = dialogConfirmingButtons(in);
    std::erase_if(candidates, [](const ulmark::Element& button) { return !reachableUnnamed(button); });
    // Only the buttons whose titles read as the act asked (or have none) stand in; when there are
    // none, the button that would have is named.
    std::vector<ulmark::Element> reading;
    for (const auto& candidate : candidates)
        if (dialogStandsInFor(act, candidate.title()))
            reading.push_back(candidate);
    if (reading.empty() && !candidates.empty())
        return *standIn(dialogRightmostButton(candidates).value_or(candidates.front()),
                        "the dialog's confirming button");
    candidates = std::move(reading);
    if (candidates.size() <= 1)
        return {candidates.empty() ? std::nullopt : std::optional<ulmark::Element>(candidates.front()),
                std::nullopt, std::nullopt, std::nullopt};
    return {dialogRightmostButton(candidates), std::nullopt, std::nullopt, std::nullopt};
}

} // namespace

std::string DialogLocator::normalizedButtonText(std::string_view text) {
    std::string result = platform::text::trimmingWhitespacesAndNewlines(text);
    dialogEraseAll(result, "\u2026");
    dialogEraseAll(result, "...");
    return platform::text::lowercased(result);
}

bool DialogLocator::labelNames(std::string_view label, std::string_view words) {
    static const ControlWordsChooser chooser(
        {[](std::string_view text) { return normalizedButtonText(text); }},
        [](std::string_view text) { return normalizedButtonText(text); });
    return chooser.names(words, label);
}

bool DialogLocator::isSaveLikeAction(const std::string& text) {
    const std::string lowered =
        platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(text));
    if (DialogDiscoverySelectionProof::canonicalButtonName(normalizedButtonText(text)) == "don't save")
        return false;
    return lowered.find("save") != std::string::npos || lowered.find("export") != std::string::npos;
}

DialogLocator::DismissalReading DialogLocator::dismissalReading(const std::optional<std::string>& title,
                                                                const std::optional<std::string>& identifier,
                                                                std::size_t buttonCount) {
    const bool blank = !title || isBlankTarget(*title);
    if (!blank && ControlWordsChooser::meansCancel(*title))
        return DismissalReading::presses;
    // The application's own mark says cancel; its title must not say otherwise, in whatever
    // language: "Nicht sichern" marked so throws the work away.
    if (identifier == "CancelButton")
        return blank ? DismissalReading::presses : DismissalReading::markedCancelOtherwise;
    if (!blank && buttonCount == 1 && ControlWordsChooser::acknowledges(*title))
        return DismissalReading::presses;
    return DismissalReading::leaves;
}

DesktopActionFailure DialogLocator::cancelMarkRefusal(const std::string& title) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        "The dialog button marked as its Cancel is titled '" + title +
            "', which does not read as cancel; nothing was pressed.",
        "Press the button by its own title if that is what is meant, or dismiss the dialog with force.",
        std::nullopt, std::nullopt);
}

DesktopActionFailure DialogLocator::standInRefusal(const std::string& requested, const std::string& how,
                                                   const std::string& title) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        "No dialog button is titled '" + requested + "'; " + how + " is titled '" + title +
            "', which does not read as it; nothing was pressed.",
        "Press the button by its own title if that is what is meant.", std::nullopt, std::nullopt);
}

std::optional<ulmark::Element> DialogLocator::resolveButton(const std::vector<ulmark::Element>& in,
                                                            const std::string& requestedTitle,
                                                            bool allowFallbackToDefaultAction) {
    // A blank request names no button: every title holds it and "Don't Save" holds a space, so
    // it would press whichever came first and report that as the caller's choice.
    if (isBlankTarget(requestedTitle))
        return std::nullopt;
    // The buttons' attributes are read on their application's lane.
    const std::int32_t owner = in.empty() ? 0 : in.front().underlyingElement.pid();
    DialogButtonChoice choice =
        DialogAXReadRunner::offMainActor(owner, [in, requestedTitle, allowFallbackToDefaultAction] {
            return chooseDialogButton(in, requestedTitle, allowFallbackToDefaultAction);
        });
    if (choice.markedCancelOtherwise)
        throw cancelMarkRefusal(*choice.markedCancelOtherwise);
    if (choice.defaultRefused)
        throw dialogDefaultButtonRefusal(*choice.defaultRefused);
    if (choice.standInOtherwise)
        throw standInRefusal(platform::text::trimmingWhitespacesAndNewlines(requestedTitle),
                             choice.standInOtherwise->first, choice.standInOtherwise->second);
    return std::move(choice.button);
}

std::vector<std::string> DialogLocator::offeredButtonTitles(const std::vector<ulmark::Element>& buttons) {
    if (buttons.empty())
        return {};
    try {
        return DialogAXReadRunner::offMainActor(buttons.front().underlyingElement.pid(), [buttons] {
            std::vector<std::string> titles;
            for (const auto& button : buttons) {
                const auto title = button.title();
                if (!title)
                    continue;
                std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(*title);
                if (!trimmed.empty())
                    titles.push_back(std::move(trimmed));
            }
            return titles;
        });
    } catch (const platform::CancellationError&) {
        throw;
    } catch (...) {
        // The offer is told only when it is known; the refusal stands without it.
        return {};
    }
}

bool DialogLocator::supportsAXPress(const ulmark::Element& element) {
    return DialogDiscoveryReaders::defaultSupportsPress(element) == true;
}

std::vector<ulmark::Element> DialogLocator::elementsOfOwnProcess(const ulmark::Element& owner,
                                                                 std::vector<ulmark::Element> elements) {
    const auto pid = owner.pid();
    std::erase_if(elements, [&](const ulmark::Element& element) { return !pid || element.pid() != pid; });
    return elements;
}

} // namespace tovik::automation
