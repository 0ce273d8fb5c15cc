#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"

namespace tovik::automation {

// The time budgets callers derive before they enter the deadline runners, one rule each, and
// the mutation read-back that runs through the detached runner with a pending cap of 1.
class DetachedDeadlineBudgets {
public:
    DetachedDeadlineBudgets() = delete;

    using Instant = ElementDetectionClock::Instant;

    // A span as the runner's seconds: whole seconds plus the remaining attoseconds / 10^18.
    static double seconds(std::chrono::nanoseconds duration);

    // Window enumeration: the runner's outer deadline, and the enumeration's own inner read
    // budget that ends before it. outer = max(time-out, 0.001); the margin is a tenth of it,
    // held to 0.01…0.25; inner = max(outer − margin, 0.001).
    struct WindowEnumerationBudget {
        double outer = 0;
        double inner = 0;
        friend bool operator==(const WindowEnumerationBudget&, const WindowEnumerationBudget&) = default;
    };
    static WindowEnumerationBudget windowEnumeration(double timeout);

    // Dialog reads: the seconds from `now` to the budget's deadline; nothing once it has passed.
    static std::optional<double> remainingSeconds(Instant deadline, Instant now);

    // Application inventory: the time left until the inventory deadline, at most 1 second.
    // Throws CaptureError::detectionTimedOut(1.0) when nothing is left.
    static double remainingInventoryTime(Instant until, Instant now);

    // A mutation read-back of one element of a process generation: `read` gets the deadline of
    // the synchronous read (now + `timeout`) and runs on the generation's lane, admitted only
    // while nothing else is pending there. A time-out of zero or less answers nothing at once
    // and queues nothing. Fails as the runner does.
    template <typename Read, typename R = std::invoke_result_t<Read, Instant>>
    static R
    mutationReadBack(std::int32_t processIdentifier, std::uint64_t processStartIdentity,
                     std::chrono::nanoseconds timeout, Read read,
                     AXObservationWorkerPool& pool = DetachedReadDefaults::pool(),
                     std::shared_ptr<const ElementDetectionClock> clock = DetachedReadDefaults::clock()) {
        static_assert(std::is_same_v<R, std::optional<typename R::value_type>>, "a read-back answers an optional snapshot");
        if (timeout <= std::chrono::nanoseconds::zero())
            return std::nullopt;
        const Instant deadline = ElementDetectionClock::instantAfter(clock->now(), seconds(timeout));
        return ElementDetectionTimeoutRunner::runDetached(
            processIdentifier, processStartIdentity, seconds(timeout), kReadBackPendingLimit,
            [read = std::move(read), deadline] { return read(deadline); }, pool, std::move(clock));
    }

    static constexpr std::int64_t kReadBackPendingLimit = 1;
};

} // namespace tovik::automation
