/*
 * Sends every capture entry point to one shared refusal, which keeps their error text identical.
 * The parameters are unnamed because none is looked at: an invalid window index gets the same
 * error as a valid one.
 */
#include "TovikAutomationKit/ScreenCaptureService/UnavailableScreenCaptureKitOperator.hpp"

#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// The noreturn attribute tells the compiler that the capture methods may end in this call without
// a return statement. If this function could return, they would run off the end of a non-void
// function, which is undefined behaviour.
[[noreturn]] void refuseScreenCaptureKitCapture() {
    throw TovikError::captureFailed("ScreenCaptureKit capture engine is not available on this host");
}

} // namespace

CaptureResult UnavailableScreenCaptureKitOperator::captureScreen(std::optional<std::int64_t>, const std::string&,
                                                                 CaptureVisualizerMode, CaptureScalePreference) {
    refuseScreenCaptureKitCapture();
}

CaptureResult UnavailableScreenCaptureKitOperator::captureWindow(const ServiceApplicationInfo&,
                                                                 std::optional<std::int64_t>, const std::string&,
                                                                 CaptureVisualizerMode, CaptureScalePreference) {
    refuseScreenCaptureKitCapture();
}

CaptureResult UnavailableScreenCaptureKitOperator::captureWindow(std::uint32_t, const std::string&,
                                                                 CaptureVisualizerMode, CaptureScalePreference) {
    refuseScreenCaptureKitCapture();
}

CaptureResult UnavailableScreenCaptureKitOperator::captureArea(const platform::Rect&, const std::string&,
                                                               CaptureScalePreference) {
    refuseScreenCaptureKitCapture();
}

} // namespace tovik::automation
