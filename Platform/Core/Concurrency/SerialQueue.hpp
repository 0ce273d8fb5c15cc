#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/DetachedThread.hpp"
#include "Platform/Core/Concurrency/Executor.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"

namespace platform {

// Jobs run one at a time, first in first out, on the queue's own thread.
class SerialQueue final : public Executor {
public:
    // How the queue holds its thread: `dedicated` keeps one thread for the queue's life;
    // `onDemand` starts a thread when a job arrives at an idle queue and lets it end once the
    // queue is empty, so many idle queues hold no thread. An on-demand queue is never joined:
    // releasing it lets a running job (even one that never returns) keep its thread, which
    // finishes the jobs already queued and ends on its own.
    enum class Threading { dedicated, onDemand };

    // Throws PosixError when a dedicated queue's thread cannot be started.
    explicit SerialQueue(std::string label, Threading threading = Threading::dedicated);
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;
    // Runs the jobs already queued, then joins the thread. A queue released from one of its own
    // jobs lets its thread finish the queue and end on its own.
    ~SerialQueue() override;

    // On an idle on-demand queue, throws PosixError when no thread can be started for the job,
    // which is then not kept: the next job sent starts one again.
    void async(std::function<void()> job) override;

    // Runs `fn` on the queue after the jobs before it and waits for it (a suspension point);
    // returns its value or rethrows its error. Calling it from the queue itself would wait
    // forever and is a broken invariant.
    template <typename F> std::invoke_result_t<F> sync(F fn) {
        using T = std::invoke_result_t<F>;
        requireNotCurrent();
        auto result = OneShot<detail::Stored<T>>::make();
        async([result, &fn] {
            try {
                result->deliver(detail::invokeStored(fn));
            } catch (...) {
                result->fail(normalizeError(std::current_exception()));
            }
        });
        if constexpr (std::is_void_v<T>) {
            result->wait();
        } else {
            return result->wait();
        }
    }

    // Waits until every job sent before the call has run (a suspension point). It sends nothing,
    // so it needs no memory: the wait a teardown makes, which must not fail. Calling it from the
    // queue itself would wait forever and is a broken invariant.
    void drain() const;

    // Whether the calling thread is this queue's thread.
    bool isCurrent() const noexcept;
    const std::string& label() const noexcept { return label_; }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable signal;
        std::deque<std::function<void()>> jobs;
        // Jobs kept by `async` and jobs run to their end, for `drain`.
        std::uint64_t sent = 0;
        std::uint64_t ran = 0;
        bool stopping = false;
        bool serving = false;
        std::thread::id worker;
    };

    static void serve(const std::shared_ptr<State>& state, Threading threading);
    void requireNotCurrent() const;

    std::string label_;
    Threading threading_;
    std::shared_ptr<State> state_;
    Thread thread_;
};

} // namespace platform
