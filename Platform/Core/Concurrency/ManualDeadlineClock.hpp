#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/DeadlineClock.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/ScopeExit.hpp"

namespace platform {

// A clock that stands still until it is moved; sleepers wake when it reaches their instant, and
// a cancellation ends a sleep at any time. A simulated desktop holds its reads' budgets on one,
// and tests move one to pass a deadline without waiting for it.
class ManualDeadlineClock final : public DeadlineClock {
public:
    // How far ahead of the continuous clock `aheadOfTheContinuousClock` stands.
    static constexpr std::chrono::hours kLead{24};

    ManualDeadlineClock() = default;
    explicit ManualDeadlineClock(Instant at) : now_(at) {}

    // A clock that stands `kLead` ahead of the continuous clock as it is now, so that a deadline
    // counted on it also lies ahead of real time: a read that judges it on its own clock and one
    // that races it against a request's real-time deadline then agree until the clock is moved.
    static std::shared_ptr<ManualDeadlineClock> aheadOfTheContinuousClock() {
        return std::make_shared<ManualDeadlineClock>(ContinuousClock::now() + kLead);
    }

    Instant now() const override {
        std::lock_guard guard(lock_);
        return now_;
    }

    void sleepUntil(Instant instant) const override { suspendUntil(instant, Deadline::never()); }

    void pauseUntil(Instant instant, std::chrono::nanoseconds atMost) const override {
        suspendUntil(instant, Deadline::after(atMost));
    }

    // Waits until a timer sleeps towards `instant`.
    void waitForSleeperAt(Instant instant) const {
        auto arrived = OneShot<bool>::make();
        {
            std::lock_guard guard(lock_);
            for (const Sleeper& sleeper : sleepers_) {
                if (sleeper.instant == instant)
                    return;
            }
            watchers_.push_back({instant, arrived});
        }
        arrived->wait();
    }

    // How many sleeps wait on it now.
    std::int64_t sleeperCount() const {
        std::lock_guard guard(lock_);
        return static_cast<std::int64_t>(sleepers_.size());
    }

    void advance(std::chrono::nanoseconds by) {
        std::vector<std::shared_ptr<OneShot<bool>>> due;
        {
            std::lock_guard guard(lock_);
            now_ += by;
            std::erase_if(sleepers_, [&](const Sleeper& sleeper) {
                if (sleeper.instant > now_)
                    return false;
                due.push_back(sleeper.wake);
                return true;
            });
        }
        for (const auto& wake : due)
            wake->deliver(true);
    }

private:
    struct Sleeper {
        Instant instant;
        std::shared_ptr<OneShot<bool>> wake;
    };

    // Until the clock reaches `instant` or, in real time, `until`.
    void suspendUntil(Instant instant, const Deadline& until) const {
        auto wake = OneShot<bool>::make();
        std::vector<std::shared_ptr<OneShot<bool>>> arrived;
        {
            std::lock_guard guard(lock_);
            if (now_ >= instant)
                return;
            sleepers_.push_back({instant, wake});
            std::erase_if(watchers_, [&](const Sleeper& watcher) {
                if (watcher.instant != instant)
                    return false;
                arrived.push_back(watcher.wake);
                return true;
            });
        }
        for (const auto& watcher : arrived)
            watcher->deliver(true);
        // A sleep that a cancellation or `until` ended leaves no sleeper behind: a clock held for
        // the life of a host sees a timer for every read, and nearly all of them are cancelled.
        const ScopeExit forget([this, &wake]() noexcept {
            std::lock_guard guard(lock_);
            std::erase_if(sleepers_, [&](const Sleeper& sleeper) { return sleeper.wake == wake; });
        });
        (void)wake->waitForDelivery(until); // throws when cancelled
    }

    mutable std::mutex lock_;
    Instant now_{std::chrono::hours(1)};
    mutable std::vector<Sleeper> sleepers_;
    mutable std::vector<Sleeper> watchers_;
};

} // namespace platform
