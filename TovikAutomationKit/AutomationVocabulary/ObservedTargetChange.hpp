#pragma once

#include <cstdint>

#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

// What a read (an inspection, a listing) tells when its target changed under it: a read sends
// nothing, so nothing was changed, and the listing named in the hint gives the current target.
// No snapshot is named, since the read was to make one.
struct ObservedTargetChange {
    ObservedTargetChange() = delete;

    // The application `processIdentifier` ran quit or started again while it was read.
    static DesktopActionFailure applicationChanged(std::int32_t processIdentifier);
    // The window `windowID` moved, closed or is no longer the one pinned while it was read.
    static DesktopActionFailure windowChanged(std::int64_t windowID);
    // The application `processIdentifier` named is not running (it quit before the read began).
    static DesktopActionFailure applicationGone(std::int32_t processIdentifier);
};

} // namespace tovik::automation
