#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// The report of one native geometry write.
struct PinnedWindowGeometryDispatch {
#define TOVIK_PINNED_GEOMETRY_DISPATCH_STATES(X)                                                             \
    X(notDispatched, "notDispatched")                                                                        \
    X(accepted, "accepted")                                                                                  \
    X(completionUnknown, "completionUnknown")
    // notDispatched: the write did not take place; accepted: the platform took it;
    // completionUnknown: it may or may not have taken place (the call timed out, say).
    PLATFORM_NESTED_ENUM(State, TOVIK_PINNED_GEOMETRY_DISPATCH_STATES)
#undef TOVIK_PINNED_GEOMETRY_DISPATCH_STATES

    State state = State::notDispatched;
    // After an accepted write: the window still carries the pinned id and owner generation.
    bool identityRemainedPinned = false;

    friend bool operator==(const PinnedWindowGeometryDispatch&, const PinnedWindowGeometryDispatch&) = default;
};

} // namespace tovik::automation
