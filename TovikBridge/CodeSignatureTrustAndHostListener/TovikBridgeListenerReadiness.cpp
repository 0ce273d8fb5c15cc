#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeListenerReadiness.hpp"

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Precondition.hpp"

namespace tovik::bridge {

std::shared_ptr<TovikBridgeListenerReadiness> TovikBridgeListenerReadiness::make(platform::fs::UniqueFd fileDescriptor) {
    std::shared_ptr<TovikBridgeListenerReadiness> readiness(new TovikBridgeListenerReadiness());
    readiness->ended_->deliver(false);
    readiness->fileDescriptor_ = fileDescriptor.get();
    const std::weak_ptr<TovikBridgeListenerReadiness> weak = readiness;
    const auto cancelled = readiness->cancelled_;
    readiness->source_ = std::make_unique<platform::linux_::ReadableSource>(
        std::move(fileDescriptor),
        [weak] {
            if (const auto strong = weak.lock()) strong->notifyReadable();
        },
        [cancelled] { cancelled->deliverIfFirst(true); });
    readiness->source_->resume();
    return readiness;
}

TovikBridgeListenerReadiness::~TovikBridgeListenerReadiness() {
    cancel();
}

void TovikBridgeListenerReadiness::notifyReadable() {
    std::shared_ptr<platform::OneShot<bool>> event;
    {
        const std::lock_guard guard(lock_);
        if (isCancelled_ || isFinishing_ || isSuspended_) return;
        isSuspended_ = true;
        PLATFORM_PRECONDITION(notificationCount_ < INT64_MAX, "readiness notification count overflow");
        ++notificationCount_;
        source_->suspend();
        event = event_;
    }
    event->deliverIfFirst(true);
}

bool TovikBridgeListenerReadiness::nextEvent() {
    std::shared_ptr<platform::OneShot<bool>> event;
    {
        const std::lock_guard guard(lock_);
        event = event_;
    }
    if (!event->waitForDelivery(platform::Deadline::never())) return false;
    const bool delivered = event->wait();
    const std::lock_guard guard(lock_);
    // The event is consumed; the next one comes only after a re-arm.
    if (delivered && event_ == event) event_ = platform::OneShot<bool>::make();
    return delivered;
}

void TovikBridgeListenerReadiness::rearm() {
    const std::lock_guard guard(lock_);
    if (isCancelled_ || isFinishing_ || !isSuspended_) return;
    isSuspended_ = false;
    source_->resume();
}

void TovikBridgeListenerReadiness::finishEventsLocked() {
    event_->deliverIfFirst(false);
    // Every later wait sees the end at once, also when an event was delivered and not taken.
    if (event_->wait()) event_ = ended_;
}

void TovikBridgeListenerReadiness::finish() {
    const std::lock_guard guard(lock_);
    if (isFinishing_) return;
    isFinishing_ = true;
    finishEventsLocked();
}

void TovikBridgeListenerReadiness::cancel() {
    const std::lock_guard guard(lock_);
    if (isCancelled_) return;
    isCancelled_ = true;
    isSuspended_ = false;
    finishEventsLocked();
    // A readiness whose watch could not be made (no thread or no memory for it) has nothing to
    // cancel and nothing will say it ended: it ends here.
    if (source_ == nullptr) {
        cancelled_->deliverIfFirst(true);
        return;
    }
    source_->cancel();
}

void TovikBridgeListenerReadiness::waitForCancellation() {
    cancelled_->wait();
}

std::int64_t TovikBridgeListenerReadiness::notificationCount() const {
    const std::lock_guard guard(lock_);
    return notificationCount_;
}

} // namespace tovik::bridge
