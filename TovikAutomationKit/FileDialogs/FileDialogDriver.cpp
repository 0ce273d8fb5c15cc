#include <map>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteInput.hpp"
#include "TovikAutomationKit/DialogLocation/DialogError.hpp"
#include "TovikAutomationKit/FileDialogs/DialogFileDialogSteps.hpp"
#include "TovikAutomationKit/FileDialogs/FileDialogDriver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

// Driving an open or save panel from its resolution to the action button and, for a save, to
// the proof that the file was written where it was asked for. The panel's exact owning window
// is retained from the first resolution and checked again after every step that could move or
// replace it; the action button is never pressed in any other window.

namespace tovik::automation {

FileDialogDriver::FileDialogDriver(std::shared_ptr<DialogLocator> locator,
                                   std::shared_ptr<SaveVerifier> saveVerifier,
                                   std::shared_ptr<ApplicationServiceProtocol> applicationService,
                                   std::shared_ptr<WindowIdentityService> windowIdentityService,
                                   std::shared_ptr<const DialogDiscoveryReaders> discoveryReaders)
    : logger_("app.tovik.core", "DialogService"), locator_(std::move(locator)),
      applicationService_(std::move(applicationService)),
      windowIdentityService_(std::move(windowIdentityService)),
      discoveryReaders_(std::move(discoveryReaders)), saveVerifier_(std::move(saveVerifier)) {}

namespace {

using file_dialog_steps::expectedSavedBaseName;
using file_dialog_steps::expectedSavedPath;
using file_dialog_steps::recordSavedFileVerification;
using file_dialog_steps::recordStep;
using file_dialog_steps::requireNoOrdinaryFolderAtEntry;
using FileDialogDisposition = FileDialogDriver::FileDialogNavigationResult::TargetDisposition;

DesktopActionFailure fileDialogWindowChanged(std::string message) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        std::move(message), "List the file dialog again and retry against its current window.", std::nullopt,
        std::nullopt);
}

// The same window of the same owner generation; bounds left out.
bool sameFileDialogWindow(const UIAutomationTarget::ExactWindow& target,
                          const UIAutomationTarget::ExactWindow& retained) {
    return target.identity().windowID == retained.identity().windowID &&
           target.identity().processIdentity() == retained.identity().processIdentity();
}

// The same window, owner generation, captured bounds and bounds.
void requireSameFileDialogTarget(const UIAutomationTarget::ExactWindow& target,
                                 const UIAutomationTarget::ExactWindow& retained) {
    if (!target.identity().hasSameStableReceipt(retained.identity()) ||
        !platform::exactlyEqualBounds(target.bounds(), retained.bounds()))
        throw fileDialogWindowChanged(
            "File dialog changed its exact owning window before foreground dispatch.");
}

// "default" for no button, or for one that reads default once normalised; otherwise the
// trimmed text with its case and ellipses.
std::string fileDialogButtonText(const FileDialogDriver::OptionalText& actionButton) {
    if (!actionButton)
        return "default";
    const std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(*actionButton);
    return DialogLocator::normalizedButtonText(trimmed) == "default" ? "default" : trimmed;
}

// A button text or title that speaks of replacing, in whatever words or case.
bool answersOverwriteConfirmation(const std::string& buttonText) {
    return DialogLocator::normalizedButtonText(buttonText).find("replace") != std::string::npos;
}

DesktopActionFailure overwriteAnswerRefusal() {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest,
        "File dialog does not press Replace on request: only a confirmation its own Save raises is answered.",
        "Ask for Save; an overwrite confirmation it raises for the requested file is answered then.",
        std::nullopt, std::nullopt);
}

// A "Replace" pressed on request could answer a confirmation some earlier save left open, and
// write the file that save was about; only the confirmation this call's own Save raises is
// answered, by the save itself.
void refuseRequestedOverwriteConfirmation(const FileDialogDriver::OptionalText& actionButton) {
    if (actionButton && answersOverwriteConfirmation(*actionButton))
        throw overwriteAnswerRefusal();
}

// Whether pressing this button of the panel is a save to prove. Every save is, whatever its
// button is called ("Sichern" saves as "Save" does) or whatever marks it carries: a button whose
// title says save, and any button of a save panel but its Cancel. An open panel writes nothing:
// the file it opens was there before, so a search for a save could only fail the open.
bool fileDialogPressSaves(bool savePanel, const std::string& title, const std::optional<std::string>& identifier,
                          bool isDefault) {
    if (DialogLocator::isSaveLikeAction(title))
        return true;
    const std::string normalized = DialogLocator::normalizedButtonText(title);
    const bool cancels = identifier == "CancelButton" || normalized == "cancel" || normalized == "close" ||
                         normalized == "dismiss";
    return savePanel && (!cancels || identifier == "OKButton" || isDefault);
}

UIAutomationTarget::ExactWindow
refreshFileDialogTargetAfterVerifiedExpansion(const UIAutomationTarget::ExactWindow& target,
                                              const UIAutomationTarget::ExactWindow& retained) {
    if (!sameFileDialogWindow(target, retained))
        throw fileDialogWindowChanged("File dialog changed its exact owning window while expanding.");
    return target;
}

UIAutomationTarget::ExactWindow
fileDialogTargetAfterNavigation(const UIAutomationTarget::ExactWindow& target,
                                const UIAutomationTarget::ExactWindow& retained,
                                FileDialogDriver::FileDialogNavigationResult::TargetDisposition disposition) {
    switch (disposition) {
    case FileDialogDisposition::refreshAfterExpansion:
        return refreshFileDialogTargetAfterVerifiedExpansion(target, retained);
    case FileDialogDisposition::unchanged:
        requireSameFileDialogTarget(target, retained);
        return retained;
    }
    return retained;
}

} // namespace

// The button to press still reads as the file dialog's own, not as an answer to a confirmation.
void FileDialogDriver::requirePressableFileDialogButton(const ulmark::Element& button,
                                                        const ulmark::Element& panel,
                                                        const FileDialogDestination& destination) const {
    if (answersOverwriteConfirmation(
            onReadLane(button, [button](const FileDialogDriver&) { return button.title().value_or(""); })))
        throw overwriteAnswerRefusal();
    saveVerifier().requireFileDialogOwnButton(button, panel, destination);
}

FileDialogDriver::FileDialogButtonWords
FileDialogDriver::fileDialogButtonWords(const ulmark::Element& button, const std::string& buttonText) const {
    return onReadLane(button, [button, buttonText](const FileDialogDriver&) {
        return FileDialogButtonWords{button.title().value_or(buttonText), button.identifier(),
                                     button.attribute(ulmark::Attribute<bool>("AXDefault")) == true};
    });
}

DialogActionResult FileDialogDriver::handleFileDialog(const OptionalText& path, const OptionalText& filename,
                                                      const OptionalText& actionButton, bool ensureExpanded,
                                                      const OptionalText& appName) {
    return platform::MainActor::run([&] {
        return locator_->runDialogOperation(
            DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
                logger_.info("Handling file dialog");
                if (path)
                    logger_.debug("Path: {}", *path);
                if (filename)
                    logger_.debug("Filename: {}", *filename);
                if (actionButton)
                    logger_.debug("Action button: {}", *actionButton);
                else
                    logger_.debug("Action button: (default/OKButton)");
                DesktopActionSequenceAccumulator steps;
                std::optional<UIAutomationTarget::ExactWindow> retained;
                const platform::Date startedAt = discoveryReaders_->wallClock();
                const platform::ContinuousClock::time_point startedOn = discoveryReaders_->now();
                std::map<std::string, std::string> details;
                return file_dialog_steps::preservingSteps(steps, retained, [&] {
                    const FileDialogDestination destination = resolveFileDialogDestination(path, filename);
                    FileDialogElementResolution first =
                        resolveFileDialogElementResolution(appName, destination);
                    details = DialogLocator::dialogTargetDetails(first.target);
                    details["dialog_identifier"] = first.dialogIdentifier;
                    details["found_via"] = first.foundVia;
                    retained = first.target;
                    // The name typed into the panel could show a pending paste's payload in its
                    // receiver's field, the panel's own field among them.
                    const ClipboardPasteInput pasteInput =
                        ClipboardPasteInput::admit(retained->identity().processIdentity());
                    ulmark::Element panel = first.element;
                    saveVerifier_->requireNoOverwriteConfirmationShown(*retained, panel, destination);
                    // What the owner shows now, so that a dialog it opens while the save runs is told
                    // from one that was there before.
                    const PressedFileDialog atStart = saveVerifier_->pressedFileDialog(*retained, panel);
                    // Only now, so that a Replace asked for while a confirmation is left open is
                    // refused with that confirmation's words and folder.
                    refuseRequestedOverwriteConfirmation(actionButton);
                    // The button is resolved once, before any input, and that element is the one
                    // pressed: titles are matched loosely ("File" finds "Replace File"), so the
                    // button the text reaches decides, not only the text, and so does where it is.
                    const std::string buttonText = fileDialogButtonText(actionButton);
                    const auto panelButtons =
                        DialogLocator::elementsOfOwnProcess(panel, locator_->collectButtons(panel));
                    const auto button = DialogLocator::resolveButton(panelButtons, buttonText, true);
                    if (!button)
                        throw DialogError::buttonNotFound(buttonText,
                                                          DialogLocator::offeredButtonTitles(panelButtons));
                    requirePressableFileDialogButton(*button, panel, destination);
                    const bool savePanel = isSaveFileDialog(panel);
                    // The name to type: the one given, or the last component of a path that names the
                    // file, for a press that saves. A panel with no field of its own to take it is
                    // refused before anything is sent, rather than left to save under its own name.
                    const FileDialogButtonWords planned = fileDialogButtonWords(*button, buttonText);
                    const bool plannedPressSaves =
                        fileDialogPressSaves(savePanel, planned.title, planned.identifier, planned.isDefault);
                    const OptionalText nameToType = filename ? filename
                                                    : destination.entryNamedByPath() && plannedPressSaves
                                                        ? destination.entryName()
                                                        : std::nullopt;
                    if (nameToType &&
                        DialogLocator::elementsOfOwnProcess(panel, locator_->collectTextFields(panel))
                            .empty()) {
                        logger_.error("No text fields found in file dialog");
                        throw DialogError::noTextFields();
                    }
                    // The application the panel belongs to is named by its process from here on,
                    // never by the name again, which another application may come to match.
                    const std::string panelProcess =
                        "PID:" + std::to_string(retained->identity().ownerProcessIdentifier);
                    const OptionalText owner = appName ? OptionalText(panelProcess) : std::nullopt;
                    // Whose document may prove the save: the panel's own process, named or not.
                    const OptionalText documentOwner = panelProcess;
                    const auto resolveAgain = [&] {
                        FileDialogElementResolution again =
                            resolveFileDialogElementResolution(owner, destination);
                        details["dialog_identifier"] = again.dialogIdentifier;
                        details["found_via"] = again.foundVia;
                        panel = again.element;
                        return again.target;
                    };
                    recordStep(steps, ensureDialogFocus(panel, owner));
                    if (ensureExpanded) {
                        recordStep(steps, ensureFileDialogExpandedIfNeeded(panel));
                        retained = refreshFileDialogTargetAfterVerifiedExpansion(resolveAgain(), *retained);
                        details["ensure_expanded"] = "true";
                    }
                    if (destination.folder()) {
                        const FileDialogNavigationResult navigation =
                            navigateToDirectory(destination, panel, ensureExpanded, owner);
                        details["path"] = *path;
                        details["path_navigation_method"] = navigation.method;
                        recordStep(steps, navigation.outcome);
                        retained = fileDialogTargetAfterNavigation(resolveAgain(), *retained,
                                                                   navigation.targetDisposition);
                        // Read back before the name goes in: a panel left in another folder would
                        // save there, over a file of the same name.
                        requireFileDialogShowsDirectory(destination, panel);
                    }
                    if (nameToType) {
                        recordStep(steps, updateFilename(*nameToType, panel));
                        if (filename)
                            details["filename"] = *filename;
                    }
                    // Read only for a press that saves: what the document named before it tells a
                    // file the press wrote from one an earlier save left.
                    const OptionalText priorDocumentPath =
                        plannedPressSaves ? saveVerifier_->documentPathForApp(documentOwner) : std::nullopt;
                    requireSameFileDialogTarget(resolveAgain(), *retained);
                    // Checked again right before Save: the button where it was and called what it was,
                    // the folder still the one the panel shows (not renamed away and replaced while the
                    // name went in), no ordinary folder come to stand at the entry, and no
                    // confirmation open, so that one found after Save can only be the one it raised.
                    requirePressableFileDialogButton(*button, panel, destination);
                    if (destination.folder())
                        requireFileDialogShowsDirectory(destination, panel);
                    requireNoOrdinaryFolderAtEntry(destination);
                    saveVerifier_->requireNoOverwriteConfirmationShown(*retained, panel, destination);
                    saveVerifier_->requireNoDialogRaisedSince(atStart, *retained, destination);
                    // A save given no folder lands in the one the panel shows as Save is pressed: it
                    // is looked for there, when the panel shows one that can be read.
                    const FileDialogDestination saved = destination.inFolderShown(
                        destination.folder() ? std::nullopt
                                             : file_dialog_steps::fileDialogShownDirectory(*locator_, panel));
                    requireNoOrdinaryFolderAtEntry(saved);
                    // What is there now decides whether the save will ask to replace it.
                    const OptionalText expectedPath = expectedSavedPath(saved);
                    const bool expectedPathTaken = expectedPath && platform::fs::itemExists(*expectedPath);
                    const PressedFileDialog pressedIn = saveVerifier_->pressedFileDialog(*retained, panel);
                    const auto [title, identifier, isDefault] = fileDialogButtonWords(*button, buttonText);
                    logger_.debug("Clicking button: {}", title);
                    // Taken last before the press: only an entry other than this one proves the save.
                    SavedFileEntries beforePress =
                        saveVerifier_->savedFileEntriesBeforePress(saved, priorDocumentPath);
                    recordStep(steps, pressOrClick(*button, true));
                    const platform::ContinuousClock::time_point pressedOn = discoveryReaders_->now();
                    details["button_clicked"] = title;
                    if (identifier && !identifier->empty())
                        details["button_identifier"] = *identifier;
                    if (fileDialogPressSaves(savePanel, title, identifier, isDefault)) {
                        SavedFileVerificationRequest request{
                            documentOwner,
                            priorDocumentPath,
                            saved,
                            expectedSavedBaseName(saved.entryName(), expectedPath),
                            startedAt,
                            startedOn,
                            pressedOn,
                            5.0,
                            expectedPathTaken,
                            *retained};
                        request.beforePress = std::move(beforePress);
                        request.pressed = pressedIn;
                        const CompletedSavedFileVerification completed =
                            saveVerifier_->verifySavedFileAfterAction(request, steps);
                        recordSavedFileVerification(completed, destination, details);
                        retained = completed.target;
                    }
                    logger_.info("{} Successfully handled file dialog", "[ok]");
                    const WindowMutationIdentity& identity = retained->identity();
                    return DialogActionResult(
                        true, DialogActionType::handleFileDialog, details, steps.successResolution().outcome,
                        DesktopActionTargetReceipt{identity.ownerProcessIdentifier,
                                                   identity.ownerProcessStartIdentity, identity.windowID},
                        identity, retained->bounds());
                });
            });
    });
}

} // namespace tovik::automation
