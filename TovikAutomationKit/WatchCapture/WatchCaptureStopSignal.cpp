/*
 * Keeps a flag and a map of pending waiters under one lock. wait() parks a one-shot in the map,
 * and request() or cancelWait() takes it out before delivering to it, so whichever gets there
 * first decides how that wait ends.
 */
#include "TovikAutomationKit/WatchCapture/WatchCaptureStopSignal.hpp"

#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"

namespace tovik::automation {

void WatchCaptureStopSignal::request() {
    std::map<platform::UUID, std::shared_ptr<platform::OneShot<bool>>> waiters;
    {
        std::lock_guard guard(lock_);
        if (requested_)
            return;
        requested_ = true;
        // The swap leaves the map empty, so a cancelWait that arrives later finds nothing to wake.
        waiters.swap(continuations_);
    }
    for (const auto& [id, waiter] : waiters)
        waiter->deliverIfFirst(true);
}

void WatchCaptureStopSignal::wait() {
    const platform::UUID id = platform::UUID::random();
    const auto waiter = platform::OneShot<bool>::make();
    {
        std::lock_guard guard(lock_);
        // Checked under the lock that request() holds while it sets the flag and empties the map.
        // Otherwise a waiter could be added just after the swap and, having no deadline, miss its
        // request.
        if (requested_ || platform::isCancelled())
            return;
        continuations_.emplace(id, waiter);
    }
    try {
        waiter->waitForDelivery(platform::Deadline::never());
    } catch (const platform::CancellationError&) {
        cancelWait(id);
    }
}

void WatchCaptureStopSignal::cancelWait(const platform::UUID& id) {
    std::shared_ptr<platform::OneShot<bool>> waiter;
    {
        std::lock_guard guard(lock_);
        const auto found = continuations_.find(id);
        if (found == continuations_.end())
            return;
        waiter = std::move(found->second);
        continuations_.erase(found);
    }
    waiter->deliverIfFirst(false);
}

bool WatchCaptureStopSignal::isRequested() const {
    std::lock_guard guard(lock_);
    return requested_;
}

} // namespace tovik::automation
