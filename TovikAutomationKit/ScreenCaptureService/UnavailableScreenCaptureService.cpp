/*
 * Throws from each operation with that operation's name in the error, before looking at any
 * argument. No state is touched, so repeated calls fail in the same way.
 */
#include "TovikAutomationKit/ScreenCaptureService/UnavailableScreenCaptureService.hpp"

#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

CaptureResult UnavailableScreenCaptureService::captureScreen(std::optional<std::int64_t>, CaptureVisualizerMode,
                                                             CaptureScalePreference) {
    throw TovikError::notImplemented("captureScreen");
}

CaptureResult UnavailableScreenCaptureService::captureWindow(const std::string&, std::optional<std::int64_t>,
                                                             CaptureVisualizerMode, CaptureScalePreference) {
    throw TovikError::notImplemented("captureWindow");
}

// Both captureWindow overloads report the same name, so the error alone does not tell a lookup by
// application from one by window id.
CaptureResult UnavailableScreenCaptureService::captureWindow(std::uint32_t, CaptureVisualizerMode,
                                                             CaptureScalePreference) {
    throw TovikError::notImplemented("captureWindow");
}

CaptureResult UnavailableScreenCaptureService::captureFrontmost(CaptureVisualizerMode, CaptureScalePreference) {
    throw TovikError::notImplemented("captureFrontmost");
}

CaptureResult UnavailableScreenCaptureService::captureArea(const platform::Rect&, CaptureVisualizerMode,
                                                           CaptureScalePreference) {
    throw TovikError::notImplemented("captureArea");
}

// Throws instead of returning false, because false would read as a permission that was denied.
// Callers need to expect an exception from what looks like a plain query.
bool UnavailableScreenCaptureService::hasScreenRecordingPermission() {
    throw TovikError::notImplemented("hasScreenRecordingPermission");
}

} // namespace tovik::automation
