#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManagerProtocol.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotTargetReceiptPlan.hpp"
#include "TovikAutomationKit/SnapshotStore/UIAutomationSnapshot.hpp"

namespace tovik::automation {

// Binds an action to the exact target its snapshot observed. Holds no state between calls;
// suspends only inside its providers and checks for cancellation around each.
class SnapshotTargetReceiptPlanner {
public:
#define TOVIK_SOURCE_FAILURE_POLICY_CASES(X) X(propagate, "propagate") X(omitUnavailableSources, "omitUnavailableSources")
    PLATFORM_NESTED_ENUM(SourceFailurePolicy, TOVIK_SOURCE_FAILURE_POLICY_CASES)
#undef TOVIK_SOURCE_FAILURE_POLICY_CASES

    using AutomationSnapshotProvider = std::function<std::optional<UIAutomationSnapshot>(const std::string&)>;
    using DetectionResultProvider = std::function<std::optional<ElementDetectionResult>(const std::string&)>;

    SnapshotTargetReceiptPlanner(AutomationSnapshotProvider automationSnapshotProvider,
                                 DetectionResultProvider detectionResultProvider,
                                 SourceFailurePolicy sourceFailurePolicy);
    // Reads both sources from `snapshots`.
    SnapshotTargetReceiptPlanner(std::shared_ptr<SnapshotManagerProtocol> snapshots,
                                 SourceFailurePolicy sourceFailurePolicy);

    SnapshotTargetReceiptPlan plan(const std::string& snapshotID) const;
    // An incomplete exact window becomes a refusal before dispatch.
    SnapshotTargetReceiptPlan planForMutation(const std::string& snapshotID) const;
    SnapshotTargetReceiptPlan planProcessIdentity(const std::string& snapshotID) const;

    static SnapshotTargetReceiptPlan assemble(const std::string& snapshotID,
                                              const std::optional<UIAutomationSnapshot>& automationSnapshot,
                                              const std::optional<ElementDetectionResult>& detectionResult,
                                              const std::vector<DesktopTargetIdentity::Evidence>& additionalEvidence,
                                              bool targetReceiptInvalidated,
                                              const std::optional<std::string>& applicationBundleIdentifier,
                                              const std::optional<std::string>& applicationName,
                                              const std::optional<CaptureCoordinateContext>& coordinateContext);
    // Only the process fields of every source count.
    static SnapshotTargetReceiptPlan assembleProcessIdentity(
        const std::string& snapshotID, const std::optional<UIAutomationSnapshot>& automationSnapshot,
        const std::optional<ElementDetectionResult>& detectionResult,
        const std::vector<DesktopTargetIdentity::Evidence>& additionalEvidence, bool targetReceiptInvalidated,
        const std::optional<std::string>& applicationBundleIdentifier,
        const std::optional<std::string>& applicationName,
        const std::optional<CaptureCoordinateContext>& coordinateContext);

    SourceFailurePolicy sourceFailurePolicy() const { return sourceFailurePolicy_; }

private:
    SnapshotTargetReceiptPlan planImpl(const std::string& snapshotID, bool processIdentityOnly) const;

    AutomationSnapshotProvider automationSnapshotProvider_;
    DetectionResultProvider detectionResultProvider_;
    SourceFailurePolicy sourceFailurePolicy_;
};

} // namespace tovik::automation
