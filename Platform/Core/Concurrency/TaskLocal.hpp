#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/TaskContext.hpp"

namespace platform {

// A value bound for the extent of a call and seen by everything that call runs: by the tasks it
// starts with `Task::start` and `TaskGroup` and the threads it starts with
// `Thread::inCallersTask` while the binding lasts, not by detached tasks, queue jobs or other
// threads of their own. Instances are usually static; they must outlive every
// binding made through them.
template <typename T> class TaskLocal {
public:
    explicit TaskLocal(T defaultValue = T{}) : default_(std::move(defaultValue)) {}
    TaskLocal(const TaskLocal&) = delete;
    TaskLocal& operator=(const TaskLocal&) = delete;

    // The innermost binding visible to the current task, or the default.
    T get() const {
        for (const detail::TaskLocalBinding* binding = detail::currentTaskContext().locals.get(); binding;
             binding = binding->outer.get()) {
            if (binding->key == this)
                return *static_cast<const T*>(binding->value.get());
        }
        return default_;
    }

    // Runs `fn` with `value` bound; the binding ends when `fn` returns or throws.
    template <typename F> std::invoke_result_t<F> withValue(T value, F&& fn) const {
        const detail::TaskContext& context = detail::currentTaskContext();
        auto binding = std::make_shared<const detail::TaskLocalBinding>(
            detail::TaskLocalBinding{this, std::make_shared<const T>(std::move(value)), context.locals});
        detail::ScopedTaskContext scope(detail::TaskContext{context.cancellation, std::move(binding)});
        return std::forward<F>(fn)();
    }

private:
    T default_;
};

} // namespace platform
