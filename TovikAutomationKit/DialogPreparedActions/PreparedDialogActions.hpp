#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogActionPreparationRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogForcedDismissExecutionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogForegroundFocusPolicy.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogInputExecutionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogLegacyInputExecutionRequest.hpp"
#include "TovikAutomationKit/DialogLocation/DialogPreparedActionStore.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogTargetSelector.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PreparedDialogActionReceipt.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ResolvedDialogTargetEvidence.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogActionResult.hpp"
#include "TovikAutomationKit/DialogLocation/DialogElements.hpp"
#include "TovikAutomationKit/DialogLocation/DialogLocator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

struct DialogDiscoveryReaders;

namespace testing {
struct DialogServiceInternals;
}

// The exact dialog actions: a press or dismissal prepared against one dialog of one exact window
// and performed later from its receipt, the foreground plan that retains a window and dialog, the
// forced dismissal, and text written into a dialog's field by keys or, in the background,
// through accessibility. Every entry runs as one dialog operation; every refusal it can make
// before anything is sent is made first. Bound to the main domain; every field is fixed at
// construction.
class PreparedDialogActions {
public:
    using OptionalText = std::optional<std::string>;
    using DialogPresence = DialogLocator::DialogPresence;
    using PreparedActionCandidate = DialogLocator::PreparedActionCandidate;

    PreparedDialogActions(std::shared_ptr<DialogLocator> locator,
                          std::shared_ptr<DialogFocusManaging> focusService,
                          std::shared_ptr<DialogPreparedActionStore> preparedActionStore,
                          std::shared_ptr<const DialogDiscoveryReaders> discoveryReaders);

    PreparedDialogActions(const PreparedDialogActions&) = delete;
    PreparedDialogActions& operator=(const PreparedDialogActions&) = delete;

    // The protocol's keyboard input by title, application and field, made as its legacy request.
    DialogActionResult enterText(const std::string& text, const OptionalText& fieldIdentifier,
                                 bool clearExisting, const OptionalText& windowTitle,
                                 const OptionalText& appName);
    PreparedDialogActionReceipt prepareDialogAction(const DialogActionPreparationRequest& request);
    DialogActionResult performPreparedDialogAction(const PreparedDialogActionReceipt& receipt);
    DialogElements listDialogElements(const DialogTargetSelector& target);

    // The exact window, its evidence and the retained window and dialog of a foreground action.
    struct ForegroundDialogPlan {
        UIAutomationTarget::ExactWindow target;
        std::optional<ResolvedDialogTargetEvidence> resolvedTarget;
        ulmark::Element window;
        ulmark::Element dialog;

        DesktopActionTargetReceipt targetReceipt() const;
    };

    DialogActionResult forceDismissDialog(const DialogForcedDismissExecutionRequest& request);
    DialogActionResult forceDismissDialog(const OptionalText& windowTitle, const OptionalText& appName);

    DialogActionResult enterText(const DialogLegacyInputExecutionRequest& request);
    DialogActionResult enterTextForegroundCompatible(const DialogInputExecutionRequest& request);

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
        std::string domain() const;
        std::int64_t code() const;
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
    DialogActionResult enterText(const DialogInputExecutionRequest& request);

private:
    friend struct testing::DialogServiceInternals;

    // The enabled, pressable buttons of `in` that `request` names, in collected order.
    std::vector<ulmark::Element> semanticButtons(const ulmark::Element& in,
                                                 const DialogActionPreparationRequest& request) const;
    static DialogTargetSelector
    foregroundDialogSelector(const OptionalText& windowTitle, const OptionalText& appName,
                             std::optional<std::int32_t> frontmostProcessIdentifier);
    ulmark::Element exactDialogInputField(const ulmark::Element& in, const OptionalText& identifier) const;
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
    bool focusTextFieldForInput(const ulmark::Element& field) const;
    struct DialogBackgroundInputVerification {
        bool valueVerified = false;
        bool cursorUpdated = false;
    };
    // UTF-16 throughout; a selection that would split a surrogate pair is `invalidSelection`.
    static DialogBackgroundTextEdit
    backgroundDialogTextEdit(const OptionalText& currentValue,
                             const std::optional<platform::Range>& selectedRange,
                             const std::string& replacement, bool clearExisting);
    std::vector<PreparedActionCandidate> preparedActionCandidates(const DialogActionPreparationRequest& for_);
    void revalidatePreparedAction(const DialogPreparedActionStore::Entry& entry);
    // Polls 0.75 s (continuous clock, 25 ms apart) until the dialog is absent; the last answer.
    DialogPresence verifyPreparedDialogPresence(const DialogPreparedActionStore::Entry& entry) const;
    ForegroundDialogPlan prepareForegroundDialogPlan(const OptionalText& windowTitle,
                                                     const OptionalText& appName);
    // The one structural dialog of `target`, or the candidate refusal.
    ForegroundDialogPlan exactForegroundDialogPlan(const DialogTargetSelector& target);
    void establishDialogWindowFocus(const ForegroundDialogPlan& plan,
                                    const DialogForegroundFocusPolicy& policy);
    std::map<std::string, std::string>
    dialogInputDetails(const ForegroundDialogPlan& plan, const ulmark::Element& field,
                       std::int64_t textLength, bool cleared, bool valueVerified,
                       const DialogForegroundFocusPolicy& focusPolicy) const;
    DialogActionResult executeForcedDialogDismiss(const ForegroundDialogPlan& plan,
                                                  const DialogForegroundFocusPolicy& focus);
    DialogActionResult executeDialogInput(const RetainedDialogInputPlan& plan);
    // The field chosen again by the plan's rule: the retained element, still in the dialog.
    ulmark::Element reproveDialogInputField(const ForegroundDialogPlan& plan, const ulmark::Element& retained,
                                            bool exactFieldSelection, const OptionalText& identifier) const;
    void logDialogInput(const RetainedDialogInputPlan& plan) const;
    std::optional<DesktopActionOutcome::DispatchUnitCount>
    dispatchValidatedDialogInput(const RetainedDialogInputPlan& plan, bool focusMutationDispatched);
    std::optional<std::string> readDialogInputValue(const ulmark::Element& from,
                                                    const OptionalText& expectedValue) const;
    DialogActionResult executeBackgroundDialogInput(const DialogInputExecutionRequest& request,
                                                    const ForegroundDialogPlan& plan,
                                                    const ulmark::Element& retainedField);
    DialogActionResult
    backgroundDialogInputResult(const DialogInputExecutionRequest& request, const ForegroundDialogPlan& plan,
                                const ulmark::Element& field, const DesktopActionOutcome& outcome,
                                const DialogBackgroundInputVerification& verification) const;

    platform::log::Logger logger_;
    std::shared_ptr<DialogLocator> locator_;
    std::shared_ptr<DialogFocusManaging> focusService_;
    std::shared_ptr<DialogPreparedActionStore> preparedActionStore_;
    std::shared_ptr<const DialogDiscoveryReaders> discoveryReaders_;
};

} // namespace tovik::automation
