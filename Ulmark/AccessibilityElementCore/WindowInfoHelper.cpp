#include "Ulmark/AccessibilityElementCore/WindowInfoHelper.hpp"

#include <cmath>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"
#include "Ulmark/AccessibilityVocabulary/OnScreenWindowList.hpp"

namespace ulmark::WindowInfoHelper {

namespace {

namespace cg = platform::cg;

const platform::Value* entryValue(const WindowInfo& info, std::string_view key) {
    const auto found = info.find(std::string(key));
    return found == info.end() ? nullptr : &found->second;
}

// All four of X, Y, Width and Height, as numbers; nothing when one is missing.
std::optional<platform::Rect> completeBounds(const WindowInfo& info) {
    const auto* bounds = entryValue(info, cg::kCGWindowBounds);
    if (bounds == nullptr)
        return std::nullopt;
    return detail::boundsRect(*bounds);
}

std::optional<WindowInfo> onScreenWindow(std::uint32_t windowID) {
    return getWindowInfo(windowID, cg::kCGWindowListOptionOnScreenOnly);
}

} // namespace

std::optional<WindowInfoList> getWindowInfoList(std::uint32_t option, std::uint32_t relativeToWindow) {
    const auto list = cg::windowListBackend()->copyWindowInfo(option, relativeToWindow);
    const auto* rows = list ? list->arrayValue() : nullptr;
    if (rows == nullptr)
        return std::nullopt;
    WindowInfoList result;
    for (const auto& row : *rows) {
        const auto* entries = row.dictionaryValue();
        if (entries == nullptr)
            return std::nullopt;
        WindowInfo info;
        for (const auto& [key, value] : *entries) {
            const auto* name = key.stringValue();
            if (name == nullptr)
                return std::nullopt;
            info.emplace(*name, value);
        }
        result.push_back(std::move(info));
    }
    return result;
}

std::optional<WindowInfoList> getVisibleWindows() {
    return getWindowInfoList(cg::kCGWindowListOptionOnScreenOnly | cg::kCGWindowListExcludeDesktopElements,
                             cg::kCGNullWindowID);
}

std::optional<WindowInfoList> getAllWindowsOnScreen() {
    return getWindowInfoList(cg::kCGWindowListOptionOnScreenOnly, cg::kCGNullWindowID);
}

std::optional<WindowInfo> getWindowInfo(std::int64_t windowNumber, std::uint32_t option) {
    const auto list = getWindowInfoList(option, cg::kCGNullWindowID);
    if (!list)
        return std::nullopt;
    for (const auto& info : *list) {
        const auto* number = entryValue(info, cg::kCGWindowNumber);
        if (number != nullptr && number->int64Value() == windowNumber)
            return info;
    }
    return std::nullopt;
}

std::optional<WindowInfoList> getWindows(std::int32_t pid) {
    auto list = getVisibleWindows();
    if (!list)
        return std::nullopt;
    WindowInfoList result;
    for (auto& info : *list) {
        const auto* owner = entryValue(info, cg::kCGWindowOwnerPID);
        if (owner != nullptr && owner->int64Value() == pid)
            result.push_back(std::move(info));
    }
    return result;
}

std::optional<std::uint32_t> getWindowID(const Element& element) {
    const auto role = element.attribute(Attribute<std::string>("AXRole"));
    if (!role || *role != "AXWindow") {
        axDebugLog("Element is not a window, cannot get window ID");
        return std::nullopt;
    }
    const auto position = element.attribute(Attribute<platform::Point>("AXPosition"));
    const auto extent = element.attribute(Attribute<platform::Size>("AXSize"));
    if (!position || !extent)
        return std::nullopt;
    const auto pid = element.pid();
    if (!pid)
        return std::nullopt;
    const auto windows = getWindows(*pid);
    if (!windows)
        return std::nullopt;
    const auto near = [](double a, double b) { return std::fabs(a - b) < 1.0; };
    for (const auto& info : *windows) {
        const auto bounds = completeBounds(info);
        if (!bounds || !near(bounds->origin.x, position->x) || !near(bounds->origin.y, position->y) ||
            !near(bounds->size.width, extent->width) || !near(bounds->size.height, extent->height))
            continue;
        const auto* number = entryValue(info, cg::kCGWindowNumber);
        const auto id = number != nullptr ? number->int64Value() : std::nullopt;
        if (id && *id >= 0 && *id <= UINT32_MAX)
            return static_cast<std::uint32_t>(*id);
    }
    return std::nullopt;
}

std::optional<platform::Rect> getWindowBounds(std::uint32_t windowID) {
    const auto info = onScreenWindow(windowID);
    return info ? completeBounds(*info) : std::nullopt;
}

std::optional<std::int32_t> getOwnerPID(std::uint32_t windowID) {
    const auto info = onScreenWindow(windowID);
    const auto* owner = info ? entryValue(*info, cg::kCGWindowOwnerPID) : nullptr;
    const auto pid = owner != nullptr ? owner->int64Value() : std::nullopt;
    if (!pid || *pid < INT32_MIN || *pid > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(*pid);
}

std::optional<std::string> getWindowName(std::uint32_t windowID) {
    const auto info = onScreenWindow(windowID);
    const auto* name = info ? entryValue(*info, cg::kCGWindowName) : nullptr;
    const auto* text = name != nullptr ? name->stringValue() : nullptr;
    if (text == nullptr)
        return std::nullopt;
    return *text;
}

bool isWindowOnScreen(std::uint32_t windowID) { return onScreenWindow(windowID).has_value(); }

} // namespace ulmark::WindowInfoHelper
