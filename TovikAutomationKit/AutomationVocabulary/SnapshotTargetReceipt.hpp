#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureCoordinateContext.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"

namespace tovik::automation {

// The target a snapshot pins, as its sources agree on it, with the coordinate context that maps
// its screenshot to the screen. Asked before any element action is dispatched.
class SnapshotTargetReceipt {
public:
    class TargetEvidence {
    public:
        struct Available {
            DesktopTargetIdentity identity;
            friend bool operator==(const Available&, const Available&) = default;
        };
        // No source named a target.
        struct Missing {
            friend bool operator==(const Missing&, const Missing&) = default;
        };
        // Contradictory or removed metadata; no identity is kept.
        struct Invalidated {
            friend bool operator==(const Invalidated&, const Invalidated&) = default;
        };

        static TargetEvidence available(DesktopTargetIdentity identity) {
            return TargetEvidence(Available{std::move(identity)});
        }
        static TargetEvidence missing() { return TargetEvidence(Missing{}); }
        static TargetEvidence invalidated() { return TargetEvidence(Invalidated{}); }

        PLATFORM_PAYLOAD_ACCESSORS(TargetEvidence, Available, Missing, Invalidated)
    };

    // Permission to use the snapshot's coordinates on one exact window.
    struct CoordinateAuthority {
        std::string snapshotID;
        // Never carries a focused-element receipt.
        UIAutomationTarget::ExactWindow target;
        // The screen rectangle the screenshot was taken from (the window's bounds).
        platform::Rect sourceBounds;
        CaptureCoordinateContext context;

        friend bool operator==(const CoordinateAuthority&, const CoordinateAuthority&) = default;
    };

    // Refuses a blank identifier (kept untrimmed otherwise). An invalidated receipt keeps no
    // identity and does not look at the evidence; otherwise the evidence is merged, and a
    // contradiction is thrown as the merge's `DesktopTargetIdentityError`.
    SnapshotTargetReceipt(std::string snapshotID,
                          const std::vector<DesktopTargetIdentity::Evidence>& evidence,
                          bool targetReceiptInvalidated,
                          std::optional<std::string> applicationBundleIdentifier,
                          std::optional<std::string> applicationName,
                          std::optional<CaptureCoordinateContext> coordinateContext);

    const std::string& snapshotID() const { return snapshotID_; }
    const TargetEvidence& targetEvidence() const { return targetEvidence_; }
    // For reporting only.
    const std::optional<std::string>& applicationBundleIdentifier() const {
        return applicationBundleIdentifier_;
    }
    const std::optional<std::string>& applicationName() const { return applicationName_; }
    const std::optional<CaptureCoordinateContext>& coordinateContext() const { return coordinateContext_; }

    std::optional<DesktopTargetIdentity> identity() const;
    // Throws `DesktopTargetIdentityError` when the receipt pins nothing.
    DesktopTargetIdentity requireIdentity() const;
    // Throws `DesktopTargetIdentityError` when the receipt has no exact window or its coordinate
    // context does not describe that window; `TovikError.snapshotStale` when the window's own
    // captured bounds disagree with it.
    CoordinateAuthority requireCoordinateAuthority() const;

    friend bool operator==(const SnapshotTargetReceipt&, const SnapshotTargetReceipt&) = default;

private:
    std::string snapshotID_;
    TargetEvidence targetEvidence_;
    std::optional<std::string> applicationBundleIdentifier_;
    std::optional<std::string> applicationName_;
    std::optional<CaptureCoordinateContext> coordinateContext_;
};

} // namespace tovik::automation
