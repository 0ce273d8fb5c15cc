#pragma once

#include <optional>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"

namespace tovik::bridge {

// Which target an operation acted on, from the claims of its request, of the handler that ran it
// and of its response. Host and client run these same pure functions, so a receipt's target is
// judged alike on both sides. Errors are `DesktopTargetIdentityError`s; errors of any other type
// from the coalescer or the plan builder pass through unchanged.
namespace TovikBridgeOperationTargetAttribution {

// The target the request alone pins, before anything is dispatched; nothing when the request
// names none or leaves it to the response.
std::optional<automation::DesktopTargetIdentity> resolveRequest(const TovikBridgeRequestPlan& plan);

// Every claim about the finished operation's target, in the order they are merged: the
// request's, the handler's and the response's.
std::vector<automation::DesktopTargetIdentity::Evidence>
evidence(const TovikBridgeRequestPlan& plan, const TovikBridgeResponse& response,
         const std::optional<automation::DesktopTargetIdentity>& handledTarget);

// The target of the finished operation: nothing when the response proves nothing was
// dispatched, or when the plan's policy accepts the global desktop.
std::optional<automation::DesktopTargetIdentity>
resolve(const TovikBridgeRequestPlan& plan, const TovikBridgeResponse& response,
        const std::optional<automation::DesktopTargetIdentity>& handledTarget);

// The same for a bare request, planned under the vocabulary of the running task.
std::optional<automation::DesktopTargetIdentity>
resolve(const TovikBridgeRequest& request, const TovikBridgeResponse& response,
        const std::optional<automation::DesktopTargetIdentity>& handledTarget);

// A request that names a window by ID (through any wrappers) must have acted on exactly that
// window; every other request accepts whatever the evidence resolved to.
void validateResolvedOperationTarget(const TovikBridgeRequest& request,
                                     const std::optional<automation::DesktopTargetIdentity>& identity);

// Whether the plan's target policy refuses a finished operation without a target.
bool requiresTarget(TovikBridgeOperationResultSemantics::TargetPolicy policy);

} // namespace TovikBridgeOperationTargetAttribution

} // namespace tovik::bridge
