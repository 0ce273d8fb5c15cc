#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// One of the window server's Spaces (virtual desktops).
struct SpaceInfo {
#define TOVIK_SPACE_TYPE_CASES(X)                                                                            \
    X(user, "user")                                                                                          \
    X(fullscreen, "fullscreen")                                                                              \
    X(system, "system")                                                                                      \
    X(tiled, "tiled")                                                                                        \
    X(unknown, "unknown")
    PLATFORM_NESTED_ENUM(SpaceType, TOVIK_SPACE_TYPE_CASES)
#undef TOVIK_SPACE_TYPE_CASES

    // The kind the window server reports as an integer; values it does not define are unknown.
    static SpaceType spaceType(std::int64_t windowServerType);

    std::uint64_t id = 0;
    SpaceType type = SpaceType::unknown;
    bool isActive = false;
    // Set only by the per-display listing.
    std::optional<std::uint32_t> displayID;
    std::optional<std::string> name;
    std::vector<std::int64_t> ownerPIDs;

    friend bool operator==(const SpaceInfo&, const SpaceInfo&) = default;
};

} // namespace tovik::automation
