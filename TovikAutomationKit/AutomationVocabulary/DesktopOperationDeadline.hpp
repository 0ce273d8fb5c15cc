#pragma once

#include <algorithm>
#include <optional>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/TaskLocal.hpp"

namespace tovik::automation {

// The instant by which the desktop operation this task runs for must be over: past it nobody
// waits for its answer, and whatever lanes it holds must be free again. The host binds the
// request's deadline (the one its code-signing checks end by) for each request it serves; the
// worker lanes of detached reads carry it over to the reads they run. A detached accessibility
// action stops waiting for its call by then and is not sent once it has passed, and the search
// for an exact window's focused element stops there. Unbound, neither has a limit of its own.
inline const platform::TaskLocal<std::optional<platform::Deadline>>& desktopOperationDeadline() {
    static const auto* deadline = new platform::TaskLocal<std::optional<platform::Deadline>>();
    return *deadline;
}

// When a wait of the operation whose own bound is `bound` ends: at that bound, or at the deadline
// of the desktop operation when that comes first, so that a refusal still reaches the one who
// asked. `bound` is an instant of the clock a request's deadline keeps (a test's clock standing in
// for it reads alike).
inline platform::ContinuousClock::time_point waitEndWithinDesktopOperationDeadline(
    platform::ContinuousClock::time_point bound) {
    const std::optional<platform::Deadline> request = desktopOperationDeadline().get();
    return request && request->instant() ? std::min(bound, *request->instant()) : bound;
}

} // namespace tovik::automation
