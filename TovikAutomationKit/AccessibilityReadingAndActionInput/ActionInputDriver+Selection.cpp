/*
 * Selects a range of text in an element through its accessibility attribute and reports what is
 * known of the result. The text and selection are read, the request is resolved against that text,
 * and both are read again before the single write, so a field that changed meanwhile is refused. A
 * read-back then has to show the wanted range over the same text before the change is reported as
 * confirmed. Failures before the write are refusals, while an error in judging its answer is
 * reported as indeterminate.
 */
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "TovikAutomationKit/AccessibilityReadingAndActionInput/ActionInputDriver+Support.hpp"
#include "TovikAutomationKit/AccessibilityReadingAndActionInput/ActionInputDriver.hpp"
#include "TovikAutomationKit/TypingAndInputDrivers/BackgroundInputDriver.hpp"

namespace tovik::automation {

namespace {

using Route = DesktopActionOutcome::Route;
using Reason = DesktopActionOutcome::RefusalReason;

// Limit handed to the native reader for one read of text and selection.
constexpr auto kTextReadTimeout = std::chrono::milliseconds(50);

DesktopActionFailure selectionRefusal(Reason reason, std::string message) {
    return DesktopActionFailure::preDispatchRefusal(Route::local, reason, std::move(message), std::nullopt, std::nullopt,
                                                    std::nullopt);
}

DesktopActionFailure unreadableSelectionRefusal() {
    return selectionRefusal(Reason::targetUnavailable,
                            "The target text or selection is unreadable or changed; observe it again.");
}

// Null when the snapshot has no value or one that isn't a string. The pointer leads into the
// snapshot, so it must not outlive it.
const std::string* snapshotText(const AXMutationObservationSnapshot& snapshot) {
    if (!snapshot.value)
        return nullptr;
    const auto* text = snapshot.value->as<ElementValueReadback::String>();
    return text == nullptr ? nullptr : &text->value;
}

} // namespace

std::optional<std::pair<std::string, TextSelectionRange>>
ActionInputDriver::readTextState(const AutomationElementRepresenting& element,
                                 const std::optional<ObservationTarget>& target) const {
    // Without a target there is nothing to read against; selectText turns the empty answer into a
    // refusal.
    if (!target)
        return std::nullopt;
    std::optional<AXMutationObservationSnapshot> snapshot;
    try {
        snapshot = nativeReader_(actionInputRetained(element),
                                 AXMutationObservationTarget{target->element.processIdentifier,
                                                             target->processGeneration, target->element},
                                 AXMutationObservationAttribute::textSelection, kTextReadTimeout);
    } catch (const platform::CancellationError&) {
        // Cancellation must leave as cancellation: the catch-all below would turn it into an
        // unreadable-selection refusal.
        throw platform::CancellationError();
    } catch (const DesktopActionFailure&) {
        throw;
    } catch (...) {
        throw unreadableSelectionRefusal();
    }
    // Text and range are useful only together, since a range means nothing without the text it
    // counts in.
    if (!snapshot || snapshotText(*snapshot) == nullptr || !snapshot->selectedTextRange)
        return std::nullopt;
    return std::make_pair(*snapshotText(*snapshot), *snapshot->selectedTextRange);
}

ActionInputDriving::TextSelectionOutcome ActionInputDriver::selectText(const AutomationElementRepresenting& element,
                                                                       const TextSelectionRequest& request,
                                                                       const BeforeMutation& beforeMutation) const {
    // The callback is optional. It runs three times, each time before the write, so an exception
    // from it ends the call with the selection not yet set.
    const auto run = [&] {
        if (beforeMutation)
            beforeMutation();
    };
    const auto first = observationTarget(element);
    // A secure field is recognised by role or subrole, and is turned away before its text is read.
    if (element.role() == "AXSecureTextField" || element.subrole() == "AXSecureTextField" ||
        !element.isAttributeSettable("AXSelectedTextRange"))
        throw selectionRefusal(Reason::operationUnsupported,
                               "The nonsecure target must expose a settable AXSelectedTextRange.");
    run();
    platform::checkCancellation();
    const auto before = readTextState(element, first);
    if (!before)
        throw unreadableSelectionRefusal();
    // The range is worked out against the text just read, so it holds only as long as that text
    // stays the same.
    std::optional<TextSelectionResult> resolved;
    try {
        resolved = request.resolve(before->first);
    } catch (const platform::Error& error) {
        throw selectionRefusal(Reason::invalidRequest, error.localizedDescription());
    }
    // Taken before the write and used by the read-back at the end.
    const auto second = observationTarget(element);
    platform::checkCancellation();
    run();
    platform::checkCancellation();
    const auto again = readTextState(element, first);
    // The text must be unchanged, but the selection may be the old one or already the wanted one.
    // If the caret was at 11 and the request resolves to location 0, length 5, either of these
    // passes, while a caret now at 3 is refused.
    if (!again || again->first != before->first ||
        (again->second != before->second && again->second != resolved->selectedRange))
        throw unreadableSelectionRefusal();
    run();
    platform::checkCancellation();
    const auto role = element.role();
    // The wanted selection is already there, so nothing is written and the outcome says no change.
    if (again->second == resolved->selectedRange)
        return {Action(DesktopActionOutcome::confirmedNoChange(Route::local), "AXSelectedTextRange", std::nullopt, role,
                       std::nullopt, std::nullopt),
                *resolved};
    const auto answer = element.element().setSelectedTextRange(
        platform::Range{resolved->selectedRange.location(), resolved->selectedRange.length()});
    // The setter has been called by now. A clear rejection becomes an unsupported-operation
    // refusal, but another platform error leaves open whether the selection moved, so it is
    // reported as one dispatched unit of unknown completion.
    try {
        if (!BackgroundInputDriver::textMutationAccepted(answer, InputDeliveryIndeterminateError::Operation::type))
            throw selectionRefusal(Reason::operationUnsupported, "The target does not support native text selection.");
    } catch (const DesktopActionFailure&) {
        throw;
    } catch (const platform::Error& error) {
        throw DesktopActionFailure::indeterminate(Route::local, actionInputValueDelivery(),
                                                  DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                                  DesktopActionOutcome::DispatchUnitCount::one(),
                                                  "The selection write returned without acceptance evidence.",
                                                  "Observe the exact field before deciding whether to retry.",
                                                  error.localizedDescription());
    }
    const auto& text = before->first;
    const auto wanted = resolved->selectedRange;
    // An accepted write is not yet proof. The range has to match over the text it was resolved
    // for, as the same numbers over other text would select something else.
    const auto confirmed = readBack(element, second, AXMutationObservationAttribute::textSelection,
                                [&](const AXMutationObservationSnapshot& snapshot) {
                                    const auto* seen = snapshotText(snapshot);
                                    return seen != nullptr && *seen == text && snapshot.selectedTextRange == wanted;
                                });
    if (!confirmed)
        throw unverifiedValueMutationFailure("textSelection");
    return {Action(DesktopActionOutcome::confirmedChange(Route::local, actionInputValueDelivery(),
                                                         DesktopActionOutcome::DispatchUnitCount::one()),
                   "AXSelectedTextRange", std::nullopt, role, std::nullopt, std::nullopt),
            *resolved};
}

} // namespace tovik::automation
