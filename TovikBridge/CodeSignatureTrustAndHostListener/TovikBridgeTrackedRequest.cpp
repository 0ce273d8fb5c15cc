/*
 * Settles whether a request's task may run, whichever of installation, cancellation and finish
 * comes first. Flags and task handle change under one lock, and a one-shot wakes callers already
 * waiting, its first delivery deciding.
 */
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeTrackedRequest.hpp"

namespace tovik::bridge {

TovikBridgeTrackedRequest::TovikBridgeTrackedRequest(platform::ContinuousClock::time_point startedAt)
    : id_(platform::UUID::random()), startedAt_(startedAt) {}

void TovikBridgeTrackedRequest::install(platform::Task<void> task) {
    bool kept = false;
    {
        const std::lock_guard guard(lock_);
        installed_ = true;
        kept = !cancellationRequested_ && !finished_;
        if (kept) task_ = task;
    }
    // Outside the lock: the woken task or the cancellation may call back in.
    activation_->deliverIfFirst(kept);
    if (!kept) task.cancel();
}

bool TovikBridgeTrackedRequest::awaitActivation() {
    {
        const std::lock_guard guard(lock_);
        // Answered from the flags, as the one-shot may still hold an earlier true: installed, then
        // cancelled, gives false.
        if (installed_ || cancellationRequested_ || finished_) return installed_ && !cancellationRequested_ && !finished_;
    }
    return activation_->wait();
}

void TovikBridgeTrackedRequest::cancel() {
    std::optional<platform::Task<void>> task;
    {
        const std::lock_guard guard(lock_);
        // Recorded even without a task, so a later `install` cancels what it is given.
        cancellationRequested_ = true;
        task = task_;
    }
    activation_->deliverIfFirst(false);
    if (task) task->cancel();
}

void TovikBridgeTrackedRequest::markFinished() {
    {
        const std::lock_guard guard(lock_);
        finished_ = true;
        // A later `cancel` then finds no task.
        task_.reset();
    }
    activation_->deliverIfFirst(false);
}

} // namespace tovik::bridge
