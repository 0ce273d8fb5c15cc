#pragma once

// The server's attested road served as request intake hands it an operation, for tests: the
// request inside its attestation under an authority, and the bundle a client rebuilds from the
// signed answer. Nothing here is used outside tests.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptAuthority.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptBundle.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge::fakes {

// An answer as the client receives it, and the bundle the client rebuilds from it when it came
// signed.
struct AttestedRoadAnswer {
    TovikBridgeResponse response;
    std::optional<TovikBridgeOperationReceiptBundle> bundle;
};

// `request` as the attested operation at `sequence` of `session`, for the listener instance
// `listenerInstanceID`, with the request id the client derives.
inline TovikBridgeAttestedOperationRequest
attestedRequest(const platform::UUID& listenerInstanceID,
                const TovikBridgeOperationSessionAttestation& session,
                TovikBridgeOperationSessionSequence sequence, TovikBridgeRequest request) {
    return TovikBridgeAttestedOperationRequest{
        TovikBridgeOperationReceiptCoding::deterministicRequestID(session.sessionID, sequence),
        session.sessionID,
        sequence,
        listenerInstanceID,
        session.clientInstanceID,
        session.client,
        std::move(request)};
}

// `request` sent at `sequence` of `session` under `authority`, from `peer`.
inline AttestedRoadAnswer serveOnAttestedRoad(
    TovikBridgeServer& host, const std::shared_ptr<TovikBridgeOperationReceiptAuthority>& authority,
    const TovikBridgeOperationSessionAttestation& session, TovikBridgeOperationSessionSequence sequence,
    const TovikBridgeRequest& request, const TovikBridgePeer& peer) {
    namespace Coding = TovikBridgeOperationReceiptCoding;
    const TovikBridgeAttestedOperationRequest attested =
        attestedRequest(authority->attestation().listenerInstanceID, session, sequence, request);
    const platform::Bytes bytes = TovikBridgeRequestContext::operationReceiptAuthority().withValue(
        authority, [&] { return host.handleDecoded(TovikBridgeRequest::attestedOperation(attested), peer); });
    auto decoded = platform::json::decode<TovikBridgeResponse>(bytes, platform::json::CoderOptions::bridge());
    const auto* signed_ = decoded.as<TovikBridgeResponse::AttestedOperation>();
    if (!signed_)
        return AttestedRoadAnswer{std::move(decoded), std::nullopt};
    const auto& listener = authority->attestation();
    const auto& receipt = signed_->value->receipt;
    return AttestedRoadAnswer{
        signed_->value->response,
        TovikBridgeOperationReceiptBundle{
            listener, session, receipt, Coding::canonicalData(listener.unsignedPayload()),
            Coding::canonicalData(session.unsignedPayload()), Coding::canonicalData(receipt.payload),
            Coding::canonicalData(request), Coding::canonicalData(signed_->value->response)}};
}

// A signed answer and its bundle.
struct SignedRoadAnswer {
    TovikBridgeResponse response;
    TovikBridgeOperationReceiptBundle bundle;
};

// As `serveOnAttestedRoad`; an unsigned answer is a failure of the test's premise and throws.
inline SignedRoadAnswer serveSigned(TovikBridgeServer& host,
                                    const std::shared_ptr<TovikBridgeOperationReceiptAuthority>& authority,
                                    const TovikBridgeOperationSessionAttestation& session,
                                    TovikBridgeOperationSessionSequence sequence,
                                    const TovikBridgeRequest& request, const TovikBridgePeer& peer) {
    AttestedRoadAnswer answer = serveOnAttestedRoad(host, authority, session, sequence, request, peer);
    if (!answer.bundle)
        throw std::logic_error(
            "answered unsigned: " +
            platform::json::encode(answer.response, platform::json::CoderOptions::bridge()));
    return SignedRoadAnswer{std::move(answer.response), *std::move(answer.bundle)};
}

} // namespace tovik::bridge::fakes
