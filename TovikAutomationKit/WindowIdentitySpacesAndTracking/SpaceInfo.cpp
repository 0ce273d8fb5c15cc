/*
 * Maps the window server's integer Space type to the enumeration.
 */
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SpaceInfo.hpp"

namespace tovik::automation {

SpaceInfo::SpaceType SpaceInfo::spaceType(std::int64_t windowServerType) {
    // The full 64-bit value is compared, so 4294967296 is unknown rather than being cut down to 0
    // and read as user.
    switch (windowServerType) {
    case 0:
        return SpaceType::user;
    case 1:
        return SpaceType::fullscreen;
    case 2:
        return SpaceType::system;
    case 5:
        return SpaceType::tiled;
    default:
        return SpaceType::unknown; // 3, 4 and anything undefined
    }
}

} // namespace tovik::automation
