#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikFoundation/SharedVocabulary/SnapshotReference.hpp"

namespace tovik::bridge {

namespace {

using SnapshotRequest = TovikBridgeRequest;
using SnapshotResponse = TovikBridgeResponse;

// Publishes in a main-domain task of its own that the request's cancellation does not reach:
// once begun, a publication runs to its end, and the request waits for it either way.
void publishObservationSnapshot(const std::shared_ptr<TovikBridgeServiceProviding>& services,
                                automation::SnapshotObservationPublicationRequest publication) {
    platform::Task<void>::unstructured([services, publication = std::move(publication)] {
        platform::MainActor::run([&] { services->snapshots()->storeObservationSnapshot(publication); });
    }).value();
}

} // namespace

TovikBridgeResponse TovikBridgeServer::handleSnapshotRequest(const TovikBridgeRequest& request) {
    return platform::MainActor::run([&]() -> TovikBridgeResponse {
        if (const auto* create = request.payload<SnapshotRequest::CreateSnapshot>()) return handleCreateSnapshot(*create);
        if (const auto* store = request.payload<SnapshotRequest::StoreDetectionResult>()) {
            services_->snapshots()->storeDetectionResult(store->snapshotId, store->result);
            return SnapshotResponse::ok();
        }
        if (const auto* get = request.payload<SnapshotRequest::GetDetectionResult>()) {
            auto result = services_->snapshots()->getDetectionResult(get->snapshotId);
            if (!result)
                throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::notFound,
                                               "No detection result for snapshot " + get->snapshotId);
            return SnapshotResponse::detection(*std::move(result));
        }
        if (const auto* owns = request.payload<SnapshotRequest::OwnsSnapshot>()) {
            // The reference's shape first, then the session: a malformed one is refused alike in
            // every session.
            if (!SnapshotReference::make(owns->snapshotId))
                throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest,
                                               "Invalid producer-bound snapshot reference");
            const auto capabilities = TovikBridgeRequestContext::negotiatedSessionCapabilities().get();
            if (!capabilities || !capabilities->producerBoundSnapshotReferences)
                throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::operationNotSupported,
                                               "Producer-bound snapshot ownership was not negotiated");
            return SnapshotResponse::bool_(services_->snapshots()->ownsSnapshot(owns->snapshotId));
        }
        if (const auto* screenshot = request.payload<SnapshotRequest::StoreScreenshot>()) {
            services_->snapshots()->storeScreenshot(screenshot->snapshotRequest());
            return SnapshotResponse::ok();
        }
        if (const auto* observation = request.payload<SnapshotRequest::StoreObservationSnapshot>()) {
            publishObservationSnapshot(services_, observation->publicationRequest());
            return SnapshotResponse::ok();
        }
        if (const auto* annotated = request.payload<SnapshotRequest::StoreAnnotatedScreenshot>()) {
            services_->snapshots()->storeAnnotatedScreenshot(annotated->snapshotId, annotated->annotatedScreenshotPath);
            return SnapshotResponse::ok();
        }
        if (request.is<SnapshotRequest::ListSnapshots>())
            return SnapshotResponse::snapshots(services_->snapshots()->listSnapshots());
        if (const auto* recent = request.payload<SnapshotRequest::GetMostRecentSnapshot>())
            return handleMostRecentSnapshot(*recent);
        if (const auto* invalidate = request.payload<SnapshotRequest::InvalidateImplicitLatestSnapshot>()) {
            const auto preserved = services_->snapshots()->invalidateImplicitLatestSnapshot(
                invalidate->cutoff, invalidate->preservingSnapshotId, invalidate->preservedAt);
            return preserved ? SnapshotResponse::snapshotId(*preserved) : SnapshotResponse::ok();
        }
        if (const auto* begin = request.payload<SnapshotRequest::BeginSnapshotMutation>())
            return SnapshotResponse::snapshotMutationLease(services_->snapshots()->beginSnapshotMutation(begin->snapshotId));
        if (const auto* finish = request.payload<SnapshotRequest::FinishSnapshotMutation>()) {
            services_->snapshots()->finishSnapshotMutation(finish->lease, finish->requiresFreshObservation);
            return SnapshotResponse::ok();
        }
        if (const auto* clean = request.payload<SnapshotRequest::CleanSnapshot>()) {
            services_->snapshots()->cleanSnapshot(clean->snapshotId);
            return SnapshotResponse::ok();
        }
        if (const auto* older = request.payload<SnapshotRequest::CleanSnapshotsOlderThan>())
            return SnapshotResponse::int_(services_->snapshots()->cleanSnapshotsOlderThan(older->days));
        if (request.is<SnapshotRequest::CleanAllSnapshots>())
            return SnapshotResponse::int_(services_->snapshots()->cleanAllSnapshots());
        throw invalidRequest(request);
    });
}

TovikBridgeResponse TovikBridgeServer::handleCreateSnapshot(const TovikBridgeCreateSnapshotRequest& request) {
    const auto store = services_->snapshots();
    // An explicit snapshot has no pending date to honour.
    if (request.explicitOnly == true) return SnapshotResponse::snapshotId(store->createExplicitSnapshot());
    if (request.pendingAt) return SnapshotResponse::snapshotId(store->createSnapshot(*request.pendingAt));
    return SnapshotResponse::snapshotId(store->createSnapshot());
}

TovikBridgeResponse TovikBridgeServer::handleMostRecentSnapshot(const TovikBridgeGetMostRecentSnapshotRequest& request) {
    const auto store = services_->snapshots();
    // An empty bundle identifier is still a bundle identifier.
    const auto found =
        request.applicationBundleId ? store->getMostRecentSnapshot(*request.applicationBundleId) : store->getMostRecentSnapshot();
    if (!found) throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::notFound, "No recent snapshot found");
    return SnapshotResponse::snapshotId(*found);
}

} // namespace tovik::bridge
