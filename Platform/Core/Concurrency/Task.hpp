#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/Error.hpp"

namespace platform {

namespace detail {

// How a result of type T is held (`void` as an empty value).
template <typename T> using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <typename F> Stored<std::invoke_result_t<F>> invokeStored(F& fn) {
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
        fn();
        return {};
    } else {
        return fn();
    }
}

// Cancels `child` whenever `parent` is cancelled, for as long as the link lives.
using CancellationLink = std::stop_callback<std::function<void()>>;

inline std::unique_ptr<CancellationLink> linkCancellation(const std::stop_token& parent,
                                                          std::stop_source child) {
    if (!parent.stop_possible())
        return nullptr;
    return std::make_unique<CancellationLink>(
        parent, std::function<void()>([child]() mutable { child.request_stop(); }));
}

} // namespace detail

// A unit of work running concurrently on a thread of its own (never one that runs another task,
// so a task that blocks never starves another; a thread parked after an earlier task is reused),
// outside any domain: work that needs one enters it with `Actor::run`. The handle is a shared reference: copies name the same task; dropping every
// handle neither stops nor joins the task, whose thread holds only what the work captures.
template <typename T> class Task {
public:
    // Starts `work` as a child of the current task: it sees the current task-local values and is
    // cancelled when the current task is.
    template <typename F> static Task start(F work) {
        const detail::TaskContext& parent = detail::currentTaskContext();
        return launch(std::move(work), parent.locals, &parent.cancellation);
    }

    // Starts `work` unstructured: it sees the current task-local values but is not cancelled
    // when the current task is. For work that must outlive a cancelled caller and still run in
    // the caller's task-scoped context; only its own handle cancels it.
    template <typename F> static Task unstructured(F work) {
        return launch(std::move(work), detail::currentTaskContext().locals, nullptr);
    }

    // Starts `work` detached: no task-local values, no inherited cancellation.
    template <typename F> static Task detached(F work) { return launch(std::move(work), nullptr, nullptr); }

    // Waits for the task to end (a suspension point) and returns its value or rethrows its error.
    T value() const {
        if constexpr (std::is_void_v<T>) {
            state_->result.wait();
        } else {
            return state_->result.wait();
        }
    }

    // Waits until the task has ended or `deadline` has passed; true when it ended. Throws
    // CancellationError when the waiting task is cancelled meanwhile.
    bool waitUntil(const Deadline& deadline) const { return state_->result.waitForDelivery(deadline); }

    // Asks the task to stop; it notices at its next cancellation check or cancellable wait.
    void cancel() const { state_->cancellation.request_stop(); }
    bool isCancelled() const { return state_->cancellation.stop_requested(); }
    bool isFinished() const { return state_->result.isDelivered(); }

private:
    struct State {
        std::stop_source cancellation;
        OneShot<detail::Stored<T>> result;
        std::unique_ptr<detail::CancellationLink> parentLink;
    };

    explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}

    template <typename F>
    static Task launch(F work, std::shared_ptr<const detail::TaskLocalBinding> locals,
                       const std::stop_token* parent) {
        static_assert(std::is_same_v<std::invoke_result_t<F>, T>, "the work must return the task's type");
        auto state = std::make_shared<State>();
        if (parent)
            state->parentLink = detail::linkCancellation(*parent, state->cancellation);
        detail::TaskContext context{state->cancellation.get_token(), std::move(locals)};
        detail::startThread(std::move(context), [state, work = std::move(work)]() mutable {
            std::optional<detail::Stored<T>> value;
            std::exception_ptr error;
            try {
                value.emplace(detail::invokeStored(work));
            } catch (...) {
                error = detail::deliverableError(std::current_exception());
            }
            state->parentLink.reset();
            if (error) {
                state->result.fail(error);
            } else {
                state->result.deliver(std::move(*value));
            }
        });
        return Task(std::move(state));
    }

    std::shared_ptr<State> state_;
};

} // namespace platform
