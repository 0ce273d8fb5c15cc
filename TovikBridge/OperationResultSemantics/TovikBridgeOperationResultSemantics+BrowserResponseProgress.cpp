#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+BrowserResponseProgress.hpp"

#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+ResultContracts.hpp"

namespace tovik::bridge::TovikBridgeOperationResultSemantics {

namespace {

using BrowserProgressOutcome = DesktopActionOutcome;
using BrowserProgressMismatch = BrowserResponseProgressMismatch;

// A count the projection states for dispatched or maybe-dispatched input; none for no dispatch.
std::optional<std::int64_t> projectedBrowserUnitCount(const DesktopActionOutcome::Projection& projection) {
    const auto count = projection.dispatchState().unitCount();
    if (!count)
        return std::nullopt;
    return count->rawValue();
}

// Progress that is missing altogether is consistent only as an unknown completion of background
// browser-protocol input with no count, the very failure the response reports.
bool isUnknownBrowserProgressOutcome(const DesktopActionFailure& failure,
                                     const DesktopActionOutcome::Projection& projection,
                                     const TovikBridgeRequestPlan& plan) {
    const BrowserProgressOutcome& projected = projection.outcome();
    if (failure.outcome() != projected)
        return false;
    if (projected.state() != BrowserProgressOutcome::State::indeterminate)
        return false;
    const BrowserProgressOutcome::Delivery background{
        BrowserProgressOutcome::Delivery::Mechanism::browserProtocol,
        BrowserProgressOutcome::Delivery::Mode::background};
    if (projected.delivery() != background)
        return false;
    if (projected.evidence() != BrowserProgressOutcome::Evidence::completionUnknown)
        return false;
    if (projectedBrowserUnitCount(projection))
        return false;
    return failureOutcomeMatchesContract(failure.outcome(), plan);
}

} // namespace

std::optional<BrowserResponseProgressMismatch>
browserResponseProgressMismatch(const TovikBridgeBrowserToolResponse& response,
                                const DesktopActionOutcome::Projection& projection,
                                const TovikBridgeRequestPlan& plan) {
    const auto* execute = plan.request().unwrappedOperationRequest().as<TovikBridgeRequest::BrowserExecute>();
    if (!execute)
        return BrowserProgressMismatch::requestBinding;
    if (response.isError != response.actionFailure.has_value())
        return BrowserProgressMismatch::typedFailureMarker;

    const auto& completed = response.completedCallCount;
    const auto& dispatched = response.dispatchedCallCount;
    if (completed.has_value() != dispatched.has_value())
        return BrowserProgressMismatch::unknownProgress;
    if (!completed) {
        if (response.actionFailure &&
            isUnknownBrowserProgressOutcome(*response.actionFailure, projection, plan))
            return std::nullopt;
        return BrowserProgressMismatch::unknownProgress;
    }

    const std::int64_t mutating = execute->value.mutationCallCount();
    if (*completed < 0 || *completed > *dispatched || *dispatched > mutating)
        return BrowserProgressMismatch::progressAndOutcome;

    if (*dispatched == 0) {
        const auto& failure = response.actionFailure;
        if (failure && failure->outcome() == projection.outcome() &&
            failure->outcome().state() == BrowserProgressOutcome::State::refused &&
            failureOutcomeMatchesContract(failure->outcome(), plan))
            return std::nullopt;
        return BrowserProgressMismatch::zeroProgressRefusal;
    }

    if (projectedBrowserUnitCount(projection) != *dispatched)
        return BrowserProgressMismatch::positiveProgress;

    if (!response.actionFailure) {
        if (*completed != mutating)
            return BrowserProgressMismatch::successfulOutcome;
        if (successfulOutcomeMatchesContract(projection.outcome(),
                                             TovikBridgeResponse::browserToolResponse(response), plan))
            return std::nullopt;
        return BrowserProgressMismatch::successfulOutcome;
    }
    if (response.actionFailure->outcome() == projection.outcome() &&
        failureOutcomeMatchesContract(response.actionFailure->outcome(), plan))
        return std::nullopt;
    return BrowserProgressMismatch::actionFailure;
}

} // namespace tovik::bridge::TovikBridgeOperationResultSemantics
