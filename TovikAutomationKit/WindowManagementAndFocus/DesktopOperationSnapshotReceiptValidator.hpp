#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopOperationPlan.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"

namespace tovik::automation {

// Proves, before a mutation planned from a snapshot is dispatched, that the snapshot still
// describes the live target: the same snapshot, process generation and, for an exact window, the
// same window and bounds. Every refusal happens before dispatch, coded "SNAPSHOT_STALE".
class DesktopOperationSnapshotReceiptValidator {
public:
    using ProcessStartIdentityProvider = std::function<std::optional<std::uint64_t>(std::int32_t)>;
    using ExactWindowIdentityValidator = std::function<bool(const WindowMutationIdentity&, const platform::Rect&)>;

    DesktopOperationSnapshotReceiptValidator() = delete;

    // The capture receipt of a plan from the snapshot's stored detection.
    static DesktopOperationPlan::CaptureReceipt
    captureReceipt(const std::string& snapshotID, const std::optional<ElementDetectionResult>& detectionResult,
                   bool requireExactWindow, const ProcessStartIdentityProvider& processStartIdentityProvider,
                   const ExactWindowIdentityValidator& exactWindowIdentityValidator);

    // Checks an existing receipt again against the detection just before dispatch.
    static void validate(const std::optional<ElementDetectionResult>& detectionResult,
                         const DesktopOperationPlan::CaptureReceipt& receipt,
                         const ProcessStartIdentityProvider& processStartIdentityProvider,
                         const ExactWindowIdentityValidator& exactWindowIdentityValidator);
};

} // namespace tovik::automation
