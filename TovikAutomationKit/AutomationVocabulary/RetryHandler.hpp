#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

#include "TovikAutomationKit/AutomationVocabulary/RetryPolicy.hpp"
#include "TovikFoundation/SharedVocabulary/ErrorStandardizer.hpp"

namespace tovik::automation {

// Waits between attempts. It must throw platform::CancellationError when the calling task is
// cancelled before or during the wait.
using RetrySleeper = std::function<void(std::chrono::nanoseconds)>;

// Runs an operation again after failures, with growing waits between attempts. The operation is
// called on the calling thread and may be called several times; the error of the last attempt
// reaches the caller unchanged.
struct RetryHandler {
    // The current task's cancellable sleep.
    static RetrySleeper taskSleeper();

    // A wait of `seconds` as whole nanoseconds (rounded toward zero). A negative or NaN wait is
    // no wait; one beyond the representable range waits until cancelled.
    static std::chrono::nanoseconds waitDuration(double seconds) noexcept;

    // Retries while the failure standardizes to one of the policy's codes and attempts remain;
    // the waits start at `initialDelay` and grow by `delayMultiplier` up to `maxDelay`.
    // Cancellation during a wait ends the retries with the cancellation error.
    template <typename Operation>
    static std::invoke_result_t<Operation&> withRetry(const RetryPolicy& policy, Operation&& operation,
                                                      const RetrySleeper& sleep = taskSleeper()) {
        const std::int64_t maxAttempts = std::max<std::int64_t>(policy.maxAttempts, 1);
        std::int64_t attempt = 1;
        double delay = policy.initialDelay;
        for (;;) {
            std::exception_ptr failure;
            try {
                return operation();
            } catch (...) {
                failure = std::current_exception();
            }
            const StandardErrorCode code = ErrorStandardizer::standardize(failure)->standardCode();
            if (!policy.retryableErrors.contains(code) || attempt >= maxAttempts) std::rethrow_exception(failure);
            sleep(waitDuration(delay));
            ++attempt;
            delay = std::min(delay * policy.delayMultiplier, policy.maxDelay);
        }
    }

    // The same with the caller's decisions: `shouldRetry(error, attempt)` is asked after a failed
    // attempt (1-based) that was not the last, and `delayForAttempt(attempt)` gives the seconds
    // to wait after it. A maximum below 1 is taken as 1.
    template <typename Operation>
    static std::invoke_result_t<Operation&> withCustomRetry(
        std::int64_t maxAttempts, const std::function<bool(const std::exception_ptr&, std::int64_t)>& shouldRetry,
        const std::function<double(std::int64_t)>& delayForAttempt, Operation&& operation,
        const RetrySleeper& sleep = taskSleeper()) {
        const std::int64_t attempts = std::max<std::int64_t>(maxAttempts, 1);
        for (std::int64_t attempt = 1;; ++attempt) {
            std::exception_ptr failure;
            try {
                return operation();
            } catch (...) {
                failure = std::current_exception();
            }
            if (attempt >= attempts || !shouldRetry(failure, attempt)) std::rethrow_exception(failure);
            sleep(waitDuration(delayForAttempt(attempt)));
        }
    }
};

} // namespace tovik::automation
