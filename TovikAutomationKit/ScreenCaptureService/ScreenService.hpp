#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenServiceProtocol.hpp"

namespace tovik::automation {

// Describes the attached screens, read fresh from the platform on every call; holds no state.
class ScreenService : public ScreenServiceProtocol {
public:
    ScreenService() = default;

    std::vector<ScreenInfo> listScreens() const override;
    std::optional<ScreenInfo> screenContainingWindow(const platform::Rect& bounds) const override;
    std::optional<ScreenInfo> screen(std::int64_t at) const override;
    std::optional<ScreenInfo> primaryScreen() const override;

    // The index of the screen holding a window given in global display coordinates: the first
    // frame (window coordinates) containing the window's centre, else the frame with the largest
    // positive overlap, the earlier one on a tie. Reads nothing from the platform.
    static std::optional<std::int64_t> screenIndex(const platform::Rect& containingGlobalDisplayBounds,
                                                   const std::vector<platform::Rect>& appKitScreenFrames,
                                                   const std::optional<platform::Rect>& primaryScreenFrame);
};

} // namespace tovik::automation
