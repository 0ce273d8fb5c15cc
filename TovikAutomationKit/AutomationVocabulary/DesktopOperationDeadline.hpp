#pragma once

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

} // namespace tovik::automation
