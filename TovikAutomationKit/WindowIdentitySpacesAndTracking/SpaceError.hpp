/*
 * Represents a failed Space operation as one of four cases, built through static factories and
 * read back as a code or a message. Plain calls such as
 * SpaceManagementService::moveWindowToCurrentSpace throw it, while the outcome-bearing counterpart
 * of that call throws DesktopActionFailure instead.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// Why a plain Space operation failed.
class SpaceError : public platform::Error {
public:
    struct SpaceNotFound {
        // Space IDs are 64-bit, unlike the 32-bit window IDs of the next case.
        std::uint64_t spaceID = 0;
        bool operator==(const SpaceNotFound&) const = default;
    };
    struct WindowNotInAnySpace {
        std::uint32_t windowID = 0;
        bool operator==(const WindowNotInAnySpace&) const = default;
    };
    struct FailedToGetCurrentSpace {
        bool operator==(const FailedToGetCurrentSpace&) const = default;
    };
    struct FailedToSwitchSpace {
        bool operator==(const FailedToSwitchSpace&) const = default;
    };

    static SpaceError spaceNotFound(std::uint64_t spaceID) { return SpaceError(SpaceNotFound{spaceID}); }
    static SpaceError windowNotInAnySpace(std::uint32_t windowID) {
        return SpaceError(WindowNotInAnySpace{windowID});
    }
    static SpaceError failedToGetCurrentSpace() { return SpaceError(FailedToGetCurrentSpace{}); }
    static SpaceError failedToSwitchSpace() { return SpaceError(FailedToSwitchSpace{}); }

    // code() is the position in this list, from 0 for SpaceNotFound to 3 for FailedToSwitchSpace,
    // so reordering changes the codes callers see.
    PLATFORM_PAYLOAD_ACCESSORS(SpaceError, SpaceNotFound, WindowNotInAnySpace, FailedToGetCurrentSpace,
                               FailedToSwitchSpace)

public:
    std::optional<std::string> errorDescription() const override;
    std::int64_t code() const override { return static_cast<std::int64_t>(storage().index()); }
};

} // namespace tovik::automation
