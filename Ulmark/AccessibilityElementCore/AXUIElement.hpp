#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/Desktop/AXElementRef.hpp"

// Ways to the platform's element references: the application and system-wide elements, the
// focused and frontmost applications and their windows, the element at a screen point.
// A read succeeds only when the platform reports success with a value of the expected type;
// anything else gives nothing.
namespace ulmark::AXUIElement {

// Made whether or not the process exists; reads on it then fail.
platform::ax::ElementRef application(std::int32_t pid);
platform::ax::ElementRef systemWide();

// "AXFocusedApplication" of the system-wide element. Throws AccessibilityError
// attributeNotReadable("AXFocusedApplication", "SystemWideElement") when the read fails or gives
// no element, after logging the failure.
platform::ax::ElementRef focusedApplication();
// The application element of the workspace's frontmost application.
std::optional<platform::ax::ElementRef> frontmostApplication();

// The element at a point in global screen coordinates, hit-tested within `element` (an
// application, or the system-wide element for all of them).
std::optional<platform::ax::ElementRef> elementAtPosition(const platform::ax::ElementRef& element, float x,
                                                          float y);

std::optional<platform::ax::ElementRef> focusedWindow(const platform::ax::ElementRef& element);
std::optional<platform::ax::ElementRef> mainWindow(const platform::ax::ElementRef& element);
std::optional<platform::ax::ElementRef> focusedWindowInFocusedApplication();
std::optional<platform::ax::ElementRef> focusedWindowInFrontmostApplication();
std::optional<platform::ax::ElementRef> mainWindowInFrontmostApplication();

// "AXWindows" of an application element: nothing unless it is an array of elements only.
std::optional<std::vector<platform::ax::ElementRef>> windows(const platform::ax::ElementRef& application);
std::optional<std::vector<platform::ax::ElementRef>> windows(std::int32_t pid);

} // namespace ulmark::AXUIElement
