#pragma once

#include <functional>
#include <optional>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/InputDrivers/SharedInputActivityToken.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SharedDesktopRestorationStatus.hpp"

namespace tovik::automation {

// Moving the physical cursor back after a foreground click, only while the caller still owns
// it: nobody else has used the keyboard or mouse since, and the cursor is where the caller put
// it. Positions compare within half a point per axis.
class CursorRestorationOwnership {
public:
    CursorRestorationOwnership() = delete;

    struct Receipt {
        platform::Point original;               // where the cursor was before the caller moved it
        platform::Point lastWritten;            // where the caller last put it
        SharedInputActivityToken activityToken; // taken right after that write
    };

    // `preservedNewerState` when the activity changed or the cursor is neither at the original
    // nor at the written position; `notNeeded` when it is already back; `restored` after a move
    // that is read back at the original position. Throws
    // `ForegroundModifierClickError::cursorRestorationUnverified` when the cursor cannot be read,
    // and an indeterminate `DesktopActionFailure` when the move was made but is not read back.
    // Errors of `move` pass through.
    static SharedDesktopRestorationStatus
    restore(const Receipt& receipt, const std::function<SharedInputActivityToken()>& currentActivity,
            const std::function<std::optional<platform::Point>()>& currentLocation,
            const std::function<void(platform::Point)>& move);
};

} // namespace tovik::automation
