/*
 * Turns the two plain reads, element detection and tree inspection, into results that can carry an
 * outcome. Each entry point first casts the service to the capability that answers outcomes itself
 * and, if it is there, hands over the whole call. Otherwise the plain read runs inside a shared
 * wrapper, which goes by the window context's request for web-content focus to decide what to
 * report on success and how to translate a failure.
 */
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"

#include <exception>

#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectElementsRequestTimeoutAdjusting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationObservationActionResultProviding.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

namespace {

using DetectionDelivery = DesktopActionOutcome::Delivery;

DetectionDelivery webFocusDelivery() {
    return DetectionDelivery{DetectionDelivery::Mechanism::accessibilityAction,
                             DetectionDelivery::Mode::background};
}

// The read's result with the outcome of a web-content focus it may have dispatched; any failure
// after such a focus is indeterminate unless it already carries its own outcome.
template <typename Read>
UIAutomationActionResult<ElementDetectionResult>
detectionResultWithWebFocus(const std::optional<WindowContext>& windowContext, const char* operation,
                            Read read) {
    // No context, an unset flag and an explicit false all count as no focus, since an empty
    // optional never equals true.
    const bool mayHaveFocusedWebContent = windowContext && windowContext->shouldFocusWebContent == true;
    try {
        ElementDetectionResult result = read();
        std::optional<DesktopActionOutcome> outcome;
        if (mayHaveFocusedWebContent)
            outcome = DesktopActionOutcome::dispatchedUnverified(
                DesktopActionOutcome::Route::local, webFocusDelivery(),
                DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                DesktopActionOutcome::DispatchUnitCount::one());
        return UIAutomationActionResult<ElementDetectionResult>(std::move(result), std::move(outcome));
    } catch (const DesktopActionFailure&) {
        // This handler has to stay ahead of the catch-all, which after a focus request would
        // replace the failure's own outcome with an indeterminate one.
        throw;
    } catch (...) {
        // Rethrowing keeps the original type, so a `TovikError` can still be caught as one.
        if (!mayHaveFocusedWebContent)
            throw;
        // From here on the original exception survives only as the cause description.
        throw DesktopActionFailure::indeterminate(
            DesktopActionOutcome::Route::local, webFocusDelivery(),
            DesktopActionOutcome::IndeterminateEvidence::completionUnknown, std::nullopt,
            std::string(operation) + " failed after web-content focus may have been dispatched.",
            "Observe the target before retrying with web focus enabled.",
            platform::localizedDescriptionOf(std::current_exception()));
    }
}

} // namespace

UIAutomationActionResult<ElementDetectionResult> UIAutomationServiceProtocol::detectElementsResult(
    const platform::Bytes& in, const std::optional<std::string>& snapshotId,
    const std::optional<WindowContext>& windowContext, std::optional<double> requestTimeoutSec) {
    // The wrapper is not entered on this path, so the provider's results and errors reach the
    // caller as they are.
    if (auto* provider = dynamic_cast<UIAutomationObservationActionResultProviding*>(this))
        return provider->detectElementsWithOutcome(in, snapshotId, windowContext, requestTimeoutSec);
    return detectionResultWithWebFocus(windowContext, "Element detection", [&] {
        // Both the capability and a time-out are needed for the longer form; with either missing,
        // the three-argument read is used.
        auto* adjusting = dynamic_cast<DetectElementsRequestTimeoutAdjusting*>(this);
        if (requestTimeoutSec && adjusting)
            return adjusting->detectElements(in, snapshotId, windowContext, *requestTimeoutSec);
        return detectElements(in, snapshotId, windowContext);
    });
}

UIAutomationActionResult<ElementDetectionResult> UIAutomationServiceProtocol::inspectAccessibilityTreeResult(
    const std::optional<WindowContext>& windowContext) {
    if (auto* provider = dynamic_cast<UIAutomationObservationActionResultProviding*>(this))
        return provider->inspectAccessibilityTreeWithOutcome(windowContext);
    return detectionResultWithWebFocus(windowContext, "Accessibility inspection",
                                       [&] { return inspectAccessibilityTree(windowContext); });
}

} // namespace tovik::automation
