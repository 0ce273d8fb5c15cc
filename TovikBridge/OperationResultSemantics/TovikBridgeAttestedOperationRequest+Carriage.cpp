/*
 * Decides whether a request may be carried as an attested operation. The request's case is judged
 * first; if that leaves the matter open, its plan is consulted and a mutating one is refused. One
 * entry point builds the plan itself and returns the request, while the other takes a plan from
 * its caller. Both report a refusal as an invalid-request error envelope.
 */
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeAttestedOperationRequest.hpp"

#include <string>

#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestCarriage.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"

namespace tovik::bridge {

namespace carriage = TovikBridgeRequestCarriage;

namespace {

// Never returning is what lets the refused cases below end without a break; otherwise control
// would run on into the accepted case.
[[noreturn]] void refuse(std::string_view message) {
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest, std::string(message));
}

} // namespace

// The one carriage rule that needs the plan; the rules the case decides are the envelope's.
std::optional<std::string_view>
TovikBridgeRequestCarriage::attestedCarriageByPlan(const TovikBridgeRequestPlan& plan) {
    if (plan.isMutating())
        return "Mutating attested Bridge operations require action outcome carriage";
    return std::nullopt;
}

const TovikBridgeRequest& TovikBridgeAttestedOperationRequest::validatedRequest() const {
    // Comes first, so the case rules and the planner only see a request whose envelope has passed.
    validateEnvelope();
    const carriage::CaseVerdict verdict = carriage::attestedCarriageByCase(request);
    switch (verdict.kind) {
    case carriage::CaseVerdict::Kind::refused:
        refuse(verdict.message);
    case carriage::CaseVerdict::Kind::accepted:
        return request;
    case carriage::CaseVerdict::Kind::needsPlan:
        break;
    }
    // Only an ordinary request is planned here: its plan never unwraps anything.
    const TovikBridgeRequestPlan plan = TovikBridgeOperationResultSemantics::requestPlan(
        request, TovikBridgeOperationResultSemantics::contextVocabulary());
    if (auto refusal = carriage::attestedCarriageByPlan(plan))
        refuse(*refusal);
    return request;
}

// The caller must pass the plan made for this very request; the two are not compared here.
void TovikBridgeRequest::validateAttestedOperationCarriage(const TovikBridgeRequestPlan& plan) const {
    const carriage::CaseVerdict verdict = carriage::attestedCarriageByCase(*this);
    switch (verdict.kind) {
    case carriage::CaseVerdict::Kind::refused:
        refuse(verdict.message);
    case carriage::CaseVerdict::Kind::accepted:
        return;
    case carriage::CaseVerdict::Kind::needsPlan:
        break;
    }
    if (auto refusal = carriage::attestedCarriageByPlan(plan))
        refuse(*refusal);
}

} // namespace tovik::bridge
