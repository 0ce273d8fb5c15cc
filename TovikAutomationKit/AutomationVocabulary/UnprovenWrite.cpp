/*
 * Decides what a caller is told when a fallback fails after an earlier write that may still land.
 * carriedThrough passes the caught exception to carried and rethrows the pointer it gets back, so
 * the choice between the original error and a rewritten one is made here alone.
 */
#include "TovikAutomationKit/AutomationVocabulary/UnprovenWrite.hpp"

#include <optional>
#include <utility>

#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

UnprovenWrite::UnprovenWrite(std::string write, std::string fallback, DesktopActionOutcome::Delivery delivery)
    : write_(std::move(write)), fallback_(std::move(fallback)), delivery_(delivery) {}

std::exception_ptr UnprovenWrite::carried(const std::exception_ptr& fallbackError) const {
    // These two keep their own type because the same pointer goes back, so callers can still catch
    // them as what they are.
    if (platform::errorAs<InputDeliveryIndeterminateError>(fallbackError) ||
        platform::errorAs<platform::CancellationError>(fallbackError))
        return fallbackError;
    const auto* failure = platform::errorAs<DesktopActionFailure>(fallbackError);
    // A failure without a dispatched mutation falls through, and its code and receipt are copied
    // into the new failure below.
    if (failure && failure->outcome().dispatchState().mutationDispatched())
        return fallbackError;
    const std::string why = platform::localizedDescriptionOf(fallbackError);
    // With "The select-all write" and "the key chord", the message opens "The select-all write was
    // answered unsupported and may have landed; the key chord that followed sent nothing:".
    auto unknown = DesktopActionFailure::make(
        DesktopActionOutcome::indeterminate(DesktopActionOutcome::Route::local, delivery_,
                                            DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                            DesktopActionOutcome::DispatchUnitCount::one()),
        write_ + " was answered unsupported and may have landed; " + fallback_ + " that followed sent nothing: " +
            why,
        "Inspect the window again with desktop_inspect to see what the write did before acting on it again.",
        std::nullopt, failure ? failure->standardErrorCode() : std::nullopt,
        failure ? failure->targetReceipt() : std::nullopt);
    // An indeterminate outcome is never confirmed, so the failure is always made.
    return std::make_exception_ptr(*unknown);
}

} // namespace tovik::automation
