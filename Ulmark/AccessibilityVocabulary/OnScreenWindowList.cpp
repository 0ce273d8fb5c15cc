/*
 * Fetches the window list from the platform backend and reads single fields out of its rows. A
 * caller takes the rows from onScreenWindowList and hands them one at a time to windowOwnerPID or
 * windowBounds, the latter leaving the rectangle to boundsRect. A missing key or a value of the
 * wrong type gives an empty optional.
 */
#include "Ulmark/AccessibilityVocabulary/OnScreenWindowList.hpp"

#include <algorithm>

#include "Platform/Core/Checked.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"

namespace ulmark::detail {

std::optional<platform::Value::Array> onScreenWindowList() {
    const auto list = platform::cg::windowListBackend()->copyWindowInfo(
        platform::cg::kCGWindowListOptionOnScreenOnly | platform::cg::kCGWindowListExcludeDesktopElements,
        platform::cg::kCGNullWindowID);
    if (!list) return std::nullopt;
    const auto* rows = list->arrayValue();
    if (rows == nullptr) return std::nullopt;
    const bool allDictionaries = std::all_of(rows->begin(), rows->end(), [](const platform::Value& row) {
        return row.dictionaryValue() != nullptr;
    });
    // One row of another kind refuses the whole list. An empty list passes, so "no windows" comes
    // back as an empty array and stays apart from "no list".
    if (!allDictionaries) return std::nullopt;
    // Returned by value, because rows points into list, which ends with this function.
    return *rows;
}

std::optional<std::int32_t> windowOwnerPID(const platform::Value& window) {
    const auto* owner = window.find(platform::cg::kCGWindowOwnerPID);
    if (owner == nullptr) return std::nullopt;
    const auto value = owner->int64Value();
    if (!value) return std::nullopt;
    return platform::narrow<std::int32_t>(*value);
}

std::optional<platform::Rect> windowBounds(const platform::Value& window) {
    const auto* bounds = window.find(platform::cg::kCGWindowBounds);
    if (bounds == nullptr) return std::nullopt;
    return boundsRect(*bounds);
}

std::optional<platform::Rect> boundsRect(const platform::Value& bounds) {
    if (bounds.dictionaryValue() == nullptr) return std::nullopt;
    const auto number = [&bounds](std::string_view key) -> std::optional<double> {
        const auto* value = bounds.find(key);
        return value != nullptr ? value->doubleValue() : std::nullopt;
    };
    const auto x = number("X");
    const auto y = number("Y");
    const auto width = number("Width");
    const auto height = number("Height");
    // Tests presence, not value: an X of 0 is accepted.
    if (!x || !y || !width || !height) return std::nullopt;
    return platform::Rect(*x, *y, *width, *height);
}

} // namespace ulmark::detail
