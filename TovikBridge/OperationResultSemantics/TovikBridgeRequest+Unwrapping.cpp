#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"

#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeAttestedOperationRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestCarriage.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"

// Whether a wrapper's carriage holds can take the carried request's plan, so unwrapping is a
// rule of the plans rather than of the envelope that declares it.
namespace tovik::bridge {

const TovikBridgeRequest& TovikBridgeRequest::unwrappedOperationRequest() const {
    namespace carriage = TovikBridgeRequestCarriage;
    if (const auto* projected = as<ProjectedAction>()) {
        const TovikBridgeRequest& inner = projected->value->request;
        return carriage::projectedActionRefusal(inner) ? *this : inner;
    }
    const auto* attested = as<AttestedOperation>();
    if (attested == nullptr)
        return *this;
    const TovikBridgeAttestedOperationRequest& wrapper = *attested->value;
    if (!carriage::hasValidEnvelope(wrapper))
        return *this;
    const TovikBridgeRequest& inner = wrapper.request;
    // The carried request's case decides the nested wrappers before anything is planned, and an
    // accepted projected action has already been judged: what it carries is the answer.
    const carriage::CaseVerdict verdict = carriage::attestedCarriageByCase(inner);
    switch (verdict.kind) {
    case carriage::CaseVerdict::Kind::refused:
        return *this;
    case carriage::CaseVerdict::Kind::accepted:
        return inner.as<ProjectedAction>()->value->request;
    case carriage::CaseVerdict::Kind::needsPlan:
        break;
    }
    const TovikBridgeRequestPlan plan = TovikBridgeOperationResultSemantics::requestPlan(
        inner, TovikBridgeOperationResultSemantics::contextVocabulary());
    return carriage::attestedCarriageByPlan(plan) ? *this : inner;
}

} // namespace tovik::bridge
