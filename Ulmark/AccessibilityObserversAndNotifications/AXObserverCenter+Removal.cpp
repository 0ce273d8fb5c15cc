#include <utility>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverCenter.hpp"

namespace ulmark {

namespace {

bool removalDone(AXError error) { return error == AXError::success || error == AXError::notificationNotRegistered; }

} // namespace

void AXObserverCenter::scheduleNativeRemoval(const AXObserverRegistrationKey& registration,
                                             ObserverNativeRegistrationWork cleanup) {
    const platform::UUID id = platform::UUID::random();
    auto completion = std::make_shared<NativeRemovalCompletion>(AXError::cannotComplete);
    pendingRemovals_.insert_or_assign(registration, PendingRemoval{id, completion, cleanup});

    std::weak_ptr<AXObserverCenter> weak = weak_from_this();
    // Runs once per attempt, on whichever thread has the code; the main-domain step follows.
    std::function<void(AXError)> finished = [completion, weak, registration, id](AXError code) {
        completion->finish(code);
        platform::MainQueue::shared().async([weak, registration, id, code] {
            if (const std::shared_ptr<AXObserverCenter> center = weak.lock()) {
                center->completePendingRemoval(registration, id, code);
            }
        });
    };
    try {
        platform::Task<void>::detached([center = shared_from_this(), admission = nativeWorkAdmission_,
                                        remove = std::move(cleanup.remove), finished] {
            ObserverNativeWork::runPendingCleanup(admission, kNativeCallTimeout, remove, finished);
        });
    } catch (const platform::Error&) {
        // No thread for the attempt: it fails like one that found no place, and the next
        // caller that needs the key restarts it.
        finished(AXError::cannotComplete);
    }
}

void AXObserverCenter::completePendingRemoval(const AXObserverRegistrationKey& registration,
                                              const platform::UUID& id, AXError error) {
    const auto entry = pendingRemovals_.find(registration);
    if (entry == pendingRemovals_.end() || entry->second.id != id || !removalDone(error)) return;
    pendingRemovals_.erase(entry);
    finalizeNativeRemoval(registration, error);
}

bool AXObserverCenter::restartPendingRemovalIfNeeded(const AXObserverRegistrationKey& registration) {
    const auto entry = pendingRemovals_.find(registration);
    if (entry == pendingRemovals_.end()) return false;
    if (const std::optional<AXError> result = entry->second.completion->result(); result && !removalDone(*result)) {
        ObserverNativeRegistrationWork cleanup = entry->second.cleanup;
        scheduleNativeRemoval(registration, std::move(cleanup));
    }
    return true;
}

void AXObserverCenter::finishPendingRemoval(const AXObserverRegistrationKey& registration) {
    if (pendingRemovals_.count(registration) == 0) return;
    restartPendingRemovalIfNeeded(registration);
    const auto entry = pendingRemovals_.find(registration);
    if (entry == pendingRemovals_.end()) return;
    const PendingRemoval taken = entry->second;
    (void)taken.completion->value(kJoinedWait);
    if (const std::optional<AXError> result = taken.completion->result()) {
        completePendingRemoval(registration, taken.id, *result);
    }
}

std::optional<bool> AXObserverCenter::finishPendingRemovalSynchronously(const AXObserverRegistrationKey& registration,
                                                                       bool retryFailedAttempt) {
    if (pendingRemovals_.count(registration) == 0) return std::nullopt;
    if (retryFailedAttempt) restartPendingRemovalIfNeeded(registration);
    const auto entry = pendingRemovals_.find(registration);
    if (entry == pendingRemovals_.end()) return false;
    const PendingRemoval taken = entry->second;
    const std::optional<AXError> result =
        taken.completion->waitForResult(platform::Deadline::after(kJoinedWait));
    if (!result) return false;
    completePendingRemoval(registration, taken.id, *result);
    return pendingRemovals_.count(registration) == 0;
}

} // namespace ulmark
