#include "Platform/Core/Concurrency/BlockingPause.hpp"

#include <condition_variable>
#include <mutex>

#include "Platform/Core/Concurrency/Suspension.hpp"

namespace platform {

void blockingPause(std::chrono::nanoseconds duration) {
    const Deadline deadline = Deadline::after(duration);
    // Nothing ever notifies: the wait only measures time, in slices on the continuous clock.
    std::mutex mutex;
    std::condition_variable signal;
    std::unique_lock lock(mutex);
    while (!deadline.hasPassed())
        detail::waitSlice(signal, lock, deadline);
}

} // namespace platform
