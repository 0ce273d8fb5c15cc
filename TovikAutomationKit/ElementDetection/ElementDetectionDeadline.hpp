#pragma once

#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/ElementDetection/ElementDetectionClock.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

namespace tovik::automation {

// One race between a piece of work and a timer, decided exactly once. Whoever decides it
// resumes the waiting caller; everything later is dropped. Shared by the caller, the work and
// the timer through `std::shared_ptr`. The lock guards the fields below it and is never held
// while anything is called out: tasks are cancelled and the caller resumed after it is left.
template <typename Result> class ElementDetectionDeadline {
public:
    using Instant = ElementDetectionClock::Instant;
    using Continuation = std::shared_ptr<platform::OneShot<Result>>;
    // The work's outcome: its value or the error it threw.
    using Outcome = std::variant<Result, std::exception_ptr>;

    // Throws CaptureError::detectionTimedOut(seconds) unless `seconds` is greater than zero and
    // finite. A time-out beyond what the clock can hold gives a deadline that never comes.
    explicit ElementDetectionDeadline(double seconds,
                                      std::shared_ptr<const ElementDetectionClock> clock = ElementDetectionClock::continuous())
        : clock_(std::move(clock)), seconds_(seconds) {
        const Instant now = clock_->now();
        if (!(seconds > 0) || !std::isfinite(seconds))
            throw CaptureError::detectionTimedOut(seconds);
        deadline_ = ElementDetectionClock::instantAfter(now, seconds);
    }

    static std::shared_ptr<ElementDetectionDeadline> make(
        double seconds, std::shared_ptr<const ElementDetectionClock> clock = ElementDetectionClock::continuous()) {
        return std::make_shared<ElementDetectionDeadline>(seconds, std::move(clock));
    }

    ElementDetectionDeadline(const ElementDetectionDeadline&) = delete;
    ElementDetectionDeadline& operator=(const ElementDetectionDeadline&) = delete;

    Instant deadline() const { return deadline_; }
    double seconds() const { return seconds_; }

    // Registers the waiting caller; one whose race is already decided is resumed at once with
    // the cancellation error.
    void install(Continuation continuation) {
        {
            std::lock_guard guard(lock_);
            if (!finished_) {
                continuation_ = std::move(continuation);
                return;
            }
        }
        continuation->fail(std::make_exception_ptr(platform::CancellationError()));
    }

    // Sleeps until the deadline; throws CancellationError when the sleeping task is cancelled.
    void waitForDeadline() const { clock_->sleepUntil(deadline_); }

    // Keeps the tasks, or cancels them when the race is already decided.
    void setTasks(std::optional<platform::Task<void>> work, platform::Task<void> timeout) {
        {
            std::lock_guard guard(lock_);
            if (!finished_) {
                workTask_ = std::move(work);
                timeoutTask_ = std::move(timeout);
                return;
            }
        }
        if (work)
            work->cancel();
        timeout.cancel();
    }

    // Permission to start the work: given once, while the race is open and before the deadline.
    // Work whose turn comes at or after the deadline is refused and decides the race as a
    // time-out.
    bool claimWork() {
        {
            std::lock_guard guard(lock_);
            if (finished_ || started_)
                return false;
            if (clock_->now() < deadline_) {
                started_ = true;
                return true;
            }
        }
        timeOut();
        return false;
    }

    // The work's outcome; at or after the deadline it counts as a time-out.
    void complete(Outcome outcome) { finish(std::move(outcome), true); }
    void timeOut() { finish(timedOut(), false); }
    void cancel() { finish(std::make_exception_ptr(platform::CancellationError()), false); }

private:
    Outcome timedOut() const { return std::make_exception_ptr(CaptureError::detectionTimedOut(seconds_)); }

    void finish(Outcome outcome, bool checkingDeadline) {
        Continuation continuation;
        std::optional<platform::Task<void>> work;
        std::optional<platform::Task<void>> timeout;
        {
            std::lock_guard guard(lock_);
            if (finished_)
                return;
            if (checkingDeadline && clock_->now() >= deadline_)
                outcome = timedOut();
            finished_ = true;
            continuation = std::exchange(continuation_, nullptr);
            work = std::exchange(workTask_, std::nullopt);
            timeout = std::exchange(timeoutTask_, std::nullopt);
        }
        if (work)
            work->cancel();
        if (timeout)
            timeout->cancel();
        if (!continuation)
            return;
        // Moved in, so that the one-shot holds the only reference and the error is released
        // where the caller's one-shot goes.
        if (auto* error = std::get_if<std::exception_ptr>(&outcome)) {
            continuation->fail(std::move(*error));
        } else {
            continuation->deliver(std::move(std::get<Result>(outcome)));
        }
    }

    const std::shared_ptr<const ElementDetectionClock> clock_;
    const double seconds_;
    Instant deadline_{};

    std::mutex lock_;
    Continuation continuation_;
    std::optional<platform::Task<void>> workTask_;
    std::optional<platform::Task<void>> timeoutTask_;
    bool finished_ = false;
    bool started_ = false;
};

} // namespace tovik::automation
