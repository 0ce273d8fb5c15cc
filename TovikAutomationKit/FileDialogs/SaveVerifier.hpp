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

// The proof that a save wrote its file, and the one overwrite confirmation a save may answer:
// what the destination's folder held right before Save, what holds the save back after it (a
// dialog in the panel's window, a window of the owner's own, a panel that stays), the polling of
// the file system for an entry the press wrote, and the refusals that name what it found. Bound
// to the main domain like the dialog service it serves; every field is fixed at construction.
class SaveVerifier : public std::enable_shared_from_this<SaveVerifier> {
public:
    using OptionalText = std::optional<std::string>;
    using DialogPresence = DialogLocator::DialogPresence;

    SaveVerifier(std::shared_ptr<DialogLocator> locator,
                 std::shared_ptr<ApplicationServiceProtocol> applicationService,
                 std::shared_ptr<WindowIdentityService> windowIdentityService,
                 std::shared_ptr<const DialogDiscoveryReaders> discoveryReaders);

    SaveVerifier(const SaveVerifier&) = delete;
    SaveVerifier& operator=(const SaveVerifier&) = delete;

    // One overwrite confirmation of the retained window and its one eligible Replace.
    struct OverwriteConfirmationCandidate {
        UIAutomationTarget::ExactWindow target;
        ulmark::Element dialog;
        ulmark::Element button;
    };
    // The panel and the owner's windows, as Save is about to be pressed in `panel`.
    PressedFileDialog pressedFileDialog(const UIAutomationTarget::ExactWindow& retainedTarget,
                                        const ulmark::Element& panel) const;
    // What a press could write, as it stands now: in the destination's folder the entry's name,
    // its numbered variants and, for a name without an extension, its completed forms; without a
    // folder, the name in each fallback folder; and the entry of the document the application
    // showed before Save (`priorDocumentPath`).
    SavedFileEntries savedFileEntriesBeforePress(const FileDialogDestination& destination,
                                                 const OptionalText& priorDocumentPath) const;
    OptionalText documentPathForApp(const OptionalText& appName) const;
    CompletedSavedFileVerification
    verifySavedFileAfterAction(const SavedFileVerificationRequest& request,
                               DesktopActionSequenceAccumulator& actionSequence);
    // What a refusal says about dialogs a panel shows: their own words, which name the file they
    // are about, and the two places at stake, so that the caller can tell which save they belong to.
    std::string fileDialogConfirmationDescription(const std::vector<ulmark::Element>& dialogs,
                                                  const FileDialogDestination& destination,
                                                  const std::optional<ulmark::Element>& panelWindow) const;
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

private:
    friend struct testing::DialogServiceInternals;

    // Runs `reads` with this verifier: on the read lane of process `pid` when called on the main
    // actor, else right here (`DialogAXReadRunner::offMainActorKeeping`).
    template <typename F>
    std::invoke_result_t<F&, const SaveVerifier&> onReadLane(std::int32_t pid, F reads) const {
        return DialogAXReadRunner::offMainActorKeeping(pid, *this, std::move(reads));
    }
    // The same on the lane of the process `of` belongs to.
    template <typename F>
    std::invoke_result_t<F&, const SaveVerifier&> onReadLane(const ulmark::Element& of, F reads) const {
        return onReadLane(of.underlyingElement.pid(), std::move(reads));
    }

    // How long after Save the search goes on at least, whatever is left of its window: an
    // application may write the file a moment after the press.
    static constexpr std::chrono::milliseconds kSavedFileSearchAfterPress{1000};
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
    // The polling passes, then what `savedFileOutsideTheSearch` finds; else `savedFileNotFound`.
    SavedFileVerification verifySavedFile(const SavedFileVerificationRequest& request) const;
    WindowIdentityService& windowIdentityService() const { return *windowIdentityService_; }

    OwnerWindowDialogs ownerWindowDialogs(const WindowMutationIdentity& retained) const;
    // Whatever holds the save of `request` back now.
    FileDialogHold fileDialogHold(const SavedFileVerificationRequest& request) const;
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
    // Refuses when the retained window's owner or the window itself changed.
    RetainedFileDialogWindowObservation
    retainedFileDialogWindowObservation(const UIAutomationTarget::ExactWindow& target) const;
    // The confirmations with one enabled pressable "Replace" that dialogs inside the retained
    // window show, with that window as just observed; refuses when the window or its owner changed.
    std::vector<OverwriteConfirmationCandidate>
    overwriteConfirmationCandidates(const UIAutomationTarget::ExactWindow& retainedTarget,
                                    std::optional<ulmark::Element>& observedWindow) const;

    platform::log::Logger logger_;
    std::shared_ptr<DialogLocator> locator_;
    std::shared_ptr<ApplicationServiceProtocol> applicationService_;
    std::shared_ptr<WindowIdentityService> windowIdentityService_;
    std::shared_ptr<const DialogDiscoveryReaders> discoveryReaders_;
};

} // namespace tovik::automation
