/*
 * Runs each job on a detached task that afterwards parks for reuse instead of ending. enqueue
 * hands a job to a parked worker if there is one and otherwise starts a new one; serve runs the
 * job, then parks until it is woken with another. Pool and workers share one State under its lock,
 * and workers hold it jointly, so it outlives the pool while any still run.
 */
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostWorkerPool.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"

namespace tovik::bridge {

// One idle worker: the job handed to it, and the signal that wakes it (true with a job, false
// when the pool has ended).
struct TovikBridgeHostWorkerPool::IdleWorker {
    Job job;
    std::shared_ptr<platform::OneShot<bool>> wake = platform::OneShot<bool>::make();
};

struct TovikBridgeHostWorkerPool::State {
    explicit State(std::int64_t maximumIdle) : maximumIdleWorkers(maximumIdle) {}

    const std::int64_t maximumIdleWorkers;
    mutable std::mutex lock;
    bool ended = false;
    std::vector<std::shared_ptr<IdleWorker>> idle;
    // Counts starts over the pool's life: a worker that leaves does not lower it.
    std::int64_t started = 0;
};

TovikBridgeHostWorkerPool::TovikBridgeHostWorkerPool(std::int64_t maximumIdleWorkers)
    : state_(std::make_shared<State>(maximumIdleWorkers)) {}

TovikBridgeHostWorkerPool::~TovikBridgeHostWorkerPool() {
    std::vector<std::shared_ptr<IdleWorker>> idle;
    {
        // Ending and emptying the list under one lock leaves no gap: a worker has either parked
        // and gets false below, or sees ended and returns.
        const std::lock_guard guard(state_->lock);
        state_->ended = true;
        idle.swap(state_->idle);
    }
    for (const auto& worker : idle) worker->wake->deliver(false);
}

TovikBridgeHostWorkerPool& TovikBridgeHostWorkerPool::shared() {
    static auto* const pool = new TovikBridgeHostWorkerPool(standardMaximumIdleWorkers);
    return *pool;
}

void TovikBridgeHostWorkerPool::enqueue(Job job) {
    std::shared_ptr<IdleWorker> worker;
    {
        const std::lock_guard guard(state_->lock);
        if (!state_->idle.empty()) {
            // The most recently parked worker goes first; removing it under the lock keeps two
            // callers from picking the same one.
            worker = std::move(state_->idle.back());
            state_->idle.pop_back();
            worker->job = std::move(job);
        } else {
            ++state_->started;
        }
    }
    if (worker) {
        worker->wake->deliver(true);
        return;
    }
    try {
        platform::Task<void>::detached([state = state_, job = std::move(job)]() mutable { serve(state, std::move(job)); });
    } catch (...) {
        // No worker came up, so the count made above is taken back.
        const std::lock_guard guard(state_->lock);
        --state_->started;
        throw;
    }
}

void TovikBridgeHostWorkerPool::serve(const std::shared_ptr<State>& state, Job job) {
    for (;;) {
        try {
            job();
        } catch (...) {
            // A job answers its own failures; the worker serves on.
        }
        // Its captures go now, not when the next job comes: they may hold what owns the pool.
        job = nullptr;
        const auto worker = std::make_shared<IdleWorker>();
        {
            const std::lock_guard guard(state->lock);
            // With a maximum of 2 and two parked, a third worker returns here; with 0, none ever
            // parks.
            if (state->ended || std::cmp_greater_equal(state->idle.size(), state->maximumIdleWorkers)) return;
            state->idle.push_back(worker);
        }
        if (!worker->wake->wait()) return;
        const std::lock_guard guard(state->lock);
        job = std::move(worker->job);
    }
}

std::int64_t TovikBridgeHostWorkerPool::idleWorkerCount() const {
    const std::lock_guard guard(state_->lock);
    return static_cast<std::int64_t>(state_->idle.size());
}

std::int64_t TovikBridgeHostWorkerPool::startedWorkerCount() const {
    const std::lock_guard guard(state_->lock);
    return state_->started;
}

} // namespace tovik::bridge
