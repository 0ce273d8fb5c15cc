#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/InputGate.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationServiceProtocol.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/AutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/DialogActionsAndFileDialogs/DialogActionPreparationRequest.hpp"
#include "TovikAutomationKit/DialogActionsAndFileDialogs/DialogPreparedActionStore.hpp"
#include "TovikAutomationKit/DialogActionsAndFileDialogs/DialogTargetSelector.hpp"
#include "TovikAutomationKit/DialogActionsAndFileDialogs/ResolvedDialogTargetEvidence.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogAXReadRunner.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogDiscoveryInventory.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogDiscoverySelectionProof.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogLocator.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogOperationDeadline.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogServiceProtocol.hpp"
#include "TovikAutomationKit/DialogDiscovery/FileDialogDestination.hpp"
#include "TovikAutomationKit/DialogDiscovery/SavedFileVerificationRequest.hpp"
#include "TovikAutomationKit/SharedVocabulary/ControlWordsChooser.hpp"
#include "TovikAutomationKit/TypingAndInputDrivers/SyntheticInputDriving.hpp"
#include "TovikAutomationKit/UIAutomationContract/UIAutomationTarget.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/DialogFocusManaging.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionSequenceAccumulator.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

struct DialogDiscoveryReaders;
class ClipboardPasteInput;
class DialogError;

// The dialog service: finds the dialogs applications and system agents show, reads them and acts
// on them, through the dialog locator (`DialogLocator`), which finds them and reads them. Bound
// to the main domain; every field is fixed at construction. Held by a shared pointer, which a
// read left behind on its lane keeps.
class DialogService : public DialogServiceProtocol, public std::enable_shared_from_this<DialogService> {
    using DialogPresence = DialogLocator::DialogPresence;
    using DialogElementResolution = DialogLocator::DialogElementResolution;
    using TargetedDialogCandidate = DialogLocator::TargetedDialogCandidate;
    using PreparedActionCandidate = DialogLocator::PreparedActionCandidate;
    using DialogCandidateMembership = DialogLocator::DialogCandidateMembership;
    using ChildReading = DialogLocator::ChildReading;
    using DismissalReading = DialogLocator::DismissalReading;
    using FreshDialogElements = DialogLocator::FreshDialogElements;
    using DiscoveryScan = DialogLocator::DiscoveryScan;

public:
    using DialogServiceProtocol::clickButton;
    using DialogServiceProtocol::dismissDialog;
    using DialogServiceProtocol::enterText;
    using DialogServiceProtocol::findActiveDialog;
    using DialogServiceProtocol::handleFileDialog;
    using DialogServiceProtocol::listDialogElements;

    // Without an application service, one of its own with fresh permissions and a feedback
    // client that does nothing (never `feedbackClient`). Connects the feedback client unless
    // this runs inside the host application.
    DialogService(std::shared_ptr<ApplicationServiceProtocol> applicationService,
                  std::shared_ptr<AutomationFeedbackClient> feedbackClient,
                  std::shared_ptr<SyntheticInputDriving> syntheticInputDriver,
                  DesktopOperationLaneCoordinator& operationLaneCoordinator,
                  std::shared_ptr<DialogPreparedActionStore> preparedActionStore,
                  DialogDiscoveryReaders discoveryReaders, std::shared_ptr<DialogFocusManaging> focusService);
    // The host's form: a live input driver, the shared lanes, a 64-entry store living 5 s, the
    // default readers and a focus service of its own.
    DialogService(std::shared_ptr<ApplicationServiceProtocol> applicationService,
                  std::shared_ptr<AutomationFeedbackClient> feedbackClient);
    ~DialogService() override;

    DialogService(const DialogService&) = delete;
    DialogService& operator=(const DialogService&) = delete;

    // Constants of the service: it also finds system alerts, takes an exact "PID:" hint, and
    // writes exact dialog input without activating the application.
    bool supportsSystemAlertDiscovery() const override {
        return true;
    }
    bool supportsExactProcessIdentifierAppHint() const override {
        return true;
    }
    bool supportsBackgroundExactDialogInput() const override {
        return true;
    }

    DialogInfo findActiveDialog(const OptionalText& windowTitle, const OptionalText& appName) override;
    DialogActionResult clickButton(const std::string& buttonText, const OptionalText& windowTitle,
                                   const OptionalText& appName) override;
    DialogActionResult clickButton(const std::string& buttonText, const OptionalText& windowTitle,
                                   const OptionalText& appName, bool allowGlobalFallback) override;
    DialogActionResult enterText(const std::string& text, const OptionalText& fieldIdentifier,
                                 bool clearExisting, const OptionalText& windowTitle,
                                 const OptionalText& appName) override;
    DialogActionResult handleFileDialog(const OptionalText& path, const OptionalText& filename,
                                        const OptionalText& actionButton, bool ensureExpanded,
                                        const OptionalText& appName) override;
    DialogActionResult dismissDialog(bool force, const OptionalText& windowTitle,
                                     const OptionalText& appName) override;
    DialogElements listDialogElements(const OptionalText& windowTitle, const OptionalText& appName) override;


    // Runs `reads` with this service: on the read lane of process `pid` when called on the main
    // actor (`DialogAXReadRunner::offMainActor`), else right here. A body holds only values; the
    // service reaches it as its argument and stays alive while a body left behind still runs.
    template <typename F>
    std::invoke_result_t<F&, const DialogService&> onReadLane(std::int32_t pid, F reads) const {
        if (pid < 1 || !platform::MainActor::isCurrent())
            return reads(*this);
        return DialogAXReadRunner::offMainActor(
            pid, [self = shared_from_this(), reads = std::move(reads)]() mutable { return reads(*self); });
    }
    // The same on the lane of the process `of` belongs to.
    template <typename F>
    std::invoke_result_t<F&, const DialogService&> onReadLane(const ulmark::Element& of, F reads) const {
        return onReadLane(of.underlyingElement.pid(), std::move(reads));
    }

    // The find body for a caller that already holds the lane.
    DialogInfo findActiveDialogWithOwnedLane(const OptionalText& windowTitle, const OptionalText& appName);


    // Where a global key of a file dialog is meant to land: the panel's application frontmost,
    // its keyboard focus on `field`, or, without a field, on an element inside the panel.
    struct FileDialogKeyTarget {
        ulmark::Element panel;
        std::optional<ulmark::Element> field;
    };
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
    // The proof of a dialog's global keys: `validate` (a focus service's check, which throws what
    // it finds) holds right before each; what it threw is kept in `lost` for the caller to
    // rethrow, and a cancellation goes through.
    static platform::cg::InputGate::Proof dialogFocusProof(std::function<void()> validate,
                                                           std::exception_ptr& lost);
    // The gate of keys meant for `target`: each only while `target` holds the keyboard
    // (`fileDialogKeyboardTakenBy`), and, with `withinBudget`, while the operation's budget lasts.
    platform::cg::InputGate fileDialogKeyGate(const FileDialogKeyTarget& target,
                                              bool withinBudget = false) const;
    // One click at `at`, sent only where the hit test answers `onto` itself.
    DesktopActionOutcome fileDialogGlobalPointerClick(const ulmark::Element& onto, platform::Point at,
                                                      const std::string& operation) const;
    DesktopActionOutcome pressOrClick(const ulmark::Element& control, bool allowGlobalFallback) const;
    DesktopActionOutcome focusTextField(const ulmark::Element& field) const;
    // Typed only while `into` holds the keyboard, proven again before every character.
    DesktopActionOutcome typeTextValue(const std::string& text, std::uint32_t delay, const FileDialogKeyTarget& into,
                                       const std::string& operation = "type file-dialog text") const;
    // What the system-wide hit test answers at `point` in place of `target`: nothing when it is
    // `target` itself or an element inside it, of its process, but not inside a sheet hanging in
    // it; else what lies there, with `named` naming the target.
    std::optional<std::string> pointerTargetCoveredAt(const ulmark::Element& target, platform::Point point,
                                                      const std::string& named) const;
    // What holds the keyboard in place of `target`: nothing when `target` holds it.
    std::optional<std::string> fileDialogKeyboardTakenBy(const FileDialogKeyTarget& target) const;
    // Refuses, naming what took the keyboard, unless `target` holds it; `sentUnits` of the step
    // were sent already, and the failure then says so.
    void requireFileDialogKeyTarget(const FileDialogKeyTarget& target, std::int64_t sentUnits) const;
    // The text field the panel's last key opened and focused (the "Go to Folder" field): the
    // focused element, a text input inside the panel that was none of `before`, its fields
    // before the key. Refused otherwise, naming what holds the keyboard.
    ulmark::Element fileDialogOpenedField(const ulmark::Element& panel, const std::vector<ulmark::Element>& before) const;
    // Run between two typed characters: the time-out once the dialog operation's budget is spent
    // on this service's clock (typing stops on the task's cancellation by itself).
    void checkTypingBudget() const;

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
    std::optional<ulmark::Element> findActiveFileDialogElement(const std::string& appName) const;
    // The file dialogs of the application `appName` names: each window's own (the first sheet or
    // dialog in it that reads as a file dialog), and the one a save would drive (the first
    // window's own, or a plain element standing in for none).
    struct ApplicationFileDialogs {
        std::vector<ulmark::Element> dialogs;
        std::optional<ulmark::Element> active;
    };
    ApplicationFileDialogs applicationFileDialogs(const std::string& appName) const;
    // Refuses `panel` while another of `dialogs`, its application's, is open.
    void requireOnlyFileDialogOfItsApplication(const ulmark::Element& panel,
                                               const std::vector<ulmark::Element>& dialogs,
                                               const FileDialogDestination& destination) const;
    UIAutomationTarget::ExactWindow exactFileDialogTarget(const ulmark::Element& for_);

    std::optional<DesktopActionOutcome> ensureDialogFocus(const ulmark::Element& dialog,
                                                          const OptionalText& appName);
    std::optional<DesktopActionOutcome> ensureFileDialogExpandedIfNeeded(const ulmark::Element& dialog);

    struct FileDialogNavigationResult {
#define TOVIK_FILE_DIALOG_TARGET_DISPOSITION_CASES(X)                                                        \
    X(unchanged, "unchanged") X(refreshAfterExpansion, "refreshAfterExpansion")
        PLATFORM_NESTED_ENUM(TargetDisposition, TOVIK_FILE_DIALOG_TARGET_DISPOSITION_CASES)
#undef TOVIK_FILE_DIALOG_TARGET_DISPOSITION_CASES
        std::string method;
        std::optional<DesktopActionOutcome> outcome;
        TargetDisposition targetDisposition = TargetDisposition::unchanged;
    };
    // Navigates to the destination's folder (which it must have); the path field's read-back
    // counts only when the folder it names is that folder itself.
    FileDialogNavigationResult navigateToDirectory(const FileDialogDestination& destination,
                                                   const ulmark::Element& in, bool ensureExpanded,
                                                   const OptionalText& appName);
    std::optional<DesktopActionOutcome> navigateViaGoToFolder(const std::string& directoryPath,
                                                              const ulmark::Element& dialog,
                                                              const OptionalText& appName);
    DesktopActionOutcome performGoToFolderKeyboardNavigation(
        const std::string& directoryPath, const ulmark::Element& dialog,
        const std::function<std::optional<DesktopActionOutcome>()>& reassertFocus);
    std::optional<DesktopActionOutcome> updateFilename(const std::string& filename,
                                                       const ulmark::Element& in);
    // Whether `panel` is a save panel by what does not depend on its language: its identifier
    // says so, or it holds the save panel's name field ("saveAsNameTextField").
    bool isSaveFileDialog(const ulmark::Element& panel) const;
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
    // The folder the panel's path field shows, for what the caller is told: as the file system
    // names it when it reaches one, else as shown; nothing when it shows none.
    OptionalText fileDialogShownDirectory(const ulmark::Element& panel) const;
    // Whether the panel's path field shows the destination's folder itself.
    bool fileDialogShowsFolder(const FileDialogDestination& destination, const ulmark::Element& panel) const;
    // Refuses unless the panel shows the destination's folder: a panel still in another folder
    // would save there, over a file of the same name.
    void requireFileDialogShowsDirectory(const FileDialogDestination& destination,
                                         const ulmark::Element& panel) const;
    // What a refusal tells the caller of the two places at stake: the path (or folder) the save
    // asks for and the folder `panel` shows.
    std::string fileDialogPlaces(const FileDialogDestination& destination,
                                 const std::optional<ulmark::Element>& panel) const;

    // How long after Save the search goes on at least, whatever is left of its window: an
    // application may write the file a moment after the press.
    static constexpr std::chrono::milliseconds kSavedFileSearchAfterPress{1000};
    struct OverwriteConfirmationCandidate {
        UIAutomationTarget::ExactWindow target;
        ulmark::Element dialog;
        ulmark::Element button;
    };
    // The retained window found afresh (its accessibility window) and its owner's windows as
    // just listed.
    struct RetainedFileDialogWindowObservation {
        ulmark::Element window;
        std::vector<ServiceWindowInfo> listedWindows;
    };
    // What holds a save back after its Save: the dialogs inside the panel's window other than the
    // panel, the windows of the owner that were not there, and the dialogs its other windows did
    // not hold. Empty: nothing does.
    struct FileDialogHold {
        std::vector<ulmark::Element> dialogs;
        // The panel's window as just found; absent once it closed (or could not be found).
        std::optional<ulmark::Element> panelWindow;
        std::vector<std::int64_t> newWindows;
        // Dialogs inside the owner's other windows that they did not hold when Save was pressed.
        std::vector<ulmark::Element> otherDialogs;
        // The panel's window, or the owner's windows, are there but could not be looked into.
        bool unreadable = false;
        // The panel itself is still there, though nothing asks anything: a save panel that stays
        // after its button was pressed did not save, whatever appears at the path meanwhile.
        bool panelStays = false;

        bool holds() const {
            return !dialogs.empty() || !newWindows.empty() || !otherDialogs.empty() || unreadable;
        }
    };
    // The dialogs inside the windows of the owner of `retained` other than that window itself;
    // `readable` false when its windows could not be read.
    struct OwnerWindowDialogs {
        std::vector<ulmark::Element> dialogs;
        bool readable = true;
    };
    OwnerWindowDialogs ownerWindowDialogs(const WindowMutationIdentity& retained) const;
    // The panel and the owner's windows, as Save is about to be pressed in `panel`.
    PressedFileDialog pressedFileDialog(const UIAutomationTarget::ExactWindow& retainedTarget,
                                        const ulmark::Element& panel) const;
    // What a press could write, as it stands now: in the destination's folder the entry's name,
    // its numbered variants and, for a name without an extension, its completed forms; without a
    // folder, the name in each fallback folder; and the entry of the document the application
    // showed before Save (`priorDocumentPath`).
    SavedFileEntries savedFileEntriesBeforePress(const FileDialogDestination& destination,
                                                 const OptionalText& priorDocumentPath) const;
    // Whatever holds the save of `request` back now.
    FileDialogHold fileDialogHold(const SavedFileVerificationRequest& request) const;
    OptionalText documentPathForApp(const OptionalText& appName) const;
    // The polling passes, then what `savedFileOutsideTheSearch` finds; else `savedFileNotFound`.
    SavedFileVerification verifySavedFile(const SavedFileVerificationRequest& request) const;
    // The polling passes, at least one whatever the deadline: the file in the destination's
    // folder, or, without one, wherever the application's document is. Entries are looked at
    // themselves (a link is never followed), only what a save writes counts (a regular file, or a
    // package), and only an entry other than the one recorded right before the press proves a
    // write. A document in another folder never ends the search; it is kept in `elsewhere`. After
    // a press, nothing counts while something holds the save back: the search ends with it in
    // `hold`; nor while the panel stays open, which it still is in `hold` when the search ends.
    std::optional<SavedFileVerification> pollSavedFile(const SavedFileVerificationRequest& request,
                                                       std::optional<SavedFileVerification>& elsewhere,
                                                       FileDialogHold& hold) const;
    // The refusal of a save `hold` keeps back: what holds it (an overwrite confirmation, a dialog
    // inside the file dialog, a window of its own), its words and the two places at stake.
    DesktopActionFailure fileDialogHoldRefusal(const SavedFileVerificationRequest& request,
                                               const FileDialogHold& hold) const;
    // The refusal of a save whose panel stayed open, unanswered, until the search ended.
    DesktopActionFailure fileDialogStayedRefusal(const SavedFileVerificationRequest& request,
                                                 const FileDialogHold& hold) const;
    // What stands once the polling (and any overwrite confirmation) found nothing: that document
    // in another folder, or, when the request named no folder, the name written in one of the
    // readers' fallback folders.
    std::optional<SavedFileVerification>
    savedFileOutsideTheSearch(const SavedFileVerificationRequest& request,
                              const std::optional<SavedFileVerification>& elsewhere) const;
    CompletedSavedFileVerification
    verifySavedFileAfterAction(const SavedFileVerificationRequest& request,
                               DesktopActionSequenceAccumulator& actionSequence);
    // Answers what holds the save back, only when it is one overwrite confirmation inside the
    // panel's window that this save raised about its own file: its one eligible Replace, once.
    // Anything else is the refusal that names it, its words and both places.
    // What Replace could write is recorded in `beforePress`, and the wall clock in `pressedFrom`,
    // right before it is pressed.
    DialogActionResult answerFileDialogConfirmation(const SavedFileVerificationRequest& request,
                                                    const FileDialogHold& hold, SavedFileEntries& beforePress,
                                                    platform::Date& pressedFrom);
    // The confirmation is about the request's file in its folder: its own words quote the name
    // that was taken when Save was pressed (or the completed form of a bare name that was there
    // then), and the panel shows the destination's folder.
    bool overwriteConfirmationIsFor(const SavedFileVerificationRequest& request,
                                    const ulmark::Element& confirmation,
                                    const ulmark::Element& panelWindow) const;
    // The static texts of a dialog itself; those of dialogs inside it, or around it, are theirs.
    std::vector<std::string> overwriteConfirmationTexts(const ulmark::Element& confirmation) const;
    // What a refusal says about dialogs a panel shows: their own words, which name the file they
    // are about, and the two places at stake, so that the caller can tell which save they belong to.
    std::string fileDialogConfirmationDescription(const std::vector<ulmark::Element>& dialogs,
                                                  const FileDialogDestination& destination,
                                                  const std::optional<ulmark::Element>& panelWindow) const;
    // Refuses when the retained window's owner or the window itself changed.
    RetainedFileDialogWindowObservation
    retainedFileDialogWindowObservation(const UIAutomationTarget::ExactWindow& target) const;
    // The confirmations with one enabled pressable "Replace" that dialogs inside the retained
    // window show, with that window as just observed; refuses when the window or its owner changed.
    std::vector<OverwriteConfirmationCandidate>
    overwriteConfirmationCandidates(const UIAutomationTarget::ExactWindow& retainedTarget,
                                    std::optional<ulmark::Element>& observedWindow) const;
    // Refuses a panel that is, or holds, an overwrite confirmation when it is resolved: acting on
    // it before this call's own Save would answer a confirmation some earlier save raised.
    void requireNoOverwriteConfirmationIn(const ulmark::Element& panel,
                                          const FileDialogDestination& destination) const;
    // Refuses a panel whose window shows any dialog other than the panel itself (a sheet or child
    // dialog, whatever its buttons say) before input or right before this call's own Save: it
    // may be a confirmation some earlier save left open, in words this service does not know,
    // and anything pressed there would write the file that save was about.
    void requireNoOverwriteConfirmationShown(const UIAutomationTarget::ExactWindow& retainedTarget,
                                             const ulmark::Element& panel,
                                             const FileDialogDestination& destination) const;
    // Refuses, right before Save, a dialog of the owner that `before` (taken when the panel was
    // first resolved) did not hold: a window of its own or a sheet of another window, whatever it
    // says. It may be the question the save waits on, raised where no look after Save would tell
    // it from one that was always there.
    void requireNoDialogRaisedSince(const PressedFileDialog& before,
                                    const UIAutomationTarget::ExactWindow& retainedTarget,
                                    const FileDialogDestination& destination) const;
    // Refuses a button that a dialog nested in the panel owns rather than the panel itself: a
    // caller's button text that reaches into a confirmation would answer it.
    void requireFileDialogOwnButton(const ulmark::Element& button, const ulmark::Element& panel,
                                    const FileDialogDestination& destination) const;

    DialogActionResult clickButton(const ulmark::Element& in, const std::string& buttonText,
                                   bool allowFallbackToDefaultAction, bool allowGlobalFallback);

    const platform::log::Logger& logger() const {
        return logger_;
    }
    // The locator it finds and reads dialogs through.
    DialogLocator& locator() const {
        return *locator_;
    }
    const std::shared_ptr<ApplicationServiceProtocol>& applicationService() const {
        return applicationService_;
    }
    const std::shared_ptr<SyntheticInputDriving>& syntheticInputDriver() const {
        return syntheticInputDriver_;
    }
    const std::shared_ptr<DialogFocusManaging>& focusService() const {
        return focusService_;
    }
    WindowIdentityService& windowIdentityService() const {
        return *windowIdentityService_;
    }
    const std::shared_ptr<AutomationFeedbackClient>& feedbackClient() const {
        return feedbackClient_;
    }
    DesktopOperationLaneCoordinator& operationLaneCoordinator() const {
        return operationLaneCoordinator_;
    }
    DialogPreparedActionStore& preparedActionStore() const {
        return *preparedActionStore_;
    }
    const DialogDiscoveryReaders& discoveryReaders() const {
        return *discoveryReaders_;
    }


    // ---- Exact dialog actions and input (the DialogActionsAndFileDialogs aspects): prepared
    // presses and dismissals, the foreground plan, forced dismissal, keyboard and background
    // text input. Every entry runs as one dialog operation.
    using DialogServiceProtocol::forceDismissDialog;

    PreparedDialogActionReceipt prepareDialogAction(const DialogActionPreparationRequest& request) override;
    DialogActionResult performPreparedDialogAction(const PreparedDialogActionReceipt& receipt) override;
    DialogElements listDialogElements(const DialogTargetSelector& target) override;
    // The enabled, pressable buttons of `in` that `request` names, in collected order.
    std::vector<ulmark::Element> semanticButtons(const ulmark::Element& in,
                                                 const DialogActionPreparationRequest& request) const;
    std::vector<PreparedActionCandidate> preparedActionCandidates(const DialogActionPreparationRequest& for_);
    void revalidatePreparedAction(const DialogPreparedActionStore::Entry& entry);
    // Polls 0.75 s (continuous clock, 25 ms apart) until the dialog is absent; the last answer.
    DialogPresence verifyPreparedDialogPresence(const DialogPreparedActionStore::Entry& entry) const;

    // The exact window, its evidence and the retained window and dialog of a foreground action.
    struct ForegroundDialogPlan {
        UIAutomationTarget::ExactWindow target;
        std::optional<ResolvedDialogTargetEvidence> resolvedTarget;
        ulmark::Element window;
        ulmark::Element dialog;

        DesktopActionTargetReceipt targetReceipt() const;
    };
    static DialogTargetSelector
    foregroundDialogSelector(const OptionalText& windowTitle, const OptionalText& appName,
                             std::optional<std::int32_t> frontmostProcessIdentifier);
    ForegroundDialogPlan prepareForegroundDialogPlan(const OptionalText& windowTitle,
                                                     const OptionalText& appName);
    // The one structural dialog of `target`, or the candidate refusal.
    ForegroundDialogPlan exactForegroundDialogPlan(const DialogTargetSelector& target);
    ulmark::Element exactDialogInputField(const ulmark::Element& in, const OptionalText& identifier) const;
    void establishDialogWindowFocus(const ForegroundDialogPlan& plan,
                                    const DialogForegroundFocusPolicy& policy);
    std::map<std::string, std::string>
    dialogInputDetails(const ForegroundDialogPlan& plan, const ulmark::Element& field,
                       std::int64_t textLength, bool cleared, bool valueVerified,
                       const DialogForegroundFocusPolicy& focusPolicy) const;

    DialogActionResult forceDismissDialog(const DialogForcedDismissExecutionRequest& request) override;
    DialogActionResult forceDismissDialog(const OptionalText& windowTitle, const OptionalText& appName);
    DialogActionResult executeForcedDialogDismiss(const ForegroundDialogPlan& plan,
                                                  const DialogForegroundFocusPolicy& focus);

    // Keyboard input into one retained field.
    struct RetainedDialogInputPlan {
        std::string text;
        std::optional<std::string> fieldIdentifier;
        bool clearExisting = false;
        DialogForegroundFocusPolicy focusPolicy;
        ForegroundDialogPlan dialog;
        ulmark::Element field;
        bool exactFieldSelection = false;
        bool publishTargetReceipt = false;
    };
    DialogActionResult enterText(const DialogLegacyInputExecutionRequest& request) override;
    DialogActionResult enterTextForegroundCompatible(const DialogInputExecutionRequest& request) override;
    DialogActionResult executeDialogInput(const RetainedDialogInputPlan& plan);
    // The field chosen again by the plan's rule: the retained element, still in the dialog.
    ulmark::Element reproveDialogInputField(const ForegroundDialogPlan& plan, const ulmark::Element& retained,
                                            bool exactFieldSelection, const OptionalText& identifier) const;
    void logDialogInput(const RetainedDialogInputPlan& plan) const;
    bool focusTextFieldForInput(const ulmark::Element& field) const;
    std::optional<DesktopActionOutcome::DispatchUnitCount>
    dispatchValidatedDialogInput(const RetainedDialogInputPlan& plan, bool focusMutationDispatched);
    std::optional<std::string> readDialogInputValue(const ulmark::Element& from,
                                                    const OptionalText& expectedValue) const;
    [[noreturn]] static void rethrowDialogInputReadCancellation(
        std::optional<DesktopActionOutcome::DispatchUnitCount> dispatchedUnitCount);

    // Background input: the field's value and caret written through accessibility.
    struct DialogBackgroundTextEdit {
        std::string value;
        platform::Range cursorRange;
        friend bool operator==(const DialogBackgroundTextEdit&, const DialogBackgroundTextEdit&) = default;
    };
    class DialogBackgroundTextEditError : public platform::Error {
    public:
#define TOVIK_DIALOG_BACKGROUND_TEXT_EDIT_ERROR_CASES(X)                                                     \
    X(currentValueUnavailable, "currentValueUnavailable")                                                    \
    X(selectionUnavailable, "selectionUnavailable") X(invalidSelection, "invalidSelection")
        PLATFORM_NESTED_ENUM(Kind, TOVIK_DIALOG_BACKGROUND_TEXT_EDIT_ERROR_CASES)
#undef TOVIK_DIALOG_BACKGROUND_TEXT_EDIT_ERROR_CASES
        explicit DialogBackgroundTextEditError(Kind kind) : kind_(kind) {}
        Kind kind() const {
            return kind_;
        }
        std::string domain() const override;
        std::int64_t code() const override;
        friend bool operator==(const DialogBackgroundTextEditError& a,
                               const DialogBackgroundTextEditError& b) {
            return a.kind_ == b.kind_;
        }

    private:
        Kind kind_;
    };
    struct DialogBackgroundEditDispatchPlan {
        bool valueAlreadyApplied = false;
        bool writesValueOnly = false;
        bool placesCursor = false;
    };
    struct DialogBackgroundInputVerification {
        bool valueVerified = false;
        bool cursorUpdated = false;
    };
    DialogActionResult enterText(const DialogInputExecutionRequest& request) override;
    DialogActionResult executeBackgroundDialogInput(const DialogInputExecutionRequest& request,
                                                    const ForegroundDialogPlan& plan,
                                                    const ulmark::Element& retainedField);
    // UTF-16 throughout; a selection that would split a surrogate pair is `invalidSelection`.
    static DialogBackgroundTextEdit
    backgroundDialogTextEdit(const OptionalText& currentValue,
                             const std::optional<platform::Range>& selectedRange,
                             const std::string& replacement, bool clearExisting);
    DialogActionResult
    backgroundDialogInputResult(const DialogInputExecutionRequest& request, const ForegroundDialogPlan& plan,
                                const ulmark::Element& field, const DesktopActionOutcome& outcome,
                                const DialogBackgroundInputVerification& verification) const;

private:
    platform::log::Logger logger_;
    std::shared_ptr<ApplicationServiceProtocol> applicationService_;
    std::shared_ptr<SyntheticInputDriving> syntheticInputDriver_;
    std::shared_ptr<DialogFocusManaging> focusService_;
    std::shared_ptr<WindowIdentityService> windowIdentityService_;
    std::shared_ptr<AutomationFeedbackClient> feedbackClient_;
    DesktopOperationLaneCoordinator& operationLaneCoordinator_;
    std::shared_ptr<DialogPreparedActionStore> preparedActionStore_;
    std::shared_ptr<const DialogDiscoveryReaders> discoveryReaders_;
    std::shared_ptr<DialogLocator> locator_;
};

} // namespace tovik::automation
