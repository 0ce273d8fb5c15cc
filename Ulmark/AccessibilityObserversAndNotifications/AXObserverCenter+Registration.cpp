#include <exception>
#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverCenter.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverCenterHelpers.hpp"

namespace ulmark {

namespace {

using FirstResult = ObserverNativeWork::PendingNativeFirstResult;

NativeRegistrationSetupResult failure(AXError error) { return {error, std::nullopt}; }

// Runs `fn` as a job of the main queue and waits for its value (a suspension point). A job is
// served both while the main domain is free and while its holder turns the queue, so a worker
// never waits on a main domain that is busy pumping.
template <typename F> std::invoke_result_t<F> onMainQueue(F fn) {
    using R = std::invoke_result_t<F>;
    auto result = platform::OneShot<R>::make();
    platform::MainQueue::shared().async([result, fn = std::move(fn)]() mutable {
        try {
            result->deliver(fn());
        } catch (...) {
            result->fail(std::current_exception());
        }
    });
    return result->wait();
}

} // namespace

PendingRegistration AXObserverCenter::startPendingAdd(const AXObserverRegistrationKey& registration,
                                                      std::uint64_t expectedGeneration,
                                                      const std::shared_ptr<platform::ax::Observer>& observer,
                                                      bool synchronous) {
    const PendingAddLaunch launch{platform::UUID::random(), expectedGeneration,
                                  std::make_shared<NativeAddCompletion>(), nativeRegistrationWork(registration, observer),
                                  std::make_shared<ObserverAsyncStartGate>()};
    platform::Task<NativeRegistrationSetupResult> task = makePendingRegistrationTask(registration, launch);
    PendingRegistration pending{launch.id, expectedGeneration, task, launch.completion, launch.work};
    pendingRegistrations_.insert_or_assign(registration, pending);
    if (synchronous) (void)launch.completion->beginSynchronousWait();
    // Only now may the native add start: every waiter can find the entry before a result exists.
    launch.startGate->open();
    return pending;
}

platform::Task<NativeRegistrationSetupResult> AXObserverCenter::makePendingRegistrationTask(
    const AXObserverRegistrationKey& registration, const PendingAddLaunch& launch) {
    std::weak_ptr<AXObserverCenter> weak = weak_from_this();
    const std::shared_ptr<ObserverNativeWorkerAdmission> admission = nativeWorkAdmission_;
    return platform::Task<NativeRegistrationSetupResult>::detached([weak, admission, registration, launch,
                                                                    clock = clock_]() -> NativeRegistrationSetupResult {
        launch.startGate->wait();
        if (weak.expired()) return failure(AXError::cannotComplete);
        const std::int32_t pid = registration.subscription.pid;

        // Runs on the worker thread when the add returns after its time-out has answered.
        auto onLateResult = [weak, admission, registration, launch, pid, clock](AXError error) {
            const FirstResult late{error, true};
            if (launch.completion->finishNative(late) != NativeAddResolutionOwner::launchedTask) return;
            try {
                platform::Task<void>::detached([weak, admission, registration, launch, pid, late, clock] {
                    const std::optional<std::uint64_t> finalGeneration =
                        ObserverNativeWork::boundedProcessUniqueIdentity(pid, admission, *clock);
                    platform::MainQueue::shared().async([weak, registration, launch, late, finalGeneration] {
                        if (const std::shared_ptr<AXObserverCenter> center = weak.lock()) {
                            center->resolveLaunchedPendingAdd(registration, launch, late, finalGeneration);
                        }
                    });
                });
            } catch (const platform::Error&) {
                // No thread to resolve on: the entry stays until a reset or the next caller.
            }
        };
        const FirstResult outcome =
            ObserverNativeWork::runPendingAdd(admission, kNativeCallTimeout, launch.work.add, onLateResult, *clock);
        if (!outcome.timedOut &&
            launch.completion->finishNative(outcome) == NativeAddResolutionOwner::launchedTask) {
            const std::optional<std::uint64_t> finalGeneration =
                ObserverNativeWork::boundedProcessUniqueIdentity(pid, admission, *clock);
            (void)onMainQueue([weak, registration, launch, outcome, finalGeneration] {
                if (const std::shared_ptr<AXObserverCenter> center = weak.lock()) {
                    center->resolveLaunchedPendingAdd(registration, launch, outcome, finalGeneration);
                }
                return true;
            });
        }

        return onMainQueue([weak, registration, launch, outcome]() -> NativeRegistrationSetupResult {
            const std::optional<FirstResult> verdict = launch.completion->resolved()->result();
            if (verdict && verdict->error != AXError::success) return failure(verdict->error);
            const std::shared_ptr<AXObserverCenter> center = weak.lock();
            if (!center) return failure(verdict ? AXError::cannotComplete : outcome.error);
            const std::optional<NativeRegistrationState> state = center->stateOf(registration);
            if (state && state->processGeneration == launch.expectedGeneration &&
                center->pendingRemovals_.count(registration) == 0) {
                return {AXError::success, state};
            }
            return failure(verdict ? AXError::cannotComplete : outcome.error);
        });
    });
}

void AXObserverCenter::resolveLaunchedPendingAdd(const AXObserverRegistrationKey& registration,
                                                 const PendingAddLaunch& launch, const FirstResult& outcome,
                                                 std::optional<std::uint64_t> finalGeneration) {
    if (!launch.completion->beginAsynchronousResolution()) return;
    completePendingAdd(registration,
                       PendingAddResolution{launch.id, launch.expectedGeneration, launch.work, outcome,
                                            finalGeneration, false});
    AXError verdict = outcome.error;
    const NativeRegistrationState expected{launch.id, launch.expectedGeneration};
    if (verdict == AXError::success && stateOf(registration) != expected) verdict = AXError::cannotComplete;
    launch.completion->resolve({verdict, outcome.timedOut});
}

void AXObserverCenter::completePendingAdd(const AXObserverRegistrationKey& registration,
                                          const PendingAddResolution& resolution) {
    const std::int32_t pid = registration.subscription.pid;
    const NativeRegistrationState expected{resolution.operationID, resolution.expectedGeneration};
    if (stateOf(registration) == expected) return;
    const auto entry = pendingRegistrations_.find(registration);
    const bool owned = entry != pendingRegistrations_.end() && entry->second.id == resolution.operationID;
    // Whoever still waits for this add at this moment: a parked synchronous caller, or an
    // asynchronous one inside its own wait.
    const bool waiting =
        owned && (entry->second.completion->resolved()->waiterCount() > 0 || resolution.hasSynchronousWaiter);
    logObserverAddResult(pid, registration.subscription.notification, resolution.outcome.error);
    if (resolution.outcome.error != AXError::success) {
        if (owned) pendingRegistrations_.erase(entry);
        removeObserverIfUnused(pid);
        return;
    }
    const bool keep = owned && resolution.finalGeneration == resolution.expectedGeneration &&
                      !(resolution.outcome.timedOut && !waiting);
    if (keep) {
        nativeRegistrationStates_.insert_or_assign(registration, expected);
        pendingRegistrations_.erase(entry);
        return;
    }
    completePendingAddRemoval(registration, resolution, owned);
}

void AXObserverCenter::completePendingAddRemoval(const AXObserverRegistrationKey& registration,
                                                 const PendingAddResolution& resolution, bool stillPending) {
    if (stillPending) pendingRegistrations_.erase(registration);
    if (resolution.finalGeneration && *resolution.finalGeneration != resolution.expectedGeneration) {
        resetObserverGeneration(registration.subscription.pid, resolution.expectedGeneration);
    }
    if (stillPending || shouldScheduleUnownedLateRemoval(registration)) {
        scheduleNativeRemoval(registration, resolution.cleanup);
    }
}

bool AXObserverCenter::shouldScheduleUnownedLateRemoval(const AXObserverRegistrationKey& registration) const {
    return pendingRegistrations_.count(registration) == 0 && nativeRegistrationStates_.count(registration) == 0 &&
           pendingRemovals_.count(registration) == 0;
}

std::optional<AXObserverSubscriptionError> AXObserverCenter::setupRegistrationSynchronously(
    const AXObserverRegistrationKey& registration, std::uint64_t expectedGeneration,
    const ObserverStateEpoch& expectedEpoch) {
    const std::int32_t pid = registration.subscription.pid;
    const AXNotification notification = registration.subscription.notification;
    if (const auto state = stateOf(registration); state && state->processGeneration == expectedGeneration) {
        return std::nullopt;
    }
    if (observerSetupOverride_) {
        const AXError error = setupOverriddenObserver(registration, expectedGeneration);
        if (error != AXError::success) return AXObserverSubscriptionError::nativeRegistrationFailed(pid, notification, error);
        return std::nullopt;
    }
    if (pendingRemovals_.count(registration) != 0) {
        return AXObserverSubscriptionError::nativeRegistrationFailed(pid, notification, AXError::cannotComplete);
    }
    bool parked = false;
    if (pendingRegistrations_.count(registration) == 0) {
        std::shared_ptr<platform::ax::Observer> observer = getObserver(pid);
        if (!observer) {
            (void)pendingObserverCreation(pid, expectedGeneration);
            observer = finishPendingObserverCreationSynchronously(pid, expectedGeneration);
        }
        if (!observer) return AXObserverSubscriptionError::observerCreationFailed(pid);
        parked = true;
        // The creation wait turned the main queue: someone may have started this very add.
        if (pendingRegistrations_.count(registration) == 0) {
            startPendingAdd(registration, expectedGeneration, observer, true);
        }
    }
    const AXError error = finishPendingRegistrationSynchronously(registration, expectedGeneration, expectedEpoch, parked)
                              .value_or(AXError::cannotComplete);
    if (error != AXError::success) return AXObserverSubscriptionError::nativeRegistrationFailed(pid, notification, error);
    return std::nullopt;
}

std::optional<AXError> AXObserverCenter::finishPendingRegistrationSynchronously(
    const AXObserverRegistrationKey& registration, std::uint64_t expectedGeneration,
    const ObserverStateEpoch& expectedEpoch, bool waiterAlreadyParked) {
    const std::int32_t pid = registration.subscription.pid;
    const auto found = pendingRegistrations_.find(registration);
    if (found == pendingRegistrations_.end()) return std::nullopt;
    const PendingRegistration pending = found->second;
    if (pending.expectedGeneration != expectedGeneration) return AXError::cannotComplete;
    const bool parked = waiterAlreadyParked || pending.completion->beginSynchronousWait();
    if (!parked) {
        // Our waits let other main-domain work in, so another synchronous caller may be parked
        // on this add right now, or be about to resolve it: its verdict is waited for within
        // the same bound instead of failing this caller at once.
        return pending.completion->resolved()->value(kSynchronousAddWait, *clock_).error;
    }
    const std::optional<FirstResult> native =
        pending.completion->waitForNativeResult(clock_->deadlineAfter(kSynchronousAddWait), *clock_);
    // Without a result the entry stays: the result is resolved by the launched task or the late
    // handler when it comes.
    if (!native) return AXError::cannotComplete;
    completePendingAdd(registration, PendingAddResolution{pending.id, expectedGeneration, pending.work, *native,
                                                          processIdentityProvider_(pid), true});
    const NativeRegistrationState expected{pending.id, expectedGeneration};
    AXError verdict = native->error;
    if (verdict == AXError::success && stateOf(registration) != expected) verdict = AXError::cannotComplete;
    pending.completion->resolve({verdict, native->timedOut});
    if (currentStateEpoch(pid) != expectedEpoch) return AXError::cannotComplete;
    if (verdict != AXError::success) return verdict;
    if (generationIs(pid, expectedGeneration) && stateOf(registration) == expected) return AXError::success;
    return AXError::cannotComplete;
}

NativeRegistrationSetupResult AXObserverCenter::setupRegistrationAsync(const AXObserverRegistrationKey& registration,
                                                                       std::uint64_t expectedGeneration) {
    const std::int32_t pid = registration.subscription.pid;
    if (pendingRemovals_.count(registration) != 0) return failure(AXError::cannotComplete);
    if (const auto found = pendingRegistrations_.find(registration); found != pendingRegistrations_.end()) {
        if (found->second.expectedGeneration != expectedGeneration) return failure(AXError::cannotComplete);
        const std::shared_ptr<NativeAddCompletion> completion = found->second.completion;
        // Counted as a waiter of the verdict while inside this wait.
        (void)completion->resolved()->value(kJoinedWait, *clock_);
        const std::optional<FirstResult> verdict = completion->resolved()->result();
        if (!verdict) return failure(AXError::cannotComplete);
        return {verdict->error, stateOf(registration)};
    }
    const std::shared_ptr<platform::ax::Observer> observer = getOrCreateObserverAsync(pid, expectedGeneration);
    if (!observer) return failure(AXError::failure);
    const auto appeared = pendingRegistrations_.find(registration);
    const PendingRegistration taken = appeared != pendingRegistrations_.end()
                                          ? appeared->second
                                          : startPendingAdd(registration, expectedGeneration, observer, false);
    return taken.task.value();
}

} // namespace ulmark
