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

namespace ulmark {

// Where several waiters learn the one result of a native call, each with a time-out of its own.
// The first `finish` sets the result for good. Shared between the worker thread and the
// waiters. Waiters are resumed after the completion's lock is left.
template <typename T>
class NativeWorkCompletion {
public:
    explicit NativeWorkCompletion(T timeoutValue)
        : timeoutValue_(std::move(timeoutValue)), resultSignal_(platform::OneShot<T>::make()) {}

    NativeWorkCompletion(const NativeWorkCompletion&) = delete;
    NativeWorkCompletion& operator=(const NativeWorkCompletion&) = delete;

    // Sets the result unless one is set; every waiter then present is resumed with it, in
    // arrival order.
    void finish(T value) {
        std::vector<Waiter> taken;
        {
            std::lock_guard guard(lock_);
            if (result_) return;
            result_ = value;
            taken.swap(waiters_);
        }
        resultSignal_->deliver(value);
        for (Waiter& waiter : taken) waiter.continuation->deliver(value);
    }

    // The result, or the time-out value once `timeout` passes first (a suspension point). A
    // waiter that gives up leaves nothing behind.
    T value(std::chrono::nanoseconds timeout) {
        const platform::Deadline deadline = platform::Deadline::after(timeout);
        auto continuation = platform::OneShot<T>::make();
        std::uint64_t id = 0;
        {
            std::lock_guard guard(lock_);
            if (result_) return *result_;
            id = nextWaiterId_++;
            waiters_.push_back({id, continuation});
        }
        if (std::optional<T> delivered = continuation->wait(deadline)) return std::move(*delivered);
        if (timeoutWaiter(id)) return timeoutValue_;
        // `finish` took the waiter out just now and is about to resume it.
        return continuation->wait();
    }

    // For callers that block rather than queue: the result, or nothing once `deadline` passes
    // first (a suspension point).
    std::optional<T> waitForResult(const platform::Deadline& deadline) { return resultSignal_->wait(deadline); }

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
        std::shared_ptr<platform::OneShot<T>> continuation;
    };

    // Withdraws a waiter whose time-out passed; false when `finish` got to it first.
    bool timeoutWaiter(std::uint64_t id) {
        std::lock_guard guard(lock_);
        if (result_) return false;
        for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
            if (it->id == id) {
                waiters_.erase(it);
                return true;
            }
        }
        return false;
    }

    mutable std::mutex lock_;
    const T timeoutValue_;
    std::optional<T> result_;
    std::vector<Waiter> waiters_;
    std::uint64_t nextWaiterId_ = 0;
    // Delivered with the result, for the blocking readers.
    std::shared_ptr<platform::OneShot<T>> resultSignal_;
};

} // namespace ulmark
