#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"

namespace tovik::automation {

// One element of a game's manifest placed in its window: `bounds` in window coordinates,
// `framebufferBounds` as the manifest gave them.
struct GameBridgeDetectedElement {
    std::string id;
    // "button", "image", "staticText", "group" or "other".
    std::string type;
    std::optional<std::string> label;
    std::optional<std::string> value;
    platform::Rect bounds;
    bool enabled = true;
    platform::Rect framebufferBounds;
    std::string gameState;

    friend bool operator==(const GameBridgeDetectedElement&, const GameBridgeDetectedElement&) = default;
};

} // namespace tovik::automation
