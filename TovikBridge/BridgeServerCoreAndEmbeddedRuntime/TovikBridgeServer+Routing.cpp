#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include <fmt/format.h>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+ResultContracts.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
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

// What is true of a capture ownership check that refused a request before anything was sent,
// and what the user can do about it: no runtime needs an update for any of these. A cancelled
// check is the cancelled request it is; the rest keep the reason peers know them by.
DesktopActionFailure captureOwnershipRefusal(const ScreenCaptureKitOwnershipDiagnostic& diagnostic,
                                             const TovikBridgeErrorEnvelope& envelope) {
    using Kind = ScreenCaptureKitOwnershipDiagnostic::Kind;
    using Reason = DesktopActionOutcome::RefusalReason;
    Reason reason = Reason::runtimeIncompatible;
    std::string hint;
    switch (diagnostic.kind()) {
    case Kind::ownedByAnotherProcess:
    case Kind::uncoordinatedProcesses:
    case Kind::uncoordinatedHosts:
        hint = "Nothing was captured. Another process holds the screen capture (the message names it): stop it, or "
               "send the request to the host that holds it, then retry.";
        break;
    case Kind::fileSystem:
    case Kind::systemCall:
    case Kind::unsafeDirectory:
    case Kind::unsafeLockFile:
        hint = "Nothing was captured. The host could not check who holds the screen capture (the message names the "
               "folder or call that failed): give that folder room and its owner's permissions, then retry.";
        break;
    case Kind::timedOut:
        hint = "Nothing was captured. The check of who holds the screen capture did not end in time; retry.";
        break;
    case Kind::cancelled:
        reason = Reason::requestCancelled;
        hint = "Nothing was captured. Submit a new request only if the capture is still wanted.";
        break;
    case Kind::invalidOwnerIdentity:
    case Kind::invalidOwnerReceipt:
    case Kind::unavailable:
    case Kind::unknown:
        hint = "Nothing was captured. The host could not tell who holds the screen capture; retry, and restart the "
               "host if it fails the same way.";
        break;
    }
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::bridge, reason, envelope.message(),
                                                    std::move(hint), envelope.details(), std::nullopt)
        .preservingScreenCaptureKitDiagnostic(diagnostic);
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
        if (const auto* diagnostic = platform::errorAs<ScreenCaptureKitOwnershipDiagnostic>(error)) {
            const TovikBridgeErrorEnvelope envelope = bridgeErrorEnvelope(error, op);
            throw Results::canonicalFailure(
                TovikBridgeErrorEnvelope(envelope.errorCode(), captureOwnershipRefusal(*diagnostic, envelope),
                                         envelope.details(), envelope.permission(), envelope.kind(),
                                         envelope.context()),
                plan, Stage::runtimeIncompatible);
        }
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
