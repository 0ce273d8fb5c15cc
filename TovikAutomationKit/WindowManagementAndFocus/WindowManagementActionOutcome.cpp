// What each window operation's word proves, and by which read:
// - move, resize, set bounds, maximize: "confirmed_no_change" when the frame asked for is the
//   captured one (maximize: already within a point of the work area) and the unchanged window is
//   read again, nothing written; "confirmed_change" only when every write was accepted and the
//   window list then shows the same window, owner and generation within a point of the frame
//   each write asked for. A frame moved elsewhere, or left where it was, never matches: the
//   delivered-unverified failure. (A change smaller than that point cannot be told from none;
//   the read-back accepts it as asked.)
// - minimize: "confirmed_no_change" when AXMinimized already reads true; "confirmed_change"
//   only when, after the accepted write, the same window reads minimized. Still unminimized at
//   the end of the wait is the suspected no-op.
// - restore: "confirmed_no_change" when the window already reads unminimized at its captured
//   frame; "confirmed_change" only when, after the accepted write, it reads unminimized (or is
//   listed again at its captured frame, unminimized, for a minimized receipt). A minimized
//   receipt whose window is no longer minimized is refused before anything is written.
// - close (background and foreground): "confirmed_change" only when the window is read absent,
//   with no replacement of its id; still present is delivered-unverified or a suspected no-op.
// - focus: see FocusDispatchAccounting: a window already focused before anything is sent is
//   "confirmed_no_change"; otherwise the focus proof read after the dispatches.
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementActionOutcome.hpp"

#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

using WindowActionRefusalReason = DesktopActionOutcome::RefusalReason;
using Route = DesktopActionOutcome::Route;
using WindowActionDelivery = DesktopActionOutcome::Delivery;

namespace {

WindowActionRefusalReason reasonOfTovikError(const TovikError& error) {
    if (error.is<TovikError::AppNotFound>() || error.is<TovikError::WindowNotFound>() ||
        error.is<TovikError::CommandFailed>() || error.is<TovikError::NotFound>())
        return WindowActionRefusalReason::targetUnavailable;
    if (error.is<TovikError::AmbiguousAppIdentifier>() || error.is<TovikError::InvalidInput>() ||
        error.is<TovikError::InvalidCoordinates>())
        return WindowActionRefusalReason::invalidRequest;
    if (error.is<TovikError::PermissionDenied>() || error.is<TovikError::PermissionDeniedScreenRecording>() ||
        error.is<TovikError::PermissionDeniedAccessibility>() || error.is<TovikError::PermissionDeniedEventSynthesizing>())
        return WindowActionRefusalReason::permissionDenied;
    if (error.is<TovikError::ServiceUnavailable>() || error.is<TovikError::NotImplemented>())
        return WindowActionRefusalReason::runtimeIncompatible;
    return WindowActionRefusalReason::operationUnsupported;
}

WindowActionRefusalReason reasonOfStandardCode(StandardErrorCode code) {
    if (code == StandardErrorCode::screenRecordingPermissionDenied || code == StandardErrorCode::accessibilityPermissionDenied ||
        code == StandardErrorCode::eventSynthesizingPermissionDenied)
        return WindowActionRefusalReason::permissionDenied;
    if (code == StandardErrorCode::applicationNotFound || code == StandardErrorCode::windowNotFound)
        return WindowActionRefusalReason::targetUnavailable;
    if (code == StandardErrorCode::invalidInput || code == StandardErrorCode::invalidCoordinates ||
        code == StandardErrorCode::invalidWindowIndex || code == StandardErrorCode::ambiguousAppIdentifier)
        return WindowActionRefusalReason::invalidRequest;
    return WindowActionRefusalReason::operationUnsupported;
}

// The permission a refusal is for: the standard code its error carries, a host error's too, when
// that code names a permission.
std::optional<StandardErrorCode> permissionCodeOf(const std::exception_ptr& error) {
    const auto* standardized = platform::errorAs<StandardizedError>(error);
    if (standardized == nullptr || reasonOfStandardCode(standardized->standardCode()) !=
                                       WindowActionRefusalReason::permissionDenied)
        return std::nullopt;
    return standardized->standardCode();
}

} // namespace

DesktopActionOutcome
WindowManagementActionOutcome::confirmedChange(WindowActionDelivery delivery,
                                               DesktopActionOutcome::DispatchUnitCount dispatchCount) {
    return DesktopActionOutcome::confirmedChange(Route::local, delivery, dispatchCount);
}

WindowActionRefusalReason WindowManagementActionOutcome::refusalReason(const std::exception_ptr& error) {
    if (const auto* tovikError = platform::errorAs<TovikError>(error))
        return reasonOfTovikError(*tovikError);
    if (const auto* standardized = platform::errorAs<StandardizedError>(error))
        return reasonOfStandardCode(standardized->standardCode());
    return WindowActionRefusalReason::operationUnsupported;
}

std::string WindowManagementActionOutcome::refusalHint(WindowActionRefusalReason reason,
                                                       const std::string& action) {
    switch (reason) {
    case WindowActionRefusalReason::invalidRequest:
        return "Correct the window target or mutation receipt before retrying.";
    case WindowActionRefusalReason::permissionDenied:
        return permissionHint(StandardErrorCode::accessibilityPermissionDenied, action);
    case WindowActionRefusalReason::targetUnavailable:
        return FreshObservationHint::windowsChanged();
    case WindowActionRefusalReason::transportSessionUnavailable:
        return "Reconnect the transport session before retrying.";
    case WindowActionRefusalReason::requestCancelled:
        return "Submit a new request only if the operation is still wanted.";
    case WindowActionRefusalReason::runtimeIncompatible:
        return "Update the runtime host before retrying.";
    case WindowActionRefusalReason::foregroundConsentRequired:
        return "Retry only with explicit foreground consent.";
    case WindowActionRefusalReason::operationUnsupported:
        return "Use a window and host that support " + action + ".";
    }
    return {};
}

std::string WindowManagementActionOutcome::restoreMinimizedFirstHint(const std::string& verb) {
    return "Restore the window first (`management` with op `restore`), then list it again and " + verb + " it.";
}

std::string WindowManagementActionOutcome::permissionHint(StandardErrorCode permission, const std::string& action) {
    if (permission == StandardErrorCode::screenRecordingPermissionDenied)
        return "Grant Screen Recording permission before retrying " + action + ".";
    if (permission == StandardErrorCode::eventSynthesizingPermissionDenied)
        return "Grant the permission to post input events before retrying " + action + ".";
    return "Grant Accessibility permission before retrying " + action + ".";
}

DesktopActionFailure WindowManagementActionOutcome::refusal(const std::exception_ptr& error,
                                                            const std::string& action) {
    // An owner that did not answer in time was sent nothing: the window is as it was, and the
    // request may be asked again once the application answers.
    if (const auto* tovikError = platform::errorAs<TovikError>(error); tovikError && tovikError->is<TovikError::Timeout>())
        return DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, WindowActionRefusalReason::targetUnavailable,
            platform::localizedDescriptionOf(error),
            "The window's application did not answer in time and nothing was sent; retry once it answers.",
            platform::descriptionOf(error), std::nullopt);
    const WindowActionRefusalReason reason = refusalReason(error);
    const auto permission = reason == WindowActionRefusalReason::permissionDenied ? permissionCodeOf(error) : std::nullopt;
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, reason, platform::localizedDescriptionOf(error),
        permission ? permissionHint(*permission, action) : refusalHint(reason, action), platform::descriptionOf(error),
        permission);
}

std::exception_ptr WindowManagementActionOutcome::geometryFailure(const std::string& action,
                                                                   const PinnedWindowGeometryFailure& failure) {
    const WindowActionDelivery delivery{WindowActionDelivery::Mechanism::accessibilityValue,
                                        WindowActionDelivery::Mode::background};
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
