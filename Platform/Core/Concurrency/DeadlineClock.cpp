#include "Platform/Core/Concurrency/DeadlineClock.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/ScopeExit.hpp"

namespace platform {

namespace {

class ContinuousDeadlineClock final : public DeadlineClock {
public:
    Instant now() const override { return ContinuousClock::now(); }

    void sleepUntil(Instant instant) const override {
        if (instant == Instant::max()) {
            // Only a cancellation ends this sleep.
            for (;;)
                taskSleep(std::chrono::hours(24));
        }
        taskSleep(Deadline::at(instant).remaining());
    }

    void pauseUntil(Instant instant, std::chrono::nanoseconds atMost) const override {
        taskSleep(
            std::min(Deadline::at(instant).remaining(), std::max(atMost, std::chrono::nanoseconds::zero())));
    }
};

// `clock_` until `limit_` has come on `limitClock_`.
class LimitedDeadlineClock final : public DeadlineClock {
public:
    LimitedDeadlineClock(std::shared_ptr<const DeadlineClock> clock,
                         std::shared_ptr<const DeadlineClock> limitClock, Instant limit)
        : clock_(std::move(clock)), limitClock_(std::move(limitClock)), limit_(limit) {}

    Instant now() const override { return limitHasCome() ? Instant::max() : clock_->now(); }

    void sleepUntil(Instant instant) const override {
        checkCancellation();
        if (now() >= instant)
            return;
        // A limit in real time is a pause's real bound: no second sleeper is needed.
        if (limitClock_ == DeadlineClock::continuous()) {
            clock_->pauseUntil(instant, Deadline::at(limit_).remaining());
            return;
        }
        sleepUntilEitherComes(instant);
    }

    void pauseUntil(Instant instant, std::chrono::nanoseconds atMost) const override {
        checkCancellation();
        if (now() >= instant)
            return;
        if (limitClock_ == DeadlineClock::continuous()) {
            clock_->pauseUntil(instant, std::min(atMost, Deadline::at(limit_).remaining()));
            return;
        }
        DeadlineClock::pauseUntil(instant, atMost);
    }

private:
    bool limitHasCome() const { return limitClock_->now() >= limit_; }

    // Sleeps on `clock_` under a cancellation of its own, which the caller's cancellation and a
    // sleeper on `limitClock_` both trigger; only the caller's ends this sleep with an error.
    void sleepUntilEitherComes(Instant instant) const {
        const detail::TaskContext caller = detail::currentTaskContext();
        std::stop_source cut;
        const auto callerCuts = detail::linkCancellation(caller.cancellation, cut);
        const Task<void> limitSleep =
            Task<void>::detached([limitClock = limitClock_, limit = limit_, cut]() mutable {
                try {
                    limitClock->sleepUntil(limit);
                } catch (...) {
                    // Cancelled once the sleep below is over, or a sleep the clock could not make:
                    // either way the limit did not come.
                    return;
                }
                cut.request_stop();
            });
        // Joined before the sleep returns, so the limit's sleeper never outlives its clock.
        const ScopeExit join([&limitSleep]() noexcept {
            limitSleep.cancel();
            limitSleep.value();
        });
        try {
            const detail::ScopedTaskContext scope(detail::TaskContext{cut.get_token(), caller.locals});
            clock_->sleepUntil(instant);
        } catch (const CancellationError&) {
            if (caller.cancellation.stop_requested())
                throw;
        }
    }

    const std::shared_ptr<const DeadlineClock> clock_;
    const std::shared_ptr<const DeadlineClock> limitClock_;
    const Instant limit_;
};

} // namespace

void DeadlineClock::pauseUntil(Instant instant, std::chrono::nanoseconds atMost) const {
    checkCancellation();
    if (now() >= instant)
        return;
    // Joined before the pause returns, so the sleep never outlives the clock it sleeps on.
    const Task<void> sleep = Task<void>::detached([this, instant] {
        try {
            sleepUntil(instant);
        } catch (...) {
            // Cancelled by the real time-out, or a sleep the clock could not make: either way
            // the pause is over.
        }
    });
    const ScopeExit join([&sleep]() noexcept {
        sleep.cancel();
        sleep.value();
    });
    (void)sleep.waitUntil(Deadline::after(atMost));
}

const std::shared_ptr<const DeadlineClock>& DeadlineClock::continuous() {
    static const auto* clock =
        new std::shared_ptr<const DeadlineClock>(std::make_shared<ContinuousDeadlineClock>());
    return *clock;
}

std::shared_ptr<const DeadlineClock> DeadlineClock::limitedBy(std::shared_ptr<const DeadlineClock> clock,
                                                              std::shared_ptr<const DeadlineClock> limitClock,
                                                              Instant limit) {
    return std::make_shared<LimitedDeadlineClock>(std::move(clock), std::move(limitClock), limit);
}

DeadlineClock::Instant DeadlineClock::instantAfter(Instant from, double seconds) noexcept {
    const double held = std::min(seconds, kMaximumSeconds);
    const std::optional<std::int64_t> nanoseconds = truncatingInteger<std::int64_t>(held * 1e9);
    if (!nanoseconds)
        return held > 0 ? Instant::max() : from;
    const std::optional<std::int64_t> sum = checkedAdd(from.time_since_epoch().count(), *nanoseconds);
    if (!sum)
        return Instant::max();
    return Instant(std::chrono::nanoseconds(*sum));
}

} // namespace platform
