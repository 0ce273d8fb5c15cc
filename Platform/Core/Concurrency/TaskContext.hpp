#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>

namespace platform::detail {

// One task-local binding; bindings form an immutable chain from the innermost outwards, so a
// child task shares its parent's chain without copying it.
struct TaskLocalBinding {
    const void* key;
    std::shared_ptr<const void> value;
    std::shared_ptr<const TaskLocalBinding> outer;
};

// What a task carries with it: its cancellation and its task-local values. A thread that runs
// no task has an empty context (never cancelled, no values).
struct TaskContext {
    std::stop_token cancellation;
    std::shared_ptr<const TaskLocalBinding> locals;
};

// The calling thread's context.
const TaskContext& currentTaskContext() noexcept;

// Installs a context for the lifetime of the object, restoring the previous one at the end.
class ScopedTaskContext {
public:
    explicit ScopedTaskContext(TaskContext context) noexcept;
    ScopedTaskContext(const ScopedTaskContext&) = delete;
    ScopedTaskContext& operator=(const ScopedTaskContext&) = delete;
    ~ScopedTaskContext();

private:
    TaskContext previous_;
};

// Runs `body` on a detached thread of its own under `context`: a thread parked after an earlier
// body, or a new one (ParkedThreads). The body must capture only values and shared pointers and
// must not throw. Throws PosixError when no thread can be started.
void startThread(TaskContext context, std::function<void()> body);

// The error of a body, for the thread to deliver: in the project's model (`normalizeError`) when
// there is memory to describe it that way, otherwise as it was thrown. Never throws, so a body
// that ends with no memory left still delivers its outcome instead of ending the process.
std::exception_ptr deliverableError(std::exception_ptr error) noexcept;

} // namespace platform::detail
