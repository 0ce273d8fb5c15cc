#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Ulmark/AccessibilityElementCore/AXTimeoutLog.hpp"

namespace ulmark {

// A bounded retry of a synchronous accessibility read: up to `maxRetries` attempts, waiting
// `retryDelay` seconds after each failed one (an attempt that merely finds nothing is retried
// at once).
struct AXTimeoutWrapper {
    AXTimeoutWrapper(std::int64_t maxRetriesCount, double retryDelaySeconds)
        : maxRetries(maxRetriesCount), retryDelay(retryDelaySeconds) {}

    std::int64_t maxRetries;
    double retryDelay;

    // The first value found; nothing when no attempt found one and none failed. Otherwise the
    // last failure is rethrown, or CancellationError when the task is cancelled in a delay.
    template <typename Operation> auto execute(Operation operation) const -> std::invoke_result_t<Operation> {
        std::exception_ptr lastError;
        for (std::int64_t attempt = 0; attempt < maxRetries; ++attempt) {
            try {
                if (auto value = operation())
                    return value;
                continue;
            } catch (...) {
                lastError = std::current_exception();
            }
            axTimeoutLog().debug("AX operation failed (attempt {}/{}): {}", attempt + 1, maxRetries,
                                 platform::log::Public{platform::localizedDescriptionOf(lastError)});
            if (attempt < maxRetries - 1) {
                if (const auto delay = retryDelayNanoseconds())
                    platform::taskSleep(*delay);
            }
        }
        if (lastError)
            std::rethrow_exception(lastError);
        return std::nullopt;
    }

    // The delay as a whole count of nanoseconds, truncated; nothing (no delay) for a delay that
    // is not a number, negative, or beyond an unsigned 64-bit count. A count the clock cannot
    // hold waits as long as it can.
    std::optional<std::chrono::nanoseconds> retryDelayNanoseconds() const {
        const auto count = platform::truncatingInteger<std::uint64_t>(retryDelay * 1'000'000'000.0);
        if (!count)
            return std::nullopt;
        const auto held = platform::narrow<std::chrono::nanoseconds::rep>(*count);
        return held ? std::chrono::nanoseconds(*held) : std::chrono::nanoseconds::max();
    }
};

} // namespace ulmark
