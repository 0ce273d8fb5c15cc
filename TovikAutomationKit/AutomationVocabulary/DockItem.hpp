#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DockItemType.hpp"

namespace tovik::automation {

// One Dock item as callers and the bridge see it.
struct DockItem {
    // Position among all children of the Dock's item list, counted from 0.
    std::int64_t index = 0;
    // The accessibility title as read, untrimmed; "" when the item has none.
    std::string title;
    DockItemType itemType = DockItemType::unknown;
    // Applications only.
    std::optional<bool> isRunning;
    // Applications only.
    std::optional<std::string> bundleIdentifier;
    std::optional<platform::Point> position;
    std::optional<platform::Size> size;

    // Coordinates compare numerically: 0.0 equals -0.0 and NaN equals nothing.
    friend bool operator==(const DockItem& a, const DockItem& b);

    static constexpr std::string_view typeName = "DockItem";
    void encode(platform::json::Encoder& encoder) const;
    static DockItem decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
