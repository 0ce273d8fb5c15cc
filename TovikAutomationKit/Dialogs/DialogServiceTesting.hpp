/*
 * Builds a dialog service from supplied or default collaborators and opens its inner parts to
 * tests through static forwarders. A test makes the service first, takes a reference to its
 * locator, driver, verifier or prepared actions, and then hands that reference to a forwarder to
 * run one step alone. The references are borrowed from the service, so it has to stay alive while
 * they are used. The simulated desktop must be installed before the service is built unless the
 * readers bring their own operation clock. Two closing helpers read results back from that
 * desktop.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"

#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/DialogLocation/DialogLocator.hpp"
#include "TovikAutomationKit/DialogLocation/DialogPreparedActionStore.hpp"
#include "TovikAutomationKit/DialogPreparedActions/PreparedDialogActions.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"
#include "TovikAutomationKit/FileDialogs/FileDialogDriver.hpp"
#include "TovikAutomationKit/FileDialogs/SaveVerifier.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriver.hpp"

namespace tovik::automation::testing {

// A dialog service on the given lanes: live input, a fresh store (on the real clock unless one
// is given), `readers` and no feedback. Without an application service it makes its own;
// without a focus service the visibility assist cannot focus (and says so in its log). Unless
// `readers` name an operation clock, its operations' budgets are counted on the read-budget
// clock of the simulated desktop installed now (held still), so that none ends on the real clock.
inline std::shared_ptr<DialogService> makeTestDialogService(
    DesktopOperationLaneCoordinator& coordinator, DialogDiscoveryReaders readers = {},
    std::shared_ptr<ApplicationServiceProtocol> applications = nullptr,
    std::shared_ptr<DialogFocusManaging> focus = nullptr,
    std::shared_ptr<AutomationFeedbackClient> feedback = std::make_shared<NoopAutomationFeedbackClient>(),
    std::shared_ptr<DialogPreparedActionStore> store = std::make_shared<DialogPreparedActionStore>()) {
    // The clock is picked once, while the service is being built, so installing another desktop
    // afterwards does not change the one already placed in `readers`. The installed backends are
    // dereferenced without a check and must exist by this point. This has to come before `readers`
    // is moved into the service below.
    if (!readers.operationClock)
        readers.operationClock = platform::installedBackends()->readBudgets;
    // The service takes its arguments in a different order from this function. `coordinator` is
    // passed on as an lvalue and stays the caller's, so the same one can serve several services or
    // `runDialogOperation`. The moves consume only this function's own parameters. Default
    // arguments are evaluated anew at each call, so two services made without a store get separate
    // stores and do not see each other's prepared actions.
    return std::make_shared<DialogService>(std::move(applications), std::move(feedback),
                                           std::make_shared<SyntheticInputDriver>(), coordinator,
                                           std::move(store), std::move(readers), std::move(focus));
}

// What a dialog service reads and acts through, for the tests of its collaborators, and the
// steps of theirs that only their own code takes, each handed on unchanged.
struct DialogServiceInternals {
    using OptionalText = std::optional<std::string>;

    // The service is const but the locator comes back mutable, because constness does not pass
    // through the pointer that holds it. That is what lets a test call the forwarders below that
    // need a non-const locator.
    static DialogLocator& locator(const DialogService& service) { return *service.locator_; }
    static FileDialogDriver& fileDialogs(const DialogService& service) { return *service.fileDialogs_; }
    // Reached through the file-dialog driver, so a test works with the very verifier that driver
    // hands out and not with a second one.
    static SaveVerifier& saveVerifier(const DialogService& service) {
        return service.fileDialogs_->saveVerifier();
    }
    static PreparedDialogActions& preparedActions(const DialogService& service) {
        return *service.preparedActions_;
    }

    // The locator's.
    static DesktopActionFailure discoveryRefusal(const DialogLocator::DiscoveryScan& scan,
                                                 const std::string& message) {
        // Called on the class, so a test can pass a scan it put together itself and needs no
        // service or locator.
        return DialogLocator::discoveryRefusal(scan, message);
    }
    static std::optional<ulmark::Element>
    findDialogUsingCGWindowList(const DialogLocator& locator, const OptionalText& title,
                                std::optional<std::int32_t> owner,
                                std::vector<std::string>* partialMatches = nullptr) {
        // `partialMatches` is handed on as it came; leaving it out gives the locator a null
        // pointer, not an empty list.
        return locator.findDialogUsingCGWindowList(title, owner, partialMatches);
    }
    // This reader and the three after it start from an element the caller supplies, so what is
    // read from a dialog can be tested apart from how the dialog is found.
    static std::vector<DialogButton> dialogButtons(const DialogLocator& locator,
                                                   const ulmark::Element& from) {
        return locator.dialogButtons(from);
    }
    static std::vector<DialogTextField> dialogTextFields(const DialogLocator& locator,
                                                         const ulmark::Element& from) {
        return locator.dialogTextFields(from);
    }
    static std::vector<std::string> dialogStaticTexts(const DialogLocator& locator,
                                                      const ulmark::Element& from) {
        return locator.dialogStaticTexts(from);
    }
    static std::vector<DialogElement> dialogOtherElements(const DialogLocator& locator,
                                                          const ulmark::Element& from) {
        return locator.dialogOtherElements(from);
    }
    static ulmark::Element selectTextField(const std::vector<ulmark::Element>& in,
                                           const OptionalText& identifier) {
        return DialogLocator::selectTextField(in, identifier);
    }
    // Nothing is returned, so a test has to judge this step by its effects, for example on the
    // simulated desktop.
    static void ensureDialogVisibility(DialogLocator& locator, const OptionalText& windowTitle,
                                       const OptionalText& appName) {
        locator.ensureDialogVisibility(windowTitle, appName);
    }
    static std::optional<ulmark::Element> findDialogViaApplicationService(DialogLocator& locator,
                                                                          const OptionalText& windowTitle,
                                                                          const OptionalText& appName) {
        return locator.findDialogViaApplicationService(windowTitle, appName);
    }
    static bool scansAllApplicationsForDialogs() { return DialogLocator::scansAllApplicationsForDialogs(); }
    // The hints are handed back by reference, not copied; copy them if they are needed after the
    // locator is gone.
    static const std::vector<std::string>& dialogTitleHints(const DialogLocator& locator) {
        return locator.dialogTitleHints();
    }
    static float activeDialogSearchTimeout(const DialogLocator& locator) {
        return locator.activeDialogSearchTimeout();
    }
    static float targetedDialogSearchTimeout(const DialogLocator& locator) {
        return locator.targetedDialogSearchTimeout();
    }
    // The window list comes from the caller's provider, so a test can decide which windows are
    // listed for `identity`.
    static DialogLocator::DialogPresence
    windowServerPresence(const WindowMutationIdentity& identity,
                         const SystemIdentityResolver::WindowListProvider& windowListProvider) {
        return DialogLocator::windowServerPresence(identity, windowListProvider);
    }
    // The return type is whatever `operation` returns when called as an lvalue: a lambda returning
    // an int makes this return an int, and one returning nothing makes it void. Forwarding keeps a
    // temporary callable an rvalue, so one that can only be moved can still be handed on.
    template <typename F>
    static std::invoke_result_t<F&> runDialogOperation(DesktopOperationLaneCoordinator& coordinator,
                                                       const DesktopOperationScope& scope,
                                                       DesktopOperationAccess access, F&& operation) {
        return DialogLocator::runDialogOperation(coordinator, scope, access, std::forward<F>(operation));
    }

    // The file-dialog driver's.
    static DesktopActionOutcome fileDialogGlobalInput(const FileDialogDriver& driver,
                                                      const std::string& operation, std::int64_t unitCount,
                                                      const std::function<void()>& dispatch,
                                                      const std::function<std::int64_t()>& sent = nullptr) {
        // Without `sent` the driver receives an empty std::function, which is not the same as a
        // counter that returns zero.
        return driver.fileDialogGlobalInput(operation, unitCount, dispatch, sent);
    }
    static DesktopActionOutcome
    fileDialogKeyInput(const FileDialogDriver& driver, const std::string& operation,
                       const FileDialogDriver::FileDialogKeyTarget& target,
                       const std::function<platform::cg::InputGate::Run(platform::cg::InputGate&)>& keys) {
        // `keys` is given the input gate by reference and reports back through the gate's own Run
        // type, whereas `dispatch` above takes and returns nothing.
        return driver.fileDialogKeyInput(operation, target, keys);
    }
    static DesktopActionOutcome focusTextField(const FileDialogDriver& driver, const ulmark::Element& field) {
        return driver.focusTextField(field);
    }
    static DesktopActionOutcome typeTextValue(const FileDialogDriver& driver, const std::string& text,
                                              std::uint32_t delay,
                                              const FileDialogDriver::FileDialogKeyTarget& into) {
        return driver.typeTextValue(text, delay, into);
    }
    static FileDialogDriver::FileDialogElementResolution
    resolveFileDialogElementResolution(FileDialogDriver& driver, const OptionalText& appName) {
        return driver.resolveFileDialogElementResolution(appName);
    }
    // The result may be empty, so a test should check that an outcome is present before reading
    // it.
    static std::optional<DesktopActionOutcome>
    ensureDialogFocus(FileDialogDriver& driver, const ulmark::Element& dialog, const OptionalText& appName) {
        return driver.ensureDialogFocus(dialog, appName);
    }
    static std::optional<DesktopActionOutcome>
    ensureFileDialogExpandedIfNeeded(FileDialogDriver& driver, const ulmark::Element& dialog) {
        return driver.ensureFileDialogExpandedIfNeeded(dialog);
    }
    static FileDialogDriver::FileDialogNavigationResult
    navigateToDirectory(FileDialogDriver& driver, const FileDialogDestination& destination,
                        const ulmark::Element& in, bool ensureExpanded, const OptionalText& appName) {
        return driver.navigateToDirectory(destination, in, ensureExpanded, appName);
    }
    // `reassertFocus` returns the same type as `ensureDialogFocus`, so a test can pass a lambda
    // that calls it, or one with a canned result to steer the navigation.
    static DesktopActionOutcome performGoToFolderKeyboardNavigation(
        FileDialogDriver& driver, const std::string& directoryPath, const ulmark::Element& dialog,
        const std::function<std::optional<DesktopActionOutcome>()>& reassertFocus) {
        return driver.performGoToFolderKeyboardNavigation(directoryPath, dialog, reassertFocus);
    }
    static std::optional<DesktopActionOutcome>
    updateFilename(FileDialogDriver& driver, const std::string& filename, const ulmark::Element& in) {
        return driver.updateFilename(filename, in);
    }
    // Turns an optional path and file name into the destination type that `navigateToDirectory`
    // takes, with no driver needed. An absent argument and an empty string are different inputs
    // here.
    static FileDialogDestination resolveFileDialogDestination(const OptionalText& path,
                                                              const OptionalText& filename) {
        return FileDialogDriver::resolveFileDialogDestination(path, filename);
    }

    // The save verifier's.
    static constexpr std::chrono::milliseconds kSavedFileSearchAfterPress =
        SaveVerifier::kSavedFileSearchAfterPress;
    static SavedFileVerification verifySavedFile(const SaveVerifier& verifier,
                                                 const SavedFileVerificationRequest& request) {
        return verifier.verifySavedFile(request);
    }

    // The prepared actions'.
    static std::vector<ulmark::Element> semanticButtons(const PreparedDialogActions& actions,
                                                        const ulmark::Element& in,
                                                        const DialogActionPreparationRequest& request) {
        return actions.semanticButtons(in, request);
    }
    // The frontmost process is an argument, so a test can name any process, or none, without
    // bringing an application forward.
    static DialogTargetSelector
    foregroundDialogSelector(const OptionalText& windowTitle, const OptionalText& appName,
                             std::optional<std::int32_t> frontmostProcessIdentifier) {
        return PreparedDialogActions::foregroundDialogSelector(windowTitle, appName,
                                                               frontmostProcessIdentifier);
    }
    static ulmark::Element exactDialogInputField(const PreparedDialogActions& actions,
                                                 const ulmark::Element& in, const OptionalText& identifier) {
        return actions.exactDialogInputField(in, identifier);
    }
    // No element is involved: the present text, the selection and the replacement are plain
    // values, so cases can be written as data. A missing current value or selection is passed on
    // as missing, not turned into an empty one.
    static PreparedDialogActions::DialogBackgroundTextEdit
    backgroundDialogTextEdit(const OptionalText& currentValue,
                             const std::optional<platform::Range>& selectedRange,
                             const std::string& replacement, bool clearExisting) {
        return PreparedDialogActions::backgroundDialogTextEdit(currentValue, selectedRange, replacement,
                                                               clearExisting);
    }
};

// The locator `service` finds and reads dialogs through.
inline DialogLocator& dialogLocator(const DialogService& service) {
    // Keep the service in a variable while using this reference. If it is made inside the same
    // expression, it may be destroyed at the end of that statement and take the locator with it.
    return DialogServiceInternals::locator(service);
}
// The driver of `service`'s open and save panels, and the verifier of its saves.
inline FileDialogDriver& fileDialogDriver(const DialogService& service) {
    return DialogServiceInternals::fileDialogs(service);
}
inline SaveVerifier& saveVerifier(const DialogService& service) {
    return DialogServiceInternals::saveVerifier(service);
}
// The exact dialog actions of `service`.
inline PreparedDialogActions& preparedActions(const DialogService& service) {
    return DialogServiceInternals::preparedActions(service);
}

// How many accessibility actions the desktop performed since its call log was last cleared.
inline std::int64_t performedActions(const platform::sim::Desktop& desktop) {
    std::int64_t count = 0;
    // The whole log is counted afresh on each call. Clearing the log beforehand isolates one step,
    // and so does a difference: 3 before and 5 after means the step performed 2 actions.
    for (const auto& call : desktop.callLog())
        count += call.function == "performAction" ? 1 : 0;
    return count;
}
// The text value of the element `name` of `pid`, when it has one.
inline std::optional<std::string> textValue(const platform::sim::Desktop& desktop, std::int32_t pid,
                                            const std::string& name) {
    const auto value = desktop.value(pid, name);
    // The value is tested before its string, so a missing value is never dereferenced. A missing
    // value and one that is not text both give an empty optional, while an empty text gives an
    // optional holding an empty string. The string is copied, so the result does not follow later
    // changes on the desktop. The explicit optional type is needed because a string and
    // `std::nullopt` have no common type.
    return value && value->stringValue() ? std::optional<std::string>(*value->stringValue()) : std::nullopt;
}

} // namespace tovik::automation::testing
