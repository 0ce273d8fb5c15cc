#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace ulmark {

// Elements to start from, made fresh (no cached attributes, children or actions). Main domain.

// The application an identifier names (see `pid` in ProcessUtils.hpp); nothing when none does.
std::optional<Element> applicationElement(std::string_view identifier);
// The application element of a process id, whether or not the process is running; nothing for
// ids below 1.
std::optional<Element> applicationElement(std::int32_t processID);
Element systemWideElement();
// The application the system reports focused; nothing when the question fails.
std::optional<Element> focusedApplicationElement();
// The workspace's frontmost application; nothing when there is none.
std::optional<Element> frontmostApplicationElement();

} // namespace ulmark
