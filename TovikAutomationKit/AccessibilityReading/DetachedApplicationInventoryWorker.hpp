#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "Platform/Core/Concurrency/SerialQueue.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDeadline.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"

namespace tovik::automation {

// Runs the synchronous reads of application inventories (process lists, window catalogs,
// identity reads) one at a time on a thread of its own, and gives the waiting caller a hard
// deadline: the read's budget, counted on `clock`, or the deadline of the desktop operation the
// caller runs for (a request's own, on `deadlineClock`), whichever passes first. A read that
// hangs costs that one thread: its caller fails at the deadline, and every further read is
// refused at once, instead of queueing behind it, until the hung call returns.
class DetachedApplicationInventoryWorker {
public:
    using Clock = std::shared_ptr<const ElementDetectionClock>;

    // The process-wide worker; never destroyed.
    static DetachedApplicationInventoryWorker& shared();

    explicit DetachedApplicationInventoryWorker(Clock clock = platform::ReadBudgetClock::shared(),
                                                Clock deadlineClock = platform::StateWaitClock::shared());
    DetachedApplicationInventoryWorker(const DetachedApplicationInventoryWorker&) = delete;
    DetachedApplicationInventoryWorker& operator=(const DetachedApplicationInventoryWorker&) = delete;

    // Runs `operation` on the worker's thread and waits for it at most `seconds` (a suspension
    // point). Fails with `CaptureError.detectionTimedOut(seconds)` for a time-out that is not
    // finite and positive, at the deadline (the operation's, when it comes first), or at once
    // while an earlier read still occupies the worker; with `CancellationError` when the waiting
    // task is cancelled; otherwise returns the operation's value or rethrows its error.
    template <typename F> std::invoke_result_t<F> run(double seconds, F operation) {
        using T = std::invoke_result_t<F>;
        auto state = detail::DetachedReadDeadline<T>::make(seconds, clock_, deadlineClock_);
        if (!state)
            throw CaptureError::detectionTimedOut(seconds);
        if (!occupy()) {
            state->failWithTimeout();
            return state->await();
        }
        queue_->async([state, occupancy = occupancy_, operation = std::move(operation)]() mutable {
            std::optional<T> value;
            std::exception_ptr error;
            const bool claimed = state->claim();
            if (claimed) {
                try {
                    value.emplace(operation());
                } catch (...) {
                    error = platform::normalizeError(std::current_exception());
                }
            }
            occupancy->release();
            if (!claimed)
                return;
            if (error)
                state->finishChecked(error);
            else
                state->finishChecked(std::move(*value));
        });
        return state->await();
    }

    // Whether a read occupies the worker.
    bool isOccupied() const;
    // Waits until every read handed to the worker so far has returned or been skipped (a
    // suspension point); for tests and orderly shutdown.
    void waitUntilIdle();

private:
    struct Occupancy {
        std::mutex mutex;
        bool occupied = false;
        void release() {
            std::lock_guard lock(mutex);
            occupied = false;
        }
    };

    bool occupy();

    Clock clock_;
    Clock deadlineClock_;
    std::shared_ptr<Occupancy> occupancy_;
    std::shared_ptr<platform::SerialQueue> queue_;
};

} // namespace tovik::automation
