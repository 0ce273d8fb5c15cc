#include "Ulmark/AccessibilityObserversAndNotifications/NotificationWatcher.hpp"

#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"

// The global form: one registration per application process, made as the application monitor
// reports processes, retried after failures and given back when the process goes or the watcher
// stops. Every map is touched only in the main domain; registration and retry tasks hold the
// watcher weakly and act only while their id is still the one recorded for their process.

namespace ulmark {

namespace {

using SubscriptionResult = AXObservationRegistry::SubscriptionResult;

// The registry answers with a result, but what it waits on may still throw (a cancelled wait);
// the registration must end in a result all the same, or its process would stay "registering".
SubscriptionResult subscribeProcess(AXObservationRegistry& registry, std::int32_t pid, AXNotification notification,
                                    const NotificationWatcher::NotificationHandler& handler) {
    try {
        return registry.subscribeProcessAsync(pid, std::nullopt, notification, handler);
    } catch (const AccessibilityError& error) {
        return error;
    } catch (...) {
        return AccessibilityError::observerSetupFailed(platform::localizedDescriptionOf(std::current_exception()));
    }
}

// Gives back the token of a result nobody will keep; failures are of no interest to anyone.
void giveBackQuietly(AXObservationRegistry& registry, const SubscriptionResult& result) {
    if (const auto* token = std::get_if<SubscriptionToken>(&result)) {
        try {
            registry.unsubscribe(*token);
        } catch (...) {
        }
    }
}

} // namespace

void NotificationWatcher::startGlobalObservation() {
    if (!globalApplicationMonitor_) {
        throw AccessibilityError::observerSetupFailed("Global application lifecycle monitor unavailable");
    }
    PLATFORM_PRECONDITION(!weak_from_this().expired(), "a global notification watcher is held by a shared pointer");
    isObserving_ = true;

    const std::weak_ptr<NotificationWatcher> weakSelf = weak_from_this();
    globalApplicationMonitor_->start(
        [weakSelf](std::int32_t pid) {
            if (const auto self = weakSelf.lock()) self->handleGlobalLaunch(pid);
        },
        [weakSelf](std::int32_t pid) {
            if (const auto self = weakSelf.lock()) self->handleGlobalTermination(pid);
        });

    // A set: already without duplicates and in ascending order.
    const std::set<std::int32_t> pids = globalApplicationMonitor_->knownProcessIdentifiers();
    for (const std::int32_t pid : pids) {
        if (!globalRegistrationTasks_.contains(pid)) startGlobalRegistration(pid, 0);
    }
    axInfoLog("Global observer started; scheduling " + std::to_string(pids.size()) +
              " process registrations for " + notificationName());
}

void NotificationWatcher::stopGlobalObservation() {
    if (!isObserving_ && globalSubscriptionTokens_.empty() && globalRegistrationTasks_.empty() &&
        globalRetryTasks_.empty()) {
        return;
    }
    isObserving_ = false;
    if (globalApplicationMonitor_) globalApplicationMonitor_->stop();
    cancelAllGlobalRegistrations();
    cancelAllGlobalRetries();
    globalRegistrationRefreshRequests_.clear();

    std::vector<std::int32_t> registered;
    for (const auto& [pid, token] : globalSubscriptionTokens_) registered.push_back(pid);
    for (const std::int32_t pid : registered) unsubscribeGlobalProcess(pid);
    axInfoLog("Global observer stopped for " + notificationName());
}

void NotificationWatcher::handleGlobalLaunch(std::int32_t pid) {
    if (!isObserving_ || pid <= 0) return;
    if (globalSubscriptionTokens_.contains(pid)) return;
    if (const auto retry = globalRetryTasks_.find(pid); retry != globalRetryTasks_.end()) {
        const platform::Task<void> task = retry->second.task;
        globalRetryTasks_.erase(retry);
        task.cancel();
    }
    if (globalRegistrationTasks_.contains(pid)) {
        // The registration in flight may predate the launch; if it fails it is repeated at once.
        globalRegistrationRefreshRequests_.insert(pid);
        return;
    }
    startGlobalRegistration(pid, 0);
}

void NotificationWatcher::handleGlobalTermination(std::int32_t pid) {
    if (const auto registration = globalRegistrationTasks_.find(pid); registration != globalRegistrationTasks_.end()) {
        const platform::Task<void> task = registration->second.task;
        globalRegistrationTasks_.erase(registration);
        task.cancel();
    }
    if (const auto retry = globalRetryTasks_.find(pid); retry != globalRetryTasks_.end()) {
        const platform::Task<void> task = retry->second.task;
        globalRetryTasks_.erase(retry);
        task.cancel();
    }
    globalRegistrationRefreshRequests_.erase(pid);
    unsubscribeGlobalProcess(pid);
}

void NotificationWatcher::startGlobalRegistration(std::int32_t pid, std::int64_t retryAttempt) {
    if (!isObserving_ || pid <= 0 || globalSubscriptionTokens_.contains(pid) || globalRegistrationTasks_.contains(pid)) {
        return;
    }
    const platform::UUID id = platform::UUID::random();
    // The task cannot enter the main domain before this job leaves it or suspends, so the entry
    // below is always in place when its completion looks for it.
    auto task = platform::Task<void>::detached([weakSelf = weak_from_this(), registry = registry_,
                                                notification = notification_, handler = handler_, pid, id,
                                                retryAttempt] {
        platform::MainActor::run([&] {
            SubscriptionResult result = subscribeProcess(*registry, pid, notification, handler);
            if (const auto self = weakSelf.lock()) {
                self->completeGlobalRegistration(pid, id, retryAttempt, std::move(result));
            } else {
                giveBackQuietly(*registry, result);
            }
        });
    });
    globalRegistrationTasks_.insert_or_assign(pid, GlobalRegistrationTask{id, std::move(task)});
}

void NotificationWatcher::completeGlobalRegistration(std::int32_t pid, const platform::UUID& id,
                                                     std::int64_t retryAttempt, SubscriptionResult result) {
    const auto registration = globalRegistrationTasks_.find(pid);
    if (registration == globalRegistrationTasks_.end() || registration->second.id != id) {
        giveBackQuietly(*registry_, result);
        return;
    }
    globalRegistrationTasks_.erase(registration);
    if (!isObserving_) {
        giveBackQuietly(*registry_, result);
        return;
    }
    if (const auto* token = std::get_if<SubscriptionToken>(&result)) {
        globalRegistrationRefreshRequests_.erase(pid);
        globalSubscriptionTokens_.insert_or_assign(pid, *token);
        if (retryAttempt > 0) {
            axInfoLog("Global observer recovered registration for PID " + std::to_string(pid) + " on retry " +
                      std::to_string(retryAttempt));
        }
        return;
    }
    const AccessibilityError& error = std::get<AccessibilityError>(result);
    axWarningLog("Global observer skipped PID " + std::to_string(pid) + ": " + error.localizedDescription());
    if (globalRegistrationRefreshRequests_.erase(pid) > 0) {
        startGlobalRegistration(pid, retryAttempt);
    } else {
        scheduleGlobalRetry(pid, retryAttempt + 1, error);
    }
}

void NotificationWatcher::scheduleGlobalRetry(std::int32_t pid, std::int64_t attempt,
                                              const AccessibilityError& lastError) {
    if (!isObserving_) return;
    if (attempt > static_cast<std::int64_t>(AXGlobalObserverRetryPolicy::delays.size())) {
        axWarningLog("Global observer exhausted retries for PID " + std::to_string(pid) + ": " +
                     lastError.localizedDescription());
        return;
    }
    if (globalRetryTasks_.contains(pid)) return;
    const platform::UUID id = platform::UUID::random();
    auto task = platform::Task<void>::detached(
        [weakSelf = weak_from_this(), sleep = globalRetrySleep_, pid, id, attempt] {
            platform::MainActor::run([&] {
                try {
                    sleep(attempt);
                } catch (...) {
                    return;
                }
                if (platform::isCancelled()) return;
                const auto self = weakSelf.lock();
                if (!self) return;
                const auto retry = self->globalRetryTasks_.find(pid);
                if (retry == self->globalRetryTasks_.end() || retry->second.id != id) return;
                self->globalRetryTasks_.erase(retry);
                if (self->isObserving_) self->startGlobalRegistration(pid, attempt);
            });
        });
    globalRetryTasks_.insert_or_assign(pid, GlobalRetryTask{id, std::move(task)});
}

void NotificationWatcher::unsubscribeGlobalProcess(std::int32_t pid) {
    const auto registered = globalSubscriptionTokens_.find(pid);
    if (registered == globalSubscriptionTokens_.end()) return;
    const SubscriptionToken token = registered->second;
    globalSubscriptionTokens_.erase(registered);
    try {
        registry_->unsubscribe(token);
    } catch (...) {
        axWarningLog("Global observer cleanup failed for PID " + std::to_string(pid) + ": " +
                     platform::localizedDescriptionOf(std::current_exception()));
    }
}

void NotificationWatcher::cancelAllGlobalRegistrations() {
    auto registrations = std::exchange(globalRegistrationTasks_, {});
    globalRegistrationRefreshRequests_.clear();
    for (const auto& [pid, registration] : registrations) registration.task.cancel();
}

void NotificationWatcher::cancelAllGlobalRetries() {
    auto retries = std::exchange(globalRetryTasks_, {});
    for (const auto& [pid, retry] : retries) retry.task.cancel();
}

} // namespace ulmark
