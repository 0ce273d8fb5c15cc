#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Time.hpp"

namespace ulmark {

// The clock the observer centre's bounded waits are measured on: the continuous clock, or a
// clock of a test's own that stands still until the test moves it, so that "the add lands after
// its 0.5 s race while its caller still waits" is set up without waiting. Deadlines are instants
// of this clock, held as `platform::Deadline`.
//
// A bounded wait reads the deadline from `deadlineAfter`, arms an alarm that gives the wait its
// time-out, and then waits with `waitDeadline`. On the continuous clock the alarm is inert and
// the wait ends by its own deadline, exactly as a plain deadline wait; on a test's clock the
// wait has no deadline of its own and ends through the alarm when the clock reaches it.
class ObserverWaitClock {
public:
    using Instant = platform::ContinuousClock::time_point;

    // Cancels its alarm when dropped: no time-out runs after that, except one already running,
    // which the drop waits for (unless it is dropped from inside that very time-out).
    class Alarm {
    public:
        Alarm() = default;
        explicit Alarm(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
        Alarm(Alarm&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
        Alarm& operator=(Alarm&& other) noexcept {
            if (this != &other) {
                reset();
                cancel_ = std::exchange(other.cancel_, {});
            }
            return *this;
        }
        Alarm(const Alarm&) = delete;
        Alarm& operator=(const Alarm&) = delete;
        ~Alarm() { reset(); }

    private:
        void reset() noexcept {
            if (auto cancel = std::exchange(cancel_, {})) cancel();
        }
        std::function<void()> cancel_;
    };

    virtual ~ObserverWaitClock() = default;

    virtual Instant now() const = 0;

    // The deadline a waiter passes to its own wait for `deadline` of this clock.
    virtual platform::Deadline waitDeadline(const platform::Deadline& deadline) const = 0;

    // Runs `onDue` once this clock reaches `deadline`, on the thread that moves it. The
    // continuous clock arms nothing. `onDue` must be harmless when the wait ended otherwise.
    virtual Alarm arm(const platform::Deadline& deadline, std::function<void()> onDue) const = 0;

    // `span` from now, saturating as `platform::Deadline::after` does.
    platform::Deadline deadlineAfter(std::chrono::nanoseconds span) const {
        return platform::Deadline::after(span, now());
    }
    bool hasPassed(const platform::Deadline& deadline) const { return deadline.hasPassed(now()); }
    std::chrono::nanoseconds remaining(const platform::Deadline& deadline) const { return deadline.remaining(now()); }

    // The continuous clock; never destroyed.
    static const std::shared_ptr<const ObserverWaitClock>& continuous();
};

} // namespace ulmark
