#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Log/Privacy.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogError.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/BoundedBackgroundWindowAX.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "Ulmark/AccessibilityCommandLayer/AccessibilitySystemError.hpp"

namespace tovik::automation {

namespace {

// A window title lets find and list focus windows and switch Spaces (the visibility assist), so
// they then take the lane as writers; without one they only read.
DesktopOperationAccess dialogReadAccess(const DialogServiceProtocol::OptionalText& windowTitle) {
    return windowTitle ? DesktopOperationAccess::write : DesktopOperationAccess::read;
}

struct DialogElementListValidation {
    ulmark::Element dialog;
    DialogInfo dialogInfo;
    DialogServiceProtocol::OptionalText windowTitle;
    std::vector<DialogButton> buttons;
    std::vector<DialogTextField> textFields;
    std::vector<std::string> staticTexts;
    std::vector<DialogElement> otherElements;
};

void validateDialogElementList(const DialogService& service, const DialogElementListValidation& list) {
    static const std::set<std::string> interactiveRoles = {
        "AXCheckBox", "AXRadioButton", "AXPopUpButton", "AXComboBox", "AXSlider", "AXDisclosureTriangle"};
    bool hasContent = !list.buttons.empty() || !list.textFields.empty() || !list.staticTexts.empty();
    for (const auto& other : list.otherElements)
        hasContent = hasContent || interactiveRoles.count(other.role) != 0;
    const bool isDialog = service.isDialogElement(list.dialog, list.windowTitle);
    const bool unknownWindow = list.dialogInfo.role == "AXWindow" && list.dialogInfo.subrole == "AXUnknown";
    if (hasContent || (!unknownWindow && isDialog))
        return;
    service.logger().error(
        "Active window '{}' (role: {}) is not a dialog and contains no interactive elements",
        list.dialogInfo.title, list.dialogInfo.role);
    throw DialogError::noActiveDialog();
}

// A press the application may still have carried out is not a plain accessibility error.
void pressDismissButton(const ulmark::Element& button) {
    try {
        button.performAction("AXPress");
    } catch (const ulmark::AccessibilitySystemError& error) {
        const auto code = static_cast<std::int32_t>(error.axError());
        if (BoundedBackgroundWindowAX::callProvesNotPerformed(code))
            throw;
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

DialogInfo DialogService::findActiveDialog(const OptionalText& windowTitle, const OptionalText& appName) {
    return platform::MainActor::run([&] {
        return operationLaneCoordinator_.run(
            DesktopOperationScope::global(), dialogReadAccess(windowTitle),
            [&] { return findActiveDialogWithOwnedLane(windowTitle, appName); });
    });
}

DialogInfo DialogService::findActiveDialogWithOwnedLane(const OptionalText& windowTitle,
                                                        const OptionalText& appName) {
    logger_.info("Finding active dialog");
    if (windowTitle)
        logger_.debug("Looking for window with title: {}", *windowTitle);
    const ulmark::Element dialog = resolveDialogElement(windowTitle, appName);
    DialogInfo info;
    const auto title = dialog.title();
    info.title = title.value_or("Untitled Dialog");
    info.role = dialog.role().value_or("Unknown");
    info.subrole = dialog.subrole();
    info.isFileDialog = isFileDialogElement(dialog);
    const auto position = dialog.position().value_or(platform::Point());
    const auto size = dialog.size().value_or(platform::Size());
    info.bounds = platform::Rect(position.x, position.y, size.width, size.height);
    logger_.info("{} Found dialog: {}, file dialog: {}", "[ok]", info.title, info.isFileDialog);
    return info;
}

DialogActionResult DialogService::clickButton(const std::string& buttonText, const OptionalText& windowTitle,
                                              const OptionalText& appName) {
    return clickButton(buttonText, windowTitle, appName, false);
}

DialogActionResult DialogService::clickButton(const std::string& buttonText, const OptionalText& windowTitle,
                                              const OptionalText& appName, bool allowGlobalFallback) {
    return platform::MainActor::run([&] {
        return operationLaneCoordinator_.run(
            DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
                logger_.info("Clicking button: {}", buttonText);
                if (windowTitle)
                    logger_.debug("In window: {}", *windowTitle);
                const ulmark::Element dialog = resolveDialogElement(windowTitle, appName);
                return clickButton(dialog, buttonText, false, allowGlobalFallback);
            });
    });
}

DialogActionResult DialogService::dismissDialog(bool force, const OptionalText& windowTitle,
                                                const OptionalText& appName) {
    if (force)
        return platform::MainActor::run([&] {
            return runDialogOperation(DesktopOperationScope::global(), DesktopOperationAccess::write,
                                      [&] { return forceDismissDialog(windowTitle, appName); });
        });
    return platform::MainActor::run([&] {
        return operationLaneCoordinator_.run(
            DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
                logger_.info("Dismissing dialog (force: {})", force);
                logger_.debug("Looking for dismiss button");
                const ulmark::Element dialog = resolveDialogElement(windowTitle, appName);
                std::vector<ulmark::Element> candidates;
                for (const auto& child : elementsOfOwnProcess(
                         dialog, dialog.children(false).value_or(std::vector<ulmark::Element>{}))) {
                    if (child.role() == "AXButton")
                        candidates.push_back(child);
                }
                static const std::vector<std::string> dismissWords = {"Cancel", "Close", "Dismiss", "No",
                                                                      "Don't Save"};
                logger_.debug("Found {} buttons in dialog", static_cast<std::int64_t>(candidates.size()));
                logger_.debug("Looking for dismiss buttons: {}", "Cancel, Close, Dismiss, No, Don't Save");
                for (const auto& word : dismissWords) {
                    for (const auto& candidate : candidates) {
                        if (candidate.title() != word)
                            continue;
                        logger_.debug("Found dismiss button: {}", word);
                        pressDismissButton(candidate);
                        logger_.info("{} Dialog dismissed by clicking: {}", "[ok]", word);
                        return DialogActionResult(true, DialogActionType::dismiss,
                                                  {{"method", "button"}, {"button", word}});
                    }
                }
                logger_.error("No dismiss button found in dialog");
                throw DialogError::noDismissButton();
            });
    });
}

DialogElements DialogService::listDialogElements(const OptionalText& windowTitle,
                                                 const OptionalText& appName) {
    return platform::MainActor::run([&] {
        return operationLaneCoordinator_.run(
            DesktopOperationScope::global(), dialogReadAccess(windowTitle), [&] {
                if (!windowTitle && !appName) {
                    const DiscoveryScan scan = discoverDialogCandidates();
                    if (!scan.candidates.empty() || !scan.issues.empty())
                        return discoveredDialogList(scan);
                }
                logger_.info("Listing dialog elements");
                if (windowTitle)
                    logger_.debug("For window: {}", *windowTitle);
                const ulmark::Element dialog = resolveDialogElement(windowTitle, appName);
                DialogElements elements = dialogElements(dialog, std::nullopt);
                validateDialogElementList(
                    *this, DialogElementListValidation{dialog, elements.dialogInfo, windowTitle,
                                                       elements.buttons, elements.textFields,
                                                       elements.staticTexts, elements.otherElements});
                const std::string summary = "[ok] Listed " + std::to_string(elements.buttons.size()) +
                                            " buttons, " + std::to_string(elements.textFields.size()) +
                                            " fields, " + std::to_string(elements.staticTexts.size()) +
                                            " texts";
                logger_.info("{}", platform::log::Public{summary});
                return elements;
            });
    });
}

} // namespace tovik::automation
