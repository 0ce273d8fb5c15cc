#include "Platform/Core/Concurrency/TaskContext.hpp"

#include <system_error>
#include <thread>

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
    threadContext = std::move(previous_);
}

void startThread(TaskContext context, std::function<void()> body) {
    try {
        std::thread([context = std::move(context), body = std::move(body)]() mutable {
            ScopedTaskContext scope(std::move(context));
            body();
            // The body's captures end here, inside the thread, before the context is dropped.
            body = nullptr;
        }).detach();
    } catch (const std::system_error& error) {
        throw PosixError(error.code().value(), "pthread_create");
    }
}

} // namespace platform::detail
