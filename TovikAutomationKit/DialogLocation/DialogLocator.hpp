#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogActionPreparationRequest.hpp"
#include "TovikAutomationKit/DialogLocation/DialogPreparedActionStore.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogTargetSelector.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ResolvedDialogTargetEvidence.hpp"
#include "TovikAutomationKit/DialogLocation/DialogAXReadRunner.hpp"
#include "TovikAutomationKit/DialogLocation/DialogButton.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryInventory.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogDiscoverySelectionProof.hpp"
#include "TovikAutomationKit/DialogLocation/DialogElement.hpp"
#include "TovikAutomationKit/DialogLocation/DialogElements.hpp"
#include "TovikAutomationKit/DialogLocation/DialogInfo.hpp"
#include "TovikAutomationKit/DialogLocation/DialogOperationDeadline.hpp"
#include "TovikAutomationKit/DialogLocation/DialogTextField.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ControlWordsChooser.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/DialogFocusManaging.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

struct DialogDiscoveryReaders;

namespace testing {
struct DialogServiceInternals;
}

// Where the dialogs are: resolves the dialog a title and an application name mean, scans the
// focused owners and the system alert hosts for dialogs, tells a dialog from a plain window,
// walks a dialog's tree for its controls, and ties a dialog to one exact window. Bound to the
// main domain; every field is fixed at construction. Every accessibility read it makes is a
// message the application answers itself, which keeps its caller waiting for as long as the
// application hangs: entered on the main actor, each runs on the read lane of the application it
// goes to (`onReadLane`), bounded by the dialog operation's budget, while the main actor stays
// free. Held by a shared pointer, which a read left behind on its lane keeps.
//
// Its presence probes tell whether something pinned earlier (a dialog inside its window, a field
// inside its dialog, a window in the window server's catalog) is still there, keeping a thing
// that is gone apart from one that could not be looked at. They hold no state and never throw;
// an application that does not answer in time leaves its answer `unreadable`.
class DialogLocator : public std::enable_shared_from_this<DialogLocator> {
public:
    using OptionalText = std::optional<std::string>;

    // What the dialog roads read and act through; `focusService` may be null (the visibility
    // assist then cannot focus, and says so in its log).
    DialogLocator(std::shared_ptr<ApplicationServiceProtocol> applicationService,
                  std::shared_ptr<DialogFocusManaging> focusService,
                  std::shared_ptr<WindowIdentityService> windowIdentityService,
                  DesktopOperationLaneCoordinator& operationLaneCoordinator,
                  std::shared_ptr<const DialogDiscoveryReaders> discoveryReaders);
    ~DialogLocator();

    DialogLocator(const DialogLocator&) = delete;
    DialogLocator& operator=(const DialogLocator&) = delete;

#define TOVIK_DIALOG_PRESENCE_CASES(X) X(present, "present") X(absent, "absent") X(unreadable, "unreadable")
    PLATFORM_NESTED_ENUM(DialogPresence, TOVIK_DIALOG_PRESENCE_CASES)
#undef TOVIK_DIALOG_PRESENCE_CASES
    // A dialog element with the path that found it: "find_dialog_element",
    // "ensure_visibility_then_find" or "application_service".
    struct DialogElementResolution {
        ulmark::Element element;
        std::string dialogIdentifier;
        std::string foundVia;
    };

    // One exact window target, its evidence, its window element and one dialog inside it.
    struct TargetedDialogCandidate {
        UIAutomationTarget::ExactWindow target;
        ResolvedDialogTargetEvidence resolvedTarget;
        ulmark::Element window;
        ulmark::Element dialog;
    };

    // One dialog a scan found; `target` is absent when it could not be tied to one exact window.
    struct DiscoveredCandidate {
        ServiceApplicationInfo owner;
        ulmark::Element window;
        ulmark::Element dialog;
        DialogElements elements;
        std::optional<TargetedDialogCandidate> target;
        // "focused_owner" or "system_alert_host".
        std::string source;
    };

    // One bounded scan; complete exactly when `issues` is empty.
    struct DiscoveryScan {
        std::vector<DiscoveredCandidate> candidates;
        std::vector<ApplicationProcessIdentity> scannedOwners;
        std::vector<std::string> issues;

        DialogDiscoveryInventory inventory() const;
    };

    // The dialog and button a prepared action without an exact target presses.
    struct PreparedActionCandidate {
        UIAutomationTarget::ExactWindow target;
        ResolvedDialogTargetEvidence resolvedTarget;
        ulmark::Element window;
        ulmark::Element dialog;
        ulmark::Element button;
        std::optional<DialogDiscoverySelectionProof> discoveryProof;
    };

    // Only a complete scan with one dialog tied to one exact window and one enabled pressable
    // button of the requested name is chosen; anything else is the discovery refusal.
    PreparedActionCandidate discoveredActionCandidate(const DialogActionPreparationRequest& for_) const;

    // Scans the focused owners and the system alert hosts within 3 s (of the readers' clock),
    // 8 owners, 16 windows each; every shortfall is an issue, never an error.
    DiscoveryScan discoverDialogCandidates() const;
    DialogElements discoveredDialogList(const DiscoveryScan& scan) const;
    // Whether a prepared entry's dialog is still in its pinned window; every doubt is `unreadable`.
    DialogPresence discoveredDialogPresence(const DialogPreparedActionStore::Entry& entry) const;

    // Which dialogs of a window count: every exact action takes only structural ones; the
    // target-based listing falls back to classified ones when no structural dialog exists.
#define TOVIK_DIALOG_CANDIDATE_MEMBERSHIP_CASES(X)                                                           \
    X(structuralOnly, "structuralOnly") X(structuralThenClassified, "structuralThenClassified")
    PLATFORM_NESTED_ENUM(DialogCandidateMembership, TOVIK_DIALOG_CANDIDATE_MEMBERSHIP_CASES)
#undef TOVIK_DIALOG_CANDIDATE_MEMBERSHIP_CASES

    struct FreshDialogElements {
        std::vector<ulmark::Element> structuralDialogs;
        std::vector<ulmark::Element> classifiedDialogs;
    };

    // Exact targeting: one owner generation, windows proven against the window server and the
    // accessibility tree, dialogs found under one deadline; every refusal before dispatch.
    std::vector<TargetedDialogCandidate> targetedDialogCandidates(const DialogTargetSelector& target,
                                                                  DialogCandidateMembership membership);
    FreshDialogElements freshDialogElements(const ulmark::Element& in,
                                            const ApplicationProcessIdentity& owner,
                                            const std::optional<DialogOperationDeadline>& budget) const;
    static DesktopActionFailure
    dialogCandidateRefusal(const DialogTargetSelector& target,
                           const std::vector<TargetedDialogCandidate>& candidates);
    static std::string candidateWindowIDs(const std::vector<UIAutomationTarget::ExactWindow>& targets);
    static ResolvedDialogTargetEvidence
    resolvedTargetWithUniqueWindowProof(const TargetedDialogCandidate& candidate,
                                        const std::vector<TargetedDialogCandidate>& candidates);
    TargetedDialogCandidate revalidateDialogTarget(const UIAutomationTarget::ExactWindow& target,
                                                   const ulmark::Element& retainedWindow,
                                                   const ulmark::Element& retainedDialog,
                                                   const std::string& operation);
    DialogElements
    readDialogMetadata(const ulmark::Element& for_, const ApplicationProcessIdentity& owner,
                       const std::optional<ResolvedDialogTargetEvidence>& resolvedTarget) const;
    // "pid", "process_start_identity", "process_start_identity_decimal" and "window_id".
    static std::map<std::string, std::string>
    dialogTargetDetails(const UIAutomationTarget::ExactWindow& target);
    // Runs `reads` with this locator: on the read lane of the process `of` belongs to when called
    // on the main actor (`DialogAXReadRunner::offMainActor`), else right here. A body holds only
    // values; the locator reaches it as its argument and stays alive while a body left behind
    // still runs.
    template <typename F>
    std::invoke_result_t<F&, const DialogLocator&> onReadLane(const ulmark::Element& of, F reads) const {
        return onReadLane(of.underlyingElement.pid(), std::move(reads));
    }
    // One accessibility change (a value written, an action performed) made on the lane of the
    // process `on` belongs to. Its lane answering no longer in time leaves it indeterminate, one
    // unit through `delivery`: the change may have landed.
    template <typename F>
    std::invoke_result_t<F&> changeOnLane(const ulmark::Element& on,
                                          const DesktopActionOutcome::Delivery& delivery, F change) const {
        try {
            return DialogAXReadRunner::offMainActor(on.underlyingElement.pid(), std::move(change));
        } catch (const TovikError& error) {
            if (!error.is<TovikError::Timeout>())
                throw;
            throw unansweredChange(delivery, error);
        }
    }

    // Classification and lookup, each on the element's read lane.
    bool isDialogElement(const ulmark::Element& element, const OptionalText& matching) const;
    bool isFileDialogElement(const ulmark::Element& element) const;
    // "PID:" with an optional sign and digits within int32 above 0 names that process only;
    // a blank hint names nothing; anything else names the application whose bundle identifier
    // equals it, else whose name equals it, exactly and then in any case, by `ControlWordsChooser`
    // with equality alone, as each application says them through a bounded read: one that does
    // not answer in time is left out. Two equal ones are refused naming both
    // (`TovikError.ambiguousAppIdentifier`).
    static std::shared_ptr<platform::workspace::RunningApplication>
    runningApplication(const std::string& matching);
    // "Name (PID:812)" of each running application whose name only holds `hint` in any case: what
    // a refusal names when the hint names none.
    static std::vector<std::string> applicationsResembling(const std::string& hint);

    // Element reading: walks in child order, each element once.
    std::vector<ulmark::Element> collectButtons(const ulmark::Element& from) const;
    std::vector<ulmark::Element> collectTextFields(const ulmark::Element& from) const;
    // The text field of the dialog's own process that `identifier` names (`selectTextField`).
    ulmark::Element textField(const ulmark::Element& in, const OptionalText& identifier) const;
    // Those of `elements` that belong to the process of `owner` (none when its process cannot be
    // read): a dialog's tree may point to another process's element, which nothing done to that
    // dialog may write or press.
    static std::vector<ulmark::Element> elementsOfOwnProcess(const ulmark::Element& owner,
                                                             std::vector<ulmark::Element> elements);
    // The positions of the fields `identifier` names, each field given by its title, placeholder
    // and description: those with a text equal to it, else the fields whose text begins with it
    // as whole words (a choice only when there is one), by `ControlWordsChooser`; none when
    // nothing matches. Read where it is called.
    static std::optional<ControlWordsChooser::Choice> namedTextFields(const std::vector<ulmark::Element>& in,
                                                                      const std::string& identifier);
    // The dialog read afresh, without a budget.
    DialogElements dialogElements(const ulmark::Element& for_,
                                  const std::optional<ResolvedDialogTargetEvidence>& resolvedTarget) const;

    // Resolution: the focused window first, then the hinted or focused application, optionally
    // every application, then the window list; with a title also the visibility assist and the
    // application service. A title that names no window on any road but only holds the text of
    // some windows' titles is refused naming them (`partialTitleRefusal`), and one that several
    // dialogs bear exactly, on whatever road, is refused naming those (`sameTitleRefusal`).
    ulmark::Element resolveDialogElement(const OptionalText& windowTitle, const OptionalText& appName);
    DialogElementResolution resolveDialogElementResolution(const OptionalText& windowTitle,
                                                           const OptionalText& appName);
    static std::string dialogIdentifier(const ulmark::Element& for_);
    // A listed window proven against its owner generation (captured bounds present and equal),
    // the window server and the accessibility tree: its accessibility window, or nothing.
    std::optional<ulmark::Element> provenDialogWindow(const ServiceWindowInfo& window,
                                                      const ApplicationProcessIdentity& generation) const;

    // Button choice by title, through the dialog roads' `ControlWordsChooser`: each test over all
    // buttons before the next, weaker one. A cancel-like text answered only by a button marked
    // "CancelButton" whose title does not read as cancel is refused, naming the title; so is a
    // save or an export that the button marked "OKButton", the default button or the one
    // confirming button would answer with a title that does not read as that act.
    static std::optional<ulmark::Element> resolveButton(const std::vector<ulmark::Element>& in,
                                                        const std::string& requestedTitle,
                                                        bool allowFallbackToDefaultAction);
    // The titles `buttons` show, in their order, blank ones left out; read on their application's
    // lane. What a refusal of a button no title answers names as the dialog's offer; empty when
    // they cannot be read.
    static std::vector<std::string> offeredButtonTitles(const std::vector<ulmark::Element>& buttons);
    // "Don't Save" (either apostrophe) is not save-like.
    static bool isSaveLikeAction(const std::string& text);

    // What a dismissal may make of one button of a dialog of `buttonCount` buttons: press one
    // whose title reads as cancel, one marked "CancelButton" whose title is blank or reads as
    // cancel, or a Close or OK that is the dialog's only button; a button marked "CancelButton"
    // whose title says otherwise is no Cancel, and a dismissal that has only it is refused. "No",
    // "Don't Save" and every other answer to the dialog's question are pressed only by name.
    enum class DismissalReading { presses, markedCancelOtherwise, leaves };
    static DismissalReading dismissalReading(const std::optional<std::string>& title,
                                             const std::optional<std::string>& identifier,
                                             std::size_t buttonCount);
    // The refusal of a cancel asked of a button marked "CancelButton" titled `title`.
    static DesktopActionFailure cancelMarkRefusal(const std::string& title);
    // The refusal of a save or an export `requested` of a button that would stand in for it
    // (`how`: by its mark, as the default button, as the one confirming button) but is titled
    // `title`, which does not read as that act.
    static DesktopActionFailure standInRefusal(const std::string& requested, const std::string& how,
                                               const std::string& title);

    // A fresh reading of elements; `readable` false means some read behind it failed, so an
    // empty list proves nothing.
    struct ChildReading {
        std::vector<ulmark::Element> elements;
        bool readable = true;
    };

    // The elements of a platform array; nothing when it is no array or holds anything else.
    static std::optional<std::vector<ulmark::Element>> elementArray(const platform::Value& value);
    // Sheets first, then children, each element once (the first occurrence stays).
    static ChildReading traversalChildren(const ulmark::Element& of);
    // A pre-order walk of the root's tree, ended only by its visited set: a failed reading
    // turns a miss into `unreadable` but never hides a match found elsewhere.
    static DialogPresence rawElementPresence(const ulmark::Element& element, const ulmark::Element& in);
    static DialogPresence windowServerPresence(const WindowMutationIdentity& identity);

    // `runDialogOperation` through this locator's lanes, a fresh budget counted on its readers'
    // operation clock.
    template <typename F>
    std::invoke_result_t<F&> runDialogOperation(const DesktopOperationScope& scope,
                                                DesktopOperationAccess access, F&& operation) const {
        return runDialogOperation(operationLaneCoordinator_, scope, access, std::forward<F>(operation),
                                  operationClock());
    }
    // "AXPress" among the action names the platform copies; every failure is false.
    static bool supportsAXPress(const ulmark::Element& element);
    // Trimmed, without "…" and then "...", lower-cased.
    static std::string normalizedButtonText(std::string_view text);
    // Whether a control's label names `words` by `ControlWordsChooser`'s rule, both normalised:
    // equal, or beginning with them as whole words and meaning no more.
    static bool labelNames(std::string_view label, std::string_view words);
    // The accessibility window of a window-server id in its owner's running application, found
    // within a 0.5 s messaging time-out.
    std::optional<ulmark::Element> exactAccessibilityWindow(std::uint32_t windowID) const;
    // `rawElementPresence` of `element` in the pinned window as the window server and its owner
    // show it now; every doubt is `unreadable`.
    DialogPresence exactWindowElementPresence(const WindowMutationIdentity& window,
                                              const ulmark::Element& element) const;

    const platform::log::Logger& logger() const {
        return logger_;
    }

private:
    friend struct testing::DialogServiceInternals;

    // The same on the read lane of process `pid`.
    template <typename F>
    std::invoke_result_t<F&, const DialogLocator&> onReadLane(std::int32_t pid, F reads) const {
        return DialogAXReadRunner::offMainActorKeeping(pid, *this, std::move(reads));
    }
    // The attribute copied straight from the platform: no cache, no time-out of its own.
    static ChildReading elements(const std::string& for_, const ulmark::Element& on);
    // The presence of `identity` in the window list `windowListProvider` gives.
    static DialogPresence
    windowServerPresence(const WindowMutationIdentity& identity,
                         const SystemIdentityResolver::WindowListProvider& windowListProvider);
    // Runs `operation` under the budget in force (or a fresh 20 s one on `clock`, bound as the
    // current budget for the run) inside the lanes of `scope`. The budget is tested once, before
    // the lanes are asked for; the operation's own reads test it afterwards.
    template <typename F>
    static std::invoke_result_t<F&>
    runDialogOperation(DesktopOperationLaneCoordinator& coordinator, const DesktopOperationScope& scope,
                       DesktopOperationAccess access, F&& operation,
                       const DialogOperationDeadline::Clock& clock = platform::StateWaitClock::shared()) {
        const std::optional<DialogOperationDeadline> enclosing = DialogOperationDeadline::current();
        DialogOperationDeadline budget =
            enclosing ? *enclosing
                      : DialogOperationDeadline::bounded(20, "dialog hierarchy discovery", clock);
        const DialogOperationDeadline bound = budget;
        return DialogOperationDeadline::withCurrent(std::move(budget), [&]() -> std::invoke_result_t<F&> {
            bound.check();
            return coordinator.run(scope, access, operation);
        });
    }
    // Returned, not thrown: the caller throws it.
    static DesktopActionFailure discoveryRefusal(const DiscoveryScan& scan, const std::string& message);
    // The owner's elements of a subtree; `readable` false when anything was cut off or unreadable.
    struct DiscoveryTree {
        std::vector<ulmark::Element> elements;
        bool readable = true;
    };

    // With an owner, only that process's windows are looked at; without one, a window whose
    // owner does not answer in time is passed over. A title names windows as
    // `windowsNamedByTitle` does, with `owner` the named application; the candidates it finds no
    // window among are added to `partialMatches`.
    // Two or more dialogs of the exact title are refused naming them (`sameTitleRefusal`).
    std::optional<ulmark::Element>
    findDialogUsingCGWindowList(const OptionalText& title, std::optional<std::int32_t> owner,
                                std::vector<std::string>* partialMatches = nullptr) const;
    // The records of a dialog's controls, each read in the same walk.
    std::vector<DialogButton> dialogButtons(const ulmark::Element& from) const;
    std::vector<DialogTextField> dialogTextFields(const ulmark::Element& from) const;
    std::vector<std::string> dialogStaticTexts(const ulmark::Element& from) const;
    std::vector<DialogElement> dialogOtherElements(const ulmark::Element& from) const;
    static ulmark::Element selectTextField(const std::vector<ulmark::Element>& in,
                                           const OptionalText& identifier);
    // Title (or `untitled` when absent), role (or "Unknown"), subrole, the panel test, and the
    // frame when both position and size read.
    DialogInfo dialogInfo(const ulmark::Element& of, const std::string& untitled) const;
    // A title several listed windows bear exactly is refused naming them (`sameTitleRefusal`) and
    // none is brought forward; otherwise it never fails: every failure is logged and ends the assist.
    void ensureDialogVisibility(const OptionalText& windowTitle, const OptionalText& appName,
                                std::vector<std::string>* partialMatches = nullptr);
    std::optional<ulmark::Element>
    findDialogViaApplicationService(const OptionalText& windowTitle, const OptionalText& appName,
                                    std::vector<std::string>* partialMatches = nullptr);
    // Only the exact value "1" of TOVIK_DIALOG_SCAN_ALL_APPS, read at every call.
    static bool scansAllApplicationsForDialogs();
    // The clock a fresh dialog operation budget of this locator is counted on.
    DialogOperationDeadline::Clock operationClock() const;
    const std::vector<std::string>& dialogTitleHints() const {
        return dialogTitleHints_;
    }
    float activeDialogSearchTimeout() const {
        return activeDialogSearchTimeout_;
    }
    float targetedDialogSearchTimeout() const {
        return targetedDialogSearchTimeout_;
    }
    WindowIdentityService& windowIdentityService() const {
        return *windowIdentityService_;
    }
    const DialogDiscoveryReaders& discoveryReaders() const {
        return *discoveryReaders_;
    }
    DiscoveryTree discoveredMatchingButtons(const ulmark::Element& in,
                                            const DialogActionPreparationRequest& request) const;
    // Each on the read lane of the dialog's owner; the `Here` forms where they are called.
    DiscoveryTree discoveryTree(const ulmark::Element& root, std::int32_t owner,
                                platform::ContinuousClock::time_point deadline) const;
    DiscoveryTree discoveryTreeHere(const ulmark::Element& root, std::int32_t owner,
                                    platform::ContinuousClock::time_point deadline) const;
    DialogElements discoveredElements(const ulmark::Element& dialog,
                                      const std::vector<ulmark::Element>& nodes,
                                      const std::optional<ResolvedDialogTargetEvidence>& target) const;
    DialogElements discoveredElementsHere(const ulmark::Element& dialog,
                                          const std::vector<ulmark::Element>& nodes,
                                          const std::optional<ResolvedDialogTargetEvidence>& target) const;
    static std::string discoveredButtonName(const ulmark::Element& element);
    // An enabled "AXButton" offering "AXPress" whose name equals the request's text once the
    // typographic apostrophes are folded.
    bool discoveredButtonMatches(const ulmark::Element& element,
                                 const DialogActionPreparationRequest& request) const;
    ServiceApplicationInfo targetApplication(const DialogTargetSelector& for_);
    static DesktopActionFailure unansweredChange(const DesktopActionOutcome::Delivery& delivery,
                                                 const TovikError& timeout);
    // The dialogs that road takes, each once, in list order: the first alone, or `every` one.
    // With `every`, a listed window of the title whose owner's windows cannot be read is added to
    // `unanswered`, described as `titledDialogDescription` describes a dialog: it may be a dialog
    // of that title as well.
    std::vector<ulmark::Element>
    dialogsUsingCGWindowList(const OptionalText& title, std::optional<std::int32_t> owner,
                             std::vector<std::string>* partialMatches, bool every,
                             std::vector<std::string>* unanswered = nullptr) const;
    // The refusal of a title that several dialogs bear exactly, naming each as described
    // (`titledDialogDescription`: its application, process and window).
    static DesktopActionFailure sameTitleRefusal(const std::string& title,
                                                 const std::vector<std::string>& candidates);
    DesktopActionFailure sameTitleRefusal(const std::string& title,
                                          const std::vector<ulmark::Element>& dialogs) const;
    std::string titledDialogDescription(const ulmark::Element& dialog) const;
    std::optional<ulmark::Element>
    findDialogElementIfAvailable(const OptionalText& withTitle, const OptionalText& appName,
                                 std::vector<std::string>* partialMatches = nullptr);
    ulmark::Element findDialogElement(const OptionalText& withTitle, const OptionalText& appName,
                                      std::vector<std::string>* partialMatches = nullptr);
    std::vector<ulmark::Element> dialogWindowCandidates(const ulmark::Element& in, const OptionalText& title,
                                                        const OptionalText& appName) const;
    std::optional<ulmark::Element> resolveDialogCandidate(const ulmark::Element& in,
                                                          const OptionalText& matching) const;
    // Every dialog of the exact title `matching` in the same walk, none inside another found.
    std::vector<ulmark::Element> resolveDialogCandidates(const ulmark::Element& in,
                                                         const std::string& matching) const;

    platform::log::Logger logger_;
    std::vector<std::string> dialogTitleHints_;
    float activeDialogSearchTimeout_;
    float targetedDialogSearchTimeout_;
    std::shared_ptr<ApplicationServiceProtocol> applicationService_;
    std::shared_ptr<DialogFocusManaging> focusService_;
    std::shared_ptr<WindowIdentityService> windowIdentityService_;
    DesktopOperationLaneCoordinator& operationLaneCoordinator_;
    std::shared_ptr<const DialogDiscoveryReaders> discoveryReaders_;
};

} // namespace tovik::automation
