#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

// One leaf of the Dock's item list or of a Dock context menu that can be acted on.
struct DockLeafSnapshot {
    ulmark::Element element;
    // Position among the parent's children, counting every child from 0.
    std::int64_t index = 0;
    // Trimmed; never empty.
    std::string title;
    std::optional<std::string> identifier;
    // "AXDockItem" or "AXMenuItem" when the role cannot be read.
    std::string role;
    std::optional<std::string> subrole;
    // Never empty.
    platform::Rect frame;
    // Dock items only: the absolute text of the item's URL.
    std::optional<std::string> url;
};

} // namespace tovik::automation
