#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenInfo.hpp"

namespace tovik::automation {

// What other services hold of the screen service. Main thread only.
class ScreenServiceProtocol {
public:
    virtual ~ScreenServiceProtocol() = default;

    virtual std::vector<ScreenInfo> listScreens() const = 0;
    // `bounds` in global display coordinates (origin at the top left of the primary screen).
    virtual std::optional<ScreenInfo> screenContainingWindow(const platform::Rect& bounds) const = 0;
    virtual std::optional<ScreenInfo> screen(std::int64_t at) const = 0;
    virtual std::optional<ScreenInfo> primaryScreen() const = 0;
};

} // namespace tovik::automation
