#include <cerrno>
#include <memory>
#include <stop_token>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientOperationSessionError.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeHostDeparture.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgePostDispatchFailure.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeUnansweredRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"

namespace tovik::bridge {

namespace {

using SessionError = TovikBridgeClientOperationSessionError;

bool isCancellation(const std::exception_ptr& error) {
    return platform::errorAs<platform::CancellationError>(error) != nullptr;
}

std::optional<platform::UUID> requestIDOf(const std::optional<TovikBridgeAttestedRequestContext>& context) {
    if (!context)
        return std::nullopt;
    return context->reservation.requestID;
}

DesktopActionOutcome::RefusalReason refusalReasonOf(TovikBridgeErrorCode code) {
    using Reason = DesktopActionOutcome::RefusalReason;
    switch (code) {
    case TovikBridgeErrorCode::permissionDenied: return Reason::permissionDenied;
    case TovikBridgeErrorCode::notFound: return Reason::targetUnavailable;
    case TovikBridgeErrorCode::timeout: return Reason::requestCancelled;
    case TovikBridgeErrorCode::invalidRequest:
    case TovikBridgeErrorCode::decodingFailed: return Reason::invalidRequest;
    case TovikBridgeErrorCode::operationNotSupported: return Reason::operationUnsupported;
    case TovikBridgeErrorCode::serverBusy:
    case TovikBridgeErrorCode::unauthorizedClient: return Reason::transportSessionUnavailable;
    case TovikBridgeErrorCode::versionMismatch:
    case TovikBridgeErrorCode::internalError: return Reason::runtimeIncompatible;
    }
    return Reason::runtimeIncompatible;
}

// A change the host answered with an error of its own that it could not sign (its receipt
// archive full, say): the host's account, which says whether the change may have been carried
// out. It comes from the very host the request was sent to, whose live identity the connection
// proved. Its words are kept; only what may have happened is told by the client.
DesktopActionFailure unsignedHostAnswer(const TovikBridgeErrorEnvelope& answer, TovikBridgeOperation operation,
                                        const std::string& socketPath, const std::optional<platform::UUID>& requestID) {
    const std::string named(platform::rawValue(operation));
    if (!answer.operationMayHaveCompleted())
        return DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::bridge, refusalReasonOf(answer.errorCode()),
            "Bridge host at " + socketPath + " refused " + named + " without a signed receipt, and " + named +
                " was not dispatched: " + answer.message(),
            "Mend what the host names before retrying; nothing was sent.", answer.details(), std::nullopt);
    std::string message = "Bridge host at " + socketPath + " answered " + named + " without a signed receipt after " +
                          named + " was dispatched: " + answer.message() + "; outcome is indeterminate; do not retry";
    if (requestID) message += "; request_id=" + platform::text::lowercased(requestID->uuidString());
    return DesktopActionFailure::indeterminate(DesktopActionOutcome::Route::bridge, std::nullopt,
                                               DesktopActionOutcome::IndeterminateEvidence::responseLost, std::nullopt,
                                               std::move(message), "Observe the target before retrying this operation.",
                                               answer.details());
}

// A host with no file descriptor left read nothing of the request: a read is told that, and a
// change is refused, nothing dispatched. Retrying later is safe; the host's own words are kept.
TovikBridgeErrorEnvelope noDescriptorHostRefusal(const TovikBridgeErrorEnvelope& hostAnswer,
                                                 const std::string& socketPath) {
    return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::serverBusy,
                                    "Bridge host at " + socketPath +
                                        " has no file descriptor left: it read nothing of the request; retrying later "
                                        "is safe",
                                    hostAnswer.message() + ". " + hostAnswer.details().value_or(""));
}

DesktopActionFailure noDescriptorHostActionRefusal(const TovikBridgeErrorEnvelope& hostAnswer,
                                                   TovikBridgeOperation operation, const std::string& socketPath) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::bridge, DesktopActionOutcome::RefusalReason::transportSessionUnavailable,
        "Bridge host at " + socketPath + " has no file descriptor left: it read nothing of " +
            std::string(platform::rawValue(operation)) + ", which was not dispatched.",
        "Retry once the host has descriptors again; it refused the request before reading it.",
        hostAnswer.message() + ". " + hostAnswer.details().value_or(""), std::nullopt);
}

// What a request whose host went away fails with: a read's envelope, or a change's failure.
[[noreturn]] void throwDeparture(const TovikBridgeHostDeparture& departure, bool mutating,
                                 TovikBridgeOperation operation, const std::optional<platform::UUID>& requestID,
                                 const std::string& socketPath) {
    if (mutating)
        throw departure.mutationFailure(operation, socketPath, requestID);
    throw departure.readFailure(operation, socketPath);
}

} // namespace

void TovikBridgeClient::invalidateOperationSession(
    const std::optional<TovikBridgeAttestedRequestContext>& context) {
    if (context)
        invalidateOperationSession(context->reservation.sessionAttestation.sessionID,
                                   context->reservation.epoch);
}

TovikBridgePreparedRequest TovikBridgeClient::prepareWireRequest(const TovikBridgeRequest& request,
                                                                 const platform::Deadline& deadline) {
    if (request.is<TovikBridgeRequest::Handshake>())
        return TovikBridgePreparedRequest{request, std::nullopt, std::nullopt};
    for (;;) {
        platform::checkCancellation();
        std::optional<TovikBridgeClientOperationSessionReservation> reservation;
        try {
            reservation = reserveOperationSession();
        } catch (const SessionError& error) {
            const auto* renewal = error.as<SessionError::RenewalRequired>();
            if (!renewal)
                throw;
            const auto left = deadline.remaining();
            if (left <= std::chrono::nanoseconds::zero())
                throw platform::PosixError(ETIMEDOUT, "send");
            (void)renewOperationSession(renewal->sessionID, std::chrono::duration<double>(left).count());
            continue;
        }
        if (!reservation) {
            return actor_.run([&] {
                std::optional<TovikBridgeReceiptlessHostReservation> host;
                if (hasSuccessfulHandshake_ && !operationAttestation_ && receiptlessAuthenticatedHost_)
                    host = TovikBridgeReceiptlessHostReservation{receiptlessAuthenticationEpoch_,
                                                                 *receiptlessAuthenticatedHost_};
                return TovikBridgePreparedRequest{request, std::nullopt, std::move(host)};
            });
        }
        TovikBridgeAttestedOperationRequest attested{reservation->requestID,
                                                     reservation->sessionAttestation.sessionID,
                                                     reservation->sequence,
                                                     reservation->listenerAttestation.listenerInstanceID,
                                                     operationClientInstanceID_,
                                                     reservation->clientIdentity,
                                                     request};
        auto wire = TovikBridgeRequest::attestedOperation(attested);
        return TovikBridgePreparedRequest{
            std::move(wire),
            TovikBridgeAttestedRequestContext{std::move(*reservation), std::move(attested), request},
            std::nullopt};
    }
}

TovikBridgePreparedRequest TovikBridgeClient::preparedOrMappedFailure(
    const TovikBridgeRequest& request, const TovikBridgeRequestPlan& plan, const platform::Deadline& deadline,
    TovikBridgeOperationReceiptRequirement requirement) {
    const bool mutating = plan.isMutating();
    const auto operation = plan.request().operation();
    try {
        auto prepared = prepareWireRequest(request, deadline);
        if (requirement == TovikBridgeOperationReceiptRequirement::required && !prepared.context)
            throw SessionError::handshakeRequired();
        return prepared;
    } catch (...) {
        const auto error = platform::normalizeError(std::current_exception());
        if (isCancellation(error)) {
            const bool attestedOrUnnegotiated =
                actor_.run([&] { return !hasSuccessfulHandshake_ || operationAttestation_.has_value(); });
            if (mutating && attestedOrUnnegotiated)
                throw preTransportRequestCancelledFailure(operation);
            throw platform::CancellationError();
        }
        if (mutating)
            throw preTransportSessionUnavailableFailure(operation, error);
        std::rethrow_exception(error);
    }
}

void TovikBridgeClient::checkCancellationBeforeTransport(const TovikBridgeRequestPlan& plan,
                                                         const TovikBridgePreparedRequest& prepared) {
    if (!platform::isCancelled())
        return;
    // The reserved sequence number will never reach the host.
    invalidateOperationSession(prepared.context);
    if (plan.isMutating() && prepared.context)
        throw preTransportRequestCancelledFailure(plan.request().operation());
    throw platform::CancellationError();
}

void TovikBridgeClient::recordOperationSessionTransportFailure(
    const std::exception_ptr& error, const std::optional<TovikBridgeAttestedRequestContext>& context) {
    if (!context)
        return;
    const auto& sessionID = context->reservation.sessionAttestation.sessionID;
    if (operationSessionFailureRequiresColdHandshake(error))
        requireColdHandshakeRetainingOperationSession(sessionID, context->reservation.epoch);
    else
        invalidateOperationSession(sessionID, context->reservation.epoch);
}

TovikBridgeVerifiedResponse TovikBridgeClient::exchange(const TovikBridgePreparedRequest& prepared,
                                                        const TovikBridgeRequestPlan& plan,
                                                        const platform::Deadline& deadline) {
    const bool mutating = plan.isMutating();
    const auto operation = plan.request().operation();
    const auto& context = prepared.context;
    const auto invalidateBoth = [&] {
        invalidateOperationSession(context);
        invalidateReceiptlessAuthenticatedHost(prepared.receiptlessHostReservation);
    };

    platform::Bytes requestData;
    try {
        requestData = platform::bytesOf(platform::json::encode(prepared.request, encoder_));
    } catch (...) {
        invalidateOperationSession(context);
        throw;
    }
    if (deadline.hasPassed()) {
        invalidateOperationSession(context);
        throw platform::PosixError(ETIMEDOUT, "send", socketPath_);
    }

    TovikBridgeBlockingRequest blocking;
    blocking.socketPath = socketPath_;
    blocking.requestData = std::move(requestData);
    blocking.maxResponseBytes = maxResponseBytes_;
    blocking.deadline = deadline;
    // Every handshake proves its host: a client trusts only the teams it was given.
    blocking.authenticatesInitialListener = prepared.request.is<TovikBridgeRequest::Handshake>();
    if (context)
        blocking.expectedHost = TovikBridgeExpectedHost::attested(TovikBridgeExpectedListener{
            context->reservation.listenerAttestation, context->reservation.listenerLiveIdentity});
    else if (prepared.receiptlessHostReservation)
        blocking.expectedHost =
            TovikBridgeExpectedHost::authenticated(prepared.receiptlessHostReservation->host);
    blocking.hostAuthentication = hostAuthentication_;
    // Meant for a host this client reached before: nobody at the path then means that host went.
    const bool expectsHost = blocking.expectedHost.has_value();
    // A host that does not answer in this time is told as such, naming the time; the handshake's
    // caller tells its own, which it counts over all of its attempts.
    const auto allowed = deadline.remaining();
    const auto silence = [&](const std::exception_ptr& error,
                             bool dispatched) -> std::optional<TovikBridgeUnansweredRequest> {
        if (prepared.request.is<TovikBridgeRequest::Handshake>())
            return std::nullopt;
        return TovikBridgeUnansweredRequest::of(error, dispatched, allowed);
    };

    TovikBridgeBlockingResponse transported{{}, std::nullopt};
    try {
        const auto cancellation = std::make_shared<TovikBridgeClientConnectionCancellation>();
        const std::stop_callback onCancel(platform::detail::currentTaskContext().cancellation,
                                          [cancellation] { cancellation->cancel(); });
        const EnqueueTransport& enqueue = enqueueTransport_;
        transported = TovikBridgeBlockingIO::run(
            [&enqueue, &deadline](TovikBridgeBlockingIO::Job job) { enqueue(deadline, std::move(job)); },
            [blocking = std::move(blocking), cancellation] { return sendBlocking(blocking, *cancellation); });
    } catch (const TovikBridgePostDispatchFailure& failure) {
        invalidateBoth();
        // A host that went away is told as such, whatever the request; anything else after
        // dispatch is a lost response of a change, or the error itself of a read.
        const auto departure = TovikBridgeHostDeparture::afterDispatch(failure.underlying());
        if (departure)
            throwDeparture(*departure, mutating, operation, requestIDOf(context), socketPath_);
        if (const auto unanswered = silence(failure.underlying(), true)) {
            if (mutating)
                throw unanswered->mutationFailure(operation, socketPath_, requestIDOf(context));
            throw unanswered->readFailure(operation, socketPath_);
        }
        if (mutating)
            throw responseLostFailure(operation, platform::descriptionOf(failure.underlying()),
                                      requestIDOf(context));
        std::rethrow_exception(failure.underlying());
    } catch (...) {
        const auto error = platform::normalizeError(std::current_exception());
        recordOperationSessionTransportFailure(error, context);
        invalidateReceiptlessAuthenticatedHost(prepared.receiptlessHostReservation);
        if (isCancellation(error) && mutating && context)
            throw preTransportRequestCancelledFailure(operation);
        if (const auto departure = TovikBridgeHostDeparture::beforeDispatch(error, expectsHost))
            throwDeparture(*departure, mutating, operation, requestIDOf(context), socketPath_);
        if (const auto unanswered = silence(error, false)) {
            if (mutating)
                throw unanswered->mutationFailure(operation, socketPath_, requestIDOf(context));
            throw unanswered->readFailure(operation, socketPath_);
        }
        if (mutating && (context || prepared.receiptlessHostReservation))
            throw preTransportSessionUnavailableFailure(operation, error);
        std::rethrow_exception(error);
    }

    if (transported.data.empty()) {
        invalidateBoth();
        throwDeparture(TovikBridgeHostDeparture::closedWithoutAnswer(), mutating, operation, requestIDOf(context),
                       socketPath_);
    }

    std::optional<TovikBridgeResponse> response;
    try {
        response = platform::json::decode<TovikBridgeResponse>(transported.data, decoder_);
    } catch (...) {
        const std::string description = platform::descriptionOf(std::current_exception());
        invalidateBoth();
        if (mutating)
            throw responseLostFailure(operation, "Bridge response decoding failed: " + description,
                                      requestIDOf(context));
        throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::decodingFailed,
                                       "Bridge host returned an invalid response", description);
    }

    // A host with no place for the connection read nothing of the request: that is a refusal
    // before dispatch whatever the request, unsigned as the host's own answers are, and a retry
    // may find a free place.
    if (const auto* envelope = responsePayload<TovikBridgeResponse::Error>(*response);
        envelope && (TovikBridgeHost::isConnectionBusyRefusal(*envelope) ||
                     TovikBridgeHost::isNoDescriptorRefusal(*envelope))) {
        const bool noDescriptor = TovikBridgeHost::isNoDescriptorRefusal(*envelope);
        const auto busy = std::make_exception_ptr(noDescriptor ? noDescriptorHostRefusal(*envelope, socketPath_)
                                                               : busyHostRefusal(*envelope));
        recordOperationSessionTransportFailure(busy, context);
        invalidateReceiptlessAuthenticatedHost(prepared.receiptlessHostReservation);
        if (mutating && noDescriptor) throw noDescriptorHostActionRefusal(*envelope, operation, socketPath_);
        if (mutating) throw busyHostActionRefusal(operation, *envelope);
        std::rethrow_exception(busy);
    }

    if (const auto* envelope = responsePayload<TovikBridgeResponse::Error>(*response);
        envelope && context && mutating) {
        // As for every unsigned answer: the session stays, behind a fresh handshake.
        requireColdHandshakeRetainingOperationSession(context->reservation.sessionAttestation.sessionID,
                                                      context->reservation.epoch);
        throw unsignedHostAnswer(*envelope, operation, socketPath_, requestIDOf(context));
    }

    try {
        return verifyAttestedResponse(*response, context, transported.connectedHost);
    } catch (...) {
        const auto error = platform::normalizeError(std::current_exception());
        if (context) {
            const auto& reservation = context->reservation;
            if (response->is<TovikBridgeResponse::AttestedOperation>() ||
                response->is<TovikBridgeResponse::OperationSessionRollover>())
                invalidateOperationSession(context);
            else
                requireColdHandshakeRetainingOperationSession(reservation.sessionAttestation.sessionID,
                                                              reservation.epoch);
        }
        invalidateReceiptlessAuthenticatedHost(prepared.receiptlessHostReservation);
        if (mutating)
            throw responseLostFailure(operation,
                                      receiptValidationFailureDescription(
                                          error, context ? context->reservation.hostBuild : std::nullopt),
                                      requestIDOf(context));
        std::rethrow_exception(error);
    }
}

} // namespace tovik::bridge
