#include "TovikAutomationKit/AutomationVocabulary/ScreenCaptureServiceProtocol.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"

namespace tovik::automation {

using platform::MainActor;

namespace {
constexpr CaptureVisualizerMode kNoFeedback = CaptureVisualizerMode::none;
constexpr CaptureScalePreference kOnePixelPerPoint = CaptureScalePreference::logical1x;
} // namespace

CaptureTransactionGateOwner ScreenCaptureServiceProtocol::captureTransactionGateOwner() const {
    return CaptureTransactionGateOwner::caller;
}

CaptureResult ScreenCaptureServiceProtocol::captureWindow(std::uint32_t, CaptureVisualizerMode,
                                                          CaptureScalePreference) {
    return MainActor::run([]() -> CaptureResult {
        throw platform::ErrorObject(
            "Tovik", 1,
            {{std::string(platform::NSLocalizedDescriptionKey),
              std::string("captureWindow(windowID:) is not supported by this capture service")}});
    });
}

CaptureResult ScreenCaptureServiceProtocol::captureScreen(std::optional<std::int64_t> displayIndex) {
    return MainActor::run([&] { return captureScreen(displayIndex, kNoFeedback, kOnePixelPerPoint); });
}

CaptureResult ScreenCaptureServiceProtocol::captureWindow(const std::string& appIdentifier,
                                                          std::optional<std::int64_t> windowIndex) {
    return MainActor::run(
        [&] { return captureWindow(appIdentifier, windowIndex, kNoFeedback, kOnePixelPerPoint); });
}

CaptureResult ScreenCaptureServiceProtocol::captureWindow(std::uint32_t windowID) {
    return MainActor::run([&] { return captureWindow(windowID, kNoFeedback, kOnePixelPerPoint); });
}

CaptureResult ScreenCaptureServiceProtocol::captureFrontmost() {
    return MainActor::run([&] { return captureFrontmost(kNoFeedback, kOnePixelPerPoint); });
}

CaptureResult ScreenCaptureServiceProtocol::captureArea(const platform::Rect& rect) {
    return MainActor::run([&] { return captureArea(rect, kNoFeedback, kOnePixelPerPoint); });
}

} // namespace tovik::automation
