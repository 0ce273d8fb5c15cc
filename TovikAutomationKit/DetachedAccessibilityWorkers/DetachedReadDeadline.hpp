#pragma once

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/ElementDetection/ElementDetectionClock.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

namespace tovik::automation::detail {

// The caller's side of one blocking read handed to another thread: a deadline on the continuous
// clock, the one result that wins (value, error, time-out or cancellation), and whether the read
// was claimed to run. Shared by the waiting caller and the thread that runs the read.
template <typename T> class DetachedReadDeadline : public std::enable_shared_from_this<DetachedReadDeadline<T>> {
public:
    using Clock = std::shared_ptr<const ElementDetectionClock>;

    // Nothing unless `seconds` is finite and above zero.
    static std::shared_ptr<DetachedReadDeadline> make(double seconds, Clock clock) {
        if (!(seconds > 0) || !std::isfinite(seconds))
            return nullptr;
        return std::shared_ptr<DetachedReadDeadline>(new DetachedReadDeadline(seconds, std::move(clock)));
    }

    double seconds() const { return seconds_; }
    bool hasPassed() const { return clock_->now() >= deadline_; }
    std::mutex& mutex() { return mutex_; }

    // Whether the read may run now: neither finished nor started, and before the deadline. A
    // claim at or after the deadline finishes with the time-out.
    bool claim() {
        {
            std::lock_guard lock(mutex_);
            if (!result_.isDelivered() && !started_ && !hasPassed()) {
                started_ = true;
                return true;
            }
        }
        failWithTimeout();
        return false;
    }

    // The read's own result; a result at or after the deadline becomes the time-out.
    void finishChecked(T value) {
        if (hasPassed())
            failWithTimeout();
        else
            result_.deliverIfFirst(std::move(value));
    }
    void finishChecked(std::exception_ptr error) {
        if (hasPassed())
            failWithTimeout();
        else
            result_.fail(std::move(error));
    }
    void fail(std::exception_ptr error) { result_.fail(std::move(error)); }
    void failWithTimeout() {
        result_.fail(std::make_exception_ptr(CaptureError::detectionTimedOut(seconds_)));
    }

    // Suspends until the first outcome: the read's result, the deadline on the clock (a timer
    // task) or the cancellation of the waiting task. Returns the value or rethrows the error
    // that won.
    T await() {
        auto timer = platform::Task<void>::detached([self = this->shared_from_this()] {
            try {
                self->clock_->sleepUntil(self->deadline_);
            } catch (const platform::CancellationError&) {
                return;
            }
            self->failWithTimeout();
        });
        try {
            result_.waitForDelivery(platform::Deadline::never());
        } catch (const platform::CancellationError&) {
            result_.fail(std::current_exception());
        }
        timer.cancel();
        return result_.wait();
    }

private:
    DetachedReadDeadline(double seconds, Clock clock)
        : seconds_(seconds), clock_(std::move(clock)),
          deadline_(ElementDetectionClock::instantAfter(clock_->now(), seconds)) {}

    const double seconds_;
    const Clock clock_;
    const ElementDetectionClock::Instant deadline_;
    std::mutex mutex_;
    bool started_ = false;
    platform::OneShot<T> result_;
};

} // namespace tovik::automation::detail
