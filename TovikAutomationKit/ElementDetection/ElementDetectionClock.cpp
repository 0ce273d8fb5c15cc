#include "TovikAutomationKit/ElementDetection/ElementDetectionClock.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Error.hpp"

namespace tovik::automation {

namespace {

class ContinuousDetectionClock final : public ElementDetectionClock {
public:
    Instant now() const override { return platform::ContinuousClock::now(); }

    void sleepUntil(Instant instant) const override {
        const platform::Deadline deadline =
            instant == Instant::max() ? platform::Deadline::never() : platform::Deadline::at(instant);
        if (deadline.isNever()) {
            // Only a cancellation ends this sleep.
            for (;;)
                platform::taskSleep(std::chrono::hours(24));
        }
        platform::taskSleep(deadline.remaining());
    }
};

} // namespace

const std::shared_ptr<const ElementDetectionClock>& ElementDetectionClock::continuous() {
    static const auto* clock =
        new std::shared_ptr<const ElementDetectionClock>(std::make_shared<ContinuousDetectionClock>());
    return *clock;
}

ElementDetectionClock::Instant ElementDetectionClock::instantAfter(Instant from, double seconds) noexcept {
    const double held = std::min(seconds, kMaximumSeconds);
    const std::optional<std::int64_t> nanoseconds = platform::truncatingInteger<std::int64_t>(held * 1e9);
    if (!nanoseconds)
        return held > 0 ? Instant::max() : from;
    const std::optional<std::int64_t> sum = platform::checkedAdd(from.time_since_epoch().count(), *nanoseconds);
    if (!sum)
        return Instant::max();
    return Instant(std::chrono::nanoseconds(*sum));
}

} // namespace tovik::automation
