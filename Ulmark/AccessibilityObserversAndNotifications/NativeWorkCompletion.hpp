#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverWaitClock.hpp"

namespace ulmark {

// Where several waiters learn the one result of a native call, each with a time-out of its own.
// The first `finish` sets the result for good. Shared between the worker thread and the
// waiters. Waiters are resumed after the completion's lock is left. Time-outs are measured on
// the clock each waiter passes.
template <typename T>
class NativeWorkCompletion {
public:
    explicit NativeWorkCompletion(T timeoutValue) : timeoutValue_(std::move(timeoutValue)) {}

    NativeWorkCompletion(const NativeWorkCompletion&) = delete;
    NativeWorkCompletion& operator=(const NativeWorkCompletion&) = delete;

    // Sets the result unless one is set; every waiter then present is resumed with it, in
    // arrival order.
    void finish(T value) {
        std::vector<Waiter> taken;
        std::vector<Waiter> blocking;
        {
            std::lock_guard guard(lock_);
            if (result_) return;
            result_ = value;
            taken.swap(waiters_);
            blocking.swap(blockingWaiters_);
        }
        for (Waiter& waiter : blocking) waiter.continuation->deliver(value);
        for (Waiter& waiter : taken) waiter.continuation->deliver(value);
    }

    // The result, or the time-out value once `timeout` passes first (a suspension point). A
    // waiter that gives up leaves nothing behind.
    T value(std::chrono::nanoseconds timeout, const ObserverWaitClock& clock = *ObserverWaitClock::continuous()) {
        return awaitResult(clock.deadlineAfter(timeout), clock, waiters_).value_or(timeoutValue_);
    }

    // For callers that block rather than queue (they are not counted as waiters): the result,
    // or nothing once `deadline` of `clock` passes first (a suspension point).
    std::optional<T> waitForResult(const platform::Deadline& deadline,
                                   const ObserverWaitClock& clock = *ObserverWaitClock::continuous()) {
        return awaitResult(deadline, clock, blockingWaiters_);
    }

    std::optional<T> result() const {
        std::lock_guard guard(lock_);
        return result_;
    }

    // The waiters queued now.
    std::int64_t waiterCount() const {
        std::lock_guard guard(lock_);
        return static_cast<std::int64_t>(waiters_.size());
    }

    const T& timeoutValue() const { return timeoutValue_; }

private:
    struct Waiter {
        std::uint64_t id;
        std::shared_ptr<platform::OneShot<std::optional<T>>> continuation;
    };

    // Queues a waiter in `queue` and waits for the result until `deadline`; nothing on time-out.
    std::optional<T> awaitResult(const platform::Deadline& deadline, const ObserverWaitClock& clock,
                                 std::vector<Waiter>& queue) {
        auto continuation = platform::OneShot<std::optional<T>>::make();
        std::uint64_t id = 0;
        {
            std::lock_guard guard(lock_);
            if (result_) return result_;
            id = nextWaiterId_++;
            queue.push_back({id, continuation});
        }
        // The completion outlives the alarm: the alarm is dropped before this call returns.
        const ObserverWaitClock::Alarm alarm = clock.arm(deadline, [this, id, continuation, &queue] {
            if (timeoutWaiter(id, queue)) continuation->deliver(std::nullopt);
        });
        if (std::optional<std::optional<T>> delivered = continuation->wait(clock.waitDeadline(deadline))) {
            return std::move(*delivered);
        }
        if (timeoutWaiter(id, queue)) return std::nullopt;
        // `finish` took the waiter out just now and is about to resume it.
        return continuation->wait();
    }

    // Withdraws a waiter whose time-out passed; false when `finish` got to it first.
    bool timeoutWaiter(std::uint64_t id, std::vector<Waiter>& queue) {
        std::lock_guard guard(lock_);
        if (result_) return false;
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (it->id == id) {
                queue.erase(it);
                return true;
            }
        }
        return false;
    }

    mutable std::mutex lock_;
    const T timeoutValue_;
    std::optional<T> result_;
    std::vector<Waiter> waiters_;
    // The blocking readers, resumed with the result before the queued waiters.
    std::vector<Waiter> blockingWaiters_;
    std::uint64_t nextWaiterId_ = 0;
};

} // namespace ulmark
