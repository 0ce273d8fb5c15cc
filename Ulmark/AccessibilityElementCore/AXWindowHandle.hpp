#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"
#include "Ulmark/AccessibilityElementCore/AXApp.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace ulmark {

// One window element with the application it belongs to. Everything is read on each use.
struct AXWindowHandle {
    AXWindowHandle(AXApp owner, Element window) : app(std::move(owner)), element(std::move(window)) {}

    AXApp app;
    Element element;

    std::optional<std::string> title() const;
    std::optional<std::string> role() const;
    // Position and size in global screen coordinates, unchanged; the size is read only when
    // there is a position.
    std::optional<platform::Rect> frame() const;
    // The window-server id of the window.
    std::optional<std::uint32_t> windowID() const;
};

} // namespace ulmark
