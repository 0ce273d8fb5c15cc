/*
 * Decides which window or process an operation acted on by merging three claims: what the request
 * names, what the handler reports and what the response shows. resolveRequest uses the request's
 * claims alone before dispatch. After the operation, resolve gathers the claims through evidence,
 * merges them with the coalescer, then checks the result against the plan's policy and any window
 * ID in the request. The functions keep no state, and a contradiction or a missing required target
 * surfaces as a thrown error, not as an empty result.
 */
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationTargetAttribution.hpp"

#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+ResultContracts.hpp"

namespace tovik::bridge::TovikBridgeOperationTargetAttribution {

namespace {

using automation::DesktopTargetIdentity;
using automation::DesktopTargetIdentityError;
using Evidence = DesktopTargetIdentity::Evidence;
using TargetPolicy = TovikBridgeOperationResultSemantics::TargetPolicy;
namespace Coalescer = automation::DesktopTargetPlanning::DesktopTargetIdentityCoalescer;

// A request that names a window by ID must have acted on exactly that window.
void requireExactWindow(std::int64_t windowID, const std::optional<DesktopTargetIdentity>& identity) {
    // An identity that knows only its process has no exact window, so it fails here just as an
    // absent identity does.
    const auto window = identity ? identity->exactWindow() : std::nullopt;
    if (!window)
        throw DesktopTargetIdentityError::incompleteExactWindow();
    if (window->identity().windowID != windowID)
        throw DesktopTargetIdentityError::contradictoryWindowIdentifier();
}

// Both sides must agree: the request has to permit the fallback and the response's metadata has to
// say it was used. Permission alone leaves the normal merging in place.
bool readsWholeApplication(const TovikBridgeRequestPlan& plan, const TovikBridgeResponse& response) {
    const auto* inspect = plan.request().as<TovikBridgeRequest::InspectAccessibilityTree>();
    if (!inspect || !inspect->value.windowContext ||
        inspect->value.windowContext->allowApplicationScopedAccessibilityFallback != true)
        return false;
    const auto* detection = response.as<TovikBridgeResponse::ElementDetection>();
    return detection && detection->value.metadata.isApplicationScopedAccessibilityFallback();
}

// Whether the handler's identity counts even when the request brings no evidence of its own.
bool handlerSpeaksFor(TargetPolicy policy) {
    switch (policy) {
    case TargetPolicy::requestPinned:
    case TargetPolicy::handlerRequired:
    case TargetPolicy::handlerResolvedOrGlobal:
    case TargetPolicy::responseResolved:
    case TargetPolicy::external:
        return true;
    case TargetPolicy::notApplicable:
    case TargetPolicy::requestDependent:
    case TargetPolicy::global:
        return false;
    }
    return false;
}

} // namespace

void validateResolvedOperationTarget(const TovikBridgeRequest& request,
                                     const std::optional<DesktopTargetIdentity>& identity) {
    // Wrappers are walked in a loop: the nesting depth of a decoded request is not ours to choose.
    const TovikBridgeRequest* current = &request;
    for (;;) {
        if (const auto* attested = current->as<TovikBridgeRequest::AttestedOperation>()) {
            current = &attested->value->request;
        } else if (const auto* projected = current->as<TovikBridgeRequest::ProjectedAction>()) {
            current = &projected->value->request;
        } else {
            break;
        }
    }
    // Only an ID binds the result. A capture that picks its window some other way carries no
    // windowId and passes with whatever was resolved.
    if (const auto* capture = current->as<TovikBridgeRequest::CaptureWindow>()) {
        if (capture->value.windowId)
            requireExactWindow(*capture->value.windowId, identity);
    } else if (const auto* observation = current->as<TovikBridgeRequest::DesktopObservation>()) {
        if (const auto* byID = observation->value.target.as<automation::DesktopObservationTargetRequest::WindowID>())
            requireExactWindow(static_cast<std::int64_t>(byID->windowID), identity);
    }
}

// Differs from handlerSpeaksFor in one policy: under handlerResolvedOrGlobal the handler's claim
// is used if there is one, but its absence is accepted.
bool requiresTarget(TargetPolicy policy) {
    switch (policy) {
    case TargetPolicy::requestPinned:
    case TargetPolicy::handlerRequired:
    case TargetPolicy::responseResolved:
    case TargetPolicy::external:
        return true;
    case TargetPolicy::notApplicable:
    case TargetPolicy::requestDependent:
    case TargetPolicy::global:
    case TargetPolicy::handlerResolvedOrGlobal:
        return false;
    }
    // Only a value outside the enumerators gets here, and it takes the stricter answer.
    return true;
}

std::optional<DesktopTargetIdentity> resolveRequest(const TovikBridgeRequestPlan& plan) {
    const TargetPolicy policy = plan.target().policy;
    std::optional<DesktopTargetIdentity> identity;
    try {
        identity = Coalescer::resolve(plan.target().requestEvidence);
    } catch (const DesktopTargetIdentityError& error) {
        // Before dispatch a partial claim is fine when the response will name the target.
        const bool leftToResponse = policy == TargetPolicy::responseResolved &&
                                    (error.kind() == DesktopTargetIdentityError::Kind::missingProcessGeneration ||
                                     error.kind() == DesktopTargetIdentityError::Kind::incompleteExactWindow);
        if (!leftToResponse)
            throw;
        return std::nullopt;
    }
    // Merging an empty evidence list raises no error, so a pinned request that claims nothing has
    // to be refused here.
    if (policy == TargetPolicy::requestPinned && !identity)
        throw DesktopTargetIdentityError::incompleteExactWindow();
    return identity;
}

std::vector<Evidence> evidence(const TovikBridgeRequestPlan& plan, const TovikBridgeResponse& response,
                               const std::optional<DesktopTargetIdentity>& handledTarget) {
    // A tree read from the whole application says nothing about the window the request named,
    // nor does the handler's identity of that window.
    if (readsWholeApplication(plan, response))
        return response.operationTargetEvidence(plan);
    const auto& requestEvidence = plan.target().requestEvidence;
    std::vector<Evidence> entries = requestEvidence;
    // Under the global policy a request without evidence drops the handler's claim, while one that
    // names process 812 keeps it, so that the two can be compared and completed.
    if (handledTarget && (handlerSpeaksFor(plan.target().policy) || !requestEvidence.empty()))
        entries.emplace_back(*handledTarget);
    auto fromResponse = response.operationTargetEvidence(plan);
    entries.insert(entries.end(), std::make_move_iterator(fromResponse.begin()),
                   std::make_move_iterator(fromResponse.end()));
    return entries;
}

std::optional<DesktopTargetIdentity> resolve(const TovikBridgeRequestPlan& plan, const TovikBridgeResponse& response,
                                             const std::optional<DesktopTargetIdentity>& handledTarget) {
    // Has to come before the policy check: an operation that never ran has no target, and a policy
    // that needs one would otherwise turn its refusal into an attribution error.
    if (TovikBridgeOperationResultSemantics::isNoDispatchFailure(response))
        return std::nullopt;
    auto identity = Coalescer::resolve(evidence(plan, response, handledTarget));
    if (!identity && requiresTarget(plan.target().policy))
        throw DesktopTargetIdentityError::incompleteExactWindow();
    // Runs even when the policy accepts no target, so an empty identity still fails if the request
    // named a window by ID.
    validateResolvedOperationTarget(plan.request(), identity);
    return identity;
}

std::optional<DesktopTargetIdentity> resolve(const TovikBridgeRequest& request, const TovikBridgeResponse& response,
                                             const std::optional<DesktopTargetIdentity>& handledTarget) {
    // The plan points into the request, so it must not outlive this call's argument.
    const auto plan =
        TovikBridgeOperationResultSemantics::requestPlan(request, TovikBridgeOperationResultSemantics::contextVocabulary());
    return resolve(plan, response, handledTarget);
}

} // namespace tovik::bridge::TovikBridgeOperationTargetAttribution
