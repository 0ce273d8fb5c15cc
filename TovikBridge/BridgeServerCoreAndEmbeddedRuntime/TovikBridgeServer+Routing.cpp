#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include <fmt/format.h>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+ResultContracts.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitOwnershipDiagnostic.hpp"

namespace tovik::bridge {

namespace {

namespace Results = TovikBridgeOperationResultSemantics;
using Stage = Results::FailureStage;
using Op = TovikBridgeOperation;

// Seconds since `start` with three decimals, the same in every locale.
std::string elapsedSince(platform::ContinuousClock::time_point start) {
    const std::chrono::duration<double> elapsed = platform::ContinuousClock::now() - start;
    return fmt::format("{:.3f}", elapsed.count());
}

} // namespace

TovikBridgeHandledResponse TovikBridgeServer::route(const TovikBridgeRequest& request,
                                                    const std::optional<TovikBridgePeer>& peer) {
    const auto vocabulary = TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get()
                                ? TovikBridgeRequestPlan::Vocabulary::current
                                : TovikBridgeRequestPlan::Vocabulary::legacy;
    const TovikBridgeRequestPlan plan = Results::requestPlan(request, vocabulary);
    return route(plan, peer);
}

TovikBridgeHandledResponse TovikBridgeServer::route(const TovikBridgeRequestPlan& plan,
                                                    const std::optional<TovikBridgePeer>& peer) {
    const TovikBridgeRequest request = plan.request();
    try {
        validatePeerAuthorization(peer);
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        throw Results::canonicalFailure(envelope, plan, Stage::transportSessionUnavailable);
    }
    try {
        TovikBridgeRequestContext::checkRequestIsActive();
    } catch (...) {
        throw Results::canonicalFailure(
            TovikBridgeErrorEnvelope(TovikBridgeErrorCode::timeout, "Bridge request was cancelled before dispatch"),
            plan, Stage::requestCancelled);
    }

    const auto start = platform::ContinuousClock::now();
    const std::int32_t pid = peer ? peer->processIdentifier : 0;
    const Op op = request.operation();
    const std::string operation(platform::rawValue(op));
    const auto logFailure = [&](std::string_view code) {
        logger_.error("bridge op={} pid={} code={} failed in {}s", platform::log::Public{operation},
                      platform::log::Public{pid}, platform::log::Public{std::string(code)},
                      platform::log::Public{elapsedSince(start)});
    };

    automation::PermissionsStatus permissions = permissionStatusEvaluator_(false);
    permissions.appleScript = false;
    const auto effectiveOps = effectiveAllowedOperations(request, permissions);
    try {
        request.validatePlatformIdentifierBounds();
        validateOperationAccess(plan, peer, permissions, effectiveOps);
    } catch (...) {
        const std::exception_ptr error = platform::normalizeError(std::current_exception());
        if (platform::errorAs<ScreenCaptureKitOwnershipDiagnostic>(error))
            throw Results::canonicalFailure(bridgeErrorEnvelope(error, op), plan, Stage::runtimeIncompatible);
        if (const auto* envelope = platform::errorAs<TovikBridgeErrorEnvelope>(error)) {
            logFailure(platform::rawValue(envelope->errorCode()));
            throw Results::canonicalFailure(*envelope, plan, Results::preDispatchStage(envelope->errorCode()));
        }
        throw;
    }

    std::optional<TovikBridgeHandledResponse> finalized;
    try {
        finalized = withDaemonActivity(plan, [&] {
            return Results::finalizeSuccessful(plan, handleAuthorizedWithDesktopMutationBarrier(plan, peer, permissions));
        });
    } catch (...) {
        const std::exception_ptr error = platform::normalizeError(std::current_exception());
        const auto* thrown = platform::errorAs<TovikBridgeErrorEnvelope>(error);
        logFailure(thrown ? platform::rawValue(thrown->errorCode()) : std::string_view("internal_error"));
        throw Results::canonicalFailure(thrown ? *thrown : bridgeErrorEnvelope(error, op), plan,
                                        Stage::completionUnknown);
    }
    logger_.debug("bridge op={} pid={} ok in {}s", platform::log::Public{operation}, platform::log::Public{pid},
                  platform::log::Public{elapsedSince(start)});
    return std::move(*finalized);
}

TovikBridgeHandledResponse
TovikBridgeServer::withDaemonActivity(const TovikBridgeRequestPlan& plan,
                                      const std::function<TovikBridgeHandledResponse()>& operation) {
    const Op op = plan.request().operation();
    if (!daemonControl_ || op == Op::daemonStatus || op == Op::daemonStop) return operation();
    if (auto* conditional = dynamic_cast<TovikConditionalDaemonControlProviding*>(daemonControl_.get())) {
        if (!conditional->beginDaemonActivity(op))
            throw Results::canonicalFailure(
                TovikBridgeErrorEnvelope(TovikBridgeErrorCode::serverBusy, "Daemon is shutting down"), plan,
                Stage::transportSessionUnavailable);
    } else {
        daemonControl_->recordActivityStart(op);
    }
    try {
        TovikBridgeHandledResponse result = operation();
        daemonControl_->recordActivityEnd(op);
        return result;
    } catch (...) {
        daemonControl_->recordActivityEnd(op);
        throw;
    }
}

} // namespace tovik::bridge
