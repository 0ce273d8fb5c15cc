/*
 * Answers two questions about a request by building its whole plan under the context's vocabulary
 * and reading one part of it; nothing is cached between calls.
 */
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"

#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"

namespace tovik::bridge {

namespace semantics = TovikBridgeOperationResultSemantics;

bool TovikBridgeRequest::mayMutateDesktop() const {
    return semantics::requestPlan(*this, semantics::contextVocabulary()).isMutating();
}

std::optional<semantics::PinnedWindowMutation> TovikBridgeRequest::pinnedWindowMutation() const {
    return semantics::requestPlan(*this, semantics::contextVocabulary()).target().pinnedWindowMutation;
}

} // namespace tovik::bridge
