/*
 * Turns the platform's current screens into ScreenInfo values and answers which of them holds a
 * window. Every lookup starts from a new listScreens() call, so an index is a position in that one
 * listing and can mean another screen after displays change. Window lookup collects the frames in
 * listing order and leaves the geometry to the static screenIndex, which works on its arguments
 * alone.
 */
#include "TovikAutomationKit/ScreenCaptureService/ScreenService.hpp"

#include <string>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/DisplayServices.hpp"
#include "TovikFoundation/SharedVocabulary/GlobalScreenCoordinateGeometry.hpp"

namespace tovik::automation {

namespace {

// The order of the checks decides the name: zero stands for a screen without a display number and
// is answered before any display query, and a built-in panel keeps its name even when its mode
// can't be read.
std::string screenName(platform::cg::DisplayServices& displays, std::uint32_t displayID) {
    if (displayID == 0)
        return "Display";
    if (displays.isBuiltin(displayID))
        return "Built-in Display";
    if (const auto mode = displays.copyDisplayMode(displayID)) {
        return std::to_string(mode->pixelWidth) + "\u00D7" + std::to_string(mode->pixelHeight) + " Display";
    }
    return "External Display";
}

} // namespace

std::vector<ScreenInfo> ScreenService::listScreens() const {
    const auto displays = platform::cg::displayServices();
    std::vector<ScreenInfo> result;
    std::int64_t index = 0;
    for (const auto& screen : displays->screens()) {
        const std::uint32_t displayID = screen.displayID.value_or(0);
        // The first screen the platform reports becomes the primary one, so the flag depends on
        // the platform's order and not on a frame's origin.
        result.push_back(ScreenInfo{index, screenName(*displays, displayID), screen.frame,
                                    screen.visibleFrame, index == 0, screen.backingScaleFactor, displayID});
        ++index;
    }
    return result;
}

std::optional<ScreenInfo> ScreenService::screenContainingWindow(const platform::Rect& bounds) const {
    auto screens = listScreens();
    std::vector<platform::Rect> frames;
    std::optional<platform::Rect> primaryFrame;
    for (const auto& screen : screens) {
        frames.push_back(screen.frame);
        if (screen.isPrimary && !primaryFrame)
            primaryFrame = screen.frame;
    }
    // The frames were pushed in the order of the screens, so the returned index fits both vectors.
    const auto index = screenIndex(bounds, frames, primaryFrame);
    if (!index)
        return std::nullopt;
    return screens[static_cast<std::size_t>(*index)];
}

std::optional<ScreenInfo> ScreenService::screen(std::int64_t at) const {
    auto screens = listScreens();
    // Negative values must be refused before the cast to size_t, which would wrap them to huge
    // positions.
    if (at < 0 || at >= static_cast<std::int64_t>(screens.size()))
        return std::nullopt;
    return screens[static_cast<std::size_t>(at)];
}

std::optional<ScreenInfo> ScreenService::primaryScreen() const {
    for (auto& screen : listScreens()) {
        if (screen.isPrimary)
            return screen;
    }
    return std::nullopt;
}

std::optional<std::int64_t>
ScreenService::screenIndex(const platform::Rect& containingGlobalDisplayBounds,
                           const std::vector<platform::Rect>& appKitScreenFrames,
                           const std::optional<platform::Rect>& primaryScreenFrame) {
    const platform::Rect window =
        GlobalScreenCoordinateGeometry::appKitRect(containingGlobalDisplayBounds, primaryScreenFrame);
    // Half-open containment: a centre on a maximum edge belongs to the next screen, if any.
    const platform::Point centre{window.midX(), window.midY()};
    std::int64_t index = 0;
    for (const auto& frame : appKitScreenFrames) {
        if (frame.contains(centre))
            return index;
        ++index;
    }
    std::optional<std::int64_t> best;
    double bestArea = 0;
    index = 0;
    for (const auto& frame : appKitScreenFrames) {
        const platform::Rect overlap = frame.intersection(window);
        const double area = overlap.isNull() ? 0 : overlap.width() * overlap.height();
        // The strict comparison against a start of 0 drops frames that merely touch the window and
        // keeps the earlier of two equals. With areas 5000 and 5000 the second doesn't replace the
        // first.
        if (area > bestArea) {
            bestArea = area;
            best = index;
        }
        ++index;
    }
    return best;
}

} // namespace tovik::automation
