#pragma once

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"

namespace tovik::bridge {

// Moves blocking socket work off the caller's thread. The caller suspends (holding no domain)
// until the work has run to its end; every use bounds the work by a socket deadline of its own.
namespace TovikBridgeBlockingIO {

using Job = std::function<void()>;
using Enqueue = std::function<void(Job)>;

// Starts `job` on a thread of its own and returns at once. Up to one blocked reader or writer
// per connection may be waiting at the same time, so a fixed pool could starve; a thread per
// job cannot.
void enqueue(Job job);

// Runs `work` through `submit` (which must run the job exactly once, on any thread) and returns
// its result or rethrows its error unchanged. Not interrupted by cancellation of the awaiting
// task: it returns only when `work` has finished.
template <typename Work, typename T = std::invoke_result_t<Work&>>
T run(const Enqueue& submit, Work work) {
    using Stored = platform::detail::Stored<T>;
    auto result = platform::OneShot<Stored>::make();
    submit([result, work = std::move(work)]() mutable {
        try {
            result->deliver(platform::detail::invokeStored(work));
        } catch (...) {
            result->fail(platform::normalizeError(std::current_exception()));
        }
    });
    if constexpr (std::is_void_v<T>) {
        result->wait();
    } else {
        return result->wait();
    }
}

template <typename Work, typename T = std::invoke_result_t<Work&>>
T run(Work work) {
    return run(Enqueue(&enqueue), std::move(work));
}

} // namespace TovikBridgeBlockingIO

} // namespace tovik::bridge
