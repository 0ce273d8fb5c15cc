#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverWaitClock.hpp"

namespace ulmark {

// Bounds the threads that run native observer calls which may hang. Ordinary work gets a place
// while fewer than 7 are counted and is refused otherwise; clean-up work gets one while fewer
// than 8 are counted and otherwise waits, first come first served, for a place that a finishing
// worker hands over. So at most 8 places are ever in use, and the 8th only by clean-up. A place
// is held until the worker's native call has returned; a call that never returns keeps it.
// Shared between the caller and the worker threads.
class ObserverNativeWorkerAdmission {
public:
    static constexpr std::int64_t kOrdinaryLimit = 7;
    static constexpr std::int64_t kCleanupLimit = 8;

    ObserverNativeWorkerAdmission() = default;
    ObserverNativeWorkerAdmission(const ObserverNativeWorkerAdmission&) = delete;
    ObserverNativeWorkerAdmission& operator=(const ObserverNativeWorkerAdmission&) = delete;

    // Ordinary admission; never waits.
    bool tryAcquire();

    // Clean-up admission: true with a place, false when none came within `timeout` on `clock`.
    // Waits (a suspension point) only while all 8 places are in use.
    bool acquireCleanup(std::chrono::nanoseconds timeout,
                        const ObserverWaitClock& clock = *ObserverWaitClock::continuous());

    // Gives one granted place back: to the oldest waiting clean-up when there is one (the count
    // stays), otherwise by lowering the count.
    void release();

    std::int64_t activeWorkerCount() const;

private:
    struct CleanupWaiter {
        std::uint64_t id;
        std::shared_ptr<platform::OneShot<bool>> continuation;
    };

    // Takes a waiter whose time-out passed out of the queue; false when a release took it first.
    bool withdrawCleanupWaiter(std::uint64_t id);

    mutable std::mutex lock_;
    std::int64_t activeWorkerCount_ = 0;
    std::deque<CleanupWaiter> cleanupWaiters_;
    std::uint64_t nextWaiterId_ = 0;
};

} // namespace ulmark
