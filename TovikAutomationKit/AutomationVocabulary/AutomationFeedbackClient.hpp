#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "TovikFoundation/SharedVocabulary/ClickType.hpp"
#include "TovikFoundation/SharedVocabulary/ScrollDirection.hpp"
#include "TovikFoundation/SharedVocabulary/TypingCadence.hpp"
#include "TovikFoundation/SharedVocabulary/VisualizerTargetWindow.hpp"

namespace tovik::automation {

// The hooks through which services may show what they are doing (a ripple where a click lands,
// the keys typed, a capture flash). Drawing is left to a visualizer outside this system; every
// hook answers whether feedback was shown. The hooks run in the main domain, so callers anywhere
// may call them; each default shows nothing and answers false.
class AutomationFeedbackClient {
public:
    virtual ~AutomationFeedbackClient() = default;

    virtual void connect();
    virtual bool showClickFeedback(platform::Point at, ClickType type,
                                   std::optional<VisualizerTargetWindow> target);
    // `duration` in seconds.
    virtual bool showTypingFeedback(std::vector<std::string> keys, double duration, TypingCadence cadence,
                                    bool masksTypedText, std::optional<VisualizerTargetWindow> target);
    virtual bool showScrollFeedback(platform::Point at, ScrollDirection direction, std::int64_t amount,
                                    std::optional<VisualizerTargetWindow> target);
    virtual bool showHotkeyDisplay(std::vector<std::string> keys, double duration,
                                   std::optional<VisualizerTargetWindow> target);
    virtual bool showSwipeGesture(platform::Point from, platform::Point to, double duration,
                                  std::optional<VisualizerTargetWindow> target);
    virtual bool showMouseMovement(platform::Point from, platform::Point to, double duration,
                                   std::optional<VisualizerTargetWindow> target);
    // Rectangles in screen coordinates.
    virtual bool showScreenshotFlash(platform::Rect in);
    virtual bool showWatchCapture(platform::Rect in);
};

// Services connect their feedback client when they are made, except inside the host
// application (main bundle "app.tovik.mac…"), which shows its own feedback.
void connectFeedbackUnlessInsideHostApplication(AutomationFeedbackClient& client, const platform::log::Logger& logger);
// The same, telling `debug` which it did, for a service that logs through a category of its own.
void connectFeedbackUnlessInsideHostApplication(AutomationFeedbackClient& client,
                                                const std::function<void(const char*)>& debug);

} // namespace tovik::automation
