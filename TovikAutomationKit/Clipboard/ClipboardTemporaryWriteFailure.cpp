/*
 * Folds up to three sources into one failure: the caught exception, a failure the caller already
 * holds, and the result of the clipboard cleanup. The outcome is chosen first, then the message,
 * hint, cause and code are each picked by their own precedence. refusedInput is a guarded entry
 * into make for input that was refused after the clipboard had changed.
 */
#include "TovikAutomationKit/Clipboard/ClipboardTemporaryWriteFailure.hpp"

#include "Platform/Core/Precondition.hpp"

namespace tovik::automation {

namespace {

using TemporaryWriteOutcome = DesktopActionOutcome;

// Stands for a clipboard that was changed, or whose cleanup failed, with no proof of how the
// change ended. The last argument is left empty, so no dispatch count is claimed.
TemporaryWriteOutcome temporaryWriteIndeterminateOutcome() {
    return TemporaryWriteOutcome::indeterminate(
        TemporaryWriteOutcome::Route::local,
        TemporaryWriteOutcome::Delivery{TemporaryWriteOutcome::Delivery::Mechanism::clipboardTransaction,
                                        TemporaryWriteOutcome::Delivery::Mode::foreground},
        TemporaryWriteOutcome::IndeterminateEvidence::completionUnknown, std::nullopt);
}

} // namespace

DesktopActionFailure
ClipboardTemporaryWriteFailure::make(const std::exception_ptr& error, bool didMutate,
                                     std::optional<ClipboardTemporaryCleanupStatus> cleanupStatus,
                                     const std::optional<std::string>& cleanupErrorDescription,
                                     const std::optional<DesktopActionFailure>& reportedFailure,
                                     std::optional<StandardErrorCode> standardErrorCode,
                                     std::string_view operation) {
    std::optional<DesktopActionFailure> reported = reportedFailure;
    // The caller's failure takes precedence; the exception is searched only when none was passed.
    // A foreign exception leaves reported empty, and each later choice then falls back to the
    // arguments.
    if (!reported) {
        if (const auto* failure = platform::errorAs<DesktopActionFailure>(error))
            reported = *failure;
    }

    const bool reportedDispatched = reported && reported->outcome().dispatchState().mutationDispatched();
    // The order of these tests matters. Dispatched input outranks a touched clipboard, so its
    // outcome survives; a touched clipboard outranks an unsent refusal, which would otherwise
    // claim that nothing changed. With didMutate false, no cleanup error and nothing reported, the
    // result is a plain invalidRequest refusal.
    const TemporaryWriteOutcome outcome =
        reportedDispatched                     ? reported->outcome()
        : didMutate || cleanupErrorDescription ? temporaryWriteIndeterminateOutcome()
        : reported                             ? reported->outcome()
                   : TemporaryWriteOutcome::refused(TemporaryWriteOutcome::Route::local,
                                                    TemporaryWriteOutcome::RefusalReason::invalidRequest);

    // A cleanup error hides the status, so the two suffixes never appear together. An empty status
    // compares unequal to preservedNewerContents and leaves the plain full stop.
    std::string suffix = ".";
    if (cleanupErrorDescription)
        suffix = "; restoring the prior clipboard also failed: " + *cleanupErrorDescription + ".";
    else if (cleanupStatus == ClipboardTemporaryCleanupStatus::preservedNewerContents)
        suffix = ". A newer clipboard update was preserved; the prior contents were not restored.";

    const std::string errorText = platform::localizedDescriptionOf(error);
    std::string message = std::string(operation) + " failed (" + errorText + ")" + suffix;
    std::string hint = !didMutate && !cleanupErrorDescription
                           ? "Correct the clipboard request before retrying; no paste input was sent."
                           : "Inspect the clipboard before retrying; no paste input was sent.";
    // Without a cause of its own, a reported failure gets the text of the exception, which differs
    // from its message when the exception is another error.
    std::optional<std::string> cause = reported && reported->causeDescription()
                                           ? reported->causeDescription()
                                           : std::optional<std::string>(errorText);
    // The caller's code is only a fallback for a failure that brings none.
    const std::optional<StandardErrorCode> code =
        reported && reported->standardErrorCode() ? reported->standardErrorCode() : standardErrorCode;

    auto failure = DesktopActionFailure::make(outcome, std::move(message), std::move(hint), std::move(cause),
                                              code, reported ? reported->targetReceipt() : std::nullopt,
                                              reported ? reported->selectedLeafEvidence() : std::nullopt);
    // Never a confirmed outcome, and leaf evidence only rides with the reported outcome it came on.
    PLATFORM_PRECONDITION(failure.has_value(), "a temporary-write failure is always constructible");
    return *std::move(failure);
}

std::optional<DesktopActionFailure>
ClipboardTemporaryWriteFailure::refusedInput(const std::optional<DesktopActionFailure>& failure,
                                             bool didMutate,
                                             std::optional<ClipboardTemporaryCleanupStatus> cleanupStatus,
                                             const std::optional<std::string>& cleanupErrorDescription) {
    // Dispatched input keeps its own failure, and an untouched clipboard needs no extra report, so
    // both give nothing. The empty check must come first because the next test dereferences the
    // optional.
    if (!failure || failure->outcome().dispatchState().mutationDispatched() || !didMutate)
        return std::nullopt;
    // The failure is passed both as the exception, which supplies the message text, and as the
    // reported failure, which supplies cause, code and receipt. No fallback code is given, so a
    // failure without one stays without one.
    return make(std::make_exception_ptr(*failure), true, cleanupStatus, cleanupErrorDescription, failure,
                std::nullopt, "Paste input");
}

} // namespace tovik::automation
