#pragma once

#include "Platform/Core/Enum.hpp"

namespace ulmark {

// Who resolves a native add once its first outcome is recorded: the synchronous waiter, the
// launched task, or nobody new (an outcome was recorded before).
#define ULMARK_NATIVE_ADD_RESOLUTION_OWNER_CASES(X)                                                          \
    X(synchronousWaiter, "synchronousWaiter")                                                                \
    X(launchedTask, "launchedTask")                                                                          \
    X(alreadyFinished, "alreadyFinished")
PLATFORM_ENUM(NativeAddResolutionOwner, ULMARK_NATIVE_ADD_RESOLUTION_OWNER_CASES)
#undef ULMARK_NATIVE_ADD_RESOLUTION_OWNER_CASES

} // namespace ulmark
