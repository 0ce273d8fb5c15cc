#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestCarriage.hpp"

#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

namespace tovik::bridge::TovikBridgeRequestCarriage {

using Request = TovikBridgeRequest;

std::optional<std::string_view> projectedActionRefusal(const TovikBridgeRequest& inner) {
    if (inner.is<Request::ProjectedAction>())
        return "Projected Bridge action requests cannot be nested";
    if (inner.is<Request::AttestedOperation>())
        return "Projected Bridge action requests cannot contain attested operations";
    if (inner.mayMutateDesktop())
        return std::nullopt;
    if (const auto* launch = inner.as<Request::LaunchApplicationWithOptions>();
        launch && launch->value.isSafeBackgroundNoOp())
        return std::nullopt;
    return "Projected Bridge action carriage requires a mutation or safe application check";
}

CaseVerdict attestedCarriageByCase(const TovikBridgeRequest& inner) {
    using Kind = CaseVerdict::Kind;
    if (inner.is<Request::Handshake>())
        return {Kind::refused, "Bridge handshakes cannot use operation receipt carriage"};
    if (const auto* projected = inner.as<Request::ProjectedAction>()) {
        if (auto refusal = projectedActionRefusal(projected->value->request))
            return {Kind::refused, *refusal};
        if (projected->value->request.is<Request::AttestedOperation>())
            return {Kind::refused, "Attested Bridge operation requests cannot be nested inside action carriage"};
        return {Kind::accepted, {}};
    }
    if (inner.is<Request::AttestedOperation>())
        return {Kind::refused, "Attested Bridge operation requests cannot be nested"};
    return {Kind::needsPlan, {}};
}

bool hasValidEnvelope(const TovikBridgeAttestedOperationRequest& request) {
    return request.requestID ==
           TovikBridgeOperationReceiptCoding::deterministicRequestID(request.sessionID, request.sessionSequence);
}

} // namespace tovik::bridge::TovikBridgeRequestCarriage
