#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/InputGate.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/DialogLocation/DialogAXReadRunner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogActionResult.hpp"
#include "TovikAutomationKit/DialogLocation/DialogLocator.hpp"
#include "TovikAutomationKit/FileDialogs/FileDialogDestination.hpp"
#include "TovikAutomationKit/FileDialogs/SaveVerifier.hpp"
#include "TovikAutomationKit/FileDialogs/SavedFileVerificationRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionSequenceAccumulator.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

struct DialogDiscoveryReaders;

namespace testing {
struct DialogServiceInternals;
}

// Drives open and save panels: resolves the panel of an application and its exact owning window,
// brings it forward and expands it, navigates it to a folder, writes the file name and presses
// its button, then hands the save to its verifier (`SaveVerifier`). Its presses and keys are the
// ones a file dialog takes: a press through accessibility, else a click or key sent only while
// the panel holds the pointer or the keyboard. Bound to the main domain; every field is fixed at
// construction.
class FileDialogDriver : public std::enable_shared_from_this<FileDialogDriver> {
public:
    using OptionalText = std::optional<std::string>;
    using DialogPresence = DialogLocator::DialogPresence;

    FileDialogDriver(std::shared_ptr<DialogLocator> locator, std::shared_ptr<SaveVerifier> saveVerifier,
                     std::shared_ptr<ApplicationServiceProtocol> applicationService,
                     std::shared_ptr<WindowIdentityService> windowIdentityService,
                     std::shared_ptr<const DialogDiscoveryReaders> discoveryReaders);

    FileDialogDriver(const FileDialogDriver&) = delete;
    FileDialogDriver& operator=(const FileDialogDriver&) = delete;

    // The protocol's file-dialog road: one dialog operation on the global lane.
    DialogActionResult handleFileDialog(const OptionalText& path, const OptionalText& filename,
                                        const OptionalText& actionButton, bool ensureExpanded,
                                        const OptionalText& appName);

    // Where a global key of a file dialog is meant to land: the panel's application frontmost,
    // its keyboard focus on `field`, or, without a field, on an element inside the panel.
    struct FileDialogKeyTarget {
        ulmark::Element panel;
        std::optional<ulmark::Element> field;
    };
    DesktopActionOutcome pressOrClick(const ulmark::Element& control, bool allowGlobalFallback) const;
    // What a navigation to the destination's folder did: by which method, its outcome, and
    // whether the panel's exact window is to be taken afresh after an expansion.
    struct FileDialogNavigationResult {
#define TOVIK_FILE_DIALOG_TARGET_DISPOSITION_CASES(X)                                                        \
    X(unchanged, "unchanged") X(refreshAfterExpansion, "refreshAfterExpansion")
        PLATFORM_NESTED_ENUM(TargetDisposition, TOVIK_FILE_DIALOG_TARGET_DISPOSITION_CASES)
#undef TOVIK_FILE_DIALOG_TARGET_DISPOSITION_CASES
        std::string method;
        std::optional<DesktopActionOutcome> outcome;
        TargetDisposition targetDisposition = TargetDisposition::unchanged;
    };

private:
    friend struct testing::DialogServiceInternals;

    // Runs `reads` with this driver: on the read lane of process `pid` when called on the main
    // actor, else right here (`DialogAXReadRunner::offMainActorKeeping`).
    template <typename F>
    std::invoke_result_t<F&, const FileDialogDriver&> onReadLane(std::int32_t pid, F reads) const {
        return DialogAXReadRunner::offMainActorKeeping(pid, *this, std::move(reads));
    }
    // The same on the lane of the process `of` belongs to.
    template <typename F>
    std::invoke_result_t<F&, const FileDialogDriver&> onReadLane(const ulmark::Element& of, F reads) const {
        return onReadLane(of.underlyingElement.pid(), std::move(reads));
    }

    // One physical step as a canonical outcome (local route, foreground). A step of several
    // units names, in `sent`, how many went out when it stopped: an error after none is passed
    // on unchanged, and one after some counts those.
    DesktopActionOutcome fileDialogGlobalInput(const std::string& operation, std::int64_t unitCount,
                                               const std::function<void()>& dispatch,
                                               const std::function<std::int64_t()>& sent = nullptr) const;
    // One key or chord (`keys`, through the gate it is handed), each key sent only while `target`
    // holds the keyboard.
    DesktopActionOutcome fileDialogKeyInput(
        const std::string& operation, const FileDialogKeyTarget& target,
        const std::function<platform::cg::InputGate::Run(platform::cg::InputGate&)>& keys) const;
    DesktopActionOutcome focusTextField(const ulmark::Element& field) const;
    // Typed only while `into` holds the keyboard, proven again before every character.
    DesktopActionOutcome typeTextValue(const std::string& text, std::uint32_t delay,
                                       const FileDialogKeyTarget& into,
                                       const std::string& operation = "type file-dialog text") const;
    // What the system-wide hit test answers at `point` in place of `target`: nothing when it is
    // `target` itself or an element inside it, of its process, but not inside a sheet hanging in
    // it; else what lies there, with `named` naming the target.
    std::optional<std::string> pointerTargetCoveredAt(const ulmark::Element& target, platform::Point point,
                                                      const std::string& named) const;
    // ---- Open and save panels: the panel and its exact owning window, focus and expansion,
    // navigation, the file name, the proof of the saved file and the overwrite confirmation ----
    struct FileDialogElementResolution {
        ulmark::Element element;
        std::string dialogIdentifier;
        // "active_file_dialog", or the general resolution's path.
        std::string foundVia;
        UIAutomationTarget::ExactWindow target;
    };
    // The panel of the named application, and only of it: a name that is blank or runs nothing is
    // `noActiveDialog`, one whose application shows no panel `noFileDialog`, before anything else
    // is read. Only without a name is the active dialog taken, when it is a panel. `destination`
    // only words the refusal of a panel that holds a confirmation.
    FileDialogElementResolution resolveFileDialogElementResolution(const OptionalText& appName);
    FileDialogElementResolution resolveFileDialogElementResolution(const OptionalText& appName,
                                                                   const FileDialogDestination& destination);
    // The file dialogs of the application `appName` names: each window's own (the first sheet or
    // dialog in it that reads as a file dialog), and the one a save would drive (the first
    // window's own, or a plain element standing in for none).
    struct ApplicationFileDialogs {
        std::vector<ulmark::Element> dialogs;
        std::optional<ulmark::Element> active;
    };

    std::optional<DesktopActionOutcome> ensureDialogFocus(const ulmark::Element& dialog,
                                                          const OptionalText& appName);
    std::optional<DesktopActionOutcome> ensureFileDialogExpandedIfNeeded(const ulmark::Element& dialog);

    // Navigates to the destination's folder (which it must have); the path field's read-back
    // counts only when the folder it names is that folder itself.
    FileDialogNavigationResult navigateToDirectory(const FileDialogDestination& destination,
                                                   const ulmark::Element& in, bool ensureExpanded,
                                                   const OptionalText& appName);
    DesktopActionOutcome performGoToFolderKeyboardNavigation(
        const std::string& directoryPath, const ulmark::Element& dialog,
        const std::function<std::optional<DesktopActionOutcome>()>& reassertFocus);
    std::optional<DesktopActionOutcome> updateFilename(const std::string& filename,
                                                       const ulmark::Element& in);
    // Resolves `path` and `filename` into the destination, refusing (before anything is sent) a
    // request that names no place of its own or one the file system could never honour: an empty
    // or relative `path` (a leading "~" expanded), a folder written with a trailing "/" that does
    // not exist, a destination folder that does not exist or is no folder, a `filename` that is
    // not one entry (empty, ".", "..", holding "/" or NUL), a path or name past the system's
    // length limits, and an entry that is an ordinary folder (a save would replace it and all it
    // holds): only a folder the desktop knows as a package is one a save may replace. The folder
    // is `path` when it is a directory (a link followed only then); the parent of `path` as
    // written when its last component is `filename`, or names an existing non-directory (a link
    // to a file included), or, when no `filename` is given, a missing one with an extension; any
    // other missing last component is a missing folder; in those cases, with no `filename`, that
    // last component is the entry, saved under its own name. Every link and ".." in `path` is
    // read as the file system reads it.
    static FileDialogDestination resolveFileDialogDestination(const OptionalText& path,
                                                              const OptionalText& filename);

    const platform::log::Logger& logger() const {
        return logger_;
    }
    DialogLocator& locator() const {
        return *locator_;
    }
    SaveVerifier& saveVerifier() const {
        return *saveVerifier_;
    }

    // The control of the panel's own that a click at `point` would press: the element the hit test
    // answers there, or one holding it inside the panel (a button's own label answers for it), that
    // offers a press action, or may (its actions cannot be read). Named by its role.
    std::optional<std::string> panelControlPressedAt(const ulmark::Element& dialog,
                                                     platform::Point point) const;
    // One click at the panel's centre, sent only where the hit test answers the panel itself; a
    // panel covered there is raised first, and one whose own control lies there is not clicked.
    std::optional<DesktopActionOutcome> clickDialogCenterIfPossible(const ulmark::Element& dialog) const;
    // The button to press still reads as the file dialog's own, not as an answer to a confirmation.
    void requirePressableFileDialogButton(const ulmark::Element& button, const ulmark::Element& panel,
                                          const FileDialogDestination& destination) const;
    // What a button of the panel says of itself: its title (`buttonText` when it has none), its
    // identifier and whether it is the default.
    struct FileDialogButtonWords {
        std::string title;
        std::optional<std::string> identifier;
        bool isDefault = false;
    };
    FileDialogButtonWords fileDialogButtonWords(const ulmark::Element& button,
                                                const std::string& buttonText) const;
    // The gate of keys meant for `target`: each only while `target` holds the keyboard
    // (`fileDialogKeyboardTakenBy`), and, with `withinBudget`, while the operation's budget lasts.
    platform::cg::InputGate fileDialogKeyGate(const FileDialogKeyTarget& target,
                                              bool withinBudget = false) const;
    // One click at `at`, sent only where the hit test answers `onto` itself.
    DesktopActionOutcome fileDialogGlobalPointerClick(const ulmark::Element& onto, platform::Point at,
                                                      const std::string& operation) const;
    // What holds the keyboard in place of `target`: nothing when `target` holds it.
    std::optional<std::string> fileDialogKeyboardTakenBy(const FileDialogKeyTarget& target) const;
    // Refuses, naming what took the keyboard, unless `target` holds it; `sentUnits` of the step
    // were sent already, and the failure then says so.
    void requireFileDialogKeyTarget(const FileDialogKeyTarget& target, std::int64_t sentUnits) const;
    // The text field the panel's last key opened and focused (the "Go to Folder" field): the
    // focused element, a text input inside the panel that was none of `before`, its fields
    // before the key. Refused otherwise, naming what holds the keyboard.
    ulmark::Element fileDialogOpenedField(const ulmark::Element& panel,
                                          const std::vector<ulmark::Element>& before) const;
    // Run between two typed characters: the time-out once the dialog operation's budget is spent
    // on this service's clock (typing stops on the task's cancellation by itself).
    void checkTypingBudget() const;
    std::optional<ulmark::Element> findActiveFileDialogElement(const std::string& appName) const;
    ApplicationFileDialogs applicationFileDialogs(const std::string& appName) const;
    // Refuses `panel` while another of `dialogs`, its application's, is open.
    void requireOnlyFileDialogOfItsApplication(const ulmark::Element& panel,
                                               const std::vector<ulmark::Element>& dialogs,
                                               const FileDialogDestination& destination) const;
    UIAutomationTarget::ExactWindow exactFileDialogTarget(const ulmark::Element& for_);
    std::optional<DesktopActionOutcome> navigateViaGoToFolder(const std::string& directoryPath,
                                                              const ulmark::Element& dialog,
                                                              const OptionalText& appName);
    // Whether `panel` is a save panel by what does not depend on its language: its identifier
    // says so, or it holds the save panel's name field ("saveAsNameTextField").
    bool isSaveFileDialog(const ulmark::Element& panel) const;
    // Refuses unless the panel shows the destination's folder: a panel still in another folder
    // would save there, over a file of the same name.
    void requireFileDialogShowsDirectory(const FileDialogDestination& destination,
                                         const ulmark::Element& panel) const;

    platform::log::Logger logger_;
    std::shared_ptr<DialogLocator> locator_;
    std::shared_ptr<ApplicationServiceProtocol> applicationService_;
    std::shared_ptr<WindowIdentityService> windowIdentityService_;
    std::shared_ptr<const DialogDiscoveryReaders> discoveryReaders_;
    std::shared_ptr<SaveVerifier> saveVerifier_;
};

} // namespace tovik::automation
