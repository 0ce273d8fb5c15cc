#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Desktop/DisplayServices.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureDiagnostics.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureScalePreference.hpp"

namespace tovik::automation {

// Which scale a capture is delivered in, and where the display's own pixel density came from.
// `fallbackPixelWidth` and `frameWidth` are one display's width in pixels and in points.
class ScreenCaptureScaleResolver {
public:
    ScreenCaptureScaleResolver() = delete;

#define TOVIK_CAPTURE_SCALE_SOURCE_CASES(X)                                                                  \
    X(screenBackingScaleFactor, "screenBackingScaleFactor")                                                  \
    X(displayPixelRatio, "displayPixelRatio") X(fallback1x, "fallback1x")
    PLATFORM_NESTED_ENUM(ScaleSource, TOVIK_CAPTURE_SCALE_SOURCE_CASES)
#undef TOVIK_CAPTURE_SCALE_SOURCE_CASES

    struct Plan {
        CaptureScalePreference preference = CaptureScalePreference::logical1x;
        // Pixels per point of the display.
        double nativeScale = 1;
        // Pixels per point of the delivered image.
        double outputScale = 1;
        ScaleSource source = ScaleSource::fallback1x;
        friend bool operator==(const Plan&, const Plan&) = default;
    };

    // The screen's own factor when positive, else pixels over points when positive, else 1.
    static Plan plan(CaptureScalePreference preference, std::optional<double> screenBackingScaleFactor,
                     std::int64_t fallbackPixelWidth, double frameWidth);
    // The same, the factor looked up among `screens` by display number.
    static Plan plan(CaptureScalePreference preference, std::uint32_t displayID, std::int64_t fallbackPixelWidth,
                     double frameWidth, const std::vector<platform::cg::DisplayServices::Screen>& screens);

    static double nativeScale(std::optional<double> screenBackingScaleFactor, std::int64_t fallbackPixelWidth,
                              double frameWidth);
    static double nativeScale(std::uint32_t displayID, std::int64_t fallbackPixelWidth, double frameWidth,
                              const std::vector<platform::cg::DisplayServices::Screen>& screens);

    // The scale part of a capture's diagnostics: what `plan` asked for and gave, delivered at
    // `finalPixelSize`; engine, fallback and plan-cache fields absent.
    static CaptureDiagnostics diagnostics(const Plan& plan, platform::Size finalPixelSize);

    // The backing factor of the first screen numbered `displayID`, when positive.
    static std::optional<double> screenBackingScaleFactor(std::uint32_t displayID,
                                                          const std::vector<platform::cg::DisplayServices::Screen>& screens);
};

} // namespace tovik::automation
