#include <algorithm>
#include <string>
#include <utility>

#include "Platform/Core/Concurrency/Actor.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverCenter.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/FirstResultGate.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/NativeNotificationRegistration.hpp"

namespace ulmark {

namespace {

std::string pidText(std::int32_t pid) { return std::to_string(pid); }

} // namespace

PendingObserverCreation AXObserverCenter::pendingObserverCreation(std::int32_t pid, std::uint64_t expectedGeneration) {
    if (const auto current = pendingObserverCreations_.find(pid); current != pendingObserverCreations_.end()) {
        if (current->second.expectedGeneration == expectedGeneration) return current->second;
        current->second.task.cancel();
        pendingObserverCreations_.erase(current);
    }
    const platform::UUID id = platform::UUID::random();
    const ObserverWorkerKey workerKey{pid, expectedGeneration};
    const auto timedOut = [&] {
        PendingObserverCreation creation = PendingObserverCreation::timedOut(id, expectedGeneration);
        pendingObserverCreations_.insert_or_assign(pid, creation);
        return creation;
    };
    // A creation thread of this very generation that has not returned yet keeps its process from
    // getting a second one.
    if (nativeObserverWorkers_.count(workerKey) != 0) return timedOut();
    if (!nativeWorkAdmission_->tryAcquire()) return timedOut();
    nativeObserverWorkers_.insert_or_assign(workerKey, id);

    auto completion = std::make_shared<NativeObserverCreationCompletion>();
    const std::shared_ptr<ObserverNativeWorkerAdmission> admission = nativeWorkAdmission_;
    std::weak_ptr<AXObserverCenter> weak = weak_from_this();
    std::function<void()> workerFinished = [admission, weak, workerKey, id] {
        admission->release();
        platform::MainQueue::shared().async([weak, workerKey, id] {
            if (const std::shared_ptr<AXObserverCenter> center = weak.lock()) {
                center->finishNativeObserverWorker(workerKey, id);
            }
        });
    };
    std::shared_ptr<platform::ax::Backend> backend = platform::ax::backend();
    platform::ax::ObserverCallback callback = makeObserverCallback();
    std::optional<platform::Task<NativeObserverCreation>> task;
    try {
        task.emplace(platform::Task<NativeObserverCreation>::detached(
            [backend, pid, callback, workerFinished, completion, clock = clock_]() -> NativeObserverCreation {
                NativeObserverCreation result =
                    createNativeObserver(backend, pid, callback, kNativeCallTimeout, workerFinished, *clock);
                completion->store(result);
                return result;
            }));
    } catch (const platform::Error&) {
        // No thread: nothing holds the place or the worker entry.
        nativeObserverWorkers_.erase(workerKey);
        admission->release();
        return timedOut();
    }
    PendingObserverCreation creation{id, expectedGeneration, *task, completion};
    pendingObserverCreations_.insert_or_assign(pid, creation);
    return creation;
}

void AXObserverCenter::finishNativeObserverWorker(const ObserverWorkerKey& key, const platform::UUID& id) {
    const auto worker = nativeObserverWorkers_.find(key);
    if (worker != nativeObserverWorkers_.end() && worker->second == id) nativeObserverWorkers_.erase(worker);
}

void AXObserverCenter::forgetReturnedObserverWorker(std::int32_t pid, std::uint64_t expectedGeneration,
                                                    const platform::UUID& id, const NativeObserverCreation& creation) {
    // An answer, not a time-out, comes only after the creation thread has finished: its entry goes
    // now rather than when the main queue next turns, so a creation right after is not refused.
    if (!creation.is<NativeObserverCreation::TimedOut>()) finishNativeObserverWorker({pid, expectedGeneration}, id);
}

NativeObserverCreation AXObserverCenter::createNativeObserver(std::shared_ptr<platform::ax::Backend> backend,
                                                              std::int32_t pid,
                                                              platform::ax::ObserverCallback callback,
                                                              std::chrono::nanoseconds timeout,
                                                              std::function<void()> workerFinished,
                                                              const ObserverWaitClock& clock) {
    const platform::Deadline deadline = clock.deadlineAfter(timeout);
    auto continuation = platform::OneShot<NativeObserverCreation>::make();
    // No late-result action: an observer that comes after the time-out is dropped with the
    // gate, never attached anywhere.
    auto gate = std::make_shared<FirstResultGate<NativeObserverCreation>>(continuation);
    try {
        platform::Task<void>::detached([gate, backend = std::move(backend), pid, callback = std::move(callback),
                                        workerFinished]() {
            NativeObserverCreation result = NativeObserverCreation::failed(AXError::failure);
            try {
                platform::ax::ObserverCreation creation = backend->createObserver(pid, callback);
                if (creation.error != 0) {
                    result = NativeObserverCreation::failed(static_cast<AXError>(creation.error));
                } else if (creation.observer) {
                    result = NativeObserverCreation::created(SendableObserver{std::move(creation.observer)});
                } else {
                    result = NativeObserverCreation::failed(AXError::success);
                }
            } catch (...) {
            }
            workerFinished();
            gate->finish(std::move(result), false);
        });
    } catch (const platform::Error&) {
        workerFinished();
        return NativeObserverCreation::timedOut();
    }
    const ObserverWaitClock::Alarm alarm =
        clock.arm(deadline, [gate] { gate->finish(NativeObserverCreation::timedOut(), true); });
    if (std::optional<NativeObserverCreation> first = continuation->wait(clock.waitDeadline(deadline))) {
        return std::move(*first);
    }
    gate->finish(NativeObserverCreation::timedOut(), true);
    return continuation->wait();
}

std::shared_ptr<platform::ax::Observer> AXObserverCenter::finishPendingObserverCreationSynchronously(
    std::int32_t pid, std::uint64_t expectedGeneration) {
    const auto found = pendingObserverCreations_.find(pid);
    if (found == pendingObserverCreations_.end() || found->second.expectedGeneration != expectedGeneration) {
        return nullptr;
    }
    const PendingObserverCreation pending = found->second;
    const platform::Deadline deadline = clock_->deadlineAfter(kObserverCreationWait);
    std::optional<NativeObserverCreation> result = pending.completion->result();
    while (!result && !clock_->hasPassed(deadline)) {
        // Keeps the main queue turning: observer callbacks and other main-domain work are
        // served meanwhile, so every map is read again afterwards.
        platform::MainQueue::shared().runOnce(
            std::min<std::chrono::nanoseconds>(kRunLoopSlice, clock_->remaining(deadline)));
        { platform::DomainSuspension letOthersIn; }
        result = pending.completion->result();
    }
    if (!result) return nullptr;
    forgetReturnedObserverWorker(pid, expectedGeneration, pending.id, *result);

    const auto current = pendingObserverCreations_.find(pid);
    if (current == pendingObserverCreations_.end() || current->second.id != pending.id) {
        return generationIs(pid, expectedGeneration) ? getObserver(pid) : nullptr;
    }
    const std::optional<std::uint64_t> identity = processIdentityProvider_(pid);
    if (!identity || *identity != expectedGeneration) {
        pendingObserverCreations_.erase(current);
        return nullptr;
    }
    pendingObserverCreations_.erase(current);
    if (generationIs(pid, expectedGeneration)) {
        if (std::shared_ptr<platform::ax::Observer> observer = getObserver(pid)) return observer;
    }
    return commitNativeObserver(*result, pid, expectedGeneration);
}

std::shared_ptr<platform::ax::Observer> AXObserverCenter::getOrCreateObserverAsync(std::int32_t pid,
                                                                                   std::uint64_t expectedGeneration) {
    if (std::shared_ptr<platform::ax::Observer> observer = getObserver(pid)) return observer;
    const PendingObserverCreation pending = pendingObserverCreation(pid, expectedGeneration);
    const NativeObserverCreation creation = pending.task.value();
    forgetReturnedObserverWorker(pid, expectedGeneration, pending.id, creation);
    const auto stillCurrent = [&] {
        const auto current = pendingObserverCreations_.find(pid);
        return current != pendingObserverCreations_.end() && current->second.id == pending.id;
    };
    const auto recorded = [&]() -> std::shared_ptr<platform::ax::Observer> {
        return generationIs(pid, expectedGeneration) ? getObserver(pid) : nullptr;
    };
    if (!stillCurrent()) return recorded();
    const std::optional<std::uint64_t> identity =
        ObserverNativeWork::boundedProcessUniqueIdentity(pid, nativeWorkAdmission_, *clock_);
    if (!stillCurrent()) return recorded();
    pendingObserverCreations_.erase(pid);
    if (generationIs(pid, expectedGeneration)) {
        if (std::shared_ptr<platform::ax::Observer> observer = getObserver(pid)) return observer;
    }
    if (!identity || *identity != expectedGeneration) {
        log(AXLogLevel::warning, "Discarded AXObserver creation for reused or terminated PID " + pidText(pid),
            "getOrCreateObserverAsync(for:expectedGeneration:)");
        return nullptr;
    }
    return commitNativeObserver(creation, pid, expectedGeneration);
}

std::shared_ptr<platform::ax::Observer> AXObserverCenter::commitNativeObserver(const NativeObserverCreation& creation,
                                                                               std::int32_t pid,
                                                                               std::uint64_t expectedGeneration) {
    constexpr const char* function = "commitNativeObserver(_:for:expectedGeneration:)";
    if (const auto* failed = creation.as<NativeObserverCreation::Failed>()) {
        log(AXLogLevel::error,
            "Failed to create observer for PID " + pidText(pid) +
                ", error: " + std::to_string(static_cast<std::int32_t>(failed->error)),
            function);
        return nullptr;
    }
    if (creation.is<NativeObserverCreation::TimedOut>()) {
        log(AXLogLevel::warning, "Timed out creating observer for PID " + pidText(pid), function);
        return nullptr;
    }
    std::shared_ptr<platform::ax::Observer> observer = creation.as<NativeObserverCreation::Created>()->observer.value;
    // One observer per pid: an observer still listed for the pid belongs to a generation that is
    // gone, and its source must not stay attached beside the new one.
    if (getObserver(pid)) {
        detachObserverSources(pid);
        removePidObserverInstance(pid);
    }
    observer->attachRunLoopSource();
    observers_.push_back({observer, pid});
    observerGenerations_.insert_or_assign(pid, ObserverGeneration{expectedGeneration});
    log(AXLogLevel::debug, "Created bounded observer for PID " + pidText(pid), function);
    return observer;
}

AXError AXObserverCenter::setupOverriddenObserver(const AXObserverRegistrationKey& registration,
                                                  std::uint64_t expectedGeneration) {
    if (!observerSetupOverride_) return AXError::cannotComplete;
    const std::int32_t pid = registration.subscription.pid;
    const AXError code = observerSetupOverride_(pid, registration.element, registration.subscription.notification);
    const std::optional<std::uint64_t> identity = processIdentityProvider_(pid);
    if (!identity) return AXError::cannotComplete;
    if (*identity != expectedGeneration) {
        resetObserverGeneration(pid, std::nullopt);
        return AXError::cannotComplete;
    }
    if (code == AXError::success) observerGenerations_.insert_or_assign(pid, ObserverGeneration{expectedGeneration});
    return code;
}

ObserverNativeRegistrationWork AXObserverCenter::nativeRegistrationWork(
    const AXObserverRegistrationKey& registration, const std::shared_ptr<platform::ax::Observer>& observer) {
    if (nativeRegistrationWorkProvider_) return nativeRegistrationWorkProvider_(registration, observer);
    const bool processScope = registration.scope == AXObserverRegistrationKey::Scope::process;
    platform::ax::ElementRef element = processScope
                                           ? platform::ax::backend()->createApplication(registration.subscription.pid)
                                           : registration.element.underlyingElement;
    // The reference constant only marks the registration as this centre's: the callback finds
    // the centre through a weak handle and never follows the pointer.
    NativeNotificationRegistration native{observer, std::move(element),
                                          std::string(platform::rawValue(registration.subscription.notification)),
                                          this, processScope};
    return native.work();
}

void AXObserverCenter::cancelPendingWork(std::int32_t pid, std::optional<std::uint64_t> matching) {
    if (const auto creation = pendingObserverCreations_.find(pid); creation != pendingObserverCreations_.end()) {
        if (!matching || *matching == creation->second.expectedGeneration) {
            creation->second.task.cancel();
            pendingObserverCreations_.erase(creation);
        }
    }
    for (auto it = pendingRegistrations_.begin(); it != pendingRegistrations_.end();) {
        if (it->first.subscription.pid == pid && (!matching || *matching == it->second.expectedGeneration)) {
            it->second.task.cancel();
            it = pendingRegistrations_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = pendingRemovals_.begin(); it != pendingRemovals_.end();) {
        if (it->first.subscription.pid == pid) {
            it = pendingRemovals_.erase(it);
        } else {
            ++it;
        }
    }
}

void AXObserverCenter::detachObserverSources(std::int32_t pid) {
    for (const AXObserverObjAndPID& entry : observers_) {
        if (entry.pid != pid) continue;
        entry.observer->detachRunLoopSource();
        entry.observer->invalidateRunLoopSource();
    }
}

void AXObserverCenter::resetObserverGeneration(std::int32_t pid, std::optional<std::uint64_t> ifMatching) {
    if (ifMatching && !generationIs(pid, *ifMatching)) return;
    advanceStateEpoch(pid);
    cancelPendingWork(pid, ifMatching);
    detachObserverSources(pid);
    removePidObserverInstance(pid);
    const std::int64_t removed = subscriptionStore_->removeAll(pid);
    log(AXLogLevel::info,
        "Reset stale AXObserver generation for PID " + pidText(pid) + "; removed " + std::to_string(removed) +
            " logical subscriptions",
        "resetObserverGeneration(for:ifMatching:)");
}

void AXObserverCenter::removePidObserverInstance(std::int32_t pid) {
    std::erase_if(observers_, [pid](const AXObserverObjAndPID& entry) { return entry.pid == pid; });
    observerGenerations_.erase(pid);
    std::erase_if(nativeRegistrationStates_, [pid](const auto& entry) { return entry.first.subscription.pid == pid; });
    log(AXLogLevel::debug, "Removed AXObserver instance for effective PID " + pidText(pid) + ".",
        "removePidObserverInstance(pid:)");
}

bool AXObserverCenter::hasPendingWork(std::int32_t pid) const {
    const auto ofPid = [pid](const auto& entry) { return entry.first.subscription.pid == pid; };
    return std::any_of(pendingRegistrations_.begin(), pendingRegistrations_.end(), ofPid) ||
           std::any_of(pendingRemovals_.begin(), pendingRemovals_.end(), ofPid);
}

void AXObserverCenter::removeObserverIfUnused(std::int32_t targetPid) {
    if (subscriptionStore_->containsSubscriptions(targetPid) || hasPendingWork(targetPid)) return;
    if (!getObserver(targetPid)) return;
    detachObserverSources(targetPid);
    removePidObserverInstance(targetPid);
}

void AXObserverCenter::finalizeNativeRemoval(const AXObserverRegistrationKey& registration, AXError error) {
    (void)error;
    nativeRegistrationStates_.erase(registration);
    log(AXLogLevel::info,
        "Successfully removed notification from AXObserver for PID " + pidText(registration.subscription.pid) +
            ", key: " + std::string(platform::rawValue(registration.subscription.notification)) + " during cleanup",
        "finalizeNativeRemoval(_:error:)");
    removeObserverIfUnused(registration.subscription.pid);
}

void AXObserverCenter::removeAllObservers(std::int32_t pid) {
    log(AXLogLevel::info, "Removing all observers and subscriptions for PID " + pidText(pid),
        "removeAllObservers(for:)");
    advanceStateEpoch(pid);
    cancelPendingWork(pid, std::nullopt);
    for (const SubscriptionToken& token : subscriptionStore_->tokens(pid)) {
        try {
            unsubscribe(token);
        } catch (const platform::Error&) {
        }
    }
    removeObserverIfUnused(pid);
}

void AXObserverCenter::removeAllObservers() {
    log(AXLogLevel::info, "Removing all observers and subscriptions globally.", "removeAllObservers()");
    globalStateEpoch_ += 1;
    for (const auto& entry : pendingObserverCreations_) entry.second.task.cancel();
    for (const auto& entry : pendingRegistrations_) entry.second.task.cancel();
    pendingObserverCreations_.clear();
    pendingRegistrations_.clear();
    pendingRemovals_.clear();
    nativeRegistrationStates_.clear();
    processStateEpochs_.clear();
    subscriptionStore_ = std::make_shared<AXObserverSubscriptionStore>();
    for (const AXObserverObjAndPID& entry : observers_) {
        entry.observer->detachRunLoopSource();
        entry.observer->invalidateRunLoopSource();
    }
    observers_.clear();
    observerGenerations_.clear();
    log(AXLogLevel::info, "All observers and subscriptions have been cleared.", "removeAllObservers()");
}

} // namespace ulmark
