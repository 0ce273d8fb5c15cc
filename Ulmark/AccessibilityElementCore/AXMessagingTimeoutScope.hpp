#pragma once

#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "Ulmark/AccessibilityElementCore/AXMessagingTimeoutError.hpp"

namespace ulmark {

// Runs one operation with a messaging time-out set through `applyTimeout`, then clears it to 0
// (the process default). The value in force before is neither read nor restored: the platform
// offers no way to read it back.
struct AXMessagingTimeoutScope {
    template <typename ApplyTimeout, typename Operation>
    static std::invoke_result_t<Operation> perform(float timeout, ApplyTimeout applyTimeout, Operation operation) {
        using T = std::invoke_result_t<Operation>;
        if (!(timeout > 0.0F) || !std::isfinite(timeout))
            throw AXMessagingTimeoutError::invalidTimeout();
        if (const std::int32_t code = static_cast<std::int32_t>(applyTimeout(timeout)); code != 0)
            throw AXMessagingTimeoutError::systemFailure(code);
        std::exception_ptr failure;
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        try {
            if constexpr (std::is_void_v<T>) {
                operation();
                value = true;
            } else {
                value.emplace(operation());
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (const std::int32_t code = static_cast<std::int32_t>(applyTimeout(0.0F)); code != 0)
            throw AXMessagingTimeoutError::resetFailure(code);
        if (failure)
            std::rethrow_exception(failure);
        if constexpr (!std::is_void_v<T>)
            return std::move(*value);
    }
};

} // namespace ulmark
