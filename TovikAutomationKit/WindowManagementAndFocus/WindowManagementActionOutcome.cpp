#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementActionOutcome.hpp"

#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

using RefusalReason = DesktopActionOutcome::RefusalReason;
using Route = DesktopActionOutcome::Route;
using Delivery = DesktopActionOutcome::Delivery;

namespace {

RefusalReason reasonOfTovikError(const TovikError& error) {
    if (error.is<TovikError::AppNotFound>() || error.is<TovikError::WindowNotFound>() ||
        error.is<TovikError::CommandFailed>() || error.is<TovikError::NotFound>())
        return RefusalReason::targetUnavailable;
    if (error.is<TovikError::AmbiguousAppIdentifier>() || error.is<TovikError::InvalidInput>() ||
        error.is<TovikError::InvalidCoordinates>())
        return RefusalReason::invalidRequest;
    if (error.is<TovikError::PermissionDenied>() || error.is<TovikError::PermissionDeniedScreenRecording>() ||
        error.is<TovikError::PermissionDeniedAccessibility>() || error.is<TovikError::PermissionDeniedEventSynthesizing>())
        return RefusalReason::permissionDenied;
    if (error.is<TovikError::ServiceUnavailable>() || error.is<TovikError::NotImplemented>())
        return RefusalReason::runtimeIncompatible;
    return RefusalReason::operationUnsupported;
}

RefusalReason reasonOfStandardCode(StandardErrorCode code) {
    if (code == StandardErrorCode::screenRecordingPermissionDenied || code == StandardErrorCode::accessibilityPermissionDenied ||
        code == StandardErrorCode::eventSynthesizingPermissionDenied)
        return RefusalReason::permissionDenied;
    if (code == StandardErrorCode::applicationNotFound || code == StandardErrorCode::windowNotFound)
        return RefusalReason::targetUnavailable;
    if (code == StandardErrorCode::invalidInput || code == StandardErrorCode::invalidCoordinates ||
        code == StandardErrorCode::invalidWindowIndex || code == StandardErrorCode::ambiguousAppIdentifier)
        return RefusalReason::invalidRequest;
    return RefusalReason::operationUnsupported;
}

} // namespace

DesktopActionOutcome WindowManagementActionOutcome::confirmedChange(Delivery delivery,
                                                                    DesktopActionOutcome::DispatchUnitCount dispatchCount) {
    return DesktopActionOutcome::confirmedChange(Route::local, delivery, dispatchCount);
}

RefusalReason WindowManagementActionOutcome::refusalReason(const std::exception_ptr& error) {
    if (const auto* tovikError = platform::errorAs<TovikError>(error))
        return reasonOfTovikError(*tovikError);
    if (const auto* standardized = platform::errorAs<StandardizedError>(error))
        return reasonOfStandardCode(standardized->standardCode());
    return RefusalReason::operationUnsupported;
}

std::string WindowManagementActionOutcome::refusalHint(RefusalReason reason, const std::string& action) {
    switch (reason) {
    case RefusalReason::invalidRequest:
        return "Correct the window target or mutation receipt before retrying.";
    case RefusalReason::permissionDenied:
        return "Grant Accessibility permission before retrying " + action + ".";
    case RefusalReason::targetUnavailable:
        return "Refresh the exact window receipt before retrying.";
    case RefusalReason::transportSessionUnavailable:
        return "Reconnect the transport session before retrying.";
    case RefusalReason::requestCancelled:
        return "Submit a new request only if the operation is still wanted.";
    case RefusalReason::runtimeIncompatible:
        return "Update the runtime host before retrying.";
    case RefusalReason::foregroundConsentRequired:
        return "Retry only with explicit foreground consent.";
    case RefusalReason::operationUnsupported:
        return "Use a window and host that support " + action + ".";
    }
    return {};
}

DesktopActionFailure WindowManagementActionOutcome::refusal(const std::exception_ptr& error,
                                                            const std::string& action) {
    const RefusalReason reason = refusalReason(error);
    return DesktopActionFailure::refused(DesktopActionOutcome::Route::local, reason,
                                         platform::localizedDescriptionOf(error), refusalHint(reason, action),
                                         platform::descriptionOf(error));
}

std::exception_ptr WindowManagementActionOutcome::geometryFailure(const std::string& action,
                                                                   const PinnedWindowGeometryFailure& failure) {
    const Delivery delivery{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background};
    const std::string cause = platform::descriptionOf(failure.cause);
    return failure.mutation.visit(platform::Overloaded{
        [&](const DesktopActionMutationDisposition::Definite& definite) {
            return std::make_exception_ptr(DesktopActionFailure::dispatchedUnverified(
                Route::local, delivery, DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                definite.unitCount, "The " + action + " request was accepted, but its exact result could not be verified",
                "Observe the exact window before retrying.", cause));
        },
        [&](const DesktopActionMutationDisposition::Possible& possible) {
            return std::make_exception_ptr(DesktopActionFailure::indeterminate(
                Route::local, delivery, DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                possible.unitCount, "The " + action + " request may have changed the window",
                "Observe the exact window before retrying; native completion is unknown.", cause));
        },
        [&](const DesktopActionMutationDisposition::None&) { return failure.cause; },
    });
}

} // namespace tovik::automation
