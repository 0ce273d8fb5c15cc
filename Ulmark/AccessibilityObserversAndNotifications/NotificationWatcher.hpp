#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/UUID.hpp"
#include "Ulmark/AccessibilityElementCore/AXNotification.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXGlobalApplicationMonitoring.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXGlobalObserverRetryPolicy.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObservationRegistry.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/SubscriptionToken.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilityError.hpp"

namespace ulmark {

// Watches one accessibility notification on one element, on one process's application element,
// or on every running application (the global form), and hands each delivery to its handler in
// the main domain. It never talks to the platform's observers: it subscribes through a registry
// and gives the token back on `stop()` or release. The global form registers each application
// process separately as the application monitor reports it, retrying a failed registration
// three times.
//
// Held by `std::shared_ptr` (its tasks and monitor callbacks hold it weakly, so nothing in flight
// keeps it alive); every operation runs in the main domain, but it may be released anywhere.
class NotificationWatcher : public std::enable_shared_from_this<NotificationWatcher> {
public:
    using NotificationHandler = AXObservationRegistry::NotificationHandler;
    // Waits before registration retry `attempt` without holding the main domain; throws when its
    // task is cancelled meanwhile.
    using RetrySleep = std::function<void(std::int64_t attempt)>;

    class ObservationTarget {
    public:
        struct Element {
            ulmark::Element element;
            bool operator==(const Element&) const = default;
        };
        struct Pid {
            std::int32_t pid;
            bool operator==(const Pid&) const = default;
        };
        struct Global {
            bool operator==(const Global&) const = default;
        };
        static ObservationTarget element(ulmark::Element value) { return ObservationTarget(Element{std::move(value)}); }
        static ObservationTarget pid(std::int32_t value) { return ObservationTarget(Pid{value}); }
        static ObservationTarget global() { return ObservationTarget(Global{}); }

        // The case name, followed for an element or a process by its payload in parentheses.
        std::string description() const;

        PLATFORM_PAYLOAD_ACCESSORS(ObservationTarget, Element, Pid, Global)
    };

    // A registration or retry in flight for one process. The id tells the newest task of a
    // process apart from an older one that finishes late.
    struct GlobalRegistrationTask {
        platform::UUID id;
        platform::Task<void> task;
    };
    struct GlobalRetryTask {
        platform::UUID id;
        platform::Task<void> task;
    };

    // Subscribes through the shared observer centre.
    NotificationWatcher(Element forElement, AXNotification notification, NotificationHandler handler);
    NotificationWatcher(Element forElement, AXNotification notification, std::shared_ptr<AXObservationRegistry> registry,
                        NotificationHandler handler);
    // Subscribes through the shared observer centre.
    NotificationWatcher(std::int32_t forPID, AXNotification notification, NotificationHandler handler);
    NotificationWatcher(std::int32_t forPID, AXNotification notification, std::shared_ptr<AXObservationRegistry> registry,
                        NotificationHandler handler);
    // Every running application, through the shared observer centre, learning of applications
    // from a workspace application monitor over the installed workspace.
    NotificationWatcher(AXNotification globalNotification, NotificationHandler handler);
    // Every running application; without an application monitor `start()` fails.
    NotificationWatcher(AXNotification globalNotification, std::shared_ptr<AXObservationRegistry> registry,
                        std::shared_ptr<AXGlobalApplicationMonitoring> applicationMonitor, RetrySleep retrySleep,
                        NotificationHandler handler);

    // Cancels the global tasks and gives back every token still held, in a later main-queue job
    // that no longer refers to the watcher.
    virtual ~NotificationWatcher();
    NotificationWatcher(const NotificationWatcher&) = delete;
    NotificationWatcher& operator=(const NotificationWatcher&) = delete;

    virtual bool isActive() const;
    // Starting a started watcher only logs. Throws `AccessibilityError`: `invalidElement` for an
    // element without a readable process id, the registry's refusal of the subscription, or for
    // the global form a missing application monitor. A process that cannot be registered in the
    // global form is retried, never reported here.
    virtual void start();
    // Never fails; a token the registry does not take back is forgotten all the same.
    virtual void stop();

    const ObservationTarget& target() const { return target_; }
    AXNotification notification() const { return notification_; }
    const std::optional<SubscriptionToken>& subscriptionToken() const { return subscriptionToken_; }
    const std::map<std::int32_t, SubscriptionToken>& globalSubscriptionTokens() const {
        return globalSubscriptionTokens_;
    }
    const std::map<std::int32_t, GlobalRegistrationTask>& globalRegistrationTasks() const {
        return globalRegistrationTasks_;
    }
    const std::set<std::int32_t>& globalRegistrationRefreshRequests() const {
        return globalRegistrationRefreshRequests_;
    }
    const std::map<std::int32_t, GlobalRetryTask>& globalRetryTasks() const { return globalRetryTasks_; }

private:
    NotificationWatcher(ObservationTarget target, AXNotification notification, NotificationHandler handler,
                        std::shared_ptr<AXObservationRegistry> registry,
                        std::shared_ptr<AXGlobalApplicationMonitoring> applicationMonitor, RetrySleep retrySleep);

    std::string notificationName() const;
    // Sends the ending of every subscription to the main domain.
    void handOverUnsubscriptions();

    void startGlobalObservation();
    void stopGlobalObservation();
    void handleGlobalLaunch(std::int32_t pid);
    void handleGlobalTermination(std::int32_t pid);
    void startGlobalRegistration(std::int32_t pid, std::int64_t retryAttempt);
    void completeGlobalRegistration(std::int32_t pid, const platform::UUID& id, std::int64_t retryAttempt,
                                    AXObservationRegistry::SubscriptionResult result);
    void scheduleGlobalRetry(std::int32_t pid, std::int64_t attempt, const AccessibilityError& lastError);
    void unsubscribeGlobalProcess(std::int32_t pid);
    void cancelAllGlobalRegistrations();
    void cancelAllGlobalRetries();

    ObservationTarget target_;
    AXNotification notification_;
    NotificationHandler handler_;
    std::shared_ptr<AXObservationRegistry> registry_;
    std::shared_ptr<AXGlobalApplicationMonitoring> globalApplicationMonitor_;
    RetrySleep globalRetrySleep_;
    std::optional<SubscriptionToken> subscriptionToken_;
    std::map<std::int32_t, SubscriptionToken> globalSubscriptionTokens_;
    std::map<std::int32_t, GlobalRegistrationTask> globalRegistrationTasks_;
    std::set<std::int32_t> globalRegistrationRefreshRequests_;
    std::map<std::int32_t, GlobalRetryTask> globalRetryTasks_;
    bool isObserving_ = false;
};

} // namespace ulmark
