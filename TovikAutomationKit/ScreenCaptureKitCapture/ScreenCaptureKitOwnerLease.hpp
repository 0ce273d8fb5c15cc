#pragma once

namespace tovik::automation {

// The process-wide ScreenCaptureKit owner lease. This host carries no ScreenCaptureKit
// coordination yet: registration has nothing to record, and preparation refuses at once so no
// caller takes ownership as established.
class ScreenCaptureKitOwnerLease {
public:
    static void registerCurrentProcessCapability();
    // Throws `TovikError::notImplemented`.
    static void awaitCurrentProcessCapabilityPreparation();
};

} // namespace tovik::automation
