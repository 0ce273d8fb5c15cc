#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ApplicationResolving.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenCaptureServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenServiceProtocol.hpp"
#include "TovikAutomationKit/ScreenCaptureService/SmartCaptureResult.hpp"

namespace tovik::automation {

// Screenshots that skip an unchanged screen and narrow to where something happened. A full
// screen counts as unchanged while its difference hash stays within the caller's threshold of
// the last reported capture, the frontmost application is the same and no more than 5 s have
// passed on the continuous clock (a wall clock set back cannot hold a stale screen). Main domain.
class SmartCaptureService {
public:
    explicit SmartCaptureService(std::shared_ptr<ScreenCaptureServiceProtocol> captureService);
    SmartCaptureService(
        std::shared_ptr<ScreenCaptureServiceProtocol> captureService,
        std::shared_ptr<ApplicationResolving> applicationResolver,
        std::shared_ptr<ScreenServiceProtocol> screenService,
        std::shared_ptr<const platform::WallClock> wallClock = platform::WallClock::system(),
        std::shared_ptr<const ElementDetectionClock> clock = ElementDetectionClock::continuous());

    // The full screen, or no image when it matches the last reported capture: unchanged while
    // fewer than `threshold` of the hash bits differ.
    SmartCaptureResult captureIfChanged(float threshold, CaptureVisualizerMode visualizerMode);
    // The square of `radius` points around `point` (global display points), clipped to the
    // screen holding it, with a 400 × 250 thumbnail of the whole screen when asked for.
    SmartCaptureResult captureAroundPoint(platform::Point point, double radius, bool includeContextThumbnail,
                                          CaptureVisualizerMode visualizerMode);
    // Around the target point, with a square sized for the kind of action; without a point, the
    // change-detecting full screen at threshold 0.05.
    SmartCaptureResult captureAfterAction(const std::string& toolName,
                                          std::optional<platform::Point> targetPoint,
                                          CaptureVisualizerMode visualizerMode);
    void invalidateCache();

    static constexpr double forceRefreshInterval = 5.0;

private:
    struct CaptureState {
        std::uint64_t hash = 0;
        platform::Date timestamp;
        ElementDetectionClock::Instant instant;
        std::optional<std::string> focusedApp;
    };

    std::shared_ptr<const platform::graphics::Image> captureFullScreen(CaptureVisualizerMode visualizerMode);
    std::optional<std::string> frontmostApplicationName();
    SmartCaptureResult captureAndUpdateState(std::shared_ptr<const platform::graphics::Image> image,
                                             CaptureVisualizerMode visualizerMode);
    SmartCaptureResult storeFresh(std::shared_ptr<const platform::graphics::Image> image, platform::Date now,
                                  ElementDetectionClock::Instant instant);

    std::shared_ptr<ScreenCaptureServiceProtocol> captureService_;
    std::shared_ptr<ApplicationResolving> applicationResolver_;
    std::shared_ptr<ScreenServiceProtocol> screenService_;
    std::shared_ptr<const platform::WallClock> wallClock_;
    std::shared_ptr<const ElementDetectionClock> clock_;
    platform::log::Logger logger_;
    std::optional<CaptureState> lastCaptureState_; // main domain
};

} // namespace tovik::automation
