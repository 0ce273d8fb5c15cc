#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Time.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

// Presses the web area of a window so that its embedded web content exposes its fields to
// accessibility (a change of keyboard focus in the target application), and two small text
// forms of durations and ages. Blocking accessibility calls on the calling thread, which is the
// application's read lane or another thread outside every domain, never the main actor: the
// application may keep them waiting.
struct WebFocusFallback {
    platform::log::Logger logger{"app.tovik.core", "WebFocusFallback"};

    // The nearest web area of the window, else of the application, pressed: true when one was
    // found and pressed. A failed press is logged and answers false; nothing is thrown.
    bool focusIfNeeded(const ulmark::Element& window, const ulmark::Element& appElement) const;

    // "500µs", "250ms", "2.0s", "1m 59s". A duration that is not finite, or whose whole minutes
    // leave the 64-bit range, keeps the seconds form ("inf" and "nan" included). C locale.
    static std::string formatDuration(double seconds);
    // "just now" below a minute (future dates included), else "<n> minute(s)/hour(s)/day(s) ago",
    // n clamped to the 64-bit range.
    static std::string formatTimeAgo(platform::Date date, platform::Date from);

private:
    // The first web area found depth-first, at most 5 levels below `in`.
    static std::optional<ulmark::Element> findWebArea(const ulmark::Element& in, std::int64_t depth);
};

} // namespace tovik::automation
