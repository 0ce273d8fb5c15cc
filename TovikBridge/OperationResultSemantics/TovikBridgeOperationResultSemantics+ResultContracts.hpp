#pragma once

#include <optional>
#include <string_view>

#include "Platform/Core/Enum.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeHandledResponse.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::bridge::TovikBridgeOperationResultSemantics {

// Where a mutating request failed. The first eight stages are refusals before dispatch, one per
// refusal reason and in the same order; the last leaves open whether anything was dispatched.
#define TOVIK_FAILURE_STAGE_CASES(X)                                                                         \
    X(invalidRequest, "invalidRequest")                                                                      \
    X(permissionDenied, "permissionDenied")                                                                  \
    X(targetUnavailable, "targetUnavailable")                                                                \
    X(transportSessionUnavailable, "transportSessionUnavailable")                                            \
    X(requestCancelled, "requestCancelled")                                                                  \
    X(runtimeIncompatible, "runtimeIncompatible")                                                            \
    X(foregroundConsentRequired, "foregroundConsentRequired")                                                \
    X(operationUnsupported, "operationUnsupported")                                                          \
    X(completionUnknown, "completionUnknown")
PLATFORM_ENUM(FailureStage, TOVIK_FAILURE_STAGE_CASES)
#undef TOVIK_FAILURE_STAGE_CASES

// The stage of an error envelope thrown before dispatch, by its code; a time-out ended the
// request with nothing sent, which no session reconnect mends.
FailureStage preDispatchStage(TovikBridgeErrorCode code);
// The next step a canonical failure of `stage` suggests.
std::string_view hint(FailureStage stage);
// The refusal reason of a pre-dispatch stage; nothing for `completionUnknown`.
std::optional<DesktopActionOutcome::RefusalReason> refusalReason(FailureStage stage);

// The failed desktop action a response reports, through any wrapper; nothing for a success or
// for an envelope without an outcome.
std::optional<DesktopActionFailure> actionFailure(const TovikBridgeResponse& response);
// Whether the response reports a failure after which nothing was dispatched.
bool isNoDispatchFailure(const TovikBridgeResponse& response);
// Whether the response is an error whose unconfirmed outcome may have dispatched input.
bool isDispatchedFailure(const TovikBridgeResponse& response);

bool successResponseMatchesPolicy(const std::optional<TovikBridgeResponse>& response,
                                  const DesktopActionOutcome& outcome, const TovikBridgeRequestPlan& plan);
bool successfulOutcomeMatchesContract(const DesktopActionOutcome& outcome,
                                      const std::optional<TovikBridgeResponse>& response,
                                      const TovikBridgeRequestPlan& plan);
bool failureOutcomeMatchesContract(const DesktopActionOutcome& outcome, const TovikBridgeRequestPlan& plan);
// Only a quit that found no running application may answer with a plain value and a failure.
bool nonErrorResponseAllowsFailureOutcome(const TovikBridgeResponse& response, const DesktopActionOutcome& outcome,
                                          const TovikBridgeRequestPlan& plan);

// The handled response with a canonical mutation outcome, or the indeterminate failure that
// refuses it: a success is never claimed without proof of its route, count and target.
TovikBridgeHandledResponse finalizeSuccessful(const TovikBridgeRequestPlan& plan,
                                              const TovikBridgeHandledResponse& handled);

// On the attested path: the target a mutating result reports must be one the plan's target
// policy allows. Throws `DesktopTargetIdentityError::incompleteExactWindow`, or the request
// resolver's own error.
void validateSuccessfulTargetDisposition(const TovikBridgeRequestPlan& plan, const TovikBridgeHandledResponse& handled);

// Peers that do not speak the receipt vocabulary get the legacy form of an envelope whose
// outcome uses it.
TovikBridgeErrorEnvelope removingReceiptOnlyFailureVocabulary(const TovikBridgeErrorEnvelope& envelope);
// An error raised before or around dispatch of a mutating request, restated with a canonical
// outcome in the plan's vocabulary; never claims less than may have happened.
TovikBridgeErrorEnvelope canonicalFailure(const TovikBridgeErrorEnvelope& envelope, const TovikBridgeRequestPlan& plan,
                                          FailureStage stage);

} // namespace tovik::bridge::TovikBridgeOperationResultSemantics
