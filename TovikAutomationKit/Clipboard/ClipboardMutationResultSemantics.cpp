#include "TovikAutomationKit/Clipboard/ClipboardMutationResultSemantics.hpp"

#include <string>

#include "Platform/Core/Precondition.hpp"

namespace tovik::automation {

namespace {

constexpr const char* clipboardMutationInspectHint =
    "Inspect the clipboard before retrying; replaying may overwrite newer contents.";
constexpr const char* clipboardMutationEscalationHint =
    "Follow the canonical escalation metadata before deciding whether to retry.";

} // namespace

DesktopActionOutcome::Delivery ClipboardMutationResultSemantics::delivery() {
    return {DesktopActionOutcome::Delivery::Mechanism::clipboardTransaction,
            DesktopActionOutcome::Delivery::Mode::foreground};
}

DesktopActionOutcome
ClipboardMutationResultSemantics::requireSuccessfulOutcome(const std::optional<DesktopActionOutcome>& outcome,
                                                           std::string_view operation) {
    if (!outcome)
        throw DesktopActionFailure::indeterminate(
            DesktopActionOutcome::Route::local, delivery(),
            DesktopActionOutcome::IndeterminateEvidence::completionUnknown, std::nullopt,
            std::string(operation) + " returned without a canonical clipboard outcome.",
            clipboardMutationInspectHint, std::nullopt);
    if (outcome->isAccepted(DesktopActionOutcome::SuccessPolicy::confirmedOrDispatched(
            DesktopActionOutcome::Delivery::Mode::foreground)))
        return *outcome;

    std::string message = std::string(operation) + " did not return a successful clipboard outcome.";
    if (outcome->isConfirmed()) {
        // A confirmed outcome cannot ride on a failure: it is restated as unknown completion on
        // the same route and delivery.
        throw DesktopActionFailure::indeterminate(
            outcome->route(), outcome->delivery(),
            DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
            outcome->dispatchState().unitCount(), std::move(message), clipboardMutationEscalationHint,
            std::nullopt);
    }
    auto failure = DesktopActionFailure::make(*outcome, std::move(message), clipboardMutationEscalationHint);
    PLATFORM_PRECONDITION(failure.has_value(),
                          "an unconfirmed outcome without evidence always makes a failure");
    throw *std::move(failure);
}

DesktopActionFailure ClipboardMutationResultSemantics::postWriteFailure(const std::exception_ptr& error,
                                                                        std::string_view operation) {
    return DesktopActionFailure::indeterminate(
        DesktopActionOutcome::Route::local, delivery(),
        DesktopActionOutcome::IndeterminateEvidence::completionUnknown, std::nullopt,
        std::string(operation) + " may have changed the clipboard, but post-write processing failed.",
        clipboardMutationInspectHint, platform::localizedDescriptionOf(error));
}

} // namespace tovik::automation
