#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Suspension.hpp"
#include "Platform/Core/Error.hpp"

namespace platform {

namespace detail {

// Records in the log that a continuation or late handler of a one-shot threw, without throwing
// itself, memory or no memory.
void recordHandedOnFailure(std::exception_ptr failure) noexcept;

// Runs a one-shot's continuation or late handler, which must not throw; one that does is recorded.
template <typename F> void runHandedOn(F&& handler) noexcept {
    try {
        handler();
    } catch (...) {
        recordHandedOnFailure(std::current_exception());
    }
}

} // namespace detail

// A result delivered once, by whichever of several racers comes first (a worker, a timer, a
// cancellation). Later deliveries change nothing: a late value goes to the late handler when one
// was given (`deliver`) or is dropped (`deliverIfFirst`, for racers such as timers whose late
// answer means nothing). Waiting is a suspension point and may carry a deadline. Continuations
// and the late handler run on the delivering thread, outside the one-shot's lock. Shared by
// the racers through `std::shared_ptr`.
//
// A continuation or late handler must not throw: the delivering thread is often a thread's body,
// a timer or a destructor, which nothing may leave by an exception. One that throws anyway is
// recorded in the log and ends there; the other continuations still run and the delivery
// answers as it would have.
template <typename T> class OneShot {
public:
    using LateHandler = std::function<void(T)>;

    explicit OneShot(LateHandler onLate = {}) : onLate_(std::move(onLate)) {}
    static std::shared_ptr<OneShot> make(LateHandler onLate = {}) {
        return std::make_shared<OneShot>(std::move(onLate));
    }
    OneShot(const OneShot&) = delete;
    OneShot& operator=(const OneShot&) = delete;

    // Offers a value; true when it is the first delivery. A late value goes to the late handler.
    bool deliver(T value) { return offer(std::move(value), nullptr, true); }

    // Offers a value; true when first. A late value is dropped.
    bool deliverIfFirst(T value) { return offer(std::move(value), nullptr, false); }

    // Offers a failure, rethrown to every waiter; true when first. A late failure is dropped.
    bool fail(std::exception_ptr error) { return offer(std::nullopt, std::move(error), false); }

    bool isDelivered() const {
        std::lock_guard lock(mutex_);
        return delivered_;
    }

    // Waits for the delivery until `deadline`; nothing when the deadline comes first. Rethrows a
    // delivered failure. Not interrupted by cancellation: a racer is expected to deliver it.
    std::optional<T> wait(const Deadline& deadline) {
        if (detail::suspendUntil(mutex_, signal_, deadline, false, [this] { return delivered_; }) !=
            detail::WakeReason::ready)
            return std::nullopt;
        std::lock_guard lock(mutex_);
        if (error_)
            std::rethrow_exception(error_);
        return value_;
    }

    // Waits until delivered (true), `deadline` passes (false) or the waiting task is cancelled
    // (throws CancellationError).
    bool waitForDelivery(const Deadline& deadline) {
        switch (detail::suspendUntil(mutex_, signal_, deadline, true, [this] { return delivered_; })) {
        case detail::WakeReason::ready:
            return true;
        case detail::WakeReason::timedOut:
            return false;
        case detail::WakeReason::cancelled:
            throw CancellationError();
        }
        return false;
    }

    // Waits as long as it takes.
    T wait() { return *wait(Deadline::never()); }

    // Waits until `deadline`; when it passes first, `timeoutValue` is delivered as if by a timer
    // and wins unless a result arrived meanwhile. Answers the value that won.
    T valueOr(const Deadline& deadline, T timeoutValue) {
        if (auto value = wait(deadline))
            return std::move(*value);
        deliverIfFirst(std::move(timeoutValue));
        return wait();
    }

    // Runs `continuation` once delivered: at once on the calling thread when it already is,
    // otherwise on the delivering thread after the one-shot's lock is left. Run at once, it is
    // held to the rule of every continuation (one that throws is recorded and ends there), so
    // that a caller hears of it the same whichever came first. Throws `std::bad_alloc`, with the
    // continuation not kept, when there is no memory to keep it.
    void whenDelivered(std::function<void()> continuation) {
        {
            std::lock_guard lock(mutex_);
            if (!delivered_) {
                continuations_.push_back(std::move(continuation));
                return;
            }
        }
        detail::runHandedOn(continuation);
    }

private:
    bool offer(std::optional<T> value, std::exception_ptr error, bool handleLate) {
        std::vector<std::function<void()>> continuations;
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            if (!delivered_) {
                first = true;
                delivered_ = true;
                value_ = std::move(value);
                error_ = std::move(error);
                continuations.swap(continuations_);
                signal_.notify_all();
            }
        }
        if (first) {
            for (auto& continuation : continuations)
                detail::runHandedOn(continuation);
        } else if (handleLate && onLate_ && value) {
            // The handler is fixed at construction, so it is read without the lock.
            detail::runHandedOn([this, &value] { onLate_(std::move(*value)); });
        }
        return first;
    }

    mutable std::mutex mutex_;
    std::condition_variable signal_;
    bool delivered_ = false;
    std::optional<T> value_;
    std::exception_ptr error_;
    LateHandler onLate_;
    std::vector<std::function<void()>> continuations_;
};

} // namespace platform
