#include "TovikAutomationKit/DetachedAccessibilityWorkers/DetachedApplicationMetadataPool.hpp"

#include <exception>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/DetachedAccessibilityWorkers/DetachedReadDeadline.hpp"
#include "TovikAutomationKit/ElementDetection/DetachedReadDefaults.hpp"

namespace tovik::automation {

DetachedApplicationMetadataPool& DetachedApplicationMetadataPool::shared() {
    // Leaked on purpose: hung reads may still reach the pool at exit.
    // Its deadlines follow the detached-read defaults of the moment.
    static auto* pool = new DetachedApplicationMetadataPool(
        8, [](const Key&) {}, DetachedReadDefaults::clock());
    return *pool;
}

DetachedApplicationMetadataPool::DetachedApplicationMetadataPool(std::int64_t capacity,
                                                                 std::function<void(const Key&)> didComplete,
                                                                 Clock clock)
    : capacity_(capacity), didComplete_(std::move(didComplete)), clock_(std::move(clock)),
      shared_(std::make_shared<Shared>()) {}

std::int64_t DetachedApplicationMetadataPool::retainedKeyCount() const {
    std::lock_guard lock(shared_->lock);
    return static_cast<std::int64_t>(shared_->retainedKeys.size());
}

DetachedApplicationMetadata
DetachedApplicationMetadataPool::run(const DetachedApplicationMetadataRequest& request, double timeoutSeconds,
                                     Operation operation, WhileRead whileRead) {
    platform::checkCancellation();
    auto state = WaitState::make(timeoutSeconds, clock_);
    if (!state)
        throw CaptureError::detectionTimedOut(timeoutSeconds);

    const Key key{request.processIdentifier, request.expectedProcessStartIdentity};
    std::exception_ptr refusal;
    std::shared_ptr<WaitState> joining;
    {
        // Lock order: the wait state's lock, then the pool's; never the reverse.
        std::lock_guard stateLock(state->mutex());
        if (state->hasPassed()) {
            refusal = std::make_exception_ptr(CaptureError::detectionTimedOut(timeoutSeconds));
        } else {
            std::lock_guard poolLock(shared_->lock);
            const auto running = shared_->running.find(key);
            if (shared_->retainedKeys.contains(key) && whileRead == WhileRead::join &&
                running != shared_->running.end() && clock_->now() < running->second.deadline) {
                joining = WaitState::make(timeoutSeconds, running->second.deadline, clock_);
                running->second.joined.push_back(joining);
            } else if (shared_->retainedKeys.contains(key)) {
                refusal = std::make_exception_ptr(CaptureError::detectionTimedOut(timeoutSeconds));
            } else if (static_cast<std::int64_t>(shared_->retainedKeys.size()) >= capacity_) {
                refusal = std::make_exception_ptr(ApplicationMetadataAdmissionError::overloaded());
            } else {
                shared_->retainedKeys.insert(key);
                shared_->running.insert_or_assign(key, Shared::Running{state->deadline(), {}});
            }
        }
    }
    if (refusal) {
        state->fail(refusal);
        return state->await();
    }
    if (joining)
        return joining->await();

    // A read whose thread cannot be started never runs: its key goes back at once, or every
    // later read of that generation would count as still running and a full pool would stay
    // full for the life of the process. The caller is told why.
    const auto work = [state, key, request, operation = std::move(operation), pool = shared_,
                       didComplete = didComplete_]() mutable {
        std::optional<DetachedApplicationMetadata> value;
        std::exception_ptr error;
        const bool claimed = state->claim();
        bool runs = claimed;
        if (!runs) {
            // Its own caller is gone, but a caller that joined it may still wait for it.
            std::lock_guard lock(pool->lock);
            const auto running = pool->running.find(key);
            runs = running != pool->running.end() && !running->second.joined.empty();
        }
        if (runs && operation) {
            try {
                value = operation(request);
            } catch (...) {
                error = platform::normalizeError(std::current_exception());
            }
        }
        operation = nullptr;
        std::vector<std::shared_ptr<WaitState>> joined;
        {
            std::lock_guard lock(pool->lock);
            pool->retainedKeys.erase(key);
            if (const auto found = pool->running.find(key); found != pool->running.end()) {
                joined = std::move(found->second.joined);
                pool->running.erase(found);
            }
        }
        didComplete(key);
        const auto answer = [&](WaitState& waiting) {
            if (error)
                waiting.finishChecked(error);
            else if (value)
                waiting.finishChecked(*value);
        };
        if (claimed)
            answer(*state);
        for (const auto& waiting : joined)
            if (waiting->claim())
                answer(*waiting);
    };
    try {
        platform::Task<void>::detached(std::move(work));
    } catch (...) {
        std::vector<std::shared_ptr<WaitState>> joined;
        {
            std::lock_guard lock(shared_->lock);
            shared_->retainedKeys.erase(key);
            if (const auto found = shared_->running.find(key); found != shared_->running.end()) {
                joined = std::move(found->second.joined);
                shared_->running.erase(found);
            }
        }
        for (const auto& waiting : joined)
            waiting->fail(platform::normalizeError(std::current_exception()));
        didComplete_(key);
        state->fail(platform::normalizeError(std::current_exception()));
    }
    return state->await();
}

} // namespace tovik::automation
