#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Desktop/Value.hpp"

namespace platform::cg {

// Window-list options (bits).
inline constexpr std::uint32_t kCGWindowListOptionAll = 0;
inline constexpr std::uint32_t kCGWindowListOptionOnScreenOnly = 1 << 0;
inline constexpr std::uint32_t kCGWindowListOptionOnScreenAboveWindow = 1 << 1;
inline constexpr std::uint32_t kCGWindowListOptionOnScreenBelowWindow = 1 << 2;
inline constexpr std::uint32_t kCGWindowListOptionIncludingWindow = 1 << 3;
inline constexpr std::uint32_t kCGWindowListExcludeDesktopElements = 1 << 4;

inline constexpr std::uint32_t kCGNullWindowID = 0;

// Keys of a window-info row.
inline constexpr std::string_view kCGWindowNumber = "kCGWindowNumber";
inline constexpr std::string_view kCGWindowOwnerPID = "kCGWindowOwnerPID";
inline constexpr std::string_view kCGWindowOwnerName = "kCGWindowOwnerName";
inline constexpr std::string_view kCGWindowName = "kCGWindowName";
inline constexpr std::string_view kCGWindowLayer = "kCGWindowLayer";
inline constexpr std::string_view kCGWindowAlpha = "kCGWindowAlpha";
inline constexpr std::string_view kCGWindowBounds = "kCGWindowBounds";
inline constexpr std::string_view kCGWindowIsOnscreen = "kCGWindowIsOnscreen";
inline constexpr std::string_view kCGWindowSharingState = "kCGWindowSharingState";

// Window sharing states.
inline constexpr std::int64_t kCGWindowSharingNone = 0;
inline constexpr std::int64_t kCGWindowSharingReadOnly = 1;
inline constexpr std::int64_t kCGWindowSharingReadWrite = 2;

// Layers at or below this one hold the desktop picture and icons (desktop elements).
inline constexpr std::int64_t kCGDesktopIconWindowLevel = -2147483603;

// Window level keys and what the window server answers for them.
inline constexpr std::int32_t kCGNormalWindowLevelKey = 4;
inline constexpr std::int32_t kCGFloatingWindowLevelKey = 5;
inline constexpr std::int32_t kCGModalPanelWindowLevelKey = 10;
inline constexpr std::int32_t kCGNormalWindowLevel = 0;
inline constexpr std::int32_t kCGFloatingWindowLevel = 3;
inline constexpr std::int32_t kCGModalPanelWindowLevel = 8;

// The window server's list of windows.
class WindowListBackend {
public:
    virtual ~WindowListBackend() = default;

    // An array of dictionaries, one per window, front to back; nothing when the window server
    // gives no list. `relativeToWindow` is the reference window of the above/below/including
    // options. Bounds are {X, Y, Width, Height} in global coordinates (top-left origin). The
    // name is present only for windows whose contents this process may see.
    virtual std::optional<Value> copyWindowInfo(std::uint32_t options, std::uint32_t relativeToWindow) = 0;

    // The level of a level key; none for the keys this stand-in does not know.
    virtual std::optional<std::int32_t> windowLevelForKey(std::int32_t key) {
        switch (key) {
        case kCGNormalWindowLevelKey: return kCGNormalWindowLevel;
        case kCGFloatingWindowLevelKey: return kCGFloatingWindowLevel;
        case kCGModalPanelWindowLevelKey: return kCGModalPanelWindowLevel;
        default: return std::nullopt;
        }
    }
};

} // namespace platform::cg
