#include "Platform/Core/Concurrency/SerialQueue.hpp"

#include "Platform/Core/Concurrency/DetachedThread.hpp"
#include "Platform/Core/Concurrency/Suspension.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Precondition.hpp"

namespace platform {

SerialQueue::SerialQueue(std::string label, Threading threading)
    : label_(std::move(label)), threading_(threading), state_(std::make_shared<State>()) {
    if (threading_ == Threading::dedicated) {
        state_->serving = true;
        thread_ = Thread([state = state_] { serve(state, Threading::dedicated); });
    }
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->signal.notify_all();
    }
    if (threading_ == Threading::onDemand)
        return;
    // Released from one of its own jobs, the thread finishes the queue and ends on its own.
    if (thread_.isCurrent()) {
        thread_.releaseFromItself();
        return;
    }
    DomainSuspension suspension;
    thread_.join();
}

void SerialQueue::async(std::function<void()> job) {
    // A job the queue does not keep ends after the lock is released, so what it holds may send
    // to this queue from its destructor.
    std::function<void()> dropped;
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    state_->signal.notify_all();
    if (threading_ == Threading::onDemand && !state_->serving) {
        try {
            detail::ScopedThreadStartFailure::checkStart();
            detail::startDetachedThread([state = state_, threading = threading_] { serve(state, threading); });
        } catch (...) {
            dropped.swap(state_->jobs.back());
            state_->jobs.pop_back();
            throw;
        }
        state_->serving = true;
    }
    ++state_->sent;
}

void SerialQueue::drain() const {
    requireNotCurrent();
    std::uint64_t sent = 0;
    {
        std::lock_guard lock(state_->mutex);
        sent = state_->sent;
    }
    (void)detail::suspendUntil(state_->mutex, state_->signal, Deadline::never(), false,
                               [&] { return state_->ran >= sent; });
}

bool SerialQueue::isCurrent() const noexcept {
    std::lock_guard lock(state_->mutex);
    return state_->serving && state_->worker == std::this_thread::get_id();
}

void SerialQueue::requireNotCurrent() const {
    PLATFORM_PRECONDITION(!isCurrent(), "sync on a serial queue from its own thread");
}

void SerialQueue::serve(const std::shared_ptr<State>& state, Threading threading) {
    {
        std::lock_guard lock(state->mutex);
        state->worker = std::this_thread::get_id();
    }
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(state->mutex);
            if (threading == Threading::dedicated)
                state->signal.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
            if (state->jobs.empty()) {
                state->serving = false;
                state->worker = std::thread::id();
                return;
            }
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        try {
            job();
        } catch (...) {
            // A job's failure is its own; the queue goes on with the next one.
        }
        // What the job holds goes before it counts as run.
        job = nullptr;
        std::lock_guard lock(state->mutex);
        ++state->ran;
        state->signal.notify_all();
    }
}

} // namespace platform
