#include "Ulmark/AccessibilityObserversAndNotifications/AXApplicationMetadataRequest.hpp"

#include <utility>

#include "Platform/Core/Concurrency/MainQueue.hpp"

namespace ulmark {

using platform::workspace::RunningApplication;

AXApplicationMetadataRequest::AXApplicationMetadataRequest(platform::UUID id,
                                                           std::shared_ptr<platform::SerialQueue> queue,
                                                           std::function<void(const Event&)> deliver)
    : id_(id), queue_(std::move(queue)), deliver_(std::move(deliver)) {}

// Every job holds the request and with it the queue: the last owner of a queue that is busy is
// then always one of its own jobs, so no other thread ever waits for a read to end.

void AXApplicationMetadataRequest::refresh(std::shared_ptr<RunningApplication> application) {
    queue_->async([self = shared_from_this(), application = std::move(application)] { self->refreshNow(application); });
}

void AXApplicationMetadataRequest::refreshNow(const std::shared_ptr<RunningApplication>& application) {
    if (isCancelled()) return;
    const std::int32_t pid = application->processIdentifier();
    if (isCancelled()) return;
    send(Event::pid(pid));
    if (pid <= 0) {
        resetReadiness();
        return;
    }
    {
        std::lock_guard lock(lock_);
        if (state_.cancelled || state_.readinessStarted) return;
        state_.readinessStarted = true;
    }
    // An application that had finished launching when first seen has nothing to report.
    if (application->isFinishedLaunching()) return;
    if (isCancelled()) return;
    observeReadiness(application);
}

void AXApplicationMetadataRequest::observeReadiness(const std::shared_ptr<RunningApplication>& application) {
    const platform::UUID observationID = platform::UUID::random();
    std::weak_ptr<AXApplicationMetadataRequest> weakSelf = weak_from_this();
    auto token = application->observeFinishedLaunching([weakSelf, application, observationID](bool) {
        auto self = weakSelf.lock();
        if (!self) return;
        self->queue_->async([self, application, observationID] { self->checkReadiness(application, observationID); });
    });
    bool cancelled = false;
    {
        std::lock_guard lock(lock_);
        cancelled = state_.cancelled;
        if (!cancelled) state_.observation = ReadinessObservation{observationID, application, token};
    }
    if (cancelled) {
        token->invalidate();
        return;
    }
    // The launch may have ended between the first look and the start of the observation.
    checkReadiness(application, observationID);
}

void AXApplicationMetadataRequest::checkReadiness(const std::shared_ptr<RunningApplication>& application,
                                                  const platform::UUID& observationID) {
    {
        std::lock_guard lock(lock_);
        if (state_.cancelled || !state_.observation || state_.observation->id != observationID) return;
    }
    // Not yet: a later change report checks again.
    if (!application->isFinishedLaunching()) return;
    std::optional<ReadinessObservation> taken;
    {
        std::lock_guard lock(lock_);
        if (state_.cancelled || !state_.observation || state_.observation->id != observationID) return;
        taken = std::exchange(state_.observation, std::nullopt);
    }
    taken->token->invalidate();
    send(Event::ready());
}

void AXApplicationMetadataRequest::resetReadiness() {
    std::optional<ReadinessObservation> taken;
    {
        std::lock_guard lock(lock_);
        state_.readinessStarted = false;
        taken = std::exchange(state_.observation, std::nullopt);
    }
    if (taken) taken->token->invalidate();
}

void AXApplicationMetadataRequest::send(const Event& event) {
    platform::MainQueue::shared().async([deliver = deliver_, event] { deliver(event); });
}

void AXApplicationMetadataRequest::cancel() {
    std::optional<ReadinessObservation> taken;
    {
        std::lock_guard lock(lock_);
        state_.cancelled = true;
        taken = std::exchange(state_.observation, std::nullopt);
    }
    if (taken) {
        queue_->async([self = shared_from_this(), token = std::move(taken->token)] { token->invalidate(); });
    }
}

bool AXApplicationMetadataRequest::isCancelled() {
    std::lock_guard lock(lock_);
    return state_.cancelled;
}

} // namespace ulmark
