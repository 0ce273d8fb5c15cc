/*
 * Turns a window-server identity into a plan receipt, whose equality covers every field. The
 * lookup by window number asks for a stable identity first and then goes through the same
 * conversion, so both routes refuse an identity whose owner has no known process start.
 */
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureWindowPlanReceipt.hpp"

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

std::optional<ScreenCaptureWindowPlanReceipt> ScreenCaptureWindowPlanReceipt::current(
    std::uint32_t windowID, const SystemIdentityResolver::WindowIdentityProvider& windowIdentityProvider,
    const SystemIdentityResolver::ProcessStartIdentityProvider& processStartIdentityProvider) {
    const auto identity = SystemIdentityResolver::stableWindowIdentity(windowID, windowIdentityProvider,
                                                                       processStartIdentityProvider);
    return identity ? of(*identity) : std::nullopt;
}

std::optional<ScreenCaptureWindowPlanReceipt>
ScreenCaptureWindowPlanReceipt::of(const SystemWindowIdentity& identity) {
    // Process identifiers can be reused, so a receipt without the start identity could equal one
    // of a later process.
    if (!identity.ownerProcessStartIdentity)
        return std::nullopt;
    ScreenCaptureWindowPlanReceipt receipt;
    receipt.windowID = identity.windowID;
    receipt.ownerProcessIdentifier = identity.ownerProcessIdentifier;
    receipt.ownerProcessStartIdentity = *identity.ownerProcessStartIdentity;
    receipt.bounds = identity.bounds;
    receipt.layer = identity.layer;
    receipt.alpha = identity.alpha;
    receipt.isOnScreen = identity.isOnScreen;
    // An absent state stays absent instead of becoming zero, so it differs from a state that was
    // read.
    if (identity.sharingState)
        receipt.sharingState = platform::rawValue(*identity.sharingState);
    return receipt;
}

} // namespace tovik::automation
