/*
 * Finds, lists, clicks and dismisses dialogs named by window title, application or neither. The
 * operations here that do their own work run on the main actor and hold the global lane while the
 * locator resolves the dialog and its elements are read; a press follows only after those reads.
 * Both public clickButton forms end in the overload that takes a resolved element, which relies on
 * its caller for the lane. Forced dismissal and file dialogs are handed to the objects that carry
 * them out. A dialog or button that does not qualify ends in an exception, not in a result that
 * says false.
 */
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Log/Privacy.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/DialogLocation/DialogError.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/BoundedBackgroundWindowAX.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

namespace tovik::automation {

namespace {

// A window title lets find and list focus windows and switch Spaces (the visibility assist), so
// they then take the lane as writers; without one they only read.
DesktopOperationAccess dialogReadAccess(const DialogServiceProtocol::OptionalText& windowTitle) {
    // Only the presence of a title counts, not its text: without one the answer is read, with one
    // it is write. Both findActiveDialog and listDialogElements ask here, so they cannot disagree.
    return windowTitle ? DesktopOperationAccess::write : DesktopOperationAccess::read;
}

// Carries what the caller has already read, so the check below does not have to walk the dialog
// again for its buttons, fields and texts.
struct DialogElementListValidation {
    ulmark::Element dialog;
    DialogInfo dialogInfo;
    DialogServiceProtocol::OptionalText windowTitle;
    std::vector<DialogButton> buttons;
    std::vector<DialogTextField> textFields;
    std::vector<std::string> staticTexts;
    std::vector<DialogElement> otherElements;
};

// Throws noActiveDialog unless the element has content or is recognised as a dialog. Content is
// enough by itself: an ordinary window with one button passes, although isDialogElement may say
// no.
void validateDialogElementList(const DialogLocator& service, const DialogElementListValidation& list) {
    // Among the other elements only these roles count as content, so a window holding nothing but
    // an AXImage is still empty here.
    static const std::set<std::string> interactiveRoles = {
        "AXCheckBox", "AXRadioButton", "AXPopUpButton", "AXComboBox", "AXSlider", "AXDisclosureTriangle"};
    bool hasContent = !list.buttons.empty() || !list.textFields.empty() || !list.staticTexts.empty();
    for (const auto& other : list.otherElements)
        hasContent = hasContent || interactiveRoles.count(other.role) != 0;
    const bool isDialog = service.isDialogElement(list.dialog, list.windowTitle);
    // An AXWindow whose subrole is AXUnknown gets no credit for looking like a dialog. Empty, it
    // is refused even when isDialog is true; with a single static text it passes through
    // hasContent.
    const bool unknownWindow = list.dialogInfo.role == "AXWindow" && list.dialogInfo.subrole == "AXUnknown";
    if (hasContent || (!unknownWindow && isDialog))
        return;
    service.logger().error(
        "Active window '{}' (role: {}) is not a dialog and contains no interactive elements",
        list.dialogInfo.title, list.dialogInfo.role);
    throw DialogError::noActiveDialog();
}

// A press the application answered with an error, or did not answer in time, was sent all the
// same and may have been carried out: it is no plain accessibility error. Only the system's own
// refusal (a denied permission) is.
void pressDismissButton(const DialogLocator& service, const ulmark::Element& button) {
    // Describes how the press is sent: an accessibility action, in the foreground. The failure
    // below states the same pair, so what is reported matches what was tried.
    const DesktopActionOutcome::Delivery delivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityAction,
                                                  DesktopActionOutcome::Delivery::Mode::foreground};
    try {
        // The button is captured by value, so the work on the lane has its own copy. Success means
        // that no exception left this call.
        service.changeOnLane(button, delivery, [button] {
            button.performAction("AXPress");
            return true;
        });
    } catch (const ulmark::AccessibilitySystemError& error) {
        // Only an AccessibilitySystemError is sorted here; an exception of another type goes on to
        // the caller unchanged.
        const auto code = static_cast<std::int32_t>(error.axError());
        // When the code proves that nothing was performed, the original error is rethrown with its
        // type and details, and the caller may treat the dialog as untouched.
        if (BoundedBackgroundWindowAX::callProvesNotPerformed(code))
            throw;
        // One unit is reported as dispatched with its completion unknown, because a single AXPress
        // went out. The advice is to look first: a blind second press could land on a dialog the
        // first one brought up.
        throw DesktopActionFailure::indeterminate(
            DesktopActionOutcome::Route::local,
            DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityAction,
                                           DesktopActionOutcome::Delivery::Mode::foreground},
            DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
            DesktopActionOutcome::DispatchUnitCount::make(1),
            "Dialog AXPress returned without reliable completion evidence.",
            "Observe the dialog before any retry.", error.localizedDescription());
    }
}

} // namespace

// Takes the main actor, then the lane, and leaves the work to the method below.
DialogInfo DialogService::findActiveDialog(const OptionalText& windowTitle, const OptionalText& appName) {
    return platform::MainActor::run([&] {
        return operationLaneCoordinator_.run(
            DesktopOperationScope::global(), dialogReadAccess(windowTitle),
            [&] { return findActiveDialogWithOwnedLane(windowTitle, appName); });
    });
}

// The caller must already hold the global lane with the access dialogReadAccess gives for this
// title; this method does not take it.
DialogInfo DialogService::findActiveDialogWithOwnedLane(const OptionalText& windowTitle,
                                                        const OptionalText& appName) {
    logger_.info("Finding active dialog");
    if (windowTitle)
        logger_.debug("Looking for window with title: {}", *windowTitle);
    const ulmark::Element dialog = locator_->resolveDialogElement(windowTitle, appName);
    // All properties are read in one turn on the lane. A missing title becomes "Untitled Dialog"
    // and a missing role "Unknown", while a missing subrole is passed on as it was read.
    const DialogInfo info = locator_->onReadLane(dialog, [dialog](const DialogLocator& service) {
        DialogInfo read;
        const auto title = dialog.title();
        read.title = title.value_or("Untitled Dialog");
        read.role = dialog.role().value_or("Unknown");
        read.subrole = dialog.subrole();
        read.isFileDialog = service.isFileDialogElement(dialog);
        // Position and size fall back separately. If only the position cannot be read, the bounds
        // keep the real size at the default point, so bounds alone do not prove where the dialog
        // is.
        const auto position = dialog.position().value_or(platform::Point());
        const auto size = dialog.size().value_or(platform::Size());
        read.bounds = platform::Rect(position.x, position.y, size.width, size.height);
        return read;
    });
    logger_.info("{} Found dialog: {}, file dialog: {}", "[ok]", info.title, info.isFileDialog);
    return info;
}

// The short form never permits the global fallback; a caller who wants it must use the longer form
// and say so.
DialogActionResult DialogService::clickButton(const std::string& buttonText, const OptionalText& windowTitle,
                                              const OptionalText& appName) {
    return clickButton(buttonText, windowTitle, appName, false);
}

DialogActionResult DialogService::clickButton(const std::string& buttonText, const OptionalText& windowTitle,
                                              const OptionalText& appName, bool allowGlobalFallback) {
    return platform::MainActor::run([&] {
        // Resolving the dialog and pressing its button happen under one hold of the write lane, so
        // another write through this coordinator cannot change the dialog in between.
        return operationLaneCoordinator_.run(
            DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
                logger_.info("Clicking button: {}", buttonText);
                if (windowTitle)
                    logger_.debug("In window: {}", *windowTitle);
                const ulmark::Element dialog = locator_->resolveDialogElement(windowTitle, appName);
                // The first false rules out falling back to the default action, so a text that
                // matches no button ends in buttonNotFound.
                return clickButton(dialog, buttonText, false, allowGlobalFallback);
            });
    });
}

DialogActionResult DialogService::dismissDialog(bool force, const OptionalText& windowTitle,
                                                const OptionalText& appName) {
    // Forced dismissal leaves here with its own result, so everything further down concerns the
    // unforced kind and may refuse.
    if (force)
        return platform::MainActor::run([&] {
            return locator_->runDialogOperation(
                DesktopOperationScope::global(), DesktopOperationAccess::write,
                [&] { return preparedActions_->forceDismissDialog(windowTitle, appName); });
        });
    return platform::MainActor::run([&] {
        return operationLaneCoordinator_.run(
            DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
                logger_.info("Dismissing dialog (force: {})", force);
                logger_.debug("Looking for dismiss button");
                const ulmark::Element dialog = locator_->resolveDialogElement(windowTitle, appName);
                const std::vector<ulmark::Element> candidates =
                    locator_->onReadLane(dialog, [dialog](const DialogLocator&) {
                        std::vector<ulmark::Element> buttons;
                        // Only direct children of the dialog's own process can be pressed.
                        // Children that cannot be read count as none, which ends in
                        // noDismissButton.
                        for (const auto& child : DialogLocator::elementsOfOwnProcess(
                                 dialog, dialog.children(false).value_or(std::vector<ulmark::Element>{}))) {
                            if (child.role() == "AXButton")
                                buttons.push_back(child);
                        }
                        return buttons;
                    });
                // Whether a Close or OK is the dialog's only button is told by all of its
                // buttons, those its groups hold as well.
                const std::size_t buttonCount =
                    locator_->onReadLane(dialog, [dialog](const DialogLocator& service) {
                        // Counts deeper than the candidates do. With OK directly in the dialog and
                        // Delete inside a group, the candidates hold only OK but the count is 2,
                        // so OK is not taken for a lone button.
                        return DialogLocator::elementsOfOwnProcess(dialog, service.collectButtons(dialog))
                            .size();
                    });
                // A dismissal leaves the user's work as it is: it presses a button that cancels,
                // or a Close or OK that is the dialog's only button. "No", "Don't Save" and every
                // other answer to the dialog's question are pressed only when a click names them.
                logger_.debug("Found {} buttons in dialog", static_cast<std::int64_t>(candidates.size()));
                logger_.debug("Looking for dismiss buttons: {}", "Cancel, or a lone Close, OK or Dismiss");
                const auto dismissButton = locator_->onReadLane(
                    dialog,
                    [candidates, buttonCount](
                        const DialogLocator&) -> std::optional<std::pair<ulmark::Element, std::string>> {
                        // The first candidate that qualifies wins, in the order the dialog lists
                        // its children.
                        for (const auto& candidate : candidates) {
                            // A disabled Cancel is no way out: pressed, it would do nothing and be
                            // reported as the dismissal.
                            if (candidate.isEnabled() == false)
                                continue;
                            // The title is dereferenced when it qualifies, so this relies on
                            // dismissalReading not answering presses for a missing title when no
                            // mark is given.
                            const auto title = candidate.title();
                            // Only a title: the exact road answers for the marks buttons carry.
                            if (DialogLocator::dismissalReading(title, std::nullopt, buttonCount) ==
                                DialogLocator::DismissalReading::presses)
                                return std::pair<ulmark::Element, std::string>{candidate, *title};
                        }
                        return std::nullopt;
                    });
                if (dismissButton) {
                    const auto& [candidate, word] = *dismissButton;
                    logger_.debug("Found dismiss button: {}", word);
                    // Throws when the press fails or its completion is unknown, so the log line
                    // and the result below are reached only after a press that raised no error.
                    pressDismissButton(*locator_, candidate);
                    logger_.info("{} Dialog dismissed by clicking: {}", "[ok]", word);
                    return DialogActionResult(true, DialogActionType::dismiss,
                                              {{"method", "button"}, {"button", word}});
                }
                logger_.error("No dismiss button found in dialog");
                // Nothing has been pressed at this point. The caller can then name a button
                // through clickButton or ask for a forced dismissal.
                throw DialogError::noDismissButton();
            });
    });
}

DialogElements DialogService::listDialogElements(const OptionalText& windowTitle,
                                                 const OptionalText& appName) {
    return platform::MainActor::run([&] {
        return operationLaneCoordinator_.run(
            DesktopOperationScope::global(), dialogReadAccess(windowTitle), [&] {
                // With neither title nor application, the scan's answer is preferred. Issues alone
                // are enough to return it, so a caller learns that something could not be read
                // instead of hearing that there is no dialog. Only a scan empty of both goes on to
                // the single dialog below.
                if (!windowTitle && !appName) {
                    const DialogLocator::DiscoveryScan scan = locator_->discoverDialogCandidates();
                    if (!scan.candidates.empty() || !scan.issues.empty())
                        return locator_->discoveredDialogList(scan);
                }
                logger_.info("Listing dialog elements");
                if (windowTitle)
                    logger_.debug("For window: {}", *windowTitle);
                const ulmark::Element dialog = locator_->resolveDialogElement(windowTitle, appName);
                DialogElements elements = locator_->dialogElements(dialog, std::nullopt);
                // Runs after the elements are read, because content can qualify a window that is
                // not recognised as a dialog. A throw here means no list is returned.
                validateDialogElementList(
                    *locator_, DialogElementListValidation{dialog, elements.dialogInfo, windowTitle,
                                                           elements.buttons, elements.textFields,
                                                           elements.staticTexts, elements.otherElements});
                // Gives, for example, "[ok] Listed 2 buttons, 1 fields, 3 texts". It holds counts
                // and none of the dialog's own words, which is why it can be logged as Public.
                // Keep titles and field values out of it.
                const std::string summary = "[ok] Listed " + std::to_string(elements.buttons.size()) +
                                            " buttons, " + std::to_string(elements.textFields.size()) +
                                            " fields, " + std::to_string(elements.staticTexts.size()) +
                                            " texts";
                logger_.info("{}", platform::log::Public{summary});
                return elements;
            });
    });
}

// The shared end of both public forms. The caller must hold the global write lane and pass a
// resolved dialog.
DialogActionResult DialogService::clickButton(const ulmark::Element& in, const std::string& buttonText,
                                              bool allowFallbackToDefaultAction, bool allowGlobalFallback) {
    // Elements of other processes are dropped before matching, so a foreign button with the same
    // title can be neither chosen nor offered in the error.
    const auto buttons = DialogLocator::elementsOfOwnProcess(in, locator_->collectButtons(in));
    logger_.debug("Found {} buttons in dialog", static_cast<std::int64_t>(buttons.size()));
    const auto button = DialogLocator::resolveButton(buttons, buttonText, allowFallbackToDefaultAction);
    // The error carries the titles that were on offer, so the caller can choose a valid one
    // without listing the dialog again.
    if (!button)
        throw DialogError::buttonNotFound(buttonText, DialogLocator::offeredButtonTitles(buttons));
    // Read before the press, since a press often closes the dialog and its buttons with it. An
    // untitled button is reported under the text that was asked for, such as "default".
    const auto [title, identifier] =
        locator_->onReadLane(*button, [button = *button, buttonText](const DialogLocator&) {
            return std::pair<std::string, std::optional<std::string>>{
                button.title().value_or(buttonText),
                button.attribute(ulmark::Attribute<std::string>("AXIdentifier"))};
        });
    logger_.debug("Clicking button: {}", title);
    // The outcome is kept and moved into the result, so the caller sees how the press was
    // delivered as well as that it returned.
    DesktopActionOutcome outcome = fileDialogs_->pressOrClick(*button, allowGlobalFallback);
    // Read after the press, when the window may be gone; a title that is not available is reported
    // as "Dialog".
    const std::string window =
        locator_->onReadLane(in, [in](const DialogLocator&) { return in.title().value_or("Dialog"); });
    std::map<std::string, std::string> details{{"button", title}, {"window", window}};
    // The key is present only for a non-empty identifier: a button marked "OKButton" adds it, an
    // unmarked one leaves it out. Readers of the details must not assume it is there.
    if (identifier && !identifier->empty())
        details.emplace("button_identifier", *identifier);
    logger_.info("{} Successfully clicked button: {}", "[ok]", title);
    return DialogActionResult(true, DialogActionType::clickButton, std::move(details), std::move(outcome));
}

// No lane is taken here, unlike in the operations above; the arguments go to the file dialog
// driver unchanged.
DialogActionResult DialogService::handleFileDialog(const OptionalText& path, const OptionalText& filename,
                                                   const OptionalText& actionButton, bool ensureExpanded,
                                                   const OptionalText& appName) {
    return fileDialogs_->handleFileDialog(path, filename, actionButton, ensureExpanded, appName);
}

} // namespace tovik::automation
