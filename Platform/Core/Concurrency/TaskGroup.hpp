#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <variant>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Suspension.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/Error.hpp"

namespace platform {

// Child tasks that end with their group: each child sees the creator's task-local values and is
// cancelled with the creator or by `cancelAll`; results are taken in the order the children
// finish. The destructor cancels the children still running and waits for them, so no child
// outlives its group. Used by one owner at a time.
template <typename T> class TaskGroup {
    static_assert(!std::is_void_v<T>, "children return a value");

public:
    TaskGroup() : state_(std::make_shared<State>()) {
        const detail::TaskContext& creator = detail::currentTaskContext();
        state_->locals = creator.locals;
        parentLink_ = detail::linkCancellation(creator.cancellation, state_->cancellation);
    }
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    ~TaskGroup() {
        cancelAll();
        detail::suspendUntil(state_->mutex, state_->signal, Deadline::never(), false,
                             [this] { return state_->running == 0; });
    }

    template <typename F> void add(F work) {
        static_assert(std::is_same_v<std::invoke_result_t<F>, T>, "children return the group's type");
        // The child's place among the finished is made here, where a want of memory fails the
        // add: once the work has returned, the child hands its outcome over without allocating,
        // so a child that ends with no memory left neither ends the process nor leaves the group
        // waiting for it for ever.
        std::list<std::optional<Outcome>> place(1);
        {
            std::lock_guard lock(state_->mutex);
            ++state_->running;
        }
        try {
            detail::startThread(detail::TaskContext{state_->cancellation.get_token(), state_->locals},
                                [state = state_, work = std::move(work), place = std::move(place)]() mutable {
                                    std::optional<Outcome>& outcome = place.front();
                                    try {
                                        outcome.emplace(std::in_place_index<0>, work());
                                    } catch (...) {
                                        outcome.emplace(std::in_place_index<1>,
                                                        detail::deliverableError(std::current_exception()));
                                    }
                                    std::lock_guard lock(state->mutex);
                                    state->finished.splice(state->finished.end(), place);
                                    --state->running;
                                    state->signal.notify_all();
                                });
        } catch (...) {
            std::lock_guard lock(state_->mutex);
            --state_->running;
            throw;
        }
    }

    // The next child result in completion order (a suspension point); nothing once every child
    // has been taken. A child's error is rethrown.
    std::optional<T> next() {
        std::optional<Outcome> outcome;
        detail::suspendUntil(state_->mutex, state_->signal, Deadline::never(), false, [&] {
            if (!state_->finished.empty()) {
                outcome = std::move(*state_->finished.front());
                state_->finished.pop_front();
                return true;
            }
            return state_->running == 0;
        });
        if (!outcome)
            return std::nullopt;
        if (outcome->index() == 1)
            std::rethrow_exception(std::get<1>(*outcome));
        return std::move(std::get<0>(*outcome));
    }

    // Every remaining result in completion order. On the first child error the other children
    // are cancelled and the error is rethrown.
    std::vector<T> waitAll() {
        std::vector<T> results;
        try {
            while (auto result = next())
                results.push_back(std::move(*result));
        } catch (...) {
            cancelAll();
            throw;
        }
        return results;
    }

    void cancelAll() { state_->cancellation.request_stop(); }
    bool isCancelled() const { return state_->cancellation.stop_requested(); }

private:
    using Outcome = std::variant<T, std::exception_ptr>;

    struct State {
        std::mutex mutex;
        std::condition_variable signal;
        std::list<std::optional<Outcome>> finished;
        std::int64_t running = 0;
        std::stop_source cancellation;
        std::shared_ptr<const detail::TaskLocalBinding> locals;
    };

    std::shared_ptr<State> state_;
    std::unique_ptr<detail::CancellationLink> parentLink_;
};

} // namespace platform
