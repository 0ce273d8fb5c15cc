#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnerLease.hpp"

#include "Platform/Core/Files/UserDirectories.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

ScreenCaptureKitOwnerLease::ScreenCaptureKitOwnerLease(const platform::Url& lockURL) : lockPath_(lockURL.path()) {}

ScreenCaptureKitOwnerLease::ClaimResult ScreenCaptureKitOwnerLease::claim() {
    throw TovikError::notImplemented("ScreenCaptureKit owner claim");
}

platform::Url ScreenCaptureKitOwnerLease::defaultLockURL() {
    return platform::Url::fileURL(platform::fs::userTemporaryDirectory() + "/app.tovik.sckit-owner.lock");
}

void ScreenCaptureKitOwnerLease::registerCurrentProcessCapability() {}

void ScreenCaptureKitOwnerLease::awaitCurrentProcessCapabilityPreparation() {
    throw TovikError::notImplemented("ScreenCaptureKit owner preparation");
}

} // namespace tovik::automation
