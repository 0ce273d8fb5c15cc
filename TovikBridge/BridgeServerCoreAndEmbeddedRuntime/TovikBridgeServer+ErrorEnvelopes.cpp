/*
 * Turns whatever a bridge operation threw into the single error envelope that the reply carries.
 * The entry taking an exception pointer tries one error type after another, from ready envelopes
 * through action failures to the plain domain errors, and the first match wins. Helpers that
 * return an optional use an empty result to say that they have no mapping, so control goes on to
 * the next test and at last to a general internal error. Errors that speak about an action carry a
 * DesktopActionFailure, routed to the bridge, inside the envelope; the others go through
 * plainEnvelope with no outcome. No state is kept between calls, so the order of the tests is what
 * a change must respect.
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include <array>
#include <string_view>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeErrorWords.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/CaptureROIError.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationError.hpp"
#include "TovikAutomationKit/DialogLocation/DialogError.hpp"
#include "TovikAutomationKit/Dock/DockError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NotFoundError.hpp"
#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleReadOnlyFailureError.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleRefusalError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitOwnershipDiagnostic.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"

namespace tovik::bridge {

namespace {

using Code = TovikBridgeErrorCode;
using Kind = TovikBridgeErrorKind;
using Outcome = DesktopActionOutcome;

// Gives the context form of a standard code, its raw value behind the shared prefix: captureFailed
// becomes "standard_error:CAPTURE_FAILED".
std::string standardErrorContext(StandardErrorCode code) {
    return std::string(TovikBridgeErrorEnvelope::standardizedErrorContextPrefix) + std::string(platform::rawValue(code));
}

// Used for errors that say nothing about an action. An envelope made here has no action outcome,
// and its operationMayHaveCompleted() reads false, so a caller is not told that something may
// already have run.
TovikBridgeErrorEnvelope plainEnvelope(Code code, std::string message, std::optional<std::string> details,
                                       std::optional<TovikBridgePermissionKind> permission,
                                       std::optional<Kind> kind, std::optional<std::string> context) {
    return TovikBridgeErrorEnvelope(code, std::move(message), std::move(details), permission, kind,
                                    std::move(context), false);
}

// The permission an error reply names for a denied permission, decided once from the standard
// code of its cause, whichever road the error took: a refusal carries the code, a host error has
// its own.
std::optional<TovikBridgePermissionKind> envelopePermissionKind(const std::optional<StandardErrorCode>& code) {
    // An empty optional compares unequal to each of the codes, so a cause without a standard code
    // falls through to the empty result.
    if (code == StandardErrorCode::screenRecordingPermissionDenied)
        return TovikBridgePermissionKind::screenRecording;
    if (code == StandardErrorCode::accessibilityPermissionDenied)
        return TovikBridgePermissionKind::accessibility;
    if (code == StandardErrorCode::eventSynthesizingPermissionDenied)
        return TovikBridgePermissionKind::postEvent;
    // The two callers read an empty result differently: actionFailureEnvelope still answers
    // permissionDenied and merely names no permission, while the TovikError mapping takes it as
    // "not a permission error" and leaves the error unmapped.
    return std::nullopt;
}

// An application that kept its accessibility answers past the read's bound: a time-out of that
// application, which changed nothing and may be asked again once it answers; nothing is wrong
// with the request or the runtime.
TovikBridgeErrorEnvelope applicationTimeoutEnvelope(const CaptureError& error) {
    // Built as a refusal before dispatch, so that the envelope carries an outcome stating that
    // nothing was sent, which a plain timeout envelope could not say.
    const auto failure = DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable, errorEnvelopeMessage(error),
        "The application did not answer in time and nothing was changed; ask again once it answers.",
        errorEnvelopeDetails(error), std::nullopt);
    // The code is set to timeout here because actionFailureEnvelope, the usual road for such
    // failures, would answer internalError for this refusal reason.
    return TovikBridgeErrorEnvelope(Code::timeout, failure, errorEnvelopeDetails(error));
}

// Each path returns an envelope although the type is optional, and bridgeErrorEnvelope
// dereferences the result without a check. A branch that returned nothing would need a check added
// there too.
std::optional<TovikBridgeErrorEnvelope> desktopObservationEnvelope(const automation::DesktopObservationError& error) {
    using E = automation::DesktopObservationError;
    // Takes message and details from the error itself, so the branches below decide only the code
    // and the kind.
    auto envelope = [&](Code code, std::optional<Kind> kind) {
        return plainEnvelope(code, errorEnvelopeMessage(error), errorEnvelopeDetails(error), std::nullopt, kind,
                             std::nullopt);
    };
    // A gone application is named as one, so that the reply sends the agent to the listing of
    // applications rather than of the windows of one that is not there.
    if (const auto* missing = error.as<E::TargetNotFound>(); missing && missing->applicationGone)
        return envelope(Code::notFound, Kind::appNotFound);
    // A missing target whose application is gone has already returned above, so this line sees
    // only those whose application is not known to be gone. A changed target is reported the same
    // way, since the window asked for can no longer be matched.
    if (error.is<E::TargetNotFound>() || error.is<E::TargetChanged>())
        return envelope(Code::notFound, Kind::windowNotFound);
    if (error.is<E::UnsupportedTarget>())
        return envelope(Code::operationNotSupported, std::nullopt);
    // The remaining cases are answered as something the request has to change, for example a
    // window title that fits both "A" and "B".
    return envelope(Code::invalidRequest, std::nullopt);
}

// Sorts region errors by whose side they lie on: the request's, which the caller can correct, or
// the host's, which it cannot.
TovikBridgeErrorEnvelope captureROIEnvelope(const automation::CaptureROIError& error) {
    using K = automation::CaptureROIError::Kind;
    Code code = Code::invalidRequest;
    // There is no default label, so a kind added to the enum without a case here would keep the
    // initial invalidRequest. Give each new kind a place in one of the two groups.
    switch (error.kind()) {
    case K::invalidFormat:
    case K::invalidBounds:
    case K::exactWindowRequired:
    case K::missingExactWindowReceipt:
    case K::outOfBounds:
    case K::outputTooLarge:
        code = Code::invalidRequest;
        break;
    // These concern the source image, its scale or the host's handling of the region, so the
    // caller is not told that its request was invalid.
    case K::invalidSourceImage:
    case K::unsupportedScale:
    case K::hostDidNotApplyROI:
        code = Code::internalError;
        break;
    }
    // The context keeps the exact kind, which the two broad codes lose: outOfBounds gives
    // invalidRequest with "capture_roi:out_of_bounds".
    return plainEnvelope(code, errorEnvelopeMessage(error), errorEnvelopeDetails(error), std::nullopt, std::nullopt,
                         "capture_roi:" + std::string(error.stableCode()));
}

// Maps just the Dock errors that mean something was not found. The kind says what was missing, and
// for items the selector travels along as context.
std::optional<TovikBridgeErrorEnvelope> dockEnvelope(const automation::DockError& error) {
    using E = automation::DockError;
    // The code is fixed to notFound, so an error that means anything else must not be sent through
    // this lambda.
    auto envelope = [&](Kind kind, std::optional<std::string> context) {
        return plainEnvelope(Code::notFound, errorEnvelopeMessage(error), errorEnvelopeDetails(error), std::nullopt,
                             kind,
                             std::move(context));
    };
    if (const auto* item = error.as<E::ItemNotFound>())
        return envelope(Kind::dockItemNotFound, item->selector);
    if (const auto* item = error.as<E::MenuItemNotFound>())
        return envelope(Kind::menuItemNotFound, item->selector);
    if (error.is<E::DockNotFound>())
        return envelope(Kind::dockNotFound, std::nullopt);
    if (error.is<E::DockListNotFound>())
        return envelope(Kind::dockListNotFound, std::nullopt);
    if (error.is<E::PositionNotFound>())
        return envelope(Kind::positionNotFound, std::nullopt);
    // Other Dock errors, such as a failed launch, are left to the caller's fallback and end as
    // internalError.
    return std::nullopt;
}

// The words of a button no title of the dialog answered: the one asked for and, when they could
// be read, those the dialog offers.
std::string missingDialogButtonWords(const automation::DialogError::ButtonNotFound& missing) {
    // With "Save" asked for and "OK" and "Cancel" offered, the result is: The dialog has no button
    // 'Save'; it offers 'OK', 'Cancel'. Nothing was pressed.
    std::string words = "The dialog has no button '" + missing.buttonText + "'";
    // An empty list leaves the offer out altogether, because it can mean that the titles could not
    // be read and not that the dialog has no buttons.
    if (!missing.offeredButtons.empty()) {
        words += "; it offers ";
        for (std::size_t index = 0; index < missing.offeredButtons.size(); ++index)
            words += (index == 0 ? "'" : ", '") + missing.offeredButtons[index] + "'";
    }
    return words + ". Nothing was pressed.";
}

// A dialog that is not there, or holds no button or field the request names, is found so while
// the dialog is read, before anything is pressed or typed: refused, nothing sent, safe to ask
// again once the dialog has been looked at again. What a save's verification finds after the
// press is no such refusal, and is left to the road that pressed.
std::optional<TovikBridgeErrorEnvelope> dialogEnvelope(const automation::DialogError& error) {
    using E = automation::DialogError;
    // This must stay ahead of the other tests. The last return of this function accepts any case
    // that is left and says that nothing was sent, which would be untrue for a check made after
    // the press.
    if (error.is<E::FileVerificationFailed>() || error.is<E::FileSavedToUnexpectedDirectory>())
        return std::nullopt;
    const std::string listAgain = "List the dialog's elements again (`dialogListElements`) or inspect its window";
    // Wraps each case as a refusal before dispatch. The hint goes into the failure and the
    // envelope's details stay empty, so the advice is not given twice.
    auto refusal = [&](Code code, Outcome::RefusalReason reason, std::string message,
                       std::optional<std::string> hint, std::optional<Kind> kind,
                       std::optional<std::string> context) {
        const auto failure = DesktopActionFailure::preDispatchRefusal(Outcome::Route::bridge, reason, message,
                                                                      std::move(hint), std::nullopt, std::nullopt);
        return TovikBridgeErrorEnvelope(code, failure, std::nullopt, std::nullopt, kind, std::move(context));
    };
    // The title asked for is also sent as context, so that a client can read it without taking the
    // message apart.
    if (const auto* missing = error.as<E::ButtonNotFound>())
        return refusal(Code::notFound, Outcome::RefusalReason::targetUnavailable, missingDialogButtonWords(*missing),
                       listAgain + ", then click a button it offers.", Kind::elementNotFound, missing->buttonText);
    // A field that was not found, an index out of range and a dialog without fields share one
    // answer, because the next step is the same for all three: list the elements and name a field
    // that exists.
    if (error.is<E::FieldNotFound>() || error.is<E::InvalidFieldIndex>() || error.is<E::NoTextFields>())
        return refusal(Code::notFound, Outcome::RefusalReason::targetUnavailable,
                       errorEnvelopeMessage(error) + " Nothing was typed.",
                       listAgain + ", then name a field it offers.", Kind::elementNotFound, std::nullopt);
    // No kind is given here, unlike for a missing button or field, since the request did not name
    // an element that could be reported as missing.
    if (error.is<E::NoDismissButton>())
        return refusal(Code::notFound, Outcome::RefusalReason::targetUnavailable,
                       errorEnvelopeMessage(error) + " Nothing was pressed.",
                       listAgain + ", then click the button that closes it by its title.", std::nullopt,
                       std::nullopt);
    // Answered as unsupported and without a hint: looking at the dialog again would not change
    // this result.
    if (error.is<E::InputSuppressedUnderTests>())
        return refusal(Code::operationNotSupported, Outcome::RefusalReason::operationUnsupported,
                       errorEnvelopeMessage(error) + " Nothing was typed.", std::nullopt, std::nullopt,
                       std::nullopt);
    // Takes each remaining case, so from here on a new DialogError case is reported as "nothing
    // was sent". A case that can arise after input was delivered belongs in the first test
    // instead.
    return refusal(Code::notFound, Outcome::RefusalReason::targetUnavailable,
                   errorEnvelopeMessage(error) + " Nothing was sent.",
                   "Find the dialog again once it is open (`dialogFindActive`) or inspect the window that shows it, "
                   "then retry.",
                   std::nullopt, std::nullopt);
}

} // namespace

// Runs from the most specific knowledge to the least. Errors that already carry an envelope or an
// action outcome come first, then the domain errors, then a fallback that always answers, so each
// thrown error yields exactly one envelope.
TovikBridgeErrorEnvelope TovikBridgeServer::bridgeErrorEnvelope(const std::exception_ptr& thrown,
                                                                TovikBridgeOperation operation) {
    // Normalized once, so that the casts below and the final visit all look at the same error,
    // including exceptions that are not platform errors, such as a std::runtime_error.
    const auto error = platform::normalizeError(thrown);
    // A handler that threw a finished envelope has chosen its own code and context, so it is
    // returned unchanged.
    if (const auto* envelope = platform::errorAs<TovikBridgeErrorEnvelope>(error))
        return *envelope;
    if (auto envelope = captureOrActionFailureEnvelope(error))
        return *envelope;
    // Only the detection time-out is answered here; other CaptureError cases go on to the tests
    // below.
    if (const auto* capture = platform::errorAs<CaptureError>(error); capture && capture->is<CaptureError::DetectionTimedOut>())
        return applicationTimeoutEnvelope(*capture);
    // The hint is passed twice on purpose: once inside the failure, as the advice for the action,
    // and once as the envelope's details.
    if (const auto* refusal = platform::errorAs<ApplicationLifecycleRefusalError>(error)) {
        const auto failure = DesktopActionFailure::preDispatchRefusal(
            Outcome::Route::bridge, Outcome::RefusalReason::foregroundConsentRequired, refusal->userMessage(),
            refusal->hint(), std::nullopt, std::nullopt);
        return TovikBridgeErrorEnvelope(Code::internalError, failure, refusal->hint(), std::nullopt, std::nullopt,
                                        refusal->bridgeContext());
    }
    if (const auto* readOnly = platform::errorAs<ApplicationLifecycleReadOnlyFailureError>(error)) {
        const auto& underlying = readOnly->underlyingError();
        // This picks the overload that returns an optional, so an underlying error without a
        // mapping can be told apart and given internalError below.
        const auto mapped = bridgeErrorEnvelope(underlying, operation);
        // Code, details, permission and kind come from the mapping, but the message is the
        // underlying error's own and the context is replaced. For appNotFound("Notes") the reply
        // keeps the kind appNotFound, while its context is
        // "application_lifecycle_read_only:no_dispatch" instead of "Notes".
        return plainEnvelope(mapped ? mapped->errorCode() : Code::internalError, errorEnvelopeMessage(underlying),
                             mapped ? mapped->details() : std::nullopt, mapped ? mapped->permission() : std::nullopt,
                             mapped ? mapped->kind() : std::nullopt,
                             std::string(ApplicationLifecycleReadOnlyFailureError::bridgeContext));
    }
    // An empty mapping does not end the search; the error goes on and reaches the fallback if
    // nothing else takes it.
    if (const auto* tovikError = platform::errorAs<TovikError>(error))
        if (auto envelope = bridgeErrorEnvelope(*tovikError, operation))
            return *envelope;
    if (const auto* notFound = platform::errorAs<automation::NotFoundError>(error))
        if (auto envelope = bridgeErrorEnvelope(*notFound, operation))
            return *envelope;
    if (const auto* observation = platform::errorAs<automation::DesktopObservationError>(error))
        return *desktopObservationEnvelope(*observation);
    if (const auto* roi = platform::errorAs<automation::CaptureROIError>(error))
        return captureROIEnvelope(*roi);
    // The two save-verification cases come back empty and so reach the fallback, which makes no
    // claim that nothing was sent.
    if (const auto* dialog = platform::errorAs<automation::DialogError>(error))
        if (auto envelope = dialogEnvelope(*dialog))
            return *envelope;
    if (const auto* dock = platform::errorAs<automation::DockError>(error))
        if (auto envelope = dockEnvelope(*dock))
            return *envelope;
    // The last resort. It keeps the error's own message and says nothing about kind, permission or
    // context.
    return platform::visitError(error, [](const platform::Error& other) {
        return plainEnvelope(Code::internalError, errorEnvelopeMessage(other), errorEnvelopeDetails(other),
                             std::nullopt, std::nullopt,
                             std::nullopt);
    });
}

// Handles the errors that need more than a plain envelope: a capture ownership diagnostic, which
// is attached whole, and failures that must state what became of an action. Empty means that the
// error is neither.
std::optional<TovikBridgeErrorEnvelope> TovikBridgeServer::captureOrActionFailureEnvelope(
    const std::exception_ptr& error) {
    // The context presents this to clients as a failed capture, while the diagnostic itself
    // travels in the envelope's last argument.
    if (const auto* diagnostic = platform::errorAs<ScreenCaptureKitOwnershipDiagnostic>(error))
        return TovikBridgeErrorEnvelope(Code::internalError, diagnostic->userMessage(), std::nullopt, std::nullopt,
                                        std::nullopt, standardErrorContext(StandardErrorCode::captureFailed), false,
                                        *diagnostic);
    if (const auto* failure = platform::errorAs<DesktopActionFailure>(error))
        return actionFailureEnvelope(*failure, errorEnvelopeDetails(*failure));
    // The input may have been partly delivered, so the failure is built as indeterminate and the
    // envelope reports that the operation may have completed. Turning this into a refusal would
    // invite a retry that repeats the input.
    if (const auto* input = platform::errorAs<automation::InputDeliveryIndeterminateError>(error)) {
        // The count is optional at two points: it may be unknown, and make() itself gives none for
        // 0. A count of 3 is reported as 3 units.
        const auto failure = DesktopActionFailure::indeterminate(
            Outcome::Route::bridge, input->delivery(), Outcome::IndeterminateEvidence::completionUnknown,
            input->emittedUnitCount() ? Outcome::DispatchUnitCount::make(*input->emittedUnitCount()) : std::nullopt,
            errorEnvelopeMessage(*input), "Observe the target before retrying this operation.",
            input->causeDescription());
        return TovikBridgeErrorEnvelope(Code::internalError, failure, errorEnvelopeDetails(*input));
    }
    return std::nullopt;
}

TovikBridgeErrorEnvelope TovikBridgeServer::actionFailureEnvelope(const DesktopActionFailure& failure,
                                                                 std::optional<std::string> details) {
    // Rewrites the route to the bridge, whichever route the action took on the host; hint, cause
    // and standard code are read from the routed copy.
    const DesktopActionFailure routed = failure.routed(Outcome::Route::bridge);
    if (routed.outcome().refusalReason() != Outcome::RefusalReason::permissionDenied)
        return TovikBridgeErrorEnvelope(Code::internalError, routed, std::move(details));
    // The code follows from the refusal reason alone and the permission from the standard code. A
    // refusal without a standard code is therefore still permissionDenied, with no permission
    // named.
    return TovikBridgeErrorEnvelope(Code::permissionDenied, routed, std::move(details),
                                    envelopePermissionKind(routed.standardErrorCode()));
}

// Shared by the TovikError cases whose code is notFound and which have a kind; the context holds
// the name, criteria or id that was looked for.
TovikBridgeErrorEnvelope TovikBridgeServer::notFoundEnvelope(const TovikError& error, TovikBridgeErrorKind kind,
                                                             std::optional<std::string> context) {
    return plainEnvelope(Code::notFound, errorEnvelopeMessage(error), errorEnvelopeDetails(error), std::nullopt, kind,
                         std::move(context));
}

// Maps a TovikError by its case. An empty result means that the case has no bridge meaning of its
// own, and the callers then answer internalError.
std::optional<TovikBridgeErrorEnvelope> TovikBridgeServer::bridgeErrorEnvelope(const TovikError& error,
                                                                               TovikBridgeOperation operation) {
    using E = TovikError;
    const auto description = errorEnvelopeMessage(error);
    // For the cases that have no kind; a case that needs one goes through notFoundEnvelope or
    // plainEnvelope instead.
    auto plain = [&](Code code, std::string message, std::optional<TovikBridgePermissionKind> permission,
                     std::optional<std::string> context) {
        return plainEnvelope(code, std::move(message), errorEnvelopeDetails(error), permission, std::nullopt,
                             std::move(context));
    };
    if (const auto* c = error.as<E::AppNotFound>())
        return notFoundEnvelope(error, Kind::appNotFound, c->name);
    if (const auto* c = error.as<E::WindowNotFound>())
        return notFoundEnvelope(error, Kind::windowNotFound, c->criteria);
    if (const auto* c = error.as<E::ElementNotFound>())
        return notFoundEnvelope(error, Kind::elementNotFound, c->text);
    if (const auto* c = error.as<E::MenuNotFound>())
        return notFoundEnvelope(error, Kind::menuNotFound, c->application);
    if (const auto* c = error.as<E::MenuItemNotFound>())
        return notFoundEnvelope(error, Kind::menuItemNotFound, c->item);
    if (const auto* c = error.as<E::SnapshotNotFound>())
        return notFoundEnvelope(error, Kind::snapshotNotFound, c->id);
    // Shares its kind with SnapshotNotFound, but there is no id to report, so the context holds
    // the message.
    if (const auto* c = error.as<E::SnapshotNotAvailable>())
        return notFoundEnvelope(error, Kind::snapshotNotFound, c->message);
    // A stale snapshot was found but no longer fits, so it is an invalid request and not a
    // notFound, and the kind tells it apart from other invalid requests.
    if (const auto* c = error.as<E::SnapshotStale>())
        return plainEnvelope(Code::invalidRequest, description, errorEnvelopeDetails(error), std::nullopt,
                             Kind::snapshotStale,
                             c->text);
    if (error.is<E::CaptureFailed>())
        return plain(Code::internalError, description, std::nullopt, standardErrorContext(StandardErrorCode::captureFailed));
    if (error.is<E::AccessibilityIncomplete>())
        return plain(Code::internalError, description, std::nullopt,
                     standardErrorContext(StandardErrorCode::accessibilityIncomplete));
    if (error.is<E::Timeout>() || error.is<E::CaptureTimeout>())
        return plain(Code::timeout, description, std::nullopt, std::nullopt);
    // This case and the three after it send the payload's own message instead of the description:
    // invalidInput("x must be positive") arrives as exactly those words.
    if (const auto* c = error.as<E::NotFound>())
        return plain(Code::notFound, c->message, std::nullopt, std::nullopt);
    if (const auto* c = error.as<E::InvalidInput>())
        return plain(Code::invalidRequest, c->message, std::nullopt, std::nullopt);
    if (const auto* c = error.as<E::ServiceUnavailable>())
        return plain(Code::operationNotSupported, c->message, std::nullopt, std::nullopt);
    // The one place where the operation is used: notImplemented("menus") during listMenus reads
    // "Operation listMenus is not supported: menus".
    if (const auto* c = error.as<E::NotImplemented>())
        return plain(Code::operationNotSupported,
                     "Operation " + std::string(platform::rawValue(operation)) + " is not supported: " + c->message,
                     std::nullopt, std::nullopt);
    // Permission errors are recognized by standard code and not by case, so they share one table
    // with refused actions.
    if (const auto permission = envelopePermissionKind(error.standardCode()))
        return plain(Code::permissionDenied, description, permission, std::nullopt);
    return std::nullopt;
}

// Handles missing menu items itself, because the context of the error can name the item; the rest
// is converted to a TovikError and mapped by its case.
std::optional<TovikBridgeErrorEnvelope> TovikBridgeServer::bridgeErrorEnvelope(const automation::NotFoundError& error,
                                                                               TovikBridgeOperation operation) {
    const auto& context = error.context();
    if (error.standardCode() == StandardErrorCode::menuNotFound && !context.empty()) {
        std::optional<std::string> envelopeContext;
        bool named = false;
        // The order of the keys is the order of preference, from the item itself to wider names.
        // With "item" set to "Edit" and "menuItem" set to "Copy", the context becomes "Copy".
        for (const auto key : std::array<std::string_view, 4>{"menuItem", "item", "submenu", "menuExtra"}) {
            if (const auto found = context.find(std::string(key)); found != context.end()) {
                envelopeContext = found->second;
                named = true;
                break;
            }
        }
        // A list of available items alone also shows that the menu was read and the item was
        // missing, so the kind is menuItemNotFound even though no name can be given as context.
        if (named || context.contains("availableItems"))
            return plainEnvelope(Code::notFound, error.userMessage(), errorEnvelopeDetails(error), std::nullopt,
                                 Kind::menuItemNotFound, std::move(envelopeContext));
    }
    // A menuNotFound without any of these keys comes here as well and is not reported as a missing
    // item.
    return bridgeErrorEnvelope(error.asTovikError(), operation);
}

// Finds the snapshot id that belongs to an answered desktop observation. The result is empty
// unless both the request and its response are observations.
std::optional<std::string> TovikBridgeServer::preservedSnapshotID(const TovikBridgeRequest& request,
                                                                  const std::optional<TovikBridgeResponse>& response) {
    const auto* observation = request.as<TovikBridgeRequest::DesktopObservation>();
    if (!observation || !response)
        return std::nullopt;
    const auto* answered = response->as<TovikBridgeResponse::DesktopObservation>();
    if (!answered)
        return std::nullopt;
    // The id that detection stored its elements under wins over the requested one, because it is
    // the one that the answer refers to.
    if (answered->value.elements)
        return answered->value.elements->snapshotId;
    // Without detected elements only the requested id is left, and it may itself be empty if the
    // request named none.
    return observation->value.output.snapshotID;
}

} // namespace tovik::bridge
