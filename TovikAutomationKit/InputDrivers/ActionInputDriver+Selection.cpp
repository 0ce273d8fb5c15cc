#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver+Support.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"

namespace tovik::automation {

namespace {

using Route = DesktopActionOutcome::Route;
using Reason = DesktopActionOutcome::RefusalReason;

constexpr auto kTextReadTimeout = std::chrono::milliseconds(50);

constexpr const char* kSelectableTextHint = "Select text in a text field or a text area of the inspection.";

DesktopActionFailure selectionRefusal(Reason reason, std::string message,
                                      std::optional<std::string> hint = std::nullopt) {
    return DesktopActionFailure::preDispatchRefusal(Route::local, reason, std::move(message), std::move(hint),
                                                    std::nullopt, std::nullopt);
}

// "AXButton 'Go'": the element a selection was aimed at, by its role and title as far as known.
std::string selectionTargetWords(const AutomationElementRepresenting& element) {
    std::string words = element.role().value_or("element");
    if (const auto title = element.stringAttribute("AXTitle"); title && !title->empty())
        words += " '" + *title + "'";
    return words;
}

DesktopActionFailure unreadableSelectionRefusal() {
    return selectionRefusal(Reason::targetUnavailable,
                            "The target text or selection is unreadable or changed; observe it again.");
}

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
    if (!target)
        return std::nullopt;
    std::optional<AXMutationObservationSnapshot> snapshot;
    try {
        snapshot = nativeReader_(actionInputRetained(element),
                                 AXMutationObservationTarget{target->element.processIdentifier,
                                                             target->processGeneration, target->element},
                                 AXMutationObservationAttribute::textSelection, kTextReadTimeout);
    } catch (const platform::CancellationError&) {
        throw platform::CancellationError();
    } catch (const DesktopActionFailure&) {
        throw;
    } catch (...) {
        throw unreadableSelectionRefusal();
    }
    if (!snapshot || snapshotText(*snapshot) == nullptr || !snapshot->selectedTextRange)
        return std::nullopt;
    return std::make_pair(*snapshotText(*snapshot), *snapshot->selectedTextRange);
}

ActionInputDriving::TextSelectionOutcome ActionInputDriver::selectText(const AutomationElementRepresenting& element,
                                                                       const TextSelectionRequest& request,
                                                                       const BeforeMutation& beforeMutation) const {
    const auto run = [&] {
        if (beforeMutation)
            beforeMutation();
    };
    const auto first = observationTarget(element);
    if (element.role() == "AXSecureTextField" || element.subrole() == "AXSecureTextField")
        throw selectionRefusal(Reason::operationUnsupported,
                               "The target is a secure text field, whose selection is not set; nothing was selected.",
                               kSelectableTextHint);
    if (!element.isAttributeSettable("AXSelectedTextRange"))
        throw selectionRefusal(Reason::operationUnsupported,
                               "The " + selectionTargetWords(element) +
                                   " takes no text selection (it has no AXSelectedTextRange that can be set); nothing "
                                   "was selected.",
                               kSelectableTextHint);
    run();
    platform::checkCancellation();
    const auto before = readTextState(element, first);
    if (!before)
        throw unreadableSelectionRefusal();
    std::optional<TextSelectionResult> resolved;
    try {
        resolved = request.resolve(before->first);
    } catch (const platform::Error& error) {
        throw selectionRefusal(Reason::invalidRequest, error.localizedDescription());
    }
    const auto second = observationTarget(element);
    platform::checkCancellation();
    run();
    platform::checkCancellation();
    const auto again = readTextState(element, first);
    if (!again || again->first != before->first ||
        (again->second != before->second && again->second != resolved->selectedRange))
        throw unreadableSelectionRefusal();
    run();
    platform::checkCancellation();
    const auto role = element.role();
    if (again->second == resolved->selectedRange)
        return {Action(DesktopActionOutcome::confirmedNoChange(Route::local), "AXSelectedTextRange", std::nullopt, role,
                       std::nullopt, std::nullopt),
                *resolved};
    const auto code = element.element().setSelectedTextRange(
        platform::Range{resolved->selectedRange.location(), resolved->selectedRange.length()});
    // The write was sent whatever it answered (only a denied permission, answered by the system
    // before anything leaves, is a refusal): the read-back tells what it did.
    const bool accepted =
        BackgroundInputDriver::textMutationAccepted(code) == BackgroundInputDriver::TextMutationAnswer::accepted;
    const auto& text = before->first;
    const auto wanted = resolved->selectedRange;
    const auto held = again->second;
    const auto seen = readBackWrite(
        element, second, AXMutationObservationAttribute::textSelection,
        [&](const AXMutationObservationSnapshot& snapshot) {
            const auto* read = snapshotText(snapshot);
            return read != nullptr && *read == text && snapshot.selectedTextRange == wanted;
        },
        [&](const AXMutationObservationSnapshot& snapshot) {
            const auto* read = snapshotText(snapshot);
            return read != nullptr && *read == text && snapshot.selectedTextRange == held;
        });
    if (!seen.confirmed)
        throw unconfirmedWriteFailure("textSelection", accepted ? std::nullopt : std::optional(writeAnswer(code)),
                                      seen.unchanged);
    return {Action(DesktopActionOutcome::confirmedChange(Route::local, actionInputValueDelivery(),
                                                         DesktopActionOutcome::DispatchUnitCount::one()),
                   "AXSelectedTextRange", std::nullopt, role, std::nullopt, std::nullopt),
            *resolved};
}

} // namespace tovik::automation
