#include "Platform/Core/Concurrency/Timer.hpp"

#include <condition_variable>
#include <mutex>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Suspension.hpp"
#include "Platform/Core/Precondition.hpp"

namespace platform {

namespace {

// How long a one-shot timer waits before it sends again a firing its executor refused.
constexpr std::chrono::milliseconds kRefusedFiringRetryDelay{10};

} // namespace

struct Timer::State {
    std::mutex mutex;
    std::condition_variable signal;
    bool cancelled = false;
    std::function<void()> handler;
};

Timer Timer::once(Executor& executor, std::chrono::nanoseconds delay, std::function<void()> handler) {
    return make(executor, delay, std::chrono::nanoseconds::zero(), false, std::move(handler));
}

Timer Timer::repeating(Executor& executor, std::chrono::nanoseconds interval, std::function<void()> handler) {
    PLATFORM_PRECONDITION(interval.count() > 0, "a repeating timer needs a positive interval");
    return make(executor, interval, interval, true, std::move(handler));
}

Timer Timer::make(Executor& executor, std::chrono::nanoseconds delay, std::chrono::nanoseconds interval,
                  bool repeats, std::function<void()> handler) {
    auto state = std::make_shared<State>();
    state->handler = std::move(handler);
    Thread thread([state, &executor, delay, interval, repeats] { run(state, executor, delay, interval, repeats); });
    return Timer(std::move(state), std::move(thread));
}

Timer::Timer(std::shared_ptr<State> state, Thread thread)
    : state_(std::move(state)), thread_(std::move(thread)) {}

Timer::Timer(Timer&&) noexcept = default;

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        stop();
        state_ = std::move(other.state_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

Timer::~Timer() {
    stop();
}

void Timer::cancel() {
    if (!state_)
        return;
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    state_->signal.notify_all();
}

bool Timer::isCancelled() const {
    if (!state_)
        return true;
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

void Timer::stop() noexcept {
    cancel();
    if (thread_.joinable()) {
        DomainSuspension suspension;
        thread_.join();
    }
}

void Timer::run(const std::shared_ptr<State>& state, Executor& executor, std::chrono::nanoseconds delay,
                std::chrono::nanoseconds interval, bool repeats) {
    Deadline next = Deadline::after(delay);
    for (;;) {
        std::unique_lock lock(state->mutex);
        while (!state->cancelled && !next.hasPassed()) {
            detail::waitSlice(state->signal, lock, next);
        }
        if (state->cancelled)
            return;
        lock.unlock();
        // The cancellation is checked again on the executor, so a cancel that comes between
        // sending and running still stops the firing. An executor that cannot take the firing
        // (no thread for it, no memory) throws into this thread, whose body must not throw. A
        // repeating timer misses that firing, as one is missed while the system is busy; a
        // one-shot timer's only firing is what someone waits for (a delayed completion), so it
        // is sent again after a pause, until it is taken or the timer is cancelled.
        bool sent = false;
        try {
            executor.async([state] {
                std::function<void()> handler;
                {
                    std::lock_guard guard(state->mutex);
                    if (state->cancelled)
                        return;
                    handler = state->handler;
                }
                handler();
            });
            sent = true;
        } catch (...) {
        }
        if (!repeats) {
            if (sent)
                return;
            next = Deadline::after(kRefusedFiringRetryDelay);
            continue;
        }
        const auto now = ContinuousClock::now();
        const Deadline following = Deadline::after(interval, *next.instant());
        next = following.hasPassed(now) ? Deadline::after(interval, now) : following;
    }
}

} // namespace platform
