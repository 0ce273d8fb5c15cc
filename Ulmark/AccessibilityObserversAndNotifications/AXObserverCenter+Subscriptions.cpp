#include <string>
#include <utility>

#include "Platform/Core/Concurrency/Actor.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverCenter.hpp"

namespace ulmark {

namespace {

std::string subscriptionPidText(std::int32_t pid) { return std::to_string(pid); }

std::string notificationText(AXNotification notification) { return std::string(platform::rawValue(notification)); }

std::string codeText(AXError error) { return std::to_string(static_cast<std::int32_t>(error)); }

void requireMain() {
    PLATFORM_PRECONDITION(platform::MainActor::isCurrent(), "the observer centre is used from the main domain");
}

AXObserverSubscriptionError validation(std::string message) {
    return AXObserverSubscriptionError::validation(std::move(message));
}

AccessibilityError setupFailed(std::string details) { return AccessibilityError::observerSetupFailed(std::move(details)); }

std::string boundedSetupFailure(std::int32_t pid, AXNotification notification, AXError error) {
    return "Failed to setup bounded AXObserver for PID " + subscriptionPidText(pid) + " notification " +
           notificationText(notification) + " (AXError " + codeText(error) + ")";
}

// Lets whatever waits for the main domain in, and serves the main queue, before going on.
void yieldMainDomain() {
    platform::MainQueue::shared().runOnce(std::chrono::nanoseconds::zero());
    platform::DomainSuspension letOthersIn;
}

AXObserverCenter::SubscriptionResult converted(AXObserverCenter::StoredSubscriptionResult result) {
    if (const auto* token = std::get_if<SubscriptionToken>(&result)) return *token;
    return std::get<AXObserverSubscriptionError>(result).accessibilityError();
}

} // namespace

AXObserverCenter::SubscriptionResult AXObserverCenter::subscribe(std::optional<std::int32_t> pid,
                                                                 const std::optional<Element>& element,
                                                                 AXNotification notification,
                                                                 NotificationHandler handler) {
    requireMain();
    if (!pid) {
        return setupFailed("macOS AXObserver requires an application PID; use "
                           "NotificationWatcher(globalNotification:) for native global fan-out");
    }
    return converted(subscribeStored(*pid, element, notification, AXStoredNotificationHandler::standard(std::move(handler))));
}

AXObserverCenter::StoredSubscriptionResult AXObserverCenter::subscribeStored(std::int32_t pid,
                                                                             const std::optional<Element>& element,
                                                                             AXNotification notification,
                                                                             AXStoredNotificationHandler storedHandler) {
    requireMain();
    if (pid < 1) return validation("macOS AXObserver requires an application PID greater than zero");
    const std::optional<std::uint64_t> generation = processIdentityProvider_(pid);
    if (!generation) return validation("Could not resolve the process generation for PID " + subscriptionPidText(pid));
    if (const auto recorded = observerGenerations_.find(pid);
        recorded != observerGenerations_.end() && recorded->second.startIdentity != *generation) {
        // The pid now names another process.
        resetObserverGeneration(pid, std::nullopt);
    }
    const AXObserverRegistrationKey key = registrationKey(pid, element, notification);
    if (const std::optional<bool> finished = finishPendingRemovalSynchronously(key)) {
        if (!*finished) return validation("Timed out awaiting observer cleanup for PID " + subscriptionPidText(pid));
        const std::optional<std::uint64_t> again = processIdentityProvider_(pid);
        if (!again || *again != *generation) {
            resetObserverGeneration(pid, *generation);
            return validation("Process generation changed while awaiting observer cleanup for PID " + subscriptionPidText(pid));
        }
    }
    const ObserverStateEpoch epoch = currentStateEpoch(pid);
    if (std::optional<AXObserverSubscriptionError> failure = setupRegistrationSynchronously(key, *generation, epoch)) {
        log(AXLogLevel::error, failure->accessibilityError().localizedDescription(),
            "subscribeStored(pid:element:notification:storedHandler:)");
        return std::move(*failure);
    }
    if (observerSetupOverride_) {
        nativeRegistrationStates_.insert_or_assign(key, NativeRegistrationState{platform::UUID::random(), *generation});
    }
    if (const auto state = stateOf(key); state && state->processGeneration == *generation) {
        return subscriptionStore_->add(key, std::move(storedHandler));
    }
    return validation("Observer registration completed without owned native state for PID " + subscriptionPidText(pid));
}

AXObserverCenter::SubscriptionResult AXObserverCenter::subscribeProcessAsync(std::int32_t pid,
                                                                             const std::optional<Element>& element,
                                                                             AXNotification notification,
                                                                             NotificationHandler handler) {
    requireMain();
    if (observerSetupOverride_) {
        return converted(
            subscribeStored(pid, element, notification, AXStoredNotificationHandler::standard(std::move(handler))));
    }
    if (pid < 1) return setupFailed("macOS AXObserver requires an application PID greater than zero");
    const std::optional<std::uint64_t> generation =
        ObserverNativeWork::boundedProcessUniqueIdentity(pid, nativeWorkAdmission_, *clock_);
    if (!generation) return setupFailed("Could not resolve the process generation for PID " + subscriptionPidText(pid));
    if (const auto recorded = observerGenerations_.find(pid);
        recorded != observerGenerations_.end() && recorded->second.startIdentity != *generation) {
        resetObserverGeneration(pid, std::nullopt);
    }
    const ObserverStateEpoch epoch = currentStateEpoch(pid);
    const AXObserverRegistrationKey key = registrationKey(pid, element, notification);
    const platform::Deadline deadline = clock_->deadlineAfter(kAsynchronousSubscriptionLimit);
    while (!clock_->hasPassed(deadline)) {
        if (std::optional<SubscriptionResult> result = attemptSubscribeProcessAsync(pid, key, *generation, epoch, handler)) {
            return std::move(*result);
        }
        // An attempt that found nothing to wait for must not keep the main domain from the work
        // it is waiting on.
        yieldMainDomain();
    }
    return setupFailed("Timed out registering a bounded AXObserver for PID " + subscriptionPidText(pid));
}

std::optional<AXObserverCenter::SubscriptionResult> AXObserverCenter::attemptSubscribeProcessAsync(
    std::int32_t pid, const AXObserverRegistrationKey& registration, std::uint64_t expectedGeneration,
    const ObserverStateEpoch& expectedEpoch, const NotificationHandler& handler) {
    const AXNotification notification = registration.subscription.notification;
    finishPendingRemoval(registration);
    if (currentStateEpoch(pid) != expectedEpoch) {
        return SubscriptionResult(setupFailed("Observer state changed while registering PID " + subscriptionPidText(pid)));
    }
    if (pendingRemovals_.count(registration) != 0) return std::nullopt;
    NativeRegistrationSetupResult setup;
    if (const auto state = stateOf(registration); state && state->processGeneration == expectedGeneration) {
        setup = {AXError::success, state};
    } else {
        setup = setupRegistrationAsync(registration, expectedGeneration);
    }
    if (pendingRemovals_.count(registration) != 0) return std::nullopt;
    if (setup.error != AXError::success) {
        // Someone else's add of the key is still in flight.
        if (pendingRegistrations_.count(registration) != 0) return std::nullopt;
        return SubscriptionResult(setupFailed(boundedSetupFailure(pid, notification, setup.error)));
    }
    if (currentStateEpoch(pid) == expectedEpoch && generationIs(pid, expectedGeneration)) {
        if (!setup.state) return std::nullopt;
        if (stateOf(registration) == setup.state) {
            return SubscriptionResult(
                subscriptionStore_->add(registration, AXStoredNotificationHandler::standard(handler)));
        }
        return std::nullopt;
    }
    return SubscriptionResult(setupFailed(boundedSetupFailure(pid, notification, AXError::success)));
}

void AXObserverCenter::unsubscribe(const SubscriptionToken& token) {
    requireMain();
    constexpr const char* function = "unsubscribe(token:)";
    std::optional<AXObserverSubscriptionStore::Removal> removal;
    try {
        removal = subscriptionStore_->remove(token);
    } catch (const AccessibilityError&) {
        log(AXLogLevel::error, "Unsubscribe failed: Token ID " + token.id.uuidString() + " not found.", function);
        throw;
    }
    const std::int32_t pid = removal->registration.subscription.pid;
    const std::string notification = notificationText(removal->registration.subscription.notification);
    log(AXLogLevel::info,
        "Successfully unsubscribed handler (token: " + token.id.uuidString() + ") for PID " + subscriptionPidText(pid) +
            ", notification: " + notification,
        function);
    if (removal->removedLastHandler) {
        log(AXLogLevel::debug,
            "No handlers left for PID " + subscriptionPidText(pid) + ", notification: " + notification +
                ". Registration removed from subscriptions",
            function);
        cleanupUnderlyingObserverNotification(removal->registration);
    }
}

void AXObserverCenter::cleanupUnderlyingObserverNotification(const AXObserverRegistrationKey& registration) {
    const std::int32_t pid = registration.subscription.pid;
    const AXNotification notification = registration.subscription.notification;
    constexpr const char* function = "cleanupUnderlyingObserverNotification(_:)";
    if (observerCleanupOverride_) {
        observerCleanupOverride_(pid, registration.element, notification);
        nativeRegistrationStates_.erase(registration);
        return;
    }
    log(AXLogLevel::debug,
        "Cleanup check for underlying AXObserver notification for PID " + subscriptionPidText(pid) +
            ", notification: " + notificationText(notification),
        function);
    if (const std::shared_ptr<platform::ax::Observer> observer = getObserver(pid)) {
        if (restartPendingRemovalIfNeeded(registration)) return;
        scheduleNativeRemoval(registration, nativeRegistrationWork(registration, observer));
        return;
    }
    nativeRegistrationStates_.erase(registration);
    log(AXLogLevel::warning,
        "No AXObserver found for PID " + subscriptionPidText(pid) + " during cleanup, notification: " +
            notificationText(notification),
        function);
}

AXError AXObserverCenter::unsubscribeCompatibility(const SubscriptionToken& token) {
    requireMain();
    const auto found = subscriptionStore_->subscriptionTokens().find(token.id);
    if (found == subscriptionStore_->subscriptionTokens().end()) return AXError::notificationNotRegistered;
    const AXObserverRegistrationKey registration = found->second;
    const std::int32_t pid = registration.subscription.pid;
    const auto removeToken = [&]() -> bool {
        try {
            (void)subscriptionStore_->remove(token);
            return true;
        } catch (const AccessibilityError&) {
            return false;
        }
    };
    if (subscriptionStore_->handlerCount(registration) > 1 || observerCleanupOverride_) {
        try {
            unsubscribe(token);
            return AXError::success;
        } catch (const AccessibilityError&) {
            return AXError::notificationNotRegistered;
        }
    }
    // An attempt scheduled here is waited for as it is: when it fails quickly (before the wait
    // below begins), restarting it would hide its failure behind a second try.
    bool scheduledHere = false;
    if (nativeRegistrationStates_.count(registration) != 0 && pendingRemovals_.count(registration) == 0) {
        if (const std::shared_ptr<platform::ax::Observer> observer = getObserver(pid)) {
            scheduleNativeRemoval(registration, nativeRegistrationWork(registration, observer));
            scheduledHere = true;
        } else {
            nativeRegistrationStates_.erase(registration);
            if (!removeToken()) return AXError::notificationNotRegistered;
            removeObserverIfUnused(pid);
            return AXError::success;
        }
    }
    if (pendingRemovals_.count(registration) != 0) {
        const std::optional<bool> finished = finishPendingRemovalSynchronously(registration, !scheduledHere);
        if (!finished || !*finished) {
            const auto pending = pendingRemovals_.find(registration);
            if (pending == pendingRemovals_.end()) return AXError::cannotComplete;
            return pending->second.completion->result().value_or(AXError::cannotComplete);
        }
    }
    if (nativeRegistrationStates_.count(registration) != 0 || pendingRemovals_.count(registration) != 0) {
        return AXError::cannotComplete;
    }
    if (!removeToken()) return AXError::notificationNotRegistered;
    removeObserverIfUnused(pid);
    return AXError::success;
}

} // namespace ulmark
