/*
 * Checks an action response that came back without a receipt against the plan of the request that
 * caused it. The checks run from the response family through the action outcome to the target, and
 * the first contradiction ends in a thrown response-lost failure. The target step compares what
 * the response points to with what the plan's target policy allows, and browser execute and
 * connect have rules of their own.
 */
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+BrowserResponseProgress.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+ResultContracts.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationTargetAttribution.hpp"

namespace tovik::bridge {

namespace {

using Semantics = TovikBridgeRequestPlan;
using TargetPolicy = TovikBridgeOperationResultSemantics::TargetPolicy;
using automation::DesktopTargetIdentityError;

// Picks the rule by the kind of response: browser tool answers are judged by their progress,
// errors by the outcome they carry, and the rest by the success or permitted failure rules.
bool outcomeMatchesContract(const TovikBridgeResponse& inner, const DesktopActionOutcome::Projection& outcome,
                            const TovikBridgeRequestPlan& plan) {
    namespace rules = TovikBridgeOperationResultSemantics;
    if (const auto* tool = inner.as<TovikBridgeResponse::BrowserToolResponse>())
        return !rules::browserResponseProgressMismatch(tool->value, outcome, plan);
    if (const auto* error = inner.as<TovikBridgeResponse::Error>()) {
        const auto& reported = error->value.actionOutcome();
        // An error must itself report an outcome equal to the projected one; an error without an
        // outcome counts as a mismatch.
        return reported && *reported == outcome && rules::failureOutcomeMatchesContract(outcome.outcome(), plan);
    }
    // A response that is not an error may still carry a failure outcome, where the second rule
    // permits it for this plan.
    return rules::successfulOutcomeMatchesContract(outcome.outcome(), inner, plan) ||
           rules::nonErrorResponseAllowsFailureOutcome(inner, outcome.outcome(), plan);
}

// Applications addressed by identifier alone are not pinned to a process generation.
bool isUnpinnedApplicationRequest(const TovikBridgeRequest& request) {
    const TovikBridgeAppIdentifierRequest* payload = request.payload<TovikBridgeRequest::ActivateApplication>();
    if (!payload) payload = request.payload<TovikBridgeRequest::HideApplication>();
    return payload && !payload->expectedIdentity;
}

} // namespace

// Does not return. The reason goes into the failure's text, so the caller sees a lost response and
// not the contradictory one.
void TovikBridgeClient::throwReceiptlessProjectionMismatch(const TovikBridgeRequest& request,
                                                           const std::string& details) {
    throw responseLostFailure(request.operation(), "Receiptless Bridge action projection validation failed: " + details,
                              std::nullopt);
}

void TovikBridgeClient::validateReceiptlessProjectedResponse(const TovikBridgeProjectedActionResponse& response,
                                                             const TovikBridgeRequestPlan& plan) {
    // With no projected outcome there is nothing to compare, and the response passes unchecked.
    if (!response.outcome) return;
    const auto& outcome = *response.outcome;
    const TovikBridgeResponse& inner = response.response;
    // An error may answer any operation, so only other responses must belong to the requested
    // family.
    if (!inner.is<TovikBridgeResponse::Error>() && !plan.responseMatches(inner))
        throwReceiptlessProjectionMismatch(plan.request(), "response family did not match the requested operation");
    if (!outcomeMatchesContract(inner, outcome, plan))
        throwReceiptlessProjectionMismatch(plan.request(),
                                           "action state, route, delivery, or dispatch count contradicted the request");

    const auto whole = TovikBridgeResponse::projectedAction(response);
    // A refused action or one that was not dispatched has no target to attribute, so the target
    // check would reject it wrongly.
    if (outcome.state() == DesktopActionOutcome::State::refused ||
        TovikBridgeOperationResultSemantics::isNoDispatchFailure(whole))
        return;
    // Whatever the target check throws is turned into the same kind of failure as the earlier
    // mismatches, with its description kept in the text.
    try {
        validateReceiptlessProjectedTarget(plan, whole);
    } catch (...) {
        throwReceiptlessProjectionMismatch(plan.request(), "target attribution contradicted the request: " +
                                                               platform::localizedDescriptionOf(std::current_exception()));
    }
}

void TovikBridgeClient::validateReceiptlessProjectedTarget(const TovikBridgeRequestPlan& plan,
                                                           const TovikBridgeResponse& response) {
    const auto& request = plan.request();
    if (isUnpinnedApplicationRequest(request)) return;
    const auto policy = plan.target().policy;
    const auto operation = request.operation();
    if (policy == TargetPolicy::external && operation == TovikBridgeOperation::browserExecute) {
        const auto* execute =
            request.unwrappedOperationRequest().payload<TovikBridgeRequest::BrowserExecute>();
        const auto connection = response.browserExecutionConnectionReceipt();
        const auto& expected = execute ? execute->expectedConnectionReceipt() : std::nullopt;
        // The request must name a canonical connection and the response must return an equal one.
        // The channel counts only if the request gave one. A payload of another type leaves the
        // expected receipt empty and so fails.
        const bool accepted = expected && expected->isCanonicalTarget() && connection &&
                              connection->isCanonicalTarget() && *connection == *expected &&
                              (!execute->channel() || connection->channel() == execute->channel());
        if (!accepted)
            throw DesktopTargetIdentityError::incompleteExactWindow();
        return;
    }
    if (policy == TargetPolicy::external && operation == TovikBridgeOperation::browserConnect) {
        const auto* connect =
            request.unwrappedOperationRequest().payload<TovikBridgeRequest::BrowserConnect>();
        const auto connection = response.browserExecutionConnectionReceipt();
        // A connect request has no earlier receipt to compare with, so the returned connection is
        // matched against the request itself.
        if (!connect || !connection || !connection->matchesConnectRequest(*connect))
            throw DesktopTargetIdentityError::incompleteExactWindow();
        return;
    }

    const auto resolved = TovikBridgeOperationTargetAttribution::resolve(plan, response, std::nullopt);
    bool accepted = false;
    switch (policy) {
    // These policies need some target but do not say which. External operations other than execute
    // and connect end up here.
    case TargetPolicy::handlerRequired:
    case TargetPolicy::responseResolved:
    case TargetPolicy::external:
        accepted = resolved.has_value();
        break;
    case TargetPolicy::handlerResolvedOrGlobal:
        accepted = true;
        break;
    // A global action must not resolve to a target; finding one is the contradiction.
    case TargetPolicy::global:
        accepted = !resolved;
        break;
    case TargetPolicy::requestPinned: {
        const auto pinned = TovikBridgeOperationTargetAttribution::resolveRequest(plan);
        // Both sides must be present before they are compared, since two empty results would
        // otherwise count as equal.
        accepted = resolved && pinned && *resolved == *pinned;
        break;
    }
    // Neither policy describes a target that could be confirmed, so an outcome that gets this far
    // under one of them is rejected.
    case TargetPolicy::notApplicable:
    case TargetPolicy::requestDependent:
        accepted = false;
        break;
    }
    if (!accepted) throw DesktopTargetIdentityError::incompleteExactWindow();
}

} // namespace tovik::bridge
