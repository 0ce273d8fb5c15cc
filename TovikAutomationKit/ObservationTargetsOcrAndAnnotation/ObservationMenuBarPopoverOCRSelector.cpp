#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarPopoverOCRSelector.hpp"

#include <algorithm>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRServiceError.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarPopoverResolver.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationOCRMapper.hpp"
#include "TovikFoundation/SharedVocabulary/GlobalScreenCoordinateGeometry.hpp"

namespace tovik::automation {

namespace {

constexpr double kPopoverAreaWidth = 420;
constexpr double kPopoverAreaMaximumHeight = 700;
constexpr double kPopoverAreaMinimumHeight = 120;
constexpr double kPopoverRecognitionTimeoutSeconds = 5;

// The screens with their frames flipped into the window list's global space.
std::vector<ScreenInfo> popoverGlobalScreens(const std::vector<ScreenInfo>& screens) {
    const std::optional<platform::Rect> primary =
        ObservationMenuBarPopoverResolver::primaryScreenFrame(screens);
    std::vector<ScreenInfo> flipped = screens;
    for (ScreenInfo& screen : flipped) {
        screen.frame = GlobalScreenCoordinateGeometry::globalDisplayRect(screen.frame, primary);
        screen.visibleFrame = GlobalScreenCoordinateGeometry::globalDisplayRect(screen.visibleFrame, primary);
    }
    return flipped;
}

} // namespace

std::optional<ObservationMenuBarPopoverOCRMatch>
ObservationMenuBarPopoverOCRSelector::matchCandidate(const ObservationMenuBarPopoverCandidate& candidate,
                                                     const std::vector<std::string>& hints) const {
    return matchCandidate(candidate.windowID, candidate.bounds, hints);
}

std::optional<ObservationMenuBarPopoverOCRMatch>
ObservationMenuBarPopoverOCRSelector::matchCandidate(std::uint32_t windowID, const platform::Rect& bounds,
                                                     const std::vector<std::string>& hints) const {
    return platform::MainActor::run([&] {
        return matched(screenCapture->captureWindow(windowID, visualizerMode, scale), bounds, windowID,
                       hints);
    });
}

std::optional<ObservationMenuBarPopoverOCRMatch>
ObservationMenuBarPopoverOCRSelector::matchArea(double preferredX,
                                                const std::vector<std::string>& hints) const {
    return platform::MainActor::run([&]() -> std::optional<ObservationMenuBarPopoverOCRMatch> {
        const std::optional<platform::Rect> area = popoverAreaRect(preferredX, screens);
        if (!area)
            return std::nullopt;
        const platform::Rect captured = GlobalScreenCoordinateGeometry::globalDisplayRect(
            *area, ObservationMenuBarPopoverResolver::primaryScreenFrame(screens));
        return matched(screenCapture->captureArea(captured, visualizerMode, scale), captured, std::nullopt,
                       hints);
    });
}

std::optional<ObservationMenuBarPopoverOCRMatch> ObservationMenuBarPopoverOCRSelector::matchFrame(
    const platform::Rect& frame, const std::vector<std::string>& hints, double padding) const {
    return platform::MainActor::run([&]() -> std::optional<ObservationMenuBarPopoverOCRMatch> {
        const std::optional<platform::Rect> area =
            clamp(frame.insetBy(-padding, -padding), popoverGlobalScreens(screens));
        if (!area)
            return std::nullopt;
        return matched(screenCapture->captureArea(*area, visualizerMode, scale), *area, std::nullopt, hints);
    });
}

std::optional<ObservationMenuBarPopoverOCRMatch>
ObservationMenuBarPopoverOCRSelector::matched(CaptureResult capture, const platform::Rect& bounds,
                                              std::optional<std::uint32_t> windowID,
                                              const std::vector<std::string>& hints) const {
    const OCRTextResult recognized =
        ocrRecognizer->recognizeText(capture.imageData, kPopoverRecognitionTimeoutSeconds);
    if (!recognized.isComplete) {
        std::string reason;
        for (const std::string& warning : recognized.warnings)
            reason += (reason.empty() ? "" : "; ") + warning;
        throw OCRServiceError::incomplete(std::move(reason));
    }
    if (!ObservationOCRMapper::matches(recognized, ObservationMenuBarPopoverResolver::normalizedHints(hints)))
        return std::nullopt;
    return ObservationMenuBarPopoverOCRMatch{std::move(capture), bounds, windowID};
}

std::optional<platform::Rect>
ObservationMenuBarPopoverOCRSelector::popoverAreaRect(double preferredX,
                                                      const std::vector<ScreenInfo>& screens) {
    const std::optional<ScreenInfo> screen = screenForMenuBarX(preferredX, screens);
    if (!screen)
        return std::nullopt;
    const double menuBar = ObservationMenuBarPopoverResolver::menuBarHeight(*screen);
    const platform::Rect& frame = screen->frame;
    const double height =
        std::max(std::min(frame.height() - menuBar, kPopoverAreaMaximumHeight), kPopoverAreaMinimumHeight);
    double x = preferredX - kPopoverAreaWidth / 2;
    if (x > frame.maxX() - kPopoverAreaWidth)
        x = frame.maxX() - kPopoverAreaWidth;
    if (x < frame.minX())
        x = frame.minX();
    double y = frame.maxY() - menuBar - height;
    if (y < frame.minY())
        y = frame.minY();
    return platform::Rect(x, y, kPopoverAreaWidth, height);
}

std::optional<platform::Rect> ObservationMenuBarPopoverOCRSelector::clamp(const platform::Rect& rect,
                                                                          const std::vector<ScreenInfo>& to) {
    if (to.empty())
        return std::nullopt;
    for (const ScreenInfo& screen : to)
        if (screen.frame.intersects(rect))
            return screen.frame.intersection(rect);
    return rect;
}

std::optional<ScreenInfo>
ObservationMenuBarPopoverOCRSelector::screenForMenuBarX(double x, const std::vector<ScreenInfo>& screens) {
    for (const ScreenInfo& screen : screens)
        if (screen.frame.minX() <= x && x <= screen.frame.maxX())
            return screen;
    for (const ScreenInfo& screen : screens)
        if (screen.isPrimary)
            return screen;
    if (screens.empty())
        return std::nullopt;
    return screens.front();
}

} // namespace tovik::automation
