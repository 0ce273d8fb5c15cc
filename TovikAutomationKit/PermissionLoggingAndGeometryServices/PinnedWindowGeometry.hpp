#pragma once

#include <chrono>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PinnedWindowGeometryOperations.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionMutationDisposition.hpp"

namespace tovik::automation {

// Moves and resizes the window pinned to `expectedIdentity` so that it ends at `bounds`, writing
// the position before the size, each write admitted against one shared deadline and confirmed
// by reading the window back: changed from the frame before the write, and within 1 pt per edge
// of the frame asked for. Never retries a write nor compensates one.
// Returns what was dispatched; every error it throws is a PinnedWindowGeometryFailure carrying
// the disposition reached. Cancelling the calling task fails the next admission check.
DesktopActionMutationDisposition completePinnedWindowGeometry(const WindowMutationIdentity& expectedIdentity,
                                                              const platform::Rect& bounds,
                                                              const PinnedWindowGeometryOperations& operations,
                                                              platform::ContinuousClock::duration timeout);

} // namespace tovik::automation
