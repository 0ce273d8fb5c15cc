#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Desktop/Value.hpp"

namespace platform::cgs {

// The window server's Spaces and window levels, reached through its private services.
//
// Every call takes the connection `defaultConnection` gave; with connection 0 (none) the calls
// answer nothing: no Space, no list, an error for the level.

// The Space mask of the listings: current, other and user Spaces.
inline constexpr std::int32_t kCGSAllSpacesMask = 7;

// What the window server answers for calls that fail.
inline constexpr std::int32_t kCGErrorSuccess = 0;
inline constexpr std::int32_t kCGErrorFailure = 1000;
inline constexpr std::int32_t kCGErrorIllegalArgument = 1001;

// Window-server Space types.
inline constexpr std::int32_t kCGSSpaceUser = 0;
inline constexpr std::int32_t kCGSSpaceFullscreen = 1;
inline constexpr std::int32_t kCGSSpaceSystem = 2;

// Keys of the per-display listing.
inline constexpr std::string_view kCGSDisplayIdentifier = "Display Identifier";
inline constexpr std::string_view kCGSSpaces = "Spaces";
inline constexpr std::string_view kCGSCurrentSpace = "Current Space";

// The display identifier that stands for the main display.
inline constexpr std::string_view kCGSPackagesMainDisplayIdentifier = "Main";

class Backend {
public:
    struct LevelRead {
        std::int32_t error = kCGErrorSuccess;
        std::optional<std::int32_t> level; // written only on success
    };

    virtual ~Backend() = default;

    // The connection of this process; 0 when none could be made.
    virtual std::uint32_t defaultConnection() = 0;
    // The active Space's id; 0 when there is none.
    virtual std::uint64_t getActiveSpace(std::uint32_t connection) = 0;
    // An array of Space entries (a number, or a dictionary holding the id), or nothing.
    virtual std::optional<Value> copySpaces(std::uint32_t connection, std::int32_t mask) = 0;
    // The Spaces of the windows in `windowIDs` (an array of numbers), entries as above.
    virtual std::optional<Value> copySpacesForWindows(std::uint32_t connection, std::int32_t mask,
                                                      const Value& windowIDs) = 0;
    // An array of display dictionaries: "Display Identifier" (text), "Current Space" and
    // "Spaces" (Space dictionaries with "ManagedSpaceID", "id64", "type" and "uuid").
    virtual std::optional<Value> copyManagedDisplaySpaces(std::uint32_t connection) = 0;
    virtual std::int32_t spaceGetType(std::uint32_t connection, std::uint64_t space) = 0;
    virtual std::optional<std::string> spaceCopyName(std::uint32_t connection, std::uint64_t space) = 0;
    // An array of owner process ids, or nothing.
    virtual std::optional<Value> spaceCopyOwners(std::uint32_t connection, std::uint64_t space) = 0;
    virtual LevelRead getWindowLevel(std::uint32_t connection, std::uint32_t windowID) = 0;

    // The write half: each answers nothing, and a window server without it does nothing.
    // Adds each window of `windowIDs` to each Space of `spaceIDs` (arrays of numbers).
    virtual void addWindowsToSpaces(std::uint32_t connection, const Value& windowIDs, const Value& spaceIDs);
    virtual void removeWindowsFromSpaces(std::uint32_t connection, const Value& windowIDs, const Value& spaceIDs);
    // Makes `space` the current Space of the display (kCGSPackagesMainDisplayIdentifier, or a
    // display identifier).
    virtual void managedDisplaySetCurrentSpace(std::uint32_t connection, std::string_view display,
                                               std::uint64_t space);

    // ---- Menu-bar windows: the private listing calls, each of which a window server may lack.
    // The lists are answered whole, so no caller sizes a buffer by a count it was told.
    struct MenuBarCalls {
        bool copyWindowsWithOptions = false;   // "CGSCopyWindowsWithOptions"
        bool getWindowCount = false;           // "CGSGetWindowCount"
        bool processMenuBarWindowList = false; // "CGSGetProcessMenuBarWindowList"
        bool onScreenWindowCount = false;      // "CGSGetOnScreenWindowCount"
        bool onScreenWindowList = false;       // "CGSGetOnScreenWindowList"
        friend bool operator==(const MenuBarCalls&, const MenuBarCalls&) = default;
    };
    // A window-id listing: the ids on success, or the error the window server answered.
    struct WindowIDList {
        std::int32_t error = kCGErrorSuccess;
        std::vector<std::uint32_t> ids;
    };
    // Which of the calls below exist (none by default).
    virtual MenuBarCalls menuBarCalls() { return {}; }
    // The windows of every process matching the option word (2: menu-bar items; 1: on screen
    // only; 4: the active Space); nothing when the call gives no array of window ids.
    virtual std::optional<std::vector<std::uint32_t>> copyWindowsWithOptions(std::uint32_t /*connection*/,
                                                                             std::uint32_t /*options*/) {
        return std::nullopt;
    }
    // Every process's menu-bar windows, and the windows on screen.
    virtual WindowIDList processMenuBarWindowList(std::uint32_t /*connection*/) {
        return {kCGErrorFailure, {}};
    }
    virtual WindowIDList onScreenWindowList(std::uint32_t /*connection*/) { return {kCGErrorFailure, {}}; }
};

inline void Backend::addWindowsToSpaces(std::uint32_t, const Value&, const Value&) {}
inline void Backend::removeWindowsFromSpaces(std::uint32_t, const Value&, const Value&) {}
inline void Backend::managedDisplaySetCurrentSpace(std::uint32_t, std::string_view, std::uint64_t) {}

} // namespace platform::cgs
