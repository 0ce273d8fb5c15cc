#include "TovikAutomationKit/ElementDetection/DetachedReadDefaults.hpp"

#include <chrono>
#include <mutex>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Time.hpp"

namespace tovik::automation {

namespace {

struct DetachedReadBinding {
    std::mutex lock;
    DetachedReadDefaults::Binding current{ElementDetectionClock::continuous(),
                                          &AXObservationWorkerPool::shared()};
};

// Never destroyed: a lane thread may still read the defaults while the process exits.
DetachedReadBinding& detachedReadBinding() {
    static auto* binding = new DetachedReadBinding();
    return *binding;
}

class FollowingDetectionClock final : public ElementDetectionClock {
public:
    Instant now() const override { return DetachedReadDefaults::clock()->now(); }
    void sleepUntil(Instant instant) const override { DetachedReadDefaults::clock()->sleepUntil(instant); }
};

class StandingDetectionClock final : public ElementDetectionClock {
public:
    explicit StandingDetectionClock(Instant at) : at_(at) {}

    Instant now() const override { return at_; }
    void sleepUntil(Instant instant) const override {
        if (instant <= at_)
            return;
        // Only a cancellation ends this sleep.
        for (;;)
            platform::taskSleep(std::chrono::hours(24));
    }

private:
    const Instant at_;
};

} // namespace

const std::shared_ptr<const ElementDetectionClock>& DetachedReadDefaults::following() {
    static const auto* clock =
        new std::shared_ptr<const ElementDetectionClock>(std::make_shared<FollowingDetectionClock>());
    return *clock;
}

std::shared_ptr<const ElementDetectionClock> DetachedReadDefaults::standing() {
    return std::make_shared<StandingDetectionClock>(platform::ContinuousClock::now() +
                                                    std::chrono::hours(24));
}

std::shared_ptr<const ElementDetectionClock> DetachedReadDefaults::clock() {
    DetachedReadBinding& binding = detachedReadBinding();
    std::lock_guard guard(binding.lock);
    return binding.current.clock;
}

AXObservationWorkerPool& DetachedReadDefaults::pool() {
    DetachedReadBinding& binding = detachedReadBinding();
    std::lock_guard guard(binding.lock);
    return *binding.current.pool;
}

DetachedReadDefaults::Binding DetachedReadDefaults::exchange(Binding binding) {
    PLATFORM_PRECONDITION(binding.clock && binding.pool != nullptr,
                          "a detached-read binding names a clock and a pool");
    PLATFORM_PRECONDITION(binding.clock != following(), "the following clock cannot be what it follows");
    DetachedReadBinding& current = detachedReadBinding();
    std::lock_guard guard(current.lock);
    return std::exchange(current.current, std::move(binding));
}

} // namespace tovik::automation
