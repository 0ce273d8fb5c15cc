#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "TovikAutomationKit/AccessibilityReading/DialogElementClassifier.hpp"
#include "TovikAutomationKit/DialogLocation/DialogError.hpp"
#include "TovikAutomationKit/DialogLocation/DialogFileDialogOwningWindow.hpp"
#include "TovikAutomationKit/FileDialogs/DialogFileDialogSteps.hpp"
#include "TovikAutomationKit/DialogLocation/DialogTraversal.hpp"
#include "TovikAutomationKit/FileDialogs/FileDialogDriver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

// Which open or save panel file-dialog handling acts on, and the exact window that owns it.

namespace tovik::automation {

namespace {

DesktopActionFailure fileDialogResolutionRefusal(std::string message,
                                                 std::optional<std::string> cause = std::nullopt) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        std::move(message), "List the dialog again and prepare a fresh exact action.", std::move(cause),
        std::nullopt);
}

std::string fileDialogOwnerHint(std::int32_t pid) {
    return "PID:" + std::to_string(pid);
}

} // namespace

FileDialogDriver::FileDialogElementResolution
FileDialogDriver::resolveFileDialogElementResolution(const OptionalText& appName) {
    return resolveFileDialogElementResolution(appName, FileDialogDestination());
}

FileDialogDriver::FileDialogElementResolution
FileDialogDriver::resolveFileDialogElementResolution(const OptionalText& appName,
                                                     const FileDialogDestination& destination) {
    if (appName) {
        // The named application's panel or none: the active dialog may be another application's,
        // and a save driven there would write that application's document over the named file.
        const auto running = DialogLocator::runningApplication(*appName);
        if (!running)
            throw DialogError::noActiveDialog();
        // Looked for in that process alone: the name, read again, might match another.
        const ApplicationFileDialogs dialogs =
            applicationFileDialogs(fileDialogOwnerHint(running->processIdentifier()));
        auto panel = dialogs.active;
        if (!panel)
            throw DialogError::noFileDialog();
        const auto pid = panel->pid();
        if (!pid || *pid != running->processIdentifier())
            throw fileDialogResolutionRefusal(
                "File dialog found does not belong to the application named.",
                "\"" + *appName + "\" names process " + std::to_string(running->processIdentifier()) +
                    "; the file dialog belongs to " +
                    (pid ? "process " + std::to_string(*pid) : "no readable process") + ".");
        saveVerifier_->requireNoOverwriteConfirmationIn(*panel, destination);
        requireOnlyFileDialogOfItsApplication(*panel, dialogs.dialogs, destination);
        std::string identifier = DialogLocator::dialogIdentifier(*panel);
        UIAutomationTarget::ExactWindow target = exactFileDialogTarget(*panel);
        return FileDialogElementResolution{*std::move(panel), std::move(identifier), "active_file_dialog",
                                           std::move(target)};
    }
    DialogLocator::DialogElementResolution resolution =
        locator_->resolveDialogElementResolution(std::nullopt, std::nullopt);
    if (!locator_->isFileDialogElement(resolution.element))
        throw DialogError::noFileDialog();
    saveVerifier_->requireNoOverwriteConfirmationIn(resolution.element, destination);
    // The active dialog may be the one in front of the panel, or the panel the one behind another.
    if (const auto pid = resolution.element.pid(); pid && *pid > 0)
        requireOnlyFileDialogOfItsApplication(
            resolution.element, applicationFileDialogs(fileDialogOwnerHint(*pid)).dialogs, destination);
    UIAutomationTarget::ExactWindow target = exactFileDialogTarget(resolution.element);
    return FileDialogElementResolution{std::move(resolution.element), std::move(resolution.dialogIdentifier),
                                       std::move(resolution.foundVia), std::move(target)};
}

FileDialogDriver::ApplicationFileDialogs
FileDialogDriver::applicationFileDialogs(const std::string& appName) const {
    const auto running = DialogLocator::runningApplication(appName);
    if (!running)
        return ApplicationFileDialogs();
    // The application's windows and their trees are read on its lane.
    const std::int32_t pid = running->processIdentifier();
    return onReadLane(pid, [running, pid](const FileDialogDriver& service) {
        ApplicationFileDialogs found;
        const auto application = ulmark::Element::application(*running);
        if (!application)
            return found;
        const auto windows = application->withMessagingTimeout(
            2.0F, [](const ulmark::Element& scoped) { return scoped.windows(); });
        for (const auto& window : windows.value_or(std::vector<ulmark::Element>{})) {
            // A window the application lists may be another process's: it is never read.
            if (window.pid() != pid)
                continue;
            // A button titled "Save" reads as a panel by its title, and a document window holding
            // a save sheet by the sheet's buttons: neither is the panel. The first element that is
            // a sheet or dialog itself is the window's panel; a plain element taken as a panel
            // only stands in for none.
            std::optional<ulmark::Element> plain;
            auto panel = DialogTraversal::visitUniqueDepthFirst(
                window, file_dialog_steps::fileDialogSheetFirstChildren, [&](const ulmark::Element& element) {
                    const std::string role = element.role().value_or("");
                    if (role == "AXButton" || !service.locator().isFileDialogElement(element))
                        return false;
                    if (DialogElementClassifier::hasIntrinsicDialogRole(role, element.subrole().value_or("")))
                        return true;
                    if (!plain)
                        plain = element;
                    return false;
                });
            if (!found.active)
                found.active = panel ? panel : plain;
            if (panel)
                found.dialogs.push_back(*std::move(panel));
        }
        return found;
    });
}

std::optional<ulmark::Element>
FileDialogDriver::findActiveFileDialogElement(const std::string& appName) const {
    return applicationFileDialogs(appName).active;
}

void FileDialogDriver::requireOnlyFileDialogOfItsApplication(const ulmark::Element& panel,
                                                             const std::vector<ulmark::Element>& dialogs,
                                                             const FileDialogDestination& destination) const {
    // Another window of the application showing a file dialog, or what reads as one (an
    // overwrite confirmation in a window of its own, whatever its buttons say), leaves which one
    // the save drives to the order the windows are listed in: its default button may answer an
    // earlier save's question.
    std::vector<ulmark::Element> others;
    std::copy_if(dialogs.begin(), dialogs.end(), std::back_inserter(others),
                 [&](const ulmark::Element& dialog) { return !(dialog == panel); });
    if (others.empty())
        return;
    // Each by what it is and what it says, and the folder the one that shows one shows: the dialog
    // taken for the panel may be the question, and the panel the other.
    std::vector<ulmark::Element> shown = {panel};
    shown.insert(shown.end(), others.begin(), others.end());
    std::string identifiers;
    for (const auto& dialog : shown)
        identifiers += (identifiers.empty() ? "" : "; ") + DialogLocator::dialogIdentifier(dialog);
    const auto showingFolder = std::find_if(shown.begin(), shown.end(), [&](const ulmark::Element& dialog) {
        return file_dialog_steps::fileDialogShownDirectory(*locator_, dialog).has_value();
    });
    const std::string description =
        identifiers + ": " +
        saveVerifier_->fileDialogConfirmationDescription(
            shown, destination, showingFolder != shown.end() ? *showingFolder : panel);
    logger_.error("File dialog's application shows another file dialog: {}", description);
    throw DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        "File dialog's application shows more than one file dialog, so which one to drive is not known.",
        "Close the other file dialog, or answer the dialog it shows, before retrying.", description,
        std::nullopt);
}

UIAutomationTarget::ExactWindow FileDialogDriver::exactFileDialogTarget(const ulmark::Element& for_) {
    const auto pid = for_.pid();
    if (!pid || *pid <= 0)
        throw fileDialogResolutionRefusal("File dialog has no exact owning window receipt.");
    // A sheet's number is its own; the window holding it is the one that owns it.
    const auto windowID =
        windowIdentityService_->getWindowID(file_dialog_steps::fileDialogOwningWindow(for_, 0.5F), 0.5F);
    if (!windowID)
        throw fileDialogResolutionRefusal("File dialog has no exact owning window receipt.");
    const ServiceApplicationInfo owner = applicationService_->findApplication(fileDialogOwnerHint(*pid));
    if (!owner.processStartIdentity || owner.processIdentifier != *pid)
        throw fileDialogResolutionRefusal("File dialog owner has no stable process-generation receipt.");
    const ApplicationProcessIdentity generation{*pid, *owner.processStartIdentity};
    std::vector<ServiceWindowInfo> listed;
    for (auto& window : applicationService_->listWindows(fileDialogOwnerHint(*pid), 0.5F).data.windows) {
        if (window.windowID == static_cast<std::int64_t>(*windowID))
            listed.push_back(std::move(window));
    }
    const auto accessibilityWindow =
        listed.size() == 1 ? locator_->provenDialogWindow(listed.front(), generation) : std::nullopt;
    if (!accessibilityWindow)
        throw fileDialogResolutionRefusal("File dialog owning window receipt is incomplete or ambiguous.");
    const DialogLocator::FreshDialogElements fresh =
        locator_->freshDialogElements(*accessibilityWindow, generation, std::nullopt);
    std::vector<ulmark::Element> selected;
    for (const auto* dialogs : {&fresh.structuralDialogs, &fresh.classifiedDialogs}) {
        for (const auto& dialog : *dialogs) {
            if (dialog == for_)
                selected.push_back(dialog);
        }
    }
    // A panel in a window of its own is that window, which the walk lists in its place only while
    // no sheet is open inside it: one a confirmation left there is refused as what it is, later.
    if (selected.empty() && for_ == *accessibilityWindow && onReadLane(for_, [for_](const FileDialogDriver&) {
            return DialogElementClassifier::hasIntrinsicDialogRole(for_.role().value_or(""),
                                                                   for_.subrole().value_or(""));
        }))
        selected.push_back(for_);
    if (selected.size() != 1 || !locator_->isFileDialogElement(selected.front()))
        throw fileDialogResolutionRefusal("File dialog changed while retaining its exact owning window.");
    const ServiceApplicationInfo after = applicationService_->findApplication(fileDialogOwnerHint(*pid));
    if (after.processIdentity() != generation)
        throw fileDialogResolutionRefusal("File dialog owner changed process generation during planning.");
    return UIAutomationTarget::ExactWindow(listed.front(), std::nullopt);
}

} // namespace tovik::automation
