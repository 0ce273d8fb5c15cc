#include "Platform/Core/Concurrency/SerialQueue.hpp"

#include "Platform/Core/Concurrency/Suspension.hpp"
#include "Platform/Core/Precondition.hpp"

namespace platform {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
    try {
        thread_ = std::thread([state = state_] { serve(state); });
    } catch (const std::system_error& error) {
        throw PosixError(error.code().value(), "pthread_create");
    }
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->signal.notify_all();
    }
    if (isCurrent()) {
        thread_.detach();
    } else {
        DomainSuspension suspension;
        thread_.join();
    }
}

void SerialQueue::async(std::function<void()> job) {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    state_->signal.notify_all();
}

bool SerialQueue::isCurrent() const noexcept {
    return thread_.get_id() == std::this_thread::get_id();
}

void SerialQueue::requireNotCurrent() const {
    PLATFORM_PRECONDITION(!isCurrent(), "sync on a serial queue from its own thread");
}

void SerialQueue::serve(const std::shared_ptr<State>& state) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(state->mutex);
            state->signal.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
            if (state->jobs.empty())
                return;
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        try {
            job();
        } catch (...) {
            // A job's failure is its own; the queue goes on with the next one.
        }
    }
}

} // namespace platform
