#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnerLease.hpp"

#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

void ScreenCaptureKitOwnerLease::registerCurrentProcessCapability() {}

void ScreenCaptureKitOwnerLease::awaitCurrentProcessCapabilityPreparation() {
    throw TovikError::notImplemented("ScreenCaptureKit owner preparation");
}

} // namespace tovik::automation
