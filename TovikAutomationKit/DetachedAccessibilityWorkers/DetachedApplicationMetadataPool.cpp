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
                                     Operation operation) {
    platform::checkCancellation();
    auto state = detail::DetachedReadDeadline<DetachedApplicationMetadata>::make(timeoutSeconds, clock_);
    if (!state)
        throw CaptureError::detectionTimedOut(timeoutSeconds);

    const Key key{request.processIdentifier, request.expectedProcessStartIdentity};
    std::exception_ptr refusal;
    {
        // Lock order: the wait state's lock, then the pool's; never the reverse.
        std::lock_guard stateLock(state->mutex());
        if (state->hasPassed()) {
            refusal = std::make_exception_ptr(CaptureError::detectionTimedOut(timeoutSeconds));
        } else {
            std::lock_guard poolLock(shared_->lock);
            if (shared_->retainedKeys.contains(key))
                refusal = std::make_exception_ptr(CaptureError::detectionTimedOut(timeoutSeconds));
            else if (static_cast<std::int64_t>(shared_->retainedKeys.size()) >= capacity_)
                refusal = std::make_exception_ptr(ApplicationMetadataAdmissionError::overloaded());
            else
                shared_->retainedKeys.insert(key);
        }
    }
    if (refusal) {
        state->fail(refusal);
        return state->await();
    }

    // A read whose thread cannot be started never runs: its key goes back at once, or every
    // later read of that generation would count as still running and a full pool would stay
    // full for the life of the process. The caller is told why.
    const auto work = [state, key, request, operation = std::move(operation), pool = shared_,
                       didComplete = didComplete_]() mutable {
        std::optional<DetachedApplicationMetadata> value;
        std::exception_ptr error;
        const bool claimed = state->claim();
        if (claimed && operation) {
            try {
                value = operation(request);
            } catch (...) {
                error = platform::normalizeError(std::current_exception());
            }
        }
        operation = nullptr;
        {
            std::lock_guard lock(pool->lock);
            pool->retainedKeys.erase(key);
        }
        didComplete(key);
        if (error)
            state->finishChecked(error);
        else if (value)
            state->finishChecked(std::move(*value));
    };
    try {
        platform::Task<void>::detached(std::move(work));
    } catch (...) {
        {
            std::lock_guard lock(shared_->lock);
            shared_->retainedKeys.erase(key);
        }
        didComplete_(key);
        state->fail(platform::normalizeError(std::current_exception()));
    }
    return state->await();
}

} // namespace tovik::automation
