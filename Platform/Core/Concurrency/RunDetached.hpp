#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/Error.hpp"

namespace platform {

// Runs a call that may hang (a blocking platform call) on a thread of its own, outside any
// task and domain, and hands back the one-shot it delivers to. The caller races it, typically
// with `valueOr(deadline, timeoutValue)`: once the time-out has won, the call's result goes to
// `onLate` when it finally comes (on the worker thread), or is dropped. The thread always runs
// the call to its end; it holds only what `operation` captures, which must be values and
// shared pointers. An error thrown by the operation is delivered as a failure.
template <typename F, typename R = std::invoke_result_t<F>>
std::shared_ptr<OneShot<R>> runDetached(F operation, typename OneShot<R>::LateHandler onLate = {}) {
    static_assert(!std::is_void_v<R>, "the operation returns its result");
    auto result = OneShot<R>::make(std::move(onLate));
    detail::startThread(detail::TaskContext{}, [result, operation = std::move(operation)]() mutable {
        try {
            result->deliver(operation());
        } catch (...) {
            result->fail(detail::deliverableError(std::current_exception()));
        }
    });
    return result;
}

} // namespace platform
