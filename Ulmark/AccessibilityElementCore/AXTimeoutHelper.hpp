#pragma once

#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/WithDeadline.hpp"
#include "Ulmark/AccessibilityElementCore/AXTimeoutError.hpp"

namespace ulmark {

struct AXTimeoutHelper {
    // Races `operation` against a wall-clock deadline `seconds` from now. The operation runs on a
    // thread of its own, so the deadline fires even while it hangs in a platform call; then
    // AXTimeoutError::operationTimedOut is thrown, the operation is asked to stop and whatever
    // it returns later is dropped. A cancelled caller gets CancellationError. The operation
    // must capture only values and shared pointers. Cancellation is looked at before the result:
    // a caller cancelled before the call or during the wait gets CancellationError even when the
    // operation's value is ready.
    template <typename Operation>
    static std::invoke_result_t<Operation> withTimeout(double seconds, Operation operation) {
        static_assert(!std::is_void_v<std::invoke_result_t<Operation>>, "the operation returns its result");
        platform::checkCancellation();
        auto result = platform::withDeadline(platform::Deadline::afterSeconds(seconds), std::move(operation));
        platform::checkCancellation();
        if (!result)
            throw AXTimeoutError::operationTimedOut(seconds);
        return std::move(*result);
    }
};

} // namespace ulmark
