/*
 * Ties a snapshot id to the desktop target it was taken of, and decides whether later actions may
 * rely on it. The constructor checks the id and reduces the evidence to one of three states:
 * available, missing or invalidated. Callers can then ask softly through identity(), strictly
 * through requireIdentity(), or for permission to use the snapshot's coordinates. That last
 * request builds on the strict one and also needs the coordinate context to agree with the target
 * window.
 */
#include "TovikAutomationKit/AutomationVocabulary/SnapshotTargetReceipt.hpp"

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

using Error = DesktopTargetIdentityError;

namespace {

// Trimming serves just the blank test: "  " is refused, while " a " is kept with its spaces. Later
// comparisons therefore use the id exactly as given.
std::string checkedSnapshotID(std::string snapshotID) {
    if (platform::text::trimmingWhitespacesAndNewlines(snapshotID).empty())
        throw Error::invalidSnapshotIdentifier();
    return snapshotID;
}

SnapshotTargetReceipt::TargetEvidence merged(const std::vector<DesktopTargetIdentity::Evidence>& evidence,
                                             bool invalidated) {
    using TargetEvidence = SnapshotTargetReceipt::TargetEvidence;
    // Invalidation wins over any evidence, which is not even looked at, so good evidence cannot
    // revive an invalidated receipt.
    if (invalidated)
        return TargetEvidence::invalidated();
    std::optional<DesktopTargetIdentity> identity =
        DesktopTargetPlanning::DesktopTargetIdentityCoalescer::resolve(evidence);
    // No resolved identity is recorded as missing rather than thrown, so a receipt can exist
    // without a target and fails only when one is required.
    return identity ? TargetEvidence::available(std::move(*identity)) : TargetEvidence::missing();
}

} // namespace

// A blank id throws during construction, so no receipt with such an id comes into being.
SnapshotTargetReceipt::SnapshotTargetReceipt(std::string snapshotID,
                                             const std::vector<DesktopTargetIdentity::Evidence>& evidence,
                                             bool targetReceiptInvalidated,
                                             std::optional<std::string> applicationBundleIdentifier,
                                             std::optional<std::string> applicationName,
                                             std::optional<CaptureCoordinateContext> coordinateContext)
    : snapshotID_(checkedSnapshotID(std::move(snapshotID))),
      targetEvidence_(merged(evidence, targetReceiptInvalidated)),
      applicationBundleIdentifier_(std::move(applicationBundleIdentifier)),
      applicationName_(std::move(applicationName)), coordinateContext_(std::move(coordinateContext)) {}

// Missing and invalidated both give an absent result; a caller that must tell them apart needs
// requireIdentity().
std::optional<DesktopTargetIdentity> SnapshotTargetReceipt::identity() const {
    if (const auto* available = targetEvidence_.as<TargetEvidence::Available>())
        return available->identity;
    return std::nullopt;
}

// Each state without an identity has its own error. The lambdas that throw name the return type so
// that all three agree.
DesktopTargetIdentity SnapshotTargetReceipt::requireIdentity() const {
    return targetEvidence_.visit(platform::Overloaded{
        [](const TargetEvidence::Available& available) { return available.identity; },
        [](const TargetEvidence::Missing&) -> DesktopTargetIdentity {
            throw Error::missingProcessGeneration();
        },
        [](const TargetEvidence::Invalidated&) -> DesktopTargetIdentity {
            throw Error::invalidatedSnapshotReceipt();
        },
    });
}

// The checks run from the target outward: identity, exact window, snapshot reference, window id,
// then bounds. The first mismatch decides the error, so reordering them changes what callers see.
SnapshotTargetReceipt::CoordinateAuthority SnapshotTargetReceipt::requireCoordinateAuthority() const {
    const std::optional<UIAutomationTarget::ExactWindow> window = requireIdentity().exactWindow();
    if (!window)
        throw Error::incompleteExactWindow();
    // The reference must name this very snapshot: no trimming, no case folding.
    if (!coordinateContext_ || coordinateContext_->referenceID != snapshotID_)
        throw Error::coordinateReferenceMismatch();
    const CaptureCoordinateContext& context = *coordinateContext_;
    if (!context.window || context.window->windowID != window->identity().windowID)
        throw Error::coordinateWindowMismatch();
    // A viewport's source bounds take precedence over the context's logical bounds, which are used
    // just when there is no viewport. With neither, the check below fails.
    const std::optional<platform::Rect> sourceBounds =
        context.viewport ? std::optional(context.viewport->sourceLogicalBounds) : context.logicalBounds;
    if (!sourceBounds || *sourceBounds != window->bounds())
        throw Error::coordinateBoundsMismatch();
    // Captured bounds are optional in the identity, and their absence passes. When present they
    // must equal the window's bounds, or the snapshot is reported as stale.
    if (window->identity().capturedBounds && *window->identity().capturedBounds != window->bounds())
        throw TovikError::snapshotStale(
            "Exact-window receipt bounds do not match the captured window identity");
    // The window is rebuilt from its identity and bounds with the third part absent, so whatever
    // the receipt's window held there is not passed on.
    return CoordinateAuthority{
        snapshotID_, UIAutomationTarget::ExactWindow(window->identity(), window->bounds(), std::nullopt),
        *sourceBounds, context};
}

} // namespace tovik::automation
