#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"

namespace platform {

// Races `work` against `deadline`. The work runs as a detached task on a thread of its own (no
// task-local values), so the deadline fires even while the work hangs. Answers the work's value
// (`std::monostate` for void work) or rethrows its error; answers nothing when the deadline
// came first, after asking the work to stop. Throws CancellationError when the calling task is
// cancelled first, and then cancels the work. Work that is left behind runs on until it notices
// the cancellation and its result is dropped, so it must capture only values and shared
// pointers.
template <typename F>
std::optional<detail::Stored<std::invoke_result_t<F>>> withDeadline(const Deadline& deadline, F work) {
    using T = std::invoke_result_t<F>;
    Task<T> task = Task<T>::detached(std::move(work));
    bool finished = false;
    try {
        finished = task.waitUntil(deadline);
    } catch (const CancellationError&) {
        task.cancel();
        throw;
    }
    if (!finished) {
        task.cancel();
        return std::nullopt;
    }
    if constexpr (std::is_void_v<T>) {
        task.value();
        return std::monostate{};
    } else {
        return task.value();
    }
}

} // namespace platform
