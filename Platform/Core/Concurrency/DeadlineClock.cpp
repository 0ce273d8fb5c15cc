#include "Platform/Core/Concurrency/DeadlineClock.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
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
