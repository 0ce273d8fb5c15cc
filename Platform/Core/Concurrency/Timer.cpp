#include "Platform/Core/Concurrency/Timer.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Suspension.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Precondition.hpp"

namespace platform {

namespace {

// The pause before a one-shot timer sends again a firing its executor could not take: none at
// first (a want of one allocation or thread is often over at once), then doubling up to a second,
// so a refusal that lasts costs the timer's thread one look a second.
constexpr std::chrono::milliseconds kFirstRefusedFiringPause{1};
constexpr std::chrono::milliseconds kLongestRefusedFiringPause{1000};

// Whether a refusal is a passing want (memory, a thread) after which the executor may take the
// job: any other refusal is one it will go on making.
bool refusalMayPass(const std::exception_ptr& refusal) {
    try {
        std::rethrow_exception(refusal);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const PosixError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

struct Timer::State {
    std::mutex mutex;
    std::condition_variable signal;
    bool cancelled = false;
    // Shared rather than copied on each firing, so a firing the executor took needs no memory
    // to run: a copy refused there would lose a one-shot timer's only firing.
    std::shared_ptr<const std::function<void()>> handler;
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
    state->handler = std::make_shared<const std::function<void()>>(std::move(handler));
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
    std::chrono::nanoseconds refusedPause = std::chrono::nanoseconds::zero();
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
        // throws into this thread, whose body must not throw, and keeps nothing of it, so a
        // firing sent again is never run twice. A repeating timer misses that firing, as one is
        // missed while the system is busy. A one-shot timer's only firing is what someone waits
        // for (a delayed completion), so while the refusal is a passing want it stays pending
        // and is sent again, after a pause that grows, until it is taken or the timer is
        // cancelled; a refusal the executor will go on making (it has stopped) ends the timer.
        std::exception_ptr refusal;
        try {
            executor.async([state] {
                std::shared_ptr<const std::function<void()>> handler;
                {
                    std::lock_guard guard(state->mutex);
                    if (state->cancelled)
                        return;
                    handler = state->handler;
                }
                (*handler)();
            });
        } catch (...) {
            refusal = std::current_exception();
        }
        if (!repeats) {
            if (!refusal || !refusalMayPass(refusal))
                return;
            next = Deadline::after(refusedPause);
            refusedPause = refusedPause.count() == 0
                               ? std::chrono::nanoseconds(kFirstRefusedFiringPause)
                               : std::min<std::chrono::nanoseconds>(refusedPause * 2, kLongestRefusedFiringPause);
            continue;
        }
        const auto now = ContinuousClock::now();
        const Deadline following = Deadline::after(interval, *next.instant());
        next = following.hasPassed(now) ? Deadline::after(interval, now) : following;
    }
}

} // namespace platform
