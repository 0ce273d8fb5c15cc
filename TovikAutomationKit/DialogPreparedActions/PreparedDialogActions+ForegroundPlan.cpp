// What text input and forced dismissal share before any key: the one exact dialog they act on,
// the field an exact request names, foreground focus for the dialog's window, and the details
// every input result carries.

#include <string>
#include <tuple>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/DialogPreparedActions/DialogPreparedActionSteps.hpp"
#include "TovikAutomationKit/DialogPreparedActions/PreparedDialogActions.hpp"
#include "TovikAutomationKit/DialogLocation/DialogSignedDecimal.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

using prepared_action_steps::dialogWindowFocusFailure;

namespace {

// Target resolution runs from optional texts to a selector, then to a plan, and the plan is
// accepted only when exactly one dialog matches. The later steps take that plan: one establishes
// or demands window focus, another builds the details of an input result, while field lookup works
// on a dialog element and yields exactly one field. The refusal helpers return a failure as a
// value, and their callers throw it. Field and detail reads go through the locator's read lane.
DesktopActionFailure foregroundPlanRefusal(DesktopActionOutcome::RefusalReason reason, std::string message,
                                           std::string hint,
                                           std::optional<std::string> cause = std::nullopt) {
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local, reason,
                                                    std::move(message), std::move(hint), std::move(cause),
                                                    std::nullopt);
}

// Gives every failed field lookup the same reason, targetUnavailable, and no cause, so callers
// tell the cases apart only by message and hint.
DesktopActionFailure foregroundFieldRefusal(std::string message, std::string hint) {
    return foregroundPlanRefusal(DesktopActionOutcome::RefusalReason::targetUnavailable, std::move(message),
                                 std::move(hint));
}

} // namespace

// The process start identity travels with the process id because a system can reuse an id after
// the process ends.
DesktopActionTargetReceipt PreparedDialogActions::ForegroundDialogPlan::targetReceipt() const {
    const WindowMutationIdentity& identity = target.identity();
    return DesktopActionTargetReceipt{identity.ownerProcessIdentifier, identity.ownerProcessStartIdentity,
                                      identity.windowID};
}

// Picks the owner in a fixed order: a "PID:" prefix, then a non-empty name, then the frontmost
// process. "PID:412" selects process 412 and leaves the application unset, while "Notes" sets only
// the application. The prefix is case-sensitive, so "pid:412" is taken as an application name. The
// window title is passed on in each case.
DialogTargetSelector
PreparedDialogActions::foregroundDialogSelector(const OptionalText& windowTitle, const OptionalText& appName,
                                                std::optional<std::int32_t> frontmostProcessIdentifier) {
    std::optional<std::string> application;
    std::optional<std::int32_t> processIdentifier;
    constexpr std::string_view pidPrefix = "PID:";
    if (appName && appName->starts_with(pidPrefix)) {
        // Skips the four prefix characters, so "PID:412" is parsed from "412".
        processIdentifier =
            dialogSignedDecimal<std::int32_t>(std::string_view(*appName).substr(pidPrefix.size()));
        // A malformed number and one below 1, such as "PID:0", are refused here rather than
        // falling back to the frontmost process.
        if (!processIdentifier || *processIdentifier < 1)
            throw foregroundPlanRefusal(DesktopActionOutcome::RefusalReason::invalidRequest,
                                        "Forced dialog dismissal received an invalid PID target.",
                                        "Provide a positive PID after 'PID:'.");
    } else if (appName && !appName->empty()) {
        application = *appName;
    } else {
        // Reached for a null or empty name only, so a missing frontmost process is no obstacle
        // when the caller named an owner.
        if (!frontmostProcessIdentifier || *frontmostProcessIdentifier < 1)
            throw foregroundPlanRefusal(
                DesktopActionOutcome::RefusalReason::targetUnavailable,
                "Forced dialog dismissal could not resolve one frontmost dialog owner.",
                "List the dialog, then name its application, its process or its window by id.");
        processIdentifier = frontmostProcessIdentifier;
    }
    // The selector validates and normalises as the owner policy of dialogs requires.
    return DialogTargetSelector(application, processIdentifier, std::nullopt, windowTitle, std::nullopt);
}

// Throws unless the selector yields a single candidate. No match and several matches take the same
// path, and the refusal is built from the candidate list, so no dialog is ever picked by position.
PreparedDialogActions::ForegroundDialogPlan
PreparedDialogActions::exactForegroundDialogPlan(const DialogTargetSelector& target) {
    const auto candidates =
        locator_->targetedDialogCandidates(target, DialogLocator::DialogCandidateMembership::structuralOnly);
    if (candidates.size() != 1)
        throw DialogLocator::dialogCandidateRefusal(target, candidates);
    const DialogLocator::TargetedDialogCandidate& candidate = candidates.front();
    return ForegroundDialogPlan{candidate.target, candidate.resolvedTarget, candidate.window,
                                candidate.dialog};
}

// The frontmost application is read up front in every case, but its process id matters only when
// appName is null or empty.
PreparedDialogActions::ForegroundDialogPlan
PreparedDialogActions::prepareForegroundDialogPlan(const OptionalText& windowTitle,
                                                   const OptionalText& appName) {
    const auto frontmost = platform::workspace::backend()->frontmostApplication();
    const std::optional<std::int32_t> frontmostPid =
        frontmost ? std::optional<std::int32_t>(frontmost->processIdentifier()) : std::nullopt;
    return exactForegroundDialogPlan(foregroundDialogSelector(windowTitle, appName, frontmostPid));
}

// Resolves an identifier to one field or throws. Without an identifier the dialog must have
// exactly one field of its own. A number is always taken as a zero-based index, before any name is
// tried: with three fields, "2" returns the third, and "3" is refused even if some field is
// labelled "3".
ulmark::Element PreparedDialogActions::exactDialogInputField(const ulmark::Element& in,
                                                             const OptionalText& identifier) const {
    // The element and identifier are captured by value, and the body works through the service it
    // is handed, not through this object.
    return locator_->onReadLane(in, [in, identifier](const DialogLocator& service) {
        // The dialog's own fields only: its tree may point into another process's window, whose
        // field nothing done to this dialog may write into.
        const auto fields = DialogLocator::elementsOfOwnProcess(in, service.collectTextFields(in));
        // Counted after the filter, so fields belonging to another process neither satisfy this
        // check nor shift the indexes used below.
        if (fields.empty())
            throw foregroundFieldRefusal("The exact dialog contains no text fields.",
                                         "List the exact dialog again before retrying.");
        std::vector<ulmark::Element> candidates;
        if (!identifier) {
            candidates = fields;
        } else if (const auto index = dialogSignedDecimal<std::int64_t>(*identifier)) {
            // The negative test has to come before the cast to size_t, where -1 would turn into a
            // huge position.
            if (*index < 0 || *index >= static_cast<std::int64_t>(fields.size()))
                throw foregroundFieldRefusal("Dialog text field index " + std::to_string(*index) +
                                                 " is unavailable.",
                                             "List the exact dialog and provide one current field index.");
            return fields[static_cast<std::size_t>(*index)];
        } else if (const auto named = DialogLocator::namedTextFields(fields, *identifier)) {
            // The matches are positions in the filtered list, not elements. When the name lookup
            // gives no result, candidates stays empty and the refusal for no match below applies.
            for (const std::size_t position : named->matches)
                candidates.push_back(fields[position]);
        }
        // Two fields sharing a label end in the ambiguity refusal instead of the first one
        // winning.
        if (candidates.size() == 1)
            return candidates.front();
        const std::string hint =
            "List the exact dialog and provide one unique field label, placeholder, or index.";
        if (candidates.empty())
            throw foregroundFieldRefusal("No dialog text field matched the exact input request.", hint);
        throw foregroundFieldRefusal("Dialog text field selection is ambiguous across " +
                                         std::to_string(candidates.size()) + " matches.",
                                     hint);
    });
}

// The flag decides what the caller may assume. With automatic focus the desktop may already have
// changed, so the outcome is indeterminate; without it nothing was dispatched, and a plain refusal
// is accurate. The cause is kept only as its description.
DesktopActionFailure prepared_action_steps::dialogWindowFocusFailure(bool autoFocus,
                                                                     const std::exception_ptr& cause) {
    const std::string description = platform::localizedDescriptionOf(cause);
    if (autoFocus)
        return DesktopActionFailure::indeterminate(
            DesktopActionOutcome::Route::local, std::nullopt,
            DesktopActionOutcome::IndeterminateEvidence::completionUnknown, std::nullopt,
            "Dialog window focus failed after foreground focus may have started.",
            "Observe the exact dialog before retrying keyboard input.", description);
    return foregroundPlanRefusal(
        DesktopActionOutcome::RefusalReason::targetUnavailable,
        "The exact dialog did not have verified foreground focus before keyboard input.",
        "Focus the exact dialog or enable automatic focus before retrying.", description);
}

// Either brings the dialog's window forward or merely requires that it has focus already,
// depending on autoFocus. Returning normally is the success signal. It covers the window only, so
// forced dismissal checks keyboard focus separately afterwards.
void PreparedDialogActions::establishDialogWindowFocus(const ForegroundDialogPlan& plan,
                                                       const DialogForegroundFocusPolicy& policy) {
    try {
        // Thrown inside the try, so a missing service reaches the caller as a focus failure with
        // this error as its cause.
        if (!focusService_)
            throw TovikError::serviceUnavailable("dialog window focus");
        const WindowMutationIdentity& identity = plan.target.identity();
        if (policy.autoFocus) {
            FocusWindowDispatchContext context;
            // The receipt ties the dialog element and its bounds to the same window identity that
            // is also set as the expected one, so the focus request names the exact target and not
            // just a window number.
            context.attachedDialog = AttachedDialogFocusReceipt{identity, plan.target.bounds(), plan.dialog};
            context.expectedIdentity = identity;
            focusService_->focusWindowWithOwnedLane(static_cast<std::uint32_t>(identity.windowID),
                                                    FocusOptions{policy.timeout, policy.retryCount,
                                                                 policy.switchSpace,
                                                                 policy.bringToCurrentSpace},
                                                    context);
        } else {
            focusService_->requireDialogWindowFocusWithOwnedLane(plan.target, plan.dialog, policy.timeout);
        }
    } catch (const DesktopActionFailure&) {
        // Such a failure already states its own outcome, and wrapping it would replace that with a
        // more general one.
        throw;
    } catch (const platform::CancellationError&) {
        // A cancelled check has changed nothing and may leave as a cancellation; a cancelled focus
        // attempt may have, so it is reported as indeterminate.
        if (!policy.autoFocus)
            throw;
        throw dialogWindowFocusFailure(true, std::current_exception());
    } catch (...) {
        throw dialogWindowFocusFailure(policy.autoFocus, std::current_exception());
    }
}

// Starts from the target's details and lays the input's own over them. The text length, cleared
// and valueVerified are reported as the caller passes them; nothing is measured or verified here.
std::map<std::string, std::string>
PreparedDialogActions::dialogInputDetails(const ForegroundDialogPlan& plan, const ulmark::Element& field,
                                          std::int64_t textLength, bool cleared, bool valueVerified,
                                          const DialogForegroundFocusPolicy& focusPolicy) const {
    auto details = DialogLocator::dialogTargetDetails(plan.target);
    const std::string identifier = DialogLocator::dialogIdentifier(plan.dialog);
    // The three attributes are read in one visit to the read lane and come back as plain strings.
    // The fallbacks apply only to an absent attribute: an empty title stays empty and does not
    // become "Untitled Dialog".
    const auto [role, title, fieldTitle] = locator_->onReadLane(plan.dialog, [dialog = plan.dialog,
                                                                              field](const DialogLocator&) {
        return std::tuple{dialog.role().value_or("Unknown"), dialog.title().value_or("Untitled Dialog"),
                          field.title().value_or("Text Field")};
    });
    const std::map<std::string, std::string> input = {
        {"dialog_identifier", identifier},
        {"dialog_role", role},
        {"dialog_title", title},
        {"field", fieldTitle},
        {"text_length", std::to_string(textLength)},
        {"cleared", platform::text::describe(cleared)},
        {"value_verified", platform::text::describe(valueVerified)},
        {"auto_focus", platform::text::describe(focusPolicy.autoFocus)},
        {"focus_timeout_seconds", platform::text::describe(focusPolicy.timeout)},
        {"focus_retry_count", std::to_string(focusPolicy.retryCount)},
        {"switch_space", platform::text::describe(focusPolicy.switchSpace)},
        {"bring_to_current_space", platform::text::describe(focusPolicy.bringToCurrentSpace)},
    };
    // Assignment through the index operator overwrites, so where both maps hold a key the value
    // gathered here wins; insert would keep the target's.
    for (const auto& [key, value] : input)
        details[key] = value;
    return details;
}

} // namespace tovik::automation
