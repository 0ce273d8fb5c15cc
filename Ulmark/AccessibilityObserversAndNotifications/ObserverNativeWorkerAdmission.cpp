/*
 * Counts worker places under one mutex and settles the race between a time-out and a hand-over by
 * who removes the waiter from the queue. A clean-up caller that finds no place queues a one-shot
 * and blocks on it outside the lock. release() pops the oldest entry and delivers true, while the
 * alarm or the expired wait withdraws an entry by its id, which can succeed only once.
 */
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverNativeWorkerAdmission.hpp"

#include <algorithm>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Precondition.hpp"

namespace ulmark {

bool ObserverNativeWorkerAdmission::tryAcquire() {
    std::lock_guard guard(lock_);
    if (activeWorkerCount_ >= kOrdinaryLimit) return false;
    ++activeWorkerCount_;
    return true;
}

bool ObserverNativeWorkerAdmission::acquireCleanup(std::chrono::nanoseconds timeout, const ObserverWaitClock& clock) {
    const platform::Deadline deadline = clock.deadlineAfter(timeout);
    auto continuation = platform::OneShot<bool>::make();
    std::uint64_t id = 0;
    {
        std::lock_guard guard(lock_);
        // A count below the limit implies an empty queue: callers queue only at 8, and release()
        // lowers the count only when nobody waits. So a newcomer taking a place here overtakes no
        // one.
        if (activeWorkerCount_ < kCleanupLimit) {
            ++activeWorkerCount_;
            return true;
        }
        id = nextWaiterId_++;
        cleanupWaiters_.push_back({id, continuation});
    }
    // The admission outlives the alarm: the alarm is dropped before this call returns.
    const ObserverWaitClock::Alarm alarm = clock.arm(deadline, [this, id, continuation] {
        if (withdrawCleanupWaiter(id)) continuation->deliver(false);
    });
    if (const std::optional<bool> granted = continuation->wait(clock.waitDeadline(deadline))) return *granted;
    // The time-out withdraws the waiter, unless a release took it out first: then the place is
    // this caller's and its hand-over is on the way.
    if (withdrawCleanupWaiter(id)) return false;
    // Needs no deadline: whoever removed the entry delivers right after. Returning false here
    // instead would leak the place just handed over.
    return continuation->wait();
}

bool ObserverNativeWorkerAdmission::withdrawCleanupWaiter(std::uint64_t id) {
    std::lock_guard guard(lock_);
    const auto queued = std::find_if(cleanupWaiters_.begin(), cleanupWaiters_.end(),
                                     [id](const CleanupWaiter& waiter) { return waiter.id == id; });
    if (queued == cleanupWaiters_.end()) return false;
    cleanupWaiters_.erase(queued);
    return true;
}

void ObserverNativeWorkerAdmission::release() {
    std::shared_ptr<platform::OneShot<bool>> handedOver;
    {
        std::lock_guard guard(lock_);
        if (!cleanupWaiters_.empty()) {
            // The place changes hands without touching the count: with 8 in use and one waiter it
            // stays 8, and the woken caller doesn't increment it.
            handedOver = std::move(cleanupWaiters_.front().continuation);
            cleanupWaiters_.pop_front();
        } else {
            PLATFORM_PRECONDITION(activeWorkerCount_ > 0, "a worker place is released that was never granted");
            --activeWorkerCount_;
        }
    }
    if (handedOver) handedOver->deliver(true);
}

std::int64_t ObserverNativeWorkerAdmission::activeWorkerCount() const {
    std::lock_guard guard(lock_);
    return activeWorkerCount_;
}

} // namespace ulmark
