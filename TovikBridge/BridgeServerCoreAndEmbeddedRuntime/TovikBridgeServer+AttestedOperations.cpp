#include <string>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeReceiptArchiveRoom.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeResolvedOperationTarget.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics+TargetlessFailure.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+ResultContracts.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationTargetAttribution.hpp"

namespace tovik::bridge {

namespace {

namespace Attribution = TovikBridgeOperationTargetAttribution;
namespace Results = TovikBridgeOperationResultSemantics;
using automation::DesktopTargetIdentity;
using automation::DesktopTargetIdentityError;
using Disposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;
using AttributionStage = TovikBridgeTargetAttributionFailure::Stage;

TovikBridgeErrorCode claimErrorCode(const TovikBridgeOperationReceiptError& error) {
    using E = TovikBridgeOperationReceiptError;
    // A full disk is no busy host: a retry later meets it again.
    if (receiptArchiveIsOutOfRoom(error))
        return TovikBridgeErrorCode::internalError;
    if (error.is<E::ArchiveWriteFailed>() || error.is<E::InvalidOperationSessionConfiguration>() ||
        error.is<E::OperationSessionRegistryExhausted>())
        return TovikBridgeErrorCode::serverBusy;
    if (error.is<E::ListenerInstanceMismatch>() || error.is<E::ClientIdentityMismatch>() ||
        error.is<E::ReplayedRequest>())
        return TovikBridgeErrorCode::invalidRequest;
    return TovikBridgeErrorCode::unauthorizedClient;
}

// Runs `body`, answering a receipt error of the authority with the envelope its case calls for.
template <typename F> auto withReceiptErrorsAsEnvelopes(F&& body) {
    try {
        return body();
    } catch (const TovikBridgeOperationReceiptError& error) {
        throw TovikBridgeErrorEnvelope(claimErrorCode(error), error.localizedDescription());
    }
}

std::vector<TovikBridgeOperationTargetEvidence>
receiptEvidence(const std::vector<DesktopTargetIdentity::Evidence>& evidence) {
    std::vector<TovikBridgeOperationTargetEvidence> items;
    items.reserve(evidence.size());
    for (const auto& entry : evidence)
        items.push_back(TovikBridgeOperationTargetEvidence{entry.processIdentifier, entry.processIdentity, entry.windowID,
                                                           entry.windowIdentity, entry.windowBounds,
                                                           entry.focusedElement});
    return items;
}

} // namespace

std::string TovikBridgeServer::handleAttestedOperation(const TovikBridgeAttestedOperationRequest& request,
                                                       const std::optional<TovikBridgePeer>& peer,
                                                       bool admissionRefused, const AttestedRouting& route,
                                                       const AdmissionRefusal& admissionRefusalResponse) {
    AttestedOperationAnswer answer =
        performAttestedOperation(request, peer, admissionRefused, route, admissionRefusalResponse);
    if (answer.bytes) return std::move(*answer.bytes);
    if (platform::errorAs<TovikBridgeErrorEnvelope>(answer.error)) std::rethrow_exception(answer.error);
    const std::string operation(platform::rawValue(request.request.operation()));
    const std::string description = platform::localizedDescriptionOf(answer.error);
    logger_.error("bridge op={} could not produce a signed receipt: {}", platform::log::Public{operation},
                  platform::log::Public{description});
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError,
                                   "Bridge host could not produce a signed receipt for " + operation + ": " +
                                       description,
                                   description, std::nullopt, std::nullopt, std::nullopt,
                                   answer.operationMayHaveCompleted);
}

TovikBridgeServer::AttestedOperationAnswer TovikBridgeServer::performAttestedOperation(
    const TovikBridgeAttestedOperationRequest& request, const std::optional<TovikBridgePeer>& peer,
    bool admissionRefused, const AttestedRouting& route, const AdmissionRefusal& admissionRefusalResponse) noexcept {
    AttestedOperationAnswer answer;
    try {
        const auto authority = TovikBridgeRequestContext::operationReceiptAuthority().get();
        if (!authority)
            throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::operationNotSupported,
                                           "This Bridge listener does not support attested operation receipts");
        if (!peer)
            throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::unauthorizedClient,
                                           "Attested Bridge operations require an authenticated socket peer");

        const TovikBridgeRequest* validRequest = nullptr;
        std::exception_ptr invalidProjectedCarriage;
        try {
            validRequest = &request.validatedRequest();
        } catch (...) {
            // Only a projected action's invalid carriage is answered inside the session.
            if (!request.request.is<TovikBridgeRequest::ProjectedAction>()) throw;
            invalidProjectedCarriage = std::current_exception();
        }

        const auto result = withReceiptErrorsAsEnvelopes([&] { return authority->claim(request, *peer); });
        if (const auto* rollover = result.as<TovikBridgeOperationSessionClaimResult::RolloverRequired>()) {
            // No claim was accepted, so there is nothing to complete.
            answer.bytes = withReceiptErrorsAsEnvelopes([&] {
                return platform::json::encode(TovikBridgeResponse::operationSessionRollover(rollover->refusal),
                                              encoder_);
            });
            return answer;
        }
        const auto claim = result.as<TovikBridgeOperationSessionClaimResult::Accepted>()->claim;
        // Last on every exit from here on, and exactly once.
        const platform::ScopeExit completeClaim([&]() noexcept {
            try {
                authority->complete(claim);
            } catch (...) {
                logger_.error("bridge op={} could not complete its operation claim",
                              platform::log::Public{platform::rawValue(request.request.operation())});
            }
        });
        const std::int64_t startedAt = receiptWallClockMilliseconds();

        if (invalidProjectedCarriage) {
            const auto plan = Results::requestPlan(request.request, TovikBridgeRequestPlan::Vocabulary::current);
            const OperationReceiptEncodingContext context{request.request, plan, request, authority, claim, startedAt};
            answer.bytes = encodeAttestedResponse(invalidAttestedRequestCarriageResponse(invalidProjectedCarriage), {},
                                                  std::nullopt, context);
            return answer;
        }

        const auto reservationID = browserHandoffReservationID(*validRequest, request.requestID);
        // Declared after the claim's guard, so the reservation is abandoned before the claim ends.
        const platform::ScopeExit abandonReservation([&]() noexcept {
            try {
                abandonBrowserHandoffReservation(reservationID);
            } catch (...) {
                logger_.error("bridge op={} could not abandon its browser hand-off reservation",
                              platform::log::Public{platform::rawValue(request.request.operation())});
            }
        });
        const auto plan = Results::requestPlan(*validRequest, TovikBridgeRequestPlan::Vocabulary::current);
        const OperationReceiptEncodingContext context{*validRequest, plan, request, authority, claim, startedAt};
        answer.bytes = answerClaimedOperation(*validRequest, plan, context, *peer, admissionRefused, route,
                                              admissionRefusalResponse, answer.operationMayHaveCompleted);
    } catch (...) {
        answer.error = std::current_exception();
    }
    return answer;
}

std::string TovikBridgeServer::answerClaimedOperation(const TovikBridgeRequest& request,
                                                      const TovikBridgeRequestPlan& plan,
                                                      const OperationReceiptEncodingContext& context,
                                                      const TovikBridgePeer& peer, bool admissionRefused,
                                                      const AttestedRouting& route,
                                                      const AdmissionRefusal& admissionRefusalResponse,
                                                      bool& operationMayHaveCompleted) {
    if (auto refusal = exactScrollCompatibilityRefusal(request, *context.claim, context)) return std::move(*refusal);

    std::optional<DesktopTargetIdentity> requestTarget;
    try {
        requestTarget = Attribution::resolveRequest(plan);
    } catch (const DesktopTargetIdentityError& error) {
        const TovikBridgeTargetAttributionFailure failure(error, AttributionStage::preDispatch);
        const OperationReceiptTargetState state{std::nullopt, std::nullopt, failure,
                                                receiptEvidence(plan.target().requestEvidence)};
        return encodeAttestedResponse(
            targetAttributionFailureResponse(plan, failure, std::nullopt, std::nullopt, false), state, std::nullopt,
            context);
    }

    if (admissionRefused) {
        const TovikBridgeResponse response = TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(
            true, [&] { return admissionRefusalResponse(request); });
        if (!TovikBridgeOperationReceiptSemantics::allowsTargetlessFailureReceipt(response))
            throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError,
                                           "Bridge admission refusal did not produce canonical no-dispatch semantics");
        return encodeAttestedResponse(response, {}, std::nullopt, context);
    }

    // A mutation whose answer could not be made (no memory for it) may have run all the same.
    operationMayHaveCompleted = plan.isMutating();
    const TovikBridgeHandledResponse handled =
        executeAttestedOperation(plan, *context.claim, context.requestPayload.clientInstanceID, peer, route);
    operationMayHaveCompleted = plan.isMutating() && !Results::isNoDispatchFailure(handled.response);

    std::optional<DesktopTargetIdentity> handlerIdentity = handled.readTargetIdentity ? handled.readTargetIdentity
                                                                                      : requestTarget;
    if (handled.mutation)
        if (const auto* resolved = handled.mutation->target.as<Disposition::HandlerResolved>())
            handlerIdentity = resolved->identity;
    const auto evidence = Attribution::evidence(plan, handled.response, handlerIdentity);

    OperationReceiptTargetState state;
    try {
        Results::validateSuccessfulTargetDisposition(plan, handled);
        if (!TovikBridgeOperationReceiptSemantics::allowsTargetlessFailureReceipt(handled.response)) {
            const auto* external =
                handled.mutation ? handled.mutation->target.as<Disposition::ExternalBrowser>() : nullptr;
            if (external && !Results::isNoDispatchFailure(handled.response)) {
                // A DevTools endpoint has no process generation to resolve: the connection receipt
                // the handler acted on is the whole target.
                state.target = TovikBridgeOperationTargetReceipt::browser(external->receipt);
            } else {
                const TovikBridgeResolvedOperationTarget resolved(
                    Attribution::resolve(plan, handled.response, handlerIdentity));
                state.target = resolved.target;
                state.focusedElement = resolved.focusedElement;
            }
        }
    } catch (const DesktopTargetIdentityError& error) {
        const TovikBridgeTargetAttributionFailure failure(error, AttributionStage::postExecution);
        const auto outcome = handled.mutation ? std::optional(handled.mutation->outcome.projection())
                                              : TovikBridgeOperationReceiptSemantics::outcome(handled.response);
        const OperationReceiptTargetState failed{std::nullopt, std::nullopt, failure, receiptEvidence(evidence)};
        return encodeAttestedResponse(
            targetAttributionFailureResponse(plan, failure, outcome, Results::actionFailure(handled.response), true),
            failed, std::nullopt, context);
    }
    return encodeAttestedResponse(handled.response, state, handled.selectedLeafEvidence, context);
}

} // namespace tovik::bridge
