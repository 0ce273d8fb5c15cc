/*
 * Defines the error thrown when the Dock, its list, an item or a menu entry cannot be found, or
 * when a launch or a script fails. An error is built through the static factories, which wrap one
 * payload struct, and it is read back through the storage that the accessor macro provides. The
 * message and the numeric code are both derived from whichever case is held.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// The Dock service's errors.
class DockError : public platform::Error {
public:
    struct ItemNotFound {
        std::string selector;
        bool operator==(const ItemNotFound&) const = default;
    };
    struct MenuItemNotFound {
        std::string selector;
        bool operator==(const MenuItemNotFound&) const = default;
    };
    struct LaunchFailed {
        std::string reason;
        bool operator==(const LaunchFailed&) const = default;
    };
    struct ScriptError {
        std::string reason;
        bool operator==(const ScriptError&) const = default;
    };
    struct DockNotFound {
        bool operator==(const DockNotFound&) const = default;
    };
    struct DockListNotFound {
        bool operator==(const DockListNotFound&) const = default;
    };
    struct PositionNotFound {
        bool operator==(const PositionNotFound&) const = default;
    };

    // Takes the selector by value and moves it into the payload, so a caller with a temporary pays
    // for no copy.
    static DockError itemNotFound(std::string selector) {
        return DockError(ItemNotFound{std::move(selector)});
    }
    static DockError menuItemNotFound(std::string selector) {
        return DockError(MenuItemNotFound{std::move(selector)});
    }
    static DockError launchFailed(std::string reason) { return DockError(LaunchFailed{std::move(reason)}); }
    static DockError scriptError(std::string reason) { return DockError(ScriptError{std::move(reason)}); }
    static DockError dockNotFound() { return DockError(DockNotFound{}); }
    static DockError dockListNotFound() { return DockError(DockListNotFound{}); }
    static DockError positionNotFound() { return DockError(PositionNotFound{}); }

    PLATFORM_PAYLOAD_ACCESSORS(DockError, ItemNotFound, MenuItemNotFound, LaunchFailed, ScriptError,
                               DockNotFound, DockListNotFound, PositionNotFound)

public:
    std::optional<std::string> errorDescription() const override;
    // The number is the index of the held case in the storage and is not assigned by hand, so a
    // change in the order of the cases changes the codes.
    std::int64_t code() const override { return static_cast<std::int64_t>(storage().index()); }
};

} // namespace tovik::automation
