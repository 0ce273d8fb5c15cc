#pragma once

#include <cmath>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/DeadlineClock.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "Ulmark/AccessibilityElementCore/AXTimeoutError.hpp"

namespace ulmark {

struct AXTimeoutHelper {
    // Races `operation` against a deadline `seconds` from now on `clock`, by default the
    // read-budget clock (the time-out is a budget on the application's answer). The operation
    // runs on a thread of its own, so the deadline fires even while it hangs in a platform call;
    // then AXTimeoutError::operationTimedOut is thrown, the operation is asked to stop and
    // whatever it returns later is dropped. A time-out that is not above zero has passed at once;
    // one that is not a number or infinite never passes. A cancelled caller gets
    // CancellationError. The operation must capture only values and shared pointers.
    // Cancellation is looked at before the result: a caller cancelled before the call or during
    // the wait gets CancellationError even when the operation's value is ready.
    template <typename Operation>
    static std::invoke_result_t<Operation>
    withTimeout(double seconds, Operation operation,
                std::shared_ptr<const platform::DeadlineClock> clock = platform::ReadBudgetClock::shared()) {
        using Result = std::invoke_result_t<Operation>;
        static_assert(!std::is_void_v<Result>, "the operation returns its result");
        platform::checkCancellation();
        // True once the operation has ended, false once the deadline came first.
        const auto decided = platform::OneShot<bool>::make();
        const platform::Task<Result> work =
            platform::Task<Result>::detached([decided, operation = std::move(operation)]() mutable {
                const platform::ScopeExit ended([&decided]() noexcept { decided->deliverIfFirst(true); });
                return operation();
            });
        std::optional<platform::Task<void>> timer;
        if (std::isnan(seconds) || (std::isinf(seconds) && seconds > 0)) {
            // No time-out at all.
        } else if (!(seconds > 0)) {
            decided->deliverIfFirst(false);
        } else {
            timer = platform::Task<void>::detached(
                [decided, clock, deadline = platform::DeadlineClock::instantAfter(clock->now(), seconds)] {
                    try {
                        clock->sleepUntil(deadline);
                    } catch (const platform::CancellationError&) {
                        return;
                    }
                    decided->deliverIfFirst(false);
                });
        }
        const platform::ScopeExit stopTimer([&timer]() noexcept {
            if (timer)
                timer->cancel();
        });
        try {
            (void)decided->waitForDelivery(platform::Deadline::never());
        } catch (const platform::CancellationError&) {
            work.cancel();
            throw;
        }
        const bool answered = decided->wait();
        platform::checkCancellation();
        if (!answered) {
            work.cancel();
            throw AXTimeoutError::operationTimedOut(seconds);
        }
        return work.value();
    }
};

} // namespace ulmark
