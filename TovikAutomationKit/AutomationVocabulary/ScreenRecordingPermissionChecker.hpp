#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "Platform/Desktop/Value.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenRecordingPermissionEvaluating.hpp"
#include "TovikAutomationKit/AutomationVocabulary/RetryHandler.hpp"

namespace tovik::automation {

// The live screen-recording evaluation: the platform's preflight first; when it says no, evidence
// instead of trust: a served ScreenCaptureKit query, or (when ScreenCaptureKit must not be
// touched) a readable title of another process's visible window. Nothing is cached: every call
// evaluates afresh, in the main domain, suspending while it probes or pauses.
class ScreenRecordingPermissionChecker final : public ScreenRecordingPermissionEvaluating {
public:
    using Preflight = std::function<bool()>;
    using CoreGraphicsEvidence = std::function<bool()>;
    // Returns when ScreenCaptureKit served a query; throws what refused it.
    using ShareableContentProbe = std::function<void()>;

    // The platform's checks: the preflight, the protected window metadata, and one owned
    // shareable-content query.
    ScreenRecordingPermissionChecker();
    // `pause` waits before the one retry after a transient denial.
    ScreenRecordingPermissionChecker(Preflight preflight, CoreGraphicsEvidence coreGraphicsEvidence,
                                     ShareableContentProbe shareableContentProbe,
                                     RetrySleeper pause = RetryHandler::taskSleeper());

    using ScreenRecordingPermissionEvaluating::hasPermission;
    // Any error of the evaluation counts as false.
    bool hasPermission(const CategoryLogger& logger, ScreenRecordingPermissionProbePolicy policy) override;
    // Throws only the ownership refusal (ScreenCaptureKitOwnershipDiagnostic) of the probe.
    bool evaluatePermission(const CategoryLogger& logger, ScreenRecordingPermissionProbePolicy policy) override;

    const Preflight& preflight() const { return preflight_; }
    const CoreGraphicsEvidence& coreGraphicsEvidence() const { return coreGraphicsEvidence_; }
    const ShareableContentProbe& shareableContentProbe() const { return shareableContentProbe_; }

    // Whether `windowList` (the on-screen windows without desktop elements) shows a window of
    // another process than `currentProcessIdentifier` whose title only a screen-recording
    // grant reveals: a named owner other than the system's own surfaces, a title that is not
    // blank, layer 0, visible and larger than a point each way.
    static bool hasProtectedWindowMetadataAccess(const std::optional<platform::Value>& windowList,
                                                 std::int32_t currentProcessIdentifier);

private:
    // The same test over the live window list and this process.
    static bool hasProtectedWindowMetadataAccess();

    Preflight preflight_;
    CoreGraphicsEvidence coreGraphicsEvidence_;
    ShareableContentProbe shareableContentProbe_;
    RetrySleeper pause_;
};

} // namespace tovik::automation
