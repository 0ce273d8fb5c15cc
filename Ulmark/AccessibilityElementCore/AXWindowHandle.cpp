/*
 * Reads a window's facts from its element on every call and its id through a resolver; whatever
 * cannot be read comes back as nothing.
 */
#include "Ulmark/AccessibilityElementCore/AXWindowHandle.hpp"

#include "Ulmark/AccessibilityElementCore/AXWindowResolver.hpp"

namespace ulmark {

std::optional<std::string> AXWindowHandle::title() const { return element.attribute(Attribute<std::string>::title()); }

std::optional<std::string> AXWindowHandle::role() const { return element.attribute(Attribute<std::string>::role()); }

// A frame is given whole or not at all: a window with a position but no readable size has no
// frame, rather than one of size zero.
std::optional<platform::Rect> AXWindowHandle::frame() const {
    const auto position = element.attribute(Attribute<platform::Point>::position());
    if (!position)
        return std::nullopt;
    const auto size = element.attribute(Attribute<platform::Size>::size());
    if (!size)
        return std::nullopt;
    return platform::Rect{*position, *size};
}

// A resolver holds nothing but its logger, so a temporary one is enough.
std::optional<std::uint32_t> AXWindowHandle::windowID() const { return AXWindowResolver().windowID(element); }

} // namespace ulmark
