#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The accessibility layer's own defaults and the keys of its computed attributes.
namespace ulmark::AXMiscConstants {

inline constexpr std::string_view axBinaryVersion = "0.8.0";

// Attributes read for an element when a command names none.
const std::vector<std::string>& defaultAttributesToFetch();

inline constexpr std::int64_t defaultMaxDepthCollectAll = 5;
inline constexpr std::int64_t defaultMaxDepthSearch = 10;
inline constexpr std::int64_t defaultMaxDepthPathResolution = 10;
inline constexpr std::int64_t defaultMaxDepthDescribe = 3;
inline constexpr std::int64_t defaultMaxDepthSearchForHintStep = 3;
inline constexpr std::int64_t defaultMaxElementsToCollect = 1000;
// Seconds allowed per element in a collect-all.
inline constexpr double defaultTimeoutPerElementCollectAll = 2.0;

inline constexpr std::string_view kAXNotAvailableString = "n/a";
inline constexpr std::string_view focusedApplicationKey = "focusedApplication";
inline constexpr std::string_view focusedUIElementKey = "focusedUIElement";

// Keys of the computed entries in attribute dictionaries; unlike platform names they carry no
// "AX" prefix, so they can never collide with a real attribute.
inline constexpr std::string_view computedNameAttributeKey = "ComputedName";
inline constexpr std::string_view computedPathAttributeKey = "ComputedPath";
inline constexpr std::string_view isClickableAttributeKey = "IsClickable";
inline constexpr std::string_view isIgnoredAttributeKey = "IsIgnored";

// Not read by any operation; path generation has its own limit.
inline constexpr std::int64_t maxPathSegments = 20;

} // namespace ulmark::AXMiscConstants
