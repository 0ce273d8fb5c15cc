#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptBundle.hpp"

#include <optional>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"

// A bundle is a record of the lowest layer; checking one decodes the request and response it
// carries and applies the receipt rules to them, so the checks live with those rules.
namespace tovik::bridge {

namespace {

namespace Coding = TovikBridgeOperationReceiptCoding;
namespace Semantics = TovikBridgeOperationResultSemantics;
using Error = TovikBridgeOperationReceiptError;

void require(bool holds, std::string_view subject) {
    if (!holds)
        throw Error::receiptMismatch(std::string(subject));
}

constexpr std::string_view kSignedBytes = "the exported signature payload bytes";
constexpr std::string_view kRequestOrResponseBytes = "the exported request or response bytes";
constexpr std::string_view kBundle = "the exported verification bundle";

struct Decoded {
    TovikBridgeRequest request;
    TovikBridgeResponse response;
};

// The request and response as the bridge reads them, the request only if it may travel attested.
// Why they could not be read is not the verifier's concern: the bytes are simply not the
// exported ones.
std::optional<Decoded> decodeExported(const platform::Bytes& requestBytes, const platform::Bytes& responseBytes) {
    try {
        Decoded decoded{platform::json::decode<TovikBridgeRequest>(requestBytes, platform::json::CoderOptions::bridge()),
                        platform::json::decode<TovikBridgeResponse>(responseBytes, platform::json::CoderOptions::bridge())};
        if (!decoded.request.is<TovikBridgeRequest::ProjectedAction>())
            decoded.request.validateAttestedOperationCarriage(
                Semantics::requestPlan(decoded.request, Semantics::contextVocabulary()));
        return decoded;
    } catch (const platform::Error&) {
        // Records that validate while they are read refuse with their own errors; any of them
        // means the same here.
        return std::nullopt;
    }
}

} // namespace

void TovikBridgeOperationReceiptBundle::validateIntegrity() const {
    const TovikBridgeOperationReceiptPayload& payload = receipt.payload;
    const TovikBridgeListenerAttestation& listener = operationAttestation;
    const TovikBridgeOperationSessionAttestation& session = operationSessionAttestation;

    require(Coding::canonicalData(listener.unsignedPayload()) == canonicalListenerAttestationPayload &&
                Coding::canonicalData(session.unsignedPayload()) == canonicalSessionAttestationPayload &&
                Coding::canonicalData(payload) == canonicalReceiptPayload,
            kSignedBytes);

    listener.validateSignature();
    session.validateSignature(listener);
    receipt.validateSignature(listener.publicKey);

    const std::optional<Decoded> decoded = decodeExported(canonicalRequest, canonicalResponse);
    require(decoded.has_value(), kRequestOrResponseBytes);
    const TovikBridgeRequest& request = decoded->request;
    const TovikBridgeResponse& response = decoded->response;

    const std::uint64_t sequence = payload.sessionSequence().value();
    const bool consistent =
        Coding::canonicalData(request) == canonicalRequest && Coding::canonicalData(response) == canonicalResponse &&
        payload.schemaVersion() == 1 &&
        payload.requestID() == Coding::deterministicRequestID(payload.sessionID(), payload.sessionSequence()) &&
        payload.sessionID() == session.sessionID &&
        // A sequence is unsigned and the budget signed: the budget is checked positive first.
        session.maximumRequestCount >= 1 && sequence < static_cast<std::uint64_t>(session.maximumRequestCount) &&
        Coding::sha256(Coding::canonicalData(session)) == payload.sessionAttestationSHA256() &&
        payload.listenerInstanceID() == listener.listenerInstanceID &&
        Coding::sha256(listener.publicKey) == payload.listenerPublicKeySHA256() && payload.host() == listener.host &&
        payload.clientInstanceID() == session.clientInstanceID && payload.client() == session.client &&
        payload.client().processIdentifier >= 1 && payload.client().processStartIdentity != 0 &&
        !payload.client().codeSignatureHash.empty() && payload.operation() == request.operation() &&
        Coding::sha256(canonicalRequest) == payload.requestSHA256() &&
        Coding::sha256(canonicalResponse) == payload.responseSHA256() &&
        payload.outcome() == TovikBridgeOperationReceiptSemantics::outcome(response) &&
        payload.remainingClaimCount() >= 0 && payload.remainingClaimCount() < session.maximumRequestCount &&
        payload.startedAtUnixMilliseconds() >= 1 &&
        payload.completedAtUnixMilliseconds() >= payload.startedAtUnixMilliseconds();
    require(consistent, kBundle);

    const TovikBridgeRequestPlan plan = Semantics::requestPlan(request, Semantics::contextVocabulary());
    TovikBridgeOperationReceiptSemantics::validateTargetAttribution(payload, plan, response);

    // Certification evidence is bound to the listener that signed this very bundle.
    if (const auto* certification = response.as<TovikBridgeResponse::CertificationProducerAttestation>()) {
        if (const auto* asked = request.payload<TovikBridgeRequest::CertificationProducerAttestation>())
            certification->value.validate(*asked, listener);
    }
}

void TovikBridgeOperationReceiptBundle::validate(const TovikBridgeOperationReceiptTrustAnchor& trustAnchor) const {
    require(trustAnchor.matches(operationAttestation), "the independently trusted listener anchor");
    validateIntegrity();
}

} // namespace tovik::bridge
