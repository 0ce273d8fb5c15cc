/*
 * Surrounds a desktop action with a step before dispatch and a step for its failure. Preparation
 * checks that the request is still active, picks the outcome provider and, for an attested request
 * with a snapshot ID, resolves the window a failure may be charged to. That window and the thrown
 * error then go to the failure step, which answers with an error response and a mutation record,
 * or with nothing when the failure cannot be attributed.
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetEvidenceAdapter.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {

namespace {

// The window of the snapshot a failure is attributed to; nothing when the snapshot, its window
// context or a consistent identity is missing. Only a cancellation escapes.
std::optional<automation::DesktopTargetIdentity>
actionRunnerSnapshotWindowIdentity(automation::SnapshotManagerProtocol& snapshots, const std::string& snapshotID) {
    std::optional<automation::ElementDetectionResult> detection;
    try {
        detection = snapshots.getDetectionResult(snapshotID);
    } catch (const platform::CancellationError&) {
        throw;
    } catch (...) {
        // An unreadable snapshot costs only the attribution; the action can still run.
        return std::nullopt;
    }
    if (!detection || !detection->metadata.windowContext) return std::nullopt;
    try {
        // Contradictory evidence, such as window owner 43 beside application process 42, ends as
        // no identity.
        return automation::DesktopTargetPlanning::DesktopTargetIdentityCoalescer::resolve(
            {automation::DesktopTargetPlanning::DesktopTargetEvidenceAdapter::evidence(
                *detection->metadata.windowContext)});
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

TovikBridgeServer::AutomationActionPreparation
TovikBridgeServer::prepareAutomationAction(const std::optional<std::string>& failureSnapshotID) const {
    const bool attested = TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get();
    try {
        AutomationActionPreparation preparation;
        // Checked ahead of the snapshot read, so a client already gone costs no read.
        TovikBridgeRequestContext::checkRequestIsActive();
        preparation.provider = automationOutcomeService();
        if (attested && failureSnapshotID) {
            if (const auto snapshots = services_->snapshots())
                preparation.attributionIdentity = actionRunnerSnapshotWindowIdentity(*snapshots, *failureSnapshotID);
        }
        // A client that left while the snapshot was read must not get a dispatched action.
        TovikBridgeRequestContext::checkRequestIsActive();
        return preparation;
    } catch (const platform::CancellationError&) {
        // A plain request sees the raw cancellation. An attested one gets an outcome saying that
        // nothing was dispatched, which holds because preparation ends before the action starts.
        if (!attested) throw;
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::bridge, DesktopActionOutcome::RefusalReason::requestCancelled,
            "Bridge request was cancelled before dispatch.",
            "Submit a new request only if the operation is still wanted.", std::nullopt, std::nullopt);
    }
}

std::optional<TovikBridgeHandledResponse>
TovikBridgeServer::attributedActionFailure(const std::exception_ptr& error,
                                           const std::optional<automation::DesktopTargetIdentity>& attributionIdentity) {
    if (!attributionIdentity) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const DesktopActionFailure& failure) {
        // A refusal before dispatch never gets the snapshot's window: nothing reached it.
        if (failure.outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>() ||
            !failure.targetReceipt())
            return std::nullopt;
        // The envelope and the mutation are both built from this rerouted copy, so they agree on
        // the bridge route.
        const DesktopActionFailure routed = failure.routed(DesktopActionOutcome::Route::bridge);
        return TovikBridgeHandledResponse{
            TovikBridgeResponse::error(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, routed)),
            TovikBridgeHandledResponse::Mutation{routed.outcome(), TargetDisposition::handlerResolved(*attributionIdentity)},
            routed.selectedLeafEvidence(), std::nullopt};
    } catch (...) {
        // Errors of other kinds, a cancellation inside the action included, are left for the
        // caller to pass on.
        return std::nullopt;
    }
}

} // namespace tovik::bridge
