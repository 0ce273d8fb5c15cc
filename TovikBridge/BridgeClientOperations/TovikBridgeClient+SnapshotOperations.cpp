/*
 * Carries the client's snapshot calls to the host: creating, storing, looking up, invalidating and
 * cleaning snapshots, and leasing one for a mutation. Calls that answer with a value read one
 * response kind through a typed operation, while calls that only hand something over expect a
 * plain OK. Creating a snapshot and asking whether the host owns one also need the negotiated
 * producer-bound reference capability. A mutation is bracketed: the lease from
 * beginSnapshotMutation goes back to the host through finishSnapshotMutation.
 */
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"
#include "TovikFoundation/SharedVocabulary/SnapshotReference.hpp"

namespace tovik::bridge {

using Response = TovikBridgeResponse;

namespace {

// A producer-bound reference names a snapshot of the host that made it; a host that cannot
// say so must not be asked to create or vouch for one.
void requireProducerBoundReferences(const TovikBridgeClientInputCapabilities& capabilities) {
    // Both callers run this before they build their request, so a host without the capability is
    // refused with an error raised on the client and no snapshot is created there.
    if (!capabilities.producerBoundSnapshotReferencesEnabled)
        throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::operationNotSupported,
                                       "Bridge host did not negotiate producer-bound snapshot references");
}

} // namespace

std::string TovikBridgeClient::createSnapshot() {
    return createSnapshot(std::nullopt, std::nullopt);
}

std::string TovikBridgeClient::createSnapshot(const platform::Date& pendingAt) {
    return createSnapshot(pendingAt, std::nullopt);
}

// Sets explicitOnly to true. The other public forms leave it empty instead of false, so the
// request keeps "not stated" apart from a stated value.
std::string TovikBridgeClient::createExplicitSnapshot() {
    return createSnapshot(std::nullopt, true);
}

std::string TovikBridgeClient::createSnapshot(const std::optional<platform::Date>& pendingAt,
                                              std::optional<bool> explicitOnly) {
    // All the creating overloads end up here, so this one check and the reference check below
    // cover each of them.
    requireProducerBoundReferences(inputCapabilities());
    const auto created = TovikBridgeTypedOperation{"Unexpected createSnapshot response"}.read<Response::SnapshotId>(
        *this, TovikBridgeRequest::createSnapshot(TovikBridgeCreateSnapshotRequest{pendingAt, explicitOnly}));
    // Callers hand the id back as a producer-bound reference: anything else from the host is
    // refused here rather than carried on.
    const auto reference = SnapshotReference::make(created);
    if (!reference)
        throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest,
                                       "Bridge host returned a non-canonical snapshot reference");
    // Returns the raw value of the parsed reference, so what leaves this method is exactly what
    // SnapshotReference accepted.
    return reference->rawValue();
}

void TovikBridgeClient::storeDetectionResult(const std::string& snapshotId, const automation::ElementDetectionResult& result,
                                             std::optional<double> timeoutSec) {
    // The store calls pass the caller's timeout on, and an empty one leaves the choice to
    // sendExpectOK. Finishing a mutation and cleaning one snapshot always pass an empty timeout.
    sendExpectOK(TovikBridgeRequest::storeDetectionResult(TovikBridgeStoreDetectionRequest{snapshotId, result}), timeoutSec);
}

automation::ElementDetectionResult TovikBridgeClient::getDetectionResult(const std::string& snapshotId) {
    return TovikBridgeTypedOperation{"Unexpected getDetectionResult response"}.read<Response::Detection>(
        *this, TovikBridgeRequest::getDetectionResult(TovikBridgeGetDetectionRequest{snapshotId}));
}

bool TovikBridgeClient::ownsSnapshot(const std::string& snapshotId) {
    // The form of the id is judged first, so a malformed id gives invalidRequest even on a host
    // that lacks the capability, where a well-formed one gives operationNotSupported.
    if (!SnapshotReference::make(snapshotId))
        throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest, "Invalid producer-bound snapshot reference");
    requireProducerBoundReferences(inputCapabilities());
    // A false here is the host's ordinary answer for a well-formed id. It is not how a bad id or
    // an incapable host shows up: both of those throw above.
    return TovikBridgeTypedOperation{"Unexpected ownsSnapshot response"}.read<Response::Bool>(
        *this, TovikBridgeRequest::ownsSnapshot(TovikBridgeOwnsSnapshotRequest{snapshotId}));
}

void TovikBridgeClient::storeScreenshot(const TovikBridgeStoreScreenshotRequest& request, std::optional<double> timeoutSec) {
    sendExpectOK(TovikBridgeRequest::storeScreenshot(request), timeoutSec);
}

void TovikBridgeClient::storeObservationSnapshot(const automation::SnapshotObservationPublicationRequest& request,
                                                 std::optional<double> timeoutSec) {
    sendExpectOK(TovikBridgeRequest::storeObservationSnapshot(TovikBridgeStoreObservationSnapshotRequest(request)),
                 timeoutSec);
}

void TovikBridgeClient::storeAnnotatedScreenshot(const std::string& snapshotId, const std::string& annotatedScreenshotPath,
                                                 std::optional<double> timeoutSec) {
    sendExpectOK(TovikBridgeRequest::storeAnnotatedScreenshot(
                     TovikBridgeStoreAnnotatedScreenshotRequest{snapshotId, annotatedScreenshotPath}),
                 timeoutSec);
}

std::vector<automation::SnapshotInfo> TovikBridgeClient::listSnapshots() {
    return TovikBridgeTypedOperation{"Unexpected listSnapshots response"}.read<Response::Snapshots>(
        *this, TovikBridgeRequest::listSnapshots());
}

// The id is returned as the host sent it. A caller that passes it on to ownsSnapshot has its form
// checked there.
std::string TovikBridgeClient::getMostRecentSnapshot(const std::optional<std::string>& applicationBundleId) {
    return TovikBridgeTypedOperation{"Unexpected getMostRecentSnapshot response"}.read<Response::SnapshotId>(
        *this, TovikBridgeRequest::getMostRecentSnapshot(TovikBridgeGetMostRecentSnapshotRequest{applicationBundleId}));
}

std::optional<std::string> TovikBridgeClient::invalidateImplicitLatestSnapshot(
    const platform::Date& through, const std::optional<std::string>& preserving,
    const std::optional<platform::Date>& preservedAt) {
    // Uses send instead of read because two response kinds count as success here, and read expects
    // a single one. The operation is kept in a local so that the failure at the end is reported
    // under the same message.
    const TovikBridgeTypedOperation operation{"Unexpected invalidateImplicitLatestSnapshot response"};
    const auto reply = operation.send(*this, TovikBridgeRequest::invalidateImplicitLatestSnapshot(
                                                 TovikBridgeInvalidateImplicitLatestSnapshotRequest{through, preserving,
                                                                                                    preservedAt}));
    // A plain Ok carries no id, so the caller gets an empty optional; a SnapshotId response names
    // the snapshot that was kept, and its id is returned.
    if (reply.response.is<Response::Ok>())
        return std::nullopt;
    if (const auto* kept = reply.response.as<Response::SnapshotId>())
        return kept->value;
    // Reached for an error or any other response kind. No return follows, so this call has to
    // throw in every case.
    operation.throwFailedReply(reply.response, false);
}

automation::SnapshotMutationLease TovikBridgeClient::beginSnapshotMutation(const std::string& snapshotId) {
    return TovikBridgeTypedOperation{"Unexpected beginSnapshotMutation response"}.read<Response::SnapshotMutationLease>(
        *this, TovikBridgeRequest::beginSnapshotMutation(TovikBridgeBeginSnapshotMutationRequest{snapshotId}));
}

// The caller gives back the lease it got from beginSnapshotMutation, together with its word on
// whether the snapshot needs a fresh observation. Nothing here does this on its own when a
// mutation fails halfway, so the caller must make the call on that path too if it wants the lease
// finished.
void TovikBridgeClient::finishSnapshotMutation(const automation::SnapshotMutationLease& lease,
                                               bool requiresFreshObservation) {
    sendExpectOK(TovikBridgeRequest::finishSnapshotMutation(
                     TovikBridgeFinishSnapshotMutationRequest{lease, requiresFreshObservation}),
                 std::nullopt);
}

void TovikBridgeClient::cleanSnapshot(const std::string& snapshotId) {
    sendExpectOK(TovikBridgeRequest::cleanSnapshot(TovikBridgeCleanSnapshotRequest{snapshotId}), std::nullopt);
}

// The number of days is sent as given, zero and negative values included, so what they mean is for
// the host to decide.
std::int64_t TovikBridgeClient::cleanSnapshotsOlderThan(std::int64_t days) {
    return TovikBridgeTypedOperation{"Unexpected cleanSnapshotsOlderThan response"}.read<Response::Int>(
        *this, TovikBridgeRequest::cleanSnapshotsOlderThan(TovikBridgeCleanSnapshotsOlderRequest{days}));
}

std::int64_t TovikBridgeClient::cleanAllSnapshots() {
    return TovikBridgeTypedOperation{"Unexpected cleanAllSnapshots response"}.read<Response::Int>(
        *this, TovikBridgeRequest::cleanAllSnapshots());
}

// Sends nothing and throws for every caller, with the same error code that a missing host
// capability gives, so callers can handle both alike.
void TovikBridgeClient::appleScriptProbe() {
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::operationNotSupported,
                                   "AppleScript probing is no longer supported; current operations use native macOS APIs");
}

} // namespace tovik::bridge
