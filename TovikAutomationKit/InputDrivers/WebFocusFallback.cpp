#include "TovikAutomationKit/InputDrivers/WebFocusFallback.hpp"

#include <cmath>
#include <limits>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation {

namespace {

constexpr std::int64_t webAreaSearchDepth = 5;

std::string lowercasedOrEmpty(const std::optional<std::string>& text) {
    return text ? platform::text::lowercased(*text) : std::string();
}

// The integer part of a finite count, held to the 64-bit range.
std::int64_t clampedWholeUnits(double value) {
    if (std::isnan(value))
        return 0;
    if (const auto whole = platform::truncatingInteger<std::int64_t>(value))
        return *whole;
    return value < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

} // namespace

std::optional<ulmark::Element> WebFocusFallback::findWebArea(const ulmark::Element& in, std::int64_t depth) {
    if (depth > webAreaSearchDepth)
        return std::nullopt;
    if (lowercasedOrEmpty(in.role()) == "axwebarea" ||
        lowercasedOrEmpty(in.roleDescription()).find("web area") != std::string::npos)
        return in;
    // The window itself may expose its content through the other child sources.
    const auto children = in.children(/*strict=*/depth != 0);
    if (!children)
        return std::nullopt;
    for (const ulmark::Element& child : *children)
        if (auto found = findWebArea(child, depth + 1))
            return found;
    return std::nullopt;
}

bool WebFocusFallback::focusIfNeeded(const ulmark::Element& window, const ulmark::Element& appElement) const {
    std::optional<ulmark::Element> webArea = findWebArea(window, 0);
    if (!webArea)
        webArea = findWebArea(appElement, 0);
    if (!webArea)
        return false;
    try {
        webArea->performAction("AXPress");
    } catch (const platform::Error& error) {
        logger.error("Failed to focus AXWebArea: {}", error.localizedDescription());
        return false;
    }
    logger.debug("Focused AXWebArea to expose embedded web content");
    return true;
}

std::string WebFocusFallback::formatDuration(double seconds) {
    if (std::isfinite(seconds)) {
        if (seconds < 0.001)
            return platform::text::fixed(seconds * 1'000'000, 0) + "\u00B5s";
        if (seconds < 1)
            return platform::text::fixed(seconds * 1000, 0) + "ms";
        if (seconds >= 60) {
            if (const auto minutes = platform::truncatingInteger<std::int64_t>(seconds / 60)) {
                const auto rest = platform::truncatingInteger<std::int64_t>(std::fmod(seconds, 60));
                return std::to_string(*minutes) + "m " + std::to_string(rest.value_or(0)) + "s";
            }
        }
    }
    return platform::text::fixed(seconds, 1) + "s";
}

std::string WebFocusFallback::formatTimeAgo(platform::Date date, platform::Date from) {
    const double interval = from.timeIntervalSince(date);
    if (interval < 60)
        return "just now";
    std::int64_t count = 0;
    std::string unit;
    if (interval < 3600) {
        count = clampedWholeUnits(interval / 60);
        unit = " minute";
    } else if (interval < 86400) {
        count = clampedWholeUnits(interval / 3600);
        unit = " hour";
    } else {
        count = clampedWholeUnits(interval / 86400);
        unit = " day";
    }
    return std::to_string(count) + unit + (count == 1 ? "" : "s") + " ago";
}

} // namespace tovik::automation
