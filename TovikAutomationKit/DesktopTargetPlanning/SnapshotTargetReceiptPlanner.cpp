#include "TovikAutomationKit/DesktopTargetPlanning/SnapshotTargetReceiptPlanner.hpp"

#include <exception>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetEvidenceAdapter.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SnapshotTargetReceiptPreDispatchError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"

namespace tovik::automation {

namespace {

using Evidence = DesktopTargetIdentity::Evidence;
namespace Adapter = DesktopTargetPlanning::DesktopTargetEvidenceAdapter;

Evidence scoped(Evidence evidence, bool processIdentityOnly) {
    if (!processIdentityOnly)
        return evidence;
    return Evidence(evidence.processIdentifier, evidence.processIdentity, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt);
}

template <typename T>
std::optional<T> load(const std::function<std::optional<T>(const std::string&)>& provider,
                      const std::string& snapshotID, SnapshotTargetReceiptPlanner::SourceFailurePolicy policy) {
    try {
        return provider(snapshotID);
    } catch (const platform::CancellationError&) {
        throw platform::CancellationError();
    } catch (...) {
        platform::checkCancellation();
        switch (policy) {
        case SnapshotTargetReceiptPlanner::SourceFailurePolicy::propagate:
            throw;
        case SnapshotTargetReceiptPlanner::SourceFailurePolicy::omitUnavailableSources:
            return std::nullopt;
        }
        throw;
    }
}

SnapshotTargetReceiptPlan assembleScoped(const std::string& snapshotID,
                                         const std::optional<UIAutomationSnapshot>& automationSnapshot,
                                         const std::optional<ElementDetectionResult>& detectionResult,
                                         const std::vector<Evidence>& additionalEvidence,
                                         bool targetReceiptInvalidated,
                                         const std::optional<std::string>& applicationBundleIdentifier,
                                         const std::optional<std::string>& applicationName,
                                         const std::optional<CaptureCoordinateContext>& coordinateContext,
                                         bool processIdentityOnly) {
    if (detectionResult && detectionResult->snapshotId != snapshotID)
        throw DesktopTargetIdentityError::snapshotSourceMismatch();
    const WindowContext* context =
        detectionResult && detectionResult->metadata.windowContext ? &*detectionResult->metadata.windowContext
                                                                   : nullptr;
    std::vector<Evidence> evidence;
    for (const auto& additional : additionalEvidence)
        evidence.push_back(scoped(additional, processIdentityOnly));
    if (automationSnapshot)
        evidence.push_back(scoped(Adapter::evidence(*automationSnapshot), processIdentityOnly));
    if (context)
        evidence.push_back(scoped(Adapter::evidence(*context), processIdentityOnly));

    auto bundle = applicationBundleIdentifier;
    if (!bundle && context && context->applicationBundleId)
        bundle = context->applicationBundleId;
    if (!bundle && automationSnapshot)
        bundle = automationSnapshot->applicationBundleId;
    auto name = applicationName;
    if (!name && context && context->applicationName)
        name = context->applicationName;
    if (!name && automationSnapshot)
        name = automationSnapshot->applicationName;
    auto coordinates = coordinateContext;
    if (!coordinates && detectionResult)
        coordinates = detectionResult->metadata.captureCoordinateContext;
    if (!coordinates && automationSnapshot)
        coordinates = automationSnapshot->captureCoordinateContext;

    SnapshotTargetReceipt receipt(snapshotID, evidence, targetReceiptInvalidated, std::move(bundle), std::move(name),
                                  std::move(coordinates));
    return SnapshotTargetReceiptPlan{std::move(receipt), std::move(evidence)};
}

} // namespace

bool SnapshotTargetReceiptPlan::hasProcessIdentifierEvidence() const {
    for (const auto& evidence : sourceEvidence)
        if (evidence.processIdentifier || evidence.processIdentity)
            return true;
    return false;
}

SnapshotTargetReceiptPlanner::SnapshotTargetReceiptPlanner(AutomationSnapshotProvider automationSnapshotProvider,
                                                           DetectionResultProvider detectionResultProvider,
                                                           SourceFailurePolicy sourceFailurePolicy)
    : automationSnapshotProvider_(std::move(automationSnapshotProvider)),
      detectionResultProvider_(std::move(detectionResultProvider)), sourceFailurePolicy_(sourceFailurePolicy) {}

SnapshotTargetReceiptPlanner::SnapshotTargetReceiptPlanner(std::shared_ptr<SnapshotManagerProtocol> snapshots,
                                                           SourceFailurePolicy sourceFailurePolicy)
    : SnapshotTargetReceiptPlanner(
          [snapshots](const std::string& id) { return snapshots->getUIAutomationSnapshot(id); },
          [snapshots](const std::string& id) { return snapshots->getDetectionResult(id); }, sourceFailurePolicy) {}

SnapshotTargetReceiptPlan SnapshotTargetReceiptPlanner::planImpl(const std::string& snapshotID,
                                                                 bool processIdentityOnly) const {
    platform::checkCancellation();
    auto snapshot = load(automationSnapshotProvider_, snapshotID, sourceFailurePolicy_);
    platform::checkCancellation();
    auto result = load(detectionResultProvider_, snapshotID, sourceFailurePolicy_);
    platform::checkCancellation();
    return assembleScoped(snapshotID, snapshot, result, {}, false, std::nullopt, std::nullopt, std::nullopt,
                          processIdentityOnly);
}

SnapshotTargetReceiptPlan SnapshotTargetReceiptPlanner::plan(const std::string& snapshotID) const {
    return planImpl(snapshotID, false);
}

SnapshotTargetReceiptPlan SnapshotTargetReceiptPlanner::planProcessIdentity(const std::string& snapshotID) const {
    return planImpl(snapshotID, true);
}

SnapshotTargetReceiptPlan SnapshotTargetReceiptPlanner::planForMutation(const std::string& snapshotID) const {
    try {
        return planImpl(snapshotID, false);
    } catch (const DesktopTargetIdentityError& error) {
        if (error.kind() != DesktopTargetIdentityError::Kind::incompleteExactWindow)
            throw;
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionFailure::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
            SnapshotTargetReceiptPreDispatchError(error).localizedDescription(),
            std::string(FreshObservationHint::retry), error.localizedDescription(),
            StandardErrorCode::snapshotStale);
    }
}

SnapshotTargetReceiptPlan SnapshotTargetReceiptPlanner::assemble(
    const std::string& snapshotID, const std::optional<UIAutomationSnapshot>& automationSnapshot,
    const std::optional<ElementDetectionResult>& detectionResult, const std::vector<Evidence>& additionalEvidence,
    bool targetReceiptInvalidated, const std::optional<std::string>& applicationBundleIdentifier,
    const std::optional<std::string>& applicationName, const std::optional<CaptureCoordinateContext>& coordinateContext) {
    return assembleScoped(snapshotID, automationSnapshot, detectionResult, additionalEvidence,
                          targetReceiptInvalidated, applicationBundleIdentifier, applicationName, coordinateContext,
                          false);
}

SnapshotTargetReceiptPlan SnapshotTargetReceiptPlanner::assembleProcessIdentity(
    const std::string& snapshotID, const std::optional<UIAutomationSnapshot>& automationSnapshot,
    const std::optional<ElementDetectionResult>& detectionResult, const std::vector<Evidence>& additionalEvidence,
    bool targetReceiptInvalidated, const std::optional<std::string>& applicationBundleIdentifier,
    const std::optional<std::string>& applicationName, const std::optional<CaptureCoordinateContext>& coordinateContext) {
    return assembleScoped(snapshotID, automationSnapshot, detectionResult, additionalEvidence,
                          targetReceiptInvalidated, applicationBundleIdentifier, applicationName, coordinateContext,
                          true);
}

} // namespace tovik::automation
