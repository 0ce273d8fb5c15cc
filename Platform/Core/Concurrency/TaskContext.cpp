/*
 * Keeps one context per thread, lets a scope swap it and put it back, and hands a body together
 * with its context to the shared parked threads.
 */
#include "Platform/Core/Concurrency/TaskContext.hpp"

#include "Platform/Core/Concurrency/ParkedThreads.hpp"
#include "Platform/Core/Error.hpp"

namespace platform::detail {

namespace {
thread_local TaskContext threadContext;
}

const TaskContext& currentTaskContext() noexcept {
    return threadContext;
}

ScopedTaskContext::ScopedTaskContext(TaskContext context) noexcept : previous_(std::move(threadContext)) {
    threadContext = std::move(context);
}

ScopedTaskContext::~ScopedTaskContext() {
    // Scopes must end innermost first, on the thread that made them, because each puts back only
    // what it found.
    threadContext = std::move(previous_);
}

void startThread(TaskContext context, std::function<void()> body) {
    ParkedThreads::shared().start(std::move(context), std::move(body));
}

std::exception_ptr deliverableError(std::exception_ptr error) noexcept {
    try {
        return normalizeError(error);
    } catch (...) {
        return error;
    }
}

} // namespace platform::detail
