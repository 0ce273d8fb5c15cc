/*
 * Admits requests into a table guarded by one mutex, up to a limit and only while the tracker is
 * open. Finishing takes a request out, while a stop closes the tracker and cancels what is in the
 * table but removes nothing. The finish that leaves the table empty wakes the callers of
 * `waitForIdle`, and only then can a new start reopen the tracker. Cancelling and waking are done
 * on copies, after the lock is released.
 */
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestTracker.hpp"

#include <algorithm>
#include <chrono>
#include <new>

#include "Platform/Core/Precondition.hpp"

namespace tovik::bridge {

namespace {

constexpr std::chrono::milliseconds kRequestIdlePollWithoutMemory{10};

} // namespace

// An empty `std::function` throws when called, so a missing clock is replaced here by the
// continuous one.
TovikBridgeRequestTracker::TovikBridgeRequestTracker(std::int64_t maximumActiveRequestCount, Clock clock)
    : maximumActiveRequestCount_(maximumActiveRequestCount),
      clock_(clock ? std::move(clock) : Clock(&platform::ContinuousClock::now)) {
    PLATFORM_PRECONDITION(maximumActiveRequestCount >= 1, "a bridge request tracker admits at least one request");
}

std::shared_ptr<TovikBridgeTrackedRequest> TovikBridgeRequestTracker::begin() {
    const std::lock_guard guard(lock_);
    if (!acceptingRequests_ || static_cast<std::int64_t>(requests_.size()) >= maximumActiveRequestCount_) return nullptr;
    auto request = std::make_shared<TovikBridgeTrackedRequest>(clock_());
    requests_.emplace(request->id(), request);
    return request;
}

void TovikBridgeRequestTracker::finish(const std::shared_ptr<TovikBridgeTrackedRequest>& request) {
    // Done before the removal, so a request that `waitForIdle` no longer sees has already dropped
    // its task handle.
    request->markFinished();
    std::vector<std::shared_ptr<platform::OneShot<bool>>> waiters;
    {
        const std::lock_guard guard(lock_);
        const auto found = requests_.find(request->id());
        if (found != requests_.end() && found->second == request) requests_.erase(found);
        // Swapping empties the list under the lock, so a later finish does not meet the same
        // waiters again.
        if (requests_.empty()) waiters.swap(idleContinuations_);
    }
    for (const auto& waiter : waiters) waiter->deliverIfFirst(true);
}

void TovikBridgeRequestTracker::stopAcceptingAndCancelAll() {
    std::vector<std::shared_ptr<TovikBridgeTrackedRequest>> running;
    {
        const std::lock_guard guard(lock_);
        // Closing and copying under one lock leaves no gap in which a new request could slip in
        // uncancelled.
        acceptingRequests_ = false;
        for (const auto& [id, request] : requests_) running.push_back(request);
    }
    // A cancelled task may come back through `finish`, which takes the same non-recursive mutex.
    for (const auto& request : running) request->cancel();
}

void TovikBridgeRequestTracker::waitForIdle() {
    std::shared_ptr<platform::OneShot<bool>> waiter;
    try {
        const std::lock_guard guard(lock_);
        if (requests_.empty()) return;
        waiter = platform::OneShot<bool>::make();
        // Registered under the lock that saw the table non-empty, so the last `finish` cannot fall
        // in between and leave this waiter asleep.
        idleContinuations_.push_back(waiter);
    } catch (const std::bad_alloc&) {
        // No memory for a wake-up: the table is looked at again every poll interval instead, so a
        // stop's clean-up still releases the host's ownership once the last request has ended.
        platform::OneShot<bool> pause;
        while (pendingRequestCount() > 0) (void)pause.wait(platform::Deadline::after(kRequestIdlePollWithoutMemory));
        return;
    }
    waiter->wait();
}

TovikBridgeRequestTracker::DrainSnapshot TovikBridgeRequestTracker::drainSnapshot() const {
    const std::lock_guard guard(lock_);
    const auto now = clock_();
    DrainSnapshot snapshot{static_cast<std::int64_t>(requests_.size()), 0};
    for (const auto& [id, request] : requests_) {
        const double age = std::chrono::duration<double>(now - request->startedAt()).count();
        snapshot.oldestRequestAgeSeconds = std::max(snapshot.oldestRequestAgeSeconds, age);
    }
    return snapshot;
}

std::int64_t TovikBridgeRequestTracker::pendingRequestCount() const {
    const std::lock_guard guard(lock_);
    return static_cast<std::int64_t>(requests_.size());
}

bool TovikBridgeRequestTracker::resumeAcceptingIfIdle() {
    const std::lock_guard guard(lock_);
    // With requests left the flag stays as it was, so a tracker that was never stopped still
    // answers true.
    if (requests_.empty()) acceptingRequests_ = true;
    return acceptingRequests_;
}

} // namespace tovik::bridge
