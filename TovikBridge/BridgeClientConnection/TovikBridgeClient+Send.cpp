#include <cerrno>
#include <chrono>
#include <cmath>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Log/Privacy.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopActionTargetReceipt+Identity.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientOperationSessionError.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {

namespace {

using Vocabulary = TovikBridgeRequestPlan::Vocabulary;
using Outcome = DesktopActionOutcome;

[[noreturn]] void throwUnexpectedVoidResponse() {
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest, "Unexpected response for void request");
}

} // namespace

TovikBridgeTransportReply TovikBridgeClient::sendCarryingActionOutcome(
    const TovikBridgeRequest& request, std::optional<double> timeoutSec, bool automaticallyProjectsActions,
    TovikBridgeOperationReceiptRequirement operationReceiptRequirement, bool throwsActionFailures) {
    return actor_.run([&] {
        requireNegotiatedInputCapabilities(request);
        const auto plan = TovikBridgeOperationResultSemantics::requestPlan(
            request, actionProjectionEnabled_ ? Vocabulary::current : Vocabulary::legacy);
        const bool mutating = plan.isMutating();

        std::optional<TovikBridgeRequest> projected;
        bool expectsProjectedResponse = request.is<TovikBridgeRequest::ProjectedAction>();
        if (!expectsProjectedResponse && automaticallyProjectsActions && mutating && actionProjectionEnabled_) {
            projected = TovikBridgeRequest::projectedAction(TovikBridgeProjectedActionRequest{request});
            expectsProjectedResponse = true;
        }
        const TovikBridgeRequest& wireRequest = projected ? *projected : request;
        const TovikBridgeOperation operation = request.operation();
        const auto start = platform::ContinuousClock::now();
        logger_.debug("Sending bridge request {}", platform::log::Public{platform::rawValue(operation)});

        const double timeout = timeoutSec.value_or(requestTimeoutSec_);
        if (!std::isfinite(timeout) || timeout <= 0) throw platform::PosixError(EINVAL, "send");
        const auto deadline = platform::Deadline::afterSeconds(timeout, start);
        requireNegotiatedInputCapabilities(plan.request());

        bool mayRetryAfterRollover = true;
        for (;;) {
            const auto prepared = preparedOrMappedFailure(wireRequest, plan, deadline, operationReceiptRequirement);
            // Preparing may have suspended for a renewal that changed what the host grants.
            requireNegotiatedInputCapabilities(plan.request());
            checkCancellationBeforeTransport(plan, prepared);
            const auto verified = exchange(prepared, plan, deadline);
            if (const auto* rollover = verified.as<TovikBridgeVerifiedResponse::Rollover>()) {
                handleVerifiedRollover(rollover->refusal, prepared.context, operation, mutating, mayRetryAfterRollover);
                requireNegotiatedInputCapabilities(plan.request());
                mayRetryAfterRollover = false;
                continue;
            }

            const auto& terminal = *verified.as<TovikBridgeVerifiedResponse::Terminal>();
            std::optional<automation::DesktopTargetIdentity> targetIdentity;
            if (terminal.bundle) {
                targetIdentity = terminal.bundle->receipt.payload.resolvedTargetIdentity();
                if (prepared.context) recordAndExport(*terminal.bundle, prepared.context->reservation);
            }
            auto reply = unwrapResponse(terminal.response, expectsProjectedResponse, terminal.bundle.has_value(), plan);
            reply.targetIdentity = std::move(targetIdentity);
            if (terminal.bundle) reply.selectedLeafEvidence = terminal.bundle->receipt.payload.selectedLeafEvidence();
            reply.connectedHost = terminal.connectedHost;
            reply.hasVerifiedOperationReceipt = terminal.bundle.has_value();
            reply.operationReceiptBundle = terminal.bundle;

            const auto* envelope = responsePayload<TovikBridgeResponse::Error>(reply.response);
            if (envelope && mutating && throwsActionFailures) {
                if (const auto failure = envelope->desktopActionFailure()) {
                    std::optional<DesktopActionTargetReceipt> receipt;
                    if (reply.targetIdentity) receipt = automation::actionTargetReceipt(*reply.targetIdentity);
                    throw failure->attributed(receipt);
                }
                if (envelope->operationMayHaveCompleted())
                    throw DesktopActionFailure::indeterminate(Outcome::Route::bridge, std::nullopt,
                                                              Outcome::IndeterminateEvidence::completionUnknown,
                                                              std::nullopt, envelope->message(),
                                                              "Observe the target before retrying this operation.",
                                                              envelope->details())
                        .preservingScreenCaptureKitDiagnostic(envelope->screenCaptureKitOwnershipDiagnostic());
            }
            const double elapsed =
                std::chrono::duration<double>(platform::ContinuousClock::now() - start).count();
            logger_.debug("bridge {} completed in {:.3f}s", platform::log::Public{platform::rawValue(operation)},
                          elapsed);
            return reply;
        }
    });
}

void TovikBridgeClient::sendExpectOK(const TovikBridgeRequest& request, std::optional<double> timeoutSec) {
    const auto reply =
        sendCarryingActionOutcome(request, timeoutSec, true, TovikBridgeOperationReceiptRequirement::optional, true);
    if (const auto* envelope = responsePayload<TovikBridgeResponse::Error>(reply.response)) throw *envelope;
    if (!reply.response.is<TovikBridgeResponse::Ok>()) throwUnexpectedVoidResponse();
}

std::optional<DesktopActionOutcome> TovikBridgeClient::sendExpectOKCarryingActionOutcome(
    const TovikBridgeRequest& request, std::optional<double> timeoutSec) {
    const auto reply =
        sendCarryingActionOutcome(request, timeoutSec, true, TovikBridgeOperationReceiptRequirement::optional, true);
    if (const auto* envelope = responsePayload<TovikBridgeResponse::Error>(reply.response)) {
        if (const auto failure = envelope->desktopActionFailure()) throw *failure;
        throw *envelope;
    }
    if (!reply.response.is<TovikBridgeResponse::Ok>()) throwUnexpectedVoidResponse();
    if (!reply.outcome) return std::nullopt;
    return reply.outcome->outcome();
}

TovikBridgeTransportReply TovikBridgeClient::unwrapResponse(const TovikBridgeResponse& response,
                                                            bool expectsProjectedResponse,
                                                            bool hasVerifiedOperationReceipt,
                                                            const TovikBridgeRequestPlan& plan) {
    const auto operation = plan.request().operation();
    const auto lost = [&](const char* cause) { return responseLostFailure(operation, cause, std::nullopt); };
    const auto* projected = responsePayload<TovikBridgeResponse::ProjectedAction>(response);
    const bool carriesProjectedOutcome = projected && projected->outcome;

    if (plan.isMutating() && !hasVerifiedOperationReceipt && !carriesProjectedOutcome) {
        const TovikBridgeResponse& inner = projected ? projected->response : response;
        if (!inner.is<TovikBridgeResponse::Error>() && !plan.responseMatches(inner))
            throw lost("Receiptless Bridge response family did not match the requested operation");
    }
    if (expectsProjectedResponse) {
        if (!projected) throw lost("A projection-capable Bridge host returned an unwrapped action response");
        if (projected->response.is<TovikBridgeResponse::ProjectedAction>())
            throw lost("A projection-capable Bridge host returned nested action carriage");
        if (const auto* envelope = responsePayload<TovikBridgeResponse::Error>(projected->response)) {
            if (projected->outcome != envelope->actionOutcome())
                throw lost("Bridge action response and error envelope carried contradictory outcomes");
        }
        if (projected->outcome && !hasVerifiedOperationReceipt) validateReceiptlessProjectedResponse(*projected, plan);
        return TovikBridgeTransportReply{projected->response, projected->outcome};
    }
    if (!projected) return TovikBridgeTransportReply{response, std::nullopt};
    if (!plan.isMutating())
        throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::decodingFailed,
                                       "Bridge host returned an unexpected projected response");
    throw lost("Bridge host returned unrequested action projection carriage");
}

} // namespace tovik::bridge
