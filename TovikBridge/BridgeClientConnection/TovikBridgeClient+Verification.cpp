/*
 * Decides whether a host reply may be handed on as the answer to one request. Without an attested
 * context the reply passes through with no bundle, unless it claims attestation. With a context
 * just two results are returned: a validated rollover refusal, or a response whose receipt agrees
 * in signatures, identities, digests and counts. The session, listener and sequence come from the
 * context, so a reply is measured against facts the client already held. The first failing check
 * throws, and no client field is changed along the way.
 */
#include <regex>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"

namespace tovik::bridge {

namespace {

using ReceiptError = TovikBridgeOperationReceiptError;

// "invalidRequest" → "invalid_request".
std::string snakeCased(std::string_view camelCase) {
    // Splits only where a lowercase letter meets an uppercase one, so runs of capitals stay
    // joined: "hostURLError" becomes "host_URLError" and then "host_urlerror".
    static const std::regex boundary("([a-z])([A-Z])");
    return platform::text::lowercased(std::regex_replace(std::string(camelCase), boundary, "$1_$2"));
}

template <typename T> std::string canonicalSHA256(const T& value) {
    return TovikBridgeOperationReceiptCoding::sha256(TovikBridgeOperationReceiptCoding::canonicalData(value));
}

} // namespace

TovikBridgeVerifiedResponse TovikBridgeClient::verifyAttestedResponse(
    const TovikBridgeResponse& response, const std::optional<TovikBridgeAttestedRequestContext>& context,
    const std::optional<TovikBridgeConnectedHostIdentity>& connectedHost) const {
    const bool isReceipt = response.is<TovikBridgeResponse::AttestedOperation>();
    const auto* refusal = responsePayload<TovikBridgeResponse::OperationSessionRollover>(response);
    if (!context) {
        // Either envelope presupposes a reservation, and without one there is nothing to check it
        // against. A plain error reply is not caught here and goes back as a terminal response.
        if (isReceipt || refusal)
            throw ReceiptError::receiptMismatch("an unrequested receipt or operation session rollover envelope");
        return TovikBridgeVerifiedResponse::terminal(response, std::nullopt, connectedHost);
    }
    const auto& reservation = context->reservation;
    const auto& listener = reservation.listenerAttestation;
    const auto& session = reservation.sessionAttestation;

    // A rollover arrives outside a receipt, so it is handled before a receipt is demanded below.
    if (refusal) {
        refusal->validate(listener, session, context->attestedRequest);
        return TovikBridgeVerifiedResponse::rollover(*refusal);
    }
    // An error outside a receipt carries no signature, so it is thrown rather than returned as the
    // host's answer. An error wrapped in a receipt goes through the checks below instead.
    if (const auto* envelope = responsePayload<TovikBridgeResponse::Error>(response))
        throw ReceiptError::unsignedHostFailure(std::string(platform::rawValue(context->request.operation())),
                                                snakeCased(platform::rawValue(envelope->errorCode())),
                                                envelope->message(), envelope->details());
    const auto* attested = responsePayload<TovikBridgeResponse::AttestedOperation>(response);
    if (!attested)
        throw ReceiptError::receiptMismatch("the required receipt envelope (received response family: " +
                                            std::string(platform::rawValue(response.caseKey())) + ")");
    const TovikBridgeResponse& inner = attested->response;
    if (inner.is<TovikBridgeResponse::AttestedOperation>()) throw ReceiptError::receiptMismatch("a nested receipt envelope");

    const auto& receipt = attested->receipt;
    const auto& payload = receipt.payload;
    // Both signatures are checked against the reserved listener, not a key taken from the reply.
    // They come first because the comparisons below prove nothing about an unsigned payload.
    session.validateSignature(listener);
    receipt.validateSignature(listener.publicKey);
    if (payload.schemaVersion() != 1) throw ReceiptError::receiptMismatch("schema_version");

    // The request ID must equal both the reserved one and the one derived from session and
    // sequence, so a receipt for sequence 4 cannot answer sequence 5. The digest covers the whole
    // attestation, not just its ID.
    const bool sessionFacts =
        payload.requestID() == reservation.requestID &&
        payload.requestID() ==
            TovikBridgeOperationReceiptCoding::deterministicRequestID(session.sessionID, reservation.sequence) &&
        payload.sessionID() == session.sessionID && payload.sessionSequence() == reservation.sequence &&
        payload.sessionAttestationSHA256() == canonicalSHA256(session) &&
        payload.clientInstanceID() == session.clientInstanceID;
    if (!sessionFacts) throw ReceiptError::receiptMismatch("operation session facts");

    const bool listenerIdentity = payload.listenerInstanceID() == listener.listenerInstanceID &&
                                  payload.listenerPublicKeySHA256() ==
                                      TovikBridgeOperationReceiptCoding::sha256(listener.publicKey) &&
                                  payload.host() == listener.host;
    if (!listenerIdentity) throw ReceiptError::receiptMismatch("listener identity");

    if (payload.client() != reservation.clientIdentity || payload.client() != session.client)
        throw ReceiptError::receiptMismatch("client identity");

    // Digests and outcome are recomputed from the request and the unwrapped response. With a
    // maximum of 8 requests, a remaining count of 0 to 7 passes and 8 fails, as it would leave no
    // claim for this request. Equal start and completion times pass.
    const bool operationFacts =
        payload.operation() == context->request.operation() &&
        payload.requestSHA256() == canonicalSHA256(context->request) &&
        payload.responseSHA256() == canonicalSHA256(inner) &&
        payload.outcome() == TovikBridgeOperationReceiptSemantics::outcome(inner) && payload.remainingClaimCount() >= 0 &&
        payload.remainingClaimCount() < session.maximumRequestCount &&
        payload.completedAtUnixMilliseconds() >= payload.startedAtUnixMilliseconds();
    if (!operationFacts) throw ReceiptError::receiptMismatch("operation facts");

    // The plan under the vocabulary the running task judges with, as the host signed under its own.
    const auto plan =
        TovikBridgeOperationResultSemantics::requestPlan(context->request, TovikBridgeOperationResultSemantics::contextVocabulary());
    TovikBridgeOperationReceiptSemantics::validateTargetAttribution(payload, plan, inner);

    namespace Coding = TovikBridgeOperationReceiptCoding;
    TovikBridgeOperationReceiptBundle bundle{listener,
                                             session,
                                             receipt,
                                             Coding::canonicalData(listener.unsignedPayload()),
                                             Coding::canonicalData(session.unsignedPayload()),
                                             Coding::canonicalData(payload),
                                             Coding::canonicalData(context->request),
                                             Coding::canonicalData(inner)};
    // Has to run before the bundle is moved into the result.
    bundle.validateIntegrity();
    return TovikBridgeVerifiedResponse::terminal(inner, std::move(bundle), connectedHost);
}

} // namespace tovik::bridge
