#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/Value.hpp"

namespace ulmark {
class Element;
}

namespace ulmark::WindowInfoHelper {

// One window of the window server's list, as the window server gives it.
using WindowInfo = std::map<std::string, platform::Value>;
using WindowInfoList = std::vector<WindowInfo>;

// The window list for these arguments; nothing only when the window server gives no list of
// dictionaries (an empty list is a list). Front to back. Main domain, as is everything here.
std::optional<WindowInfoList> getWindowInfoList(std::uint32_t option, std::uint32_t relativeToWindow);
// On-screen windows without desktop elements.
std::optional<WindowInfoList> getVisibleWindows();
std::optional<WindowInfoList> getAllWindowsOnScreen();
// The front-most entry of the list requested with `option` whose number is `windowNumber`.
std::optional<WindowInfo> getWindowInfo(std::int64_t windowNumber, std::uint32_t option);
// The visible windows of one process, front to back.
std::optional<WindowInfoList> getWindows(std::int32_t pid);
// The id of an accessibility window, found by its frame among its process's visible windows
// (each value within less than one point); never uses the accessibility service's window call.
std::optional<std::uint32_t> getWindowID(const Element& element);
// Single values of an on-screen window; an off-screen window is not found.
std::optional<platform::Rect> getWindowBounds(std::uint32_t windowID);
std::optional<std::int32_t> getOwnerPID(std::uint32_t windowID);
std::optional<std::string> getWindowName(std::uint32_t windowID);
bool isWindowOnScreen(std::uint32_t windowID);

} // namespace ulmark::WindowInfoHelper
