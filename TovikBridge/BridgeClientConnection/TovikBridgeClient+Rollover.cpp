#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

namespace {

using Outcome = DesktopActionOutcome;
using Disposition = TovikBridgeOperationSessionRefusal::Disposition;

// A mutating request is refused before dispatch; any other gets a busy host's envelope.
[[noreturn]] void throwRolloverRefusal(bool mutating, std::string message, const char* hint,
                                       std::optional<std::string> causeDescription) {
    if (mutating)
        throw DesktopActionFailure::preDispatchRefusal(Outcome::Route::bridge,
                                                       Outcome::RefusalReason::transportSessionUnavailable,
                                                       std::move(message), hint, std::move(causeDescription),
                                                       std::nullopt);
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::serverBusy, std::move(message), std::move(causeDescription));
}

std::string rolloverOperationName(TovikBridgeOperation operation) { return std::string(platform::rawValue(operation)); }

} // namespace

void TovikBridgeClient::checkCancellationBeforeRolloverRetry(TovikBridgeOperation operation, bool mutating) {
    if (!platform::isCancelled()) return;
    if (mutating) throw preTransportRequestCancelledFailure(operation);
    throw platform::CancellationError();
}

void TovikBridgeClient::throwRepeatedRolloverRefusal(TovikBridgeOperation operation, bool mutating) {
    throwRolloverRefusal(mutating,
                         "Bridge operation session rolled over twice before " + rolloverOperationName(operation) +
                             " could be dispatched",
                         "Establish a fresh Bridge handshake before retrying.", std::nullopt);
}

void TovikBridgeClient::throwVerifiedRolloverUnavailable(TovikBridgeOperation operation, bool mutating) {
    throwRolloverRefusal(mutating,
                         "Bridge safely refused " + rolloverOperationName(operation) + " before dispatch, but no successor operation " +
                             "session is currently available",
                         "Retry after the Bridge host can persist a new operation session.", std::nullopt);
}

void TovikBridgeClient::throwVerifiedRolloverInstallationFailure(TovikBridgeOperation operation, bool mutating,
                                                                 const std::exception_ptr& cause) {
    throwRolloverRefusal(mutating,
                         "Bridge safely refused " + rolloverOperationName(operation) + " before dispatch, but its successor session " +
                             "could not be installed",
                         "Establish a fresh Bridge handshake before retrying.", platform::localizedDescriptionOf(cause));
}

void TovikBridgeClient::handleVerifiedRollover(const TovikBridgeOperationSessionRefusal& refusal,
                                               const std::optional<TovikBridgeAttestedRequestContext>& context,
                                               TovikBridgeOperation operation, bool mutating,
                                               bool mayRetryAfterRollover) {
    if (!context)
        throw TovikBridgeOperationReceiptError::receiptMismatch(
            "an operation session rollover without an attested request");
    const auto& reservation = context->reservation;
    const auto& successor = refusal.payload.successorSessionAttestation;
    if (refusal.payload.disposition != Disposition::sessionRolloverRequired || !successor) {
        invalidateOperationSession(reservation.sessionAttestation.sessionID, reservation.epoch);
        throwVerifiedRolloverUnavailable(operation, mutating);
    }
    try {
        (void)installOperationSession(*successor, reservation.listenerAttestation,
                                      reservation.sessionAttestation.sessionID, reservation.epoch);
    } catch (...) {
        throwVerifiedRolloverInstallationFailure(operation, mutating, platform::normalizeError(std::current_exception()));
    }
    if (!mayRetryAfterRollover) throwRepeatedRolloverRefusal(operation, mutating);
    checkCancellationBeforeRolloverRetry(operation, mutating);
}

} // namespace tovik::bridge
