#pragma once

#include <exception>
#include <map>
#include <optional>
#include <string>

namespace tovik::automation {

// When the window-list engine may ask ScreenCaptureKit's unpublished single-window lookup for a
// window's pixels, and whether a failure of that lookup may be followed by the system
// screenshot tool. Pure.
class PrivateScreenCaptureKitWindowLookupPolicy {
public:
    PrivateScreenCaptureKitWindowLookupPolicy() = delete;

    // On unless TOVIK_DISABLE_PRIVATE_SCK_WINDOW_LOOKUP is true, or
    // TOVIK_USE_PRIVATE_SCK_WINDOW_LOOKUP is present and not true.
    static bool isEnabled(const std::map<std::string, std::string>& environment);
    // Never after a time-out, a cancellation or while the ScreenCaptureKit lane is quarantined:
    // the tool must not race a call ScreenCaptureKit may still be making.
    static bool allowsSystemFallback(const std::exception_ptr& after, bool laneIsQuarantined);

private:
    // "1", "true", "yes", "y" or "on", trimmed and in any letter case.
    static bool envFlagIsEnabled(const std::optional<std::string>& value);
};

} // namespace tovik::automation
