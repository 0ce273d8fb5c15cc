#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationServiceProtocol.hpp"

#include <exception>

#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionResultProviding.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitOwnershipDiagnostic.hpp"

namespace tovik::automation {

UIAutomationActionResult<DesktopObservationResult>
DesktopObservationServiceProtocol::observeResult(const DesktopObservationRequest& request) {
    if (auto* provider = dynamic_cast<DesktopObservationActionResultProviding*>(this))
        return provider->observeActionResult(request);
    const auto delivery = observationMutationDelivery(request);
    try {
        auto result = observe(request);
        std::optional<DesktopActionOutcome> outcome;
        if (delivery)
            outcome = DesktopActionOutcome::dispatchedUnverified(
                DesktopActionOutcome::Route::local, *delivery,
                DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                DesktopActionOutcome::DispatchUnitCount::one());
        return UIAutomationActionResult<DesktopObservationResult>(std::move(result), std::move(outcome));
    } catch (const DesktopActionFailure&) {
        throw;
    } catch (...) {
        if (!delivery)
            throw;
        const auto error = std::current_exception();
        std::optional<ScreenCaptureKitOwnershipDiagnostic> diagnostic;
        if (const auto* caught = platform::errorAs<ScreenCaptureKitOwnershipDiagnostic>(error))
            diagnostic = *caught;
        throw DesktopActionFailure::indeterminate(
            DesktopActionOutcome::Route::local, delivery,
            DesktopActionOutcome::IndeterminateEvidence::completionUnknown, std::nullopt,
            "Desktop observation failed after a conditional mutation may have been dispatched.",
            "Observe the target before retrying this observation.", platform::localizedDescriptionOf(error))
            .preservingScreenCaptureKitDiagnostic(diagnostic);
    }
}

std::optional<DesktopActionOutcome::Delivery>
DesktopObservationServiceProtocol::observationMutationDelivery(const DesktopObservationRequest& request) {
    return DesktopObservationService::observationMutationDelivery(request);
}

} // namespace tovik::automation
