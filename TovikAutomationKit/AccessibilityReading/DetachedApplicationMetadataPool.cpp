#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataPool.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDeadline.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaults.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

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
                                                                 Clock clock, Generation generation)
    : capacity_(capacity), didComplete_(std::move(didComplete)), clock_(std::move(clock)),
      generation_(generation ? std::move(generation) : Generation(SystemIdentityResolver::processStartIdentity)),
      shared_(std::make_shared<Shared>()) {}

std::int64_t DetachedApplicationMetadataPool::retainedKeyCount() const {
    std::lock_guard lock(shared_->lock);
    return static_cast<std::int64_t>(shared_->running.size());
}

std::int64_t DetachedApplicationMetadataPool::heldPlaceCount() const {
    std::lock_guard lock(shared_->lock);
    return shared_->heldPlaces();
}

std::int64_t DetachedApplicationMetadataPool::Shared::heldPlaces() const {
    return static_cast<std::int64_t>(std::count_if(running.begin(), running.end(), [](const auto& entry) {
        return !entry.second.owner->hasPassed();
    }));
}

DetachedApplicationMetadataPool::Key
DetachedApplicationMetadataPool::keyOf(const DetachedApplicationMetadataRequest& request) const {
    if (request.expectedProcessStartIdentity)
        return Key{request.processIdentifier, request.expectedProcessStartIdentity};
    return Key{request.processIdentifier, generation_(request.processIdentifier)};
}

DetachedApplicationMetadata
DetachedApplicationMetadataPool::run(const DetachedApplicationMetadataRequest& request, double timeoutSeconds,
                                     Operation operation, WhileRead whileRead) {
    platform::checkCancellation();
    auto state = WaitState::make(timeoutSeconds, clock_);
    if (!state)
        throw CaptureError::detectionTimedOut(timeoutSeconds);

    // Read before any lock is taken: the process seam answers at once, whatever the application
    // does.
    const Key key = keyOf(request);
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
            if (running != shared_->running.end()) {
                // The application asked is being read already: by a read its caller still waits
                // for, which a joining call waits for too, or by one past its deadline, which
                // says that the application does not answer.
                if (whileRead == WhileRead::join && !running->second.owner->hasPassed()) {
                    joining = WaitState::make(timeoutSeconds, running->second.owner->deadline(), clock_);
                    running->second.joined.push_back(joining);
                } else {
                    refusal = std::make_exception_ptr(CaptureError::detectionTimedOut(timeoutSeconds));
                }
            } else if (shared_->heldPlaces() >= capacity_) {
                refusal = std::make_exception_ptr(ApplicationMetadataAdmissionError::overloaded());
            } else {
                shared_->running.emplace(key, Shared::Running{state, {}});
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
