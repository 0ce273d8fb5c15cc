#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::bridge {

// Refines an error code, mostly by naming what was not found. On its own it codes strictly; only
// the error envelope's `kind` reads an unknown name as absent.
#define TOVIK_BRIDGE_ERROR_KIND_CASES(X)                                                                     \
    X(appNotFound, "appNotFound")                                                                            \
    X(windowNotFound, "windowNotFound")                                                                      \
    X(elementNotFound, "elementNotFound")                                                                    \
    X(menuNotFound, "menuNotFound")                                                                          \
    X(menuItemNotFound, "menuItemNotFound")                                                                  \
    X(dockNotFound, "dockNotFound")                                                                          \
    X(dockListNotFound, "dockListNotFound")                                                                  \
    X(dockItemNotFound, "dockItemNotFound")                                                                  \
    X(positionNotFound, "positionNotFound")                                                                  \
    X(snapshotNotFound, "snapshotNotFound")                                                                  \
    X(snapshotStale, "snapshotStale")
PLATFORM_ENUM(TovikBridgeErrorKind, TOVIK_BRIDGE_ERROR_KIND_CASES)
#undef TOVIK_BRIDGE_ERROR_KIND_CASES

} // namespace tovik::bridge
