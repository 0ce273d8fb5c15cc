#include "Ulmark/AccessibilityElementCore/AXWindowHandle.hpp"

#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"

namespace ulmark {

namespace {

// Stands in for the window resolver's element-to-window lookup until that resolver joins.
std::optional<std::uint32_t> resolveWindowID(const platform::ax::ElementRef& window) {
    static const auto* logger = new platform::log::Logger("app.tovik.ulmark", "AXWindowResolver");
    const auto result = platform::ax::backend()->getWindow(window);
    if (result.error != platform::ax::error::success || !result.value) {
        logger->error("Failed to get window ID from AXUIElement, error: {}", result.error);
        return std::nullopt;
    }
    return *result.value;
}

} // namespace

std::optional<std::string> AXWindowHandle::title() const { return element.attribute(Attribute<std::string>::title()); }

std::optional<std::string> AXWindowHandle::role() const { return element.attribute(Attribute<std::string>::role()); }

std::optional<platform::Rect> AXWindowHandle::frame() const {
    const auto position = element.attribute(Attribute<platform::Point>::position());
    if (!position)
        return std::nullopt;
    const auto size = element.attribute(Attribute<platform::Size>::size());
    if (!size)
        return std::nullopt;
    return platform::Rect{*position, *size};
}

std::optional<std::uint32_t> AXWindowHandle::windowID() const { return resolveWindowID(element.underlyingElement); }

} // namespace ulmark
