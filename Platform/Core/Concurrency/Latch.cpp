/*
 * Counts down under one mutex and wakes the waiters together when the count reaches zero.
 */
#include "Platform/Core/Concurrency/Latch.hpp"

#include "Platform/Core/Concurrency/Suspension.hpp"
#include "Platform/Core/Precondition.hpp"

namespace platform {

// A count of zero starts open: `wait` finds its condition true with no `countDown`.
Latch::Latch(std::int64_t count) : remaining_(count) {
    PLATFORM_PRECONDITION(count >= 0, "a latch counts down from zero or more");
}

void Latch::countDown() {
    std::lock_guard lock(mutex_);
    PLATFORM_PRECONDITION(remaining_ > 0, "a latch was counted down past zero");
    // From 2, the first call leaves 1 and wakes nobody; the second reaches 0 and notifies.
    if (--remaining_ == 0)
        signal_.notify_all();
}

std::int64_t Latch::remaining() const {
    std::lock_guard lock(mutex_);
    return remaining_;
}

bool Latch::wait(const Deadline& deadline) {
    return detail::suspendUntil(mutex_, signal_, deadline, false, [this] { return remaining_ == 0; }) ==
           detail::WakeReason::ready;
}

} // namespace platform
