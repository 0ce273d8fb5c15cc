/*
 * Keeps capture times inside the unsigned 64-bit range: sums and differences stop at its ends
 * instead of wrapping, and the system clock converts between that range and the platform's signed
 * counts, both when reading the time and when sleeping.
 */
#include "TovikAutomationKit/WatchCapture/WatchCaptureMonotonicClock.hpp"

#include <chrono>
#include <limits>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Time.hpp"

namespace tovik::automation {

std::uint64_t WatchCaptureMonotonicClock::saturatingSum(std::uint64_t a, std::uint64_t b) noexcept {
    return platform::checkedAdd(a, b).value_or(std::numeric_limits<std::uint64_t>::max());
}

std::uint64_t WatchCaptureMonotonicClock::flooredDifference(std::uint64_t later,
                                                            std::uint64_t earlier) noexcept {
    // Comparing first keeps the unsigned subtraction from wrapping: 5 minus 8 gives 0, not a
    // number near 2^64.
    return later > earlier ? later - earlier : 0;
}

std::uint64_t SystemWatchCaptureMonotonicClock::nowNanoseconds() const {
    const auto ticks = platform::ContinuousClock::now().time_since_epoch().count();
    // Cast directly, a negative count would read as a time far in the future.
    return ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks);
}

void SystemWatchCaptureMonotonicClock::sleep(std::uint64_t nanoseconds) const {
    // Beyond what the sleep can count the wait is as good as endless; it still ends on
    // cancellation.
    constexpr auto longest =
        static_cast<std::uint64_t>(std::numeric_limits<std::chrono::nanoseconds::rep>::max());
    platform::taskSleep(std::chrono::nanoseconds(
        static_cast<std::chrono::nanoseconds::rep>(nanoseconds < longest ? nanoseconds : longest)));
}

} // namespace tovik::automation
