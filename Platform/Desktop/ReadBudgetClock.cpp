#include "Platform/Desktop/ReadBudgetClock.hpp"

#include <mutex>
#include <utility>

#include "Platform/Core/Precondition.hpp"
#include "Platform/Desktop/Backends.hpp"

namespace platform {

namespace {

struct HeldReadBudgetClock {
    std::mutex lock;
    std::shared_ptr<const DeadlineClock> clock;
};

// Never destroyed: a lane thread may still read the clock while the process exits.
HeldReadBudgetClock& heldReadBudgetClock() {
    static auto* held = new HeldReadBudgetClock();
    return *held;
}

class FollowingReadBudgetClock final : public DeadlineClock {
public:
    Instant now() const override { return ReadBudgetClock::bound()->now(); }
    void sleepUntil(Instant instant) const override { ReadBudgetClock::bound()->sleepUntil(instant); }
    void pauseUntil(Instant instant, std::chrono::nanoseconds atMost) const override {
        ReadBudgetClock::bound()->pauseUntil(instant, atMost);
    }
};

} // namespace

const std::shared_ptr<const DeadlineClock>& ReadBudgetClock::shared() {
    static const auto* clock =
        new std::shared_ptr<const DeadlineClock>(std::make_shared<FollowingReadBudgetClock>());
    return *clock;
}

ReadBudgetClock::Instant ReadBudgetClock::now() {
    return bound()->now();
}

std::shared_ptr<const DeadlineClock> ReadBudgetClock::bound() {
    {
        HeldReadBudgetClock& held = heldReadBudgetClock();
        std::lock_guard guard(held.lock);
        if (held.clock)
            return held.clock;
    }
    if (std::shared_ptr<const DeadlineClock> named = installedBackends()->readBudgets)
        return named;
    return DeadlineClock::continuous();
}

std::chrono::nanoseconds ReadBudgetClock::Deadline::remaining() const {
    const Instant now = clock_->now();
    if (now >= instant_)
        return std::chrono::nanoseconds::zero();
    return instant_ - now;
}

std::shared_ptr<const DeadlineClock> ReadBudgetClock::exchange(std::shared_ptr<const DeadlineClock> held) {
    PLATFORM_PRECONDITION(held != shared(), "the following clock cannot be what it follows");
    HeldReadBudgetClock& current = heldReadBudgetClock();
    std::lock_guard guard(current.lock);
    return std::exchange(current.clock, std::move(held));
}

} // namespace platform
