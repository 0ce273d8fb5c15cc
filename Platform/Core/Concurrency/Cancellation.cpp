/*
 * Answers cancellation queries from the stop token in the current task's context, and turns a stop
 * request into a CancellationError around or during a sleep.
 */
#include "Platform/Core/Concurrency/Cancellation.hpp"

#include "Platform/Core/Concurrency/Suspension.hpp"
#include "Platform/Core/Error.hpp"

namespace platform {

bool isCancelled() noexcept {
    return detail::currentTaskContext().cancellation.stop_requested();
}

void checkCancellation() {
    if (isCancelled())
        throw CancellationError();
}

void taskSleep(std::chrono::nanoseconds duration) {
    checkCancellation();
    std::mutex mutex;
    std::condition_variable signal;
    const Deadline deadline = Deadline::after(duration);
    if (deadline.hasPassed()) {
        // Still a suspension point: others waiting for the domain get their turn.
        DomainSuspension suspension;
        // Runs with the domain still released; on a return or a throw alike, the suspension's
        // destructor enters it again.
        checkCancellation();
        return;
    }
    if (detail::suspendUntil(mutex, signal, deadline, true, [] { return false; }) ==
        detail::WakeReason::cancelled)
        throw CancellationError();
}

} // namespace platform
