#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureScaleResolver.hpp"

namespace tovik::automation {

namespace {

struct NativeScaleChoice {
    double scale;
    ScreenCaptureScaleResolver::ScaleSource source;
};

NativeScaleChoice nativeScaleChoice(std::optional<double> screenBackingScaleFactor, std::int64_t fallbackPixelWidth,
                                    double frameWidth) {
    using Source = ScreenCaptureScaleResolver::ScaleSource;
    if (screenBackingScaleFactor && *screenBackingScaleFactor > 0)
        return {*screenBackingScaleFactor, Source::screenBackingScaleFactor};
    if (frameWidth > 0) {
        const double ratio = static_cast<double>(fallbackPixelWidth) / frameWidth;
        if (ratio > 0) return {ratio, Source::displayPixelRatio};
    }
    return {1, Source::fallback1x};
}

} // namespace

ScreenCaptureScaleResolver::Plan ScreenCaptureScaleResolver::plan(CaptureScalePreference preference,
                                                                  std::optional<double> screenBackingScaleFactor,
                                                                  std::int64_t fallbackPixelWidth, double frameWidth) {
    const NativeScaleChoice native = nativeScaleChoice(screenBackingScaleFactor, fallbackPixelWidth, frameWidth);
    double outputScale = 1;
    switch (preference) {
    case CaptureScalePreference::native:
        outputScale = native.scale;
        break;
    case CaptureScalePreference::logical1x:
        outputScale = 1;
        break;
    }
    return Plan{preference, native.scale, outputScale, native.source};
}

ScreenCaptureScaleResolver::Plan
ScreenCaptureScaleResolver::plan(CaptureScalePreference preference, std::uint32_t displayID,
                                 std::int64_t fallbackPixelWidth, double frameWidth,
                                 const std::vector<platform::cg::DisplayServices::Screen>& screens) {
    return plan(preference, screenBackingScaleFactor(displayID, screens), fallbackPixelWidth, frameWidth);
}

double ScreenCaptureScaleResolver::nativeScale(std::optional<double> screenBackingScaleFactor,
                                               std::int64_t fallbackPixelWidth, double frameWidth) {
    return nativeScaleChoice(screenBackingScaleFactor, fallbackPixelWidth, frameWidth).scale;
}

double ScreenCaptureScaleResolver::nativeScale(std::uint32_t displayID, std::int64_t fallbackPixelWidth,
                                               double frameWidth,
                                               const std::vector<platform::cg::DisplayServices::Screen>& screens) {
    return nativeScale(screenBackingScaleFactor(displayID, screens), fallbackPixelWidth, frameWidth);
}

std::optional<double>
ScreenCaptureScaleResolver::screenBackingScaleFactor(std::uint32_t displayID,
                                                     const std::vector<platform::cg::DisplayServices::Screen>& screens) {
    for (const auto& screen : screens) {
        if (screen.displayID != displayID) continue;
        if (screen.backingScaleFactor > 0) return screen.backingScaleFactor;
        return std::nullopt;
    }
    return std::nullopt;
}

CaptureDiagnostics ScreenCaptureScaleResolver::diagnostics(const Plan& plan, platform::Size finalPixelSize) {
    CaptureDiagnostics diagnostics;
    diagnostics.requestedScale = plan.preference;
    diagnostics.nativeScale = plan.nativeScale;
    diagnostics.outputScale = plan.outputScale;
    diagnostics.scaleSource = std::string(platform::rawValue(plan.source));
    diagnostics.finalPixelSize = finalPixelSize;
    return diagnostics;
}

} // namespace tovik::automation
