#include "Platform/Core/Concurrency/ParkedThreads.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "Platform/Core/Concurrency/DetachedThread.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"

namespace platform::detail {

// A parked thread's slot, on its own stack: the body handed to it, or the end of the pool. The
// slots link themselves into the parked stack, so a thread parks without allocating: a body that
// ends with no memory left still leaves its thread to park or end, never to end the process.
struct ParkedThreads::Parked {
    std::condition_variable wake;
    bool handed = false;
    TaskContext context;
    std::function<void()> body;
    Parked* below = nullptr;
};

struct ParkedThreads::State {
    explicit State(std::int64_t maximum) : maximumParked(maximum) {}

    const std::int64_t maximumParked;
    mutable std::mutex lock;
    bool ended = false;
    // The most recently parked on top: it is handed the next body, while its stack is warm.
    Parked* parkedTop = nullptr;
    std::int64_t parked = 0;
    std::int64_t started = 0;
    std::int64_t endedThreads = 0;
};

ParkedThreads::ParkedThreads(std::int64_t maximumParked) : state_(std::make_shared<State>(maximumParked)) {}

ParkedThreads::~ParkedThreads() {
    const std::lock_guard guard(state_->lock);
    state_->ended = true;
    for (Parked* slot = state_->parkedTop; slot != nullptr; slot = slot->below) slot->wake.notify_one();
    state_->parkedTop = nullptr;
    state_->parked = 0;
}

ParkedThreads& ParkedThreads::shared() {
    static auto* const threads = new ParkedThreads(standardMaximumParked);
    return *threads;
}

void ParkedThreads::start(TaskContext context, std::function<void()> body) {
    {
        const std::lock_guard guard(state_->lock);
        if (state_->parkedTop != nullptr) {
            // A start the test seam fails hands nothing over: the slot stays parked.
            ScopedThreadStartFailure::checkStart();
            Parked* slot = state_->parkedTop;
            state_->parkedTop = slot->below;
            slot->below = nullptr;
            --state_->parked;
            slot->context = std::move(context);
            slot->body = std::move(body);
            slot->handed = true;
            // Notified under the lock: the slot lives on the parked thread's stack, and that
            // thread may not see the hand-over, return and end its stack before the notification.
            slot->wake.notify_one();
            return;
        }
        ++state_->started;
    }
    // Whatever keeps the thread from starting (no thread to give, no memory for its body or its
    // stack) leaves no thread behind, so it is not counted either.
    try {
        ScopedThreadStartFailure::checkStart();
        startDetachedThread([state = state_, context = std::move(context), body = std::move(body)]() mutable {
            serve(state, std::move(context), std::move(body));
        });
    } catch (...) {
        const std::lock_guard guard(state_->lock);
        --state_->started;
        throw;
    }
}

void ParkedThreads::serve(const std::shared_ptr<State>& state, TaskContext context, std::function<void()> body) {
    Parked slot;
    for (;;) {
        {
            ScopedTaskContext scope(std::move(context));
            body();
            // The body's captures end here, inside the thread, before its context is dropped.
            body = nullptr;
        }
        context = TaskContext{};
        std::unique_lock guard(state->lock);
        if (state->ended || state->parked >= state->maximumParked) {
            ++state->endedThreads;
            return;
        }
        slot.handed = false;
        slot.below = state->parkedTop;
        state->parkedTop = &slot;
        ++state->parked;
        slot.wake.wait(guard, [&] { return slot.handed || state->ended; });
        if (!slot.handed) {
            ++state->endedThreads;
            return;
        }
        context = std::exchange(slot.context, TaskContext{});
        body = std::exchange(slot.body, nullptr);
    }
}

std::int64_t ParkedThreads::parkedCount() const {
    const std::lock_guard guard(state_->lock);
    return state_->parked;
}

std::int64_t ParkedThreads::startedCount() const {
    const std::lock_guard guard(state_->lock);
    return state_->started;
}

std::int64_t ParkedThreads::endedCount() const {
    const std::lock_guard guard(state_->lock);
    return state_->endedThreads;
}

} // namespace platform::detail
