#include "Platform/Core/Concurrency/MainQueue.hpp"

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Suspension.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/Precondition.hpp"

namespace platform {

struct MainQueue::State {
    std::mutex mutex;
    std::condition_variable signal;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
};

namespace {

// Jobs run outside any task, whichever thread serves them.
void runJob(const std::function<void()>& job) {
    detail::ScopedTaskContext outsideTasks(detail::TaskContext{});
    try {
        job();
    } catch (...) {
        // A job's failure is its own; the queue goes on with the next one.
    }
}

} // namespace

MainQueue& MainQueue::shared() {
    static MainQueue& queue = *new MainQueue(MainActor::shared());
    return queue;
}

MainQueue::MainQueue(Actor& domain) : domain_(domain), state_(std::make_shared<State>()) {}

MainQueue::~MainQueue() {
    Thread dispatcher;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->signal.notify_all();
        dispatcher = std::move(dispatcher_);
    }
    // The jobs not yet started end once the lock is released: what they hold may send to this
    // queue as it ends, and such a job is dropped too. They are taken out one at a time, which
    // needs no memory (a new list would), since a destructor must not throw.
    for (;;) {
        std::function<void()> dropped;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->jobs.empty())
                break;
            dropped = std::move(state_->jobs.front());
            state_->jobs.pop_front();
        }
    }
    if (dispatcher.joinable()) {
        DomainSuspension suspension;
        dispatcher.join();
    }
}

void MainQueue::async(std::function<void()> job) {
    // A job the queue does not keep ends after the lock is released, so what it holds may send
    // to this queue from its destructor.
    std::function<void()> dropped;
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) {
        // Sent while the queue ends: nothing would serve it.
        dropped.swap(job);
        return;
    }
    state_->jobs.push_back(std::move(job));
    state_->signal.notify_all();
    if (dispatcher_.joinable())
        return;
    // Started under the lock that guards the handle, so a sender that comes meanwhile finds the
    // dispatcher in place; it takes the lock as soon as it runs.
    try {
        dispatcher_ = Thread([&domain = domain_, state = state_] { dispatch(domain, state); });
    } catch (...) {
        // The job is not kept when the call fails, and the next job sent starts the dispatcher.
        dropped.swap(state_->jobs.back());
        state_->jobs.pop_back();
        throw;
    }
}

void MainQueue::dispatch(Actor& domain, const std::shared_ptr<State>& state) {
    for (;;) {
        {
            std::unique_lock lock(state->mutex);
            state->signal.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
            if (state->stopping)
                return;
        }
        // One job per turn of the domain, so that other work waiting for it gets in between;
        // a holder's `runOnce` may have taken the job meanwhile.
        domain.run([&] {
            std::function<void()> job;
            {
                std::lock_guard lock(state->mutex);
                if (state->stopping || state->jobs.empty())
                    return;
                job = std::move(state->jobs.front());
                state->jobs.pop_front();
            }
            runJob(job);
        });
    }
}

bool MainQueue::runOnce(std::chrono::nanoseconds limit) {
    PLATFORM_PRECONDITION(domain_.isCurrent(), "the main queue is turned from outside its domain");
    const Deadline deadline = Deadline::after(limit);
    std::deque<std::function<void()>> jobs;
    {
        // The domain is kept while waiting: this is the holder turning the queue itself.
        std::unique_lock lock(state_->mutex);
        while (!state_->stopping && state_->jobs.empty() && !deadline.hasPassed()) {
            detail::waitSlice(state_->signal, lock, deadline);
        }
        jobs.swap(state_->jobs);
    }
    for (const auto& job : jobs)
        runJob(job);
    return !jobs.empty();
}

} // namespace platform
