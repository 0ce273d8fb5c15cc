#include "Ulmark/AccessibilityObserversAndNotifications/NotificationWatcher.hpp"

#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverCenter.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverCenterHelpers.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXWorkspaceApplicationMonitor.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"

namespace ulmark {

namespace {

const platform::log::Logger& notificationWatcherLogger() {
    static const auto* logger = new platform::log::Logger("app.tovik.ulmark", "NotificationWatcher");
    return *logger;
}

// Made at program start: it logs from catches, where a first use's allocation would throw.
[[maybe_unused]] const platform::log::Logger& notificationWatcherLoggerMadeAtStart = notificationWatcherLogger();

void requireMainActor() {
    PLATFORM_PRECONDITION(platform::MainActor::isCurrent(), "a notification watcher is used on the main actor");
}

// The shared centre as a registry. It is never destroyed, so the pointer owns nothing.
std::shared_ptr<AXObservationRegistry> sharedCenter() {
    return std::shared_ptr<AXObservationRegistry>(std::shared_ptr<void>(), &AXObserverCenter::shared());
}

} // namespace

std::string NotificationWatcher::ObservationTarget::description() const {
    return visit(platform::Overloaded{
        [](const Element& target) { return "element(" + observedElementDescription(target.element) + ")"; },
        [](const Pid& target) { return "pid(" + std::to_string(target.pid) + ")"; },
        [](const Global&) { return std::string("global"); },
    });
}

NotificationWatcher::NotificationWatcher(ObservationTarget target, AXNotification notification,
                                         NotificationHandler handler, std::shared_ptr<AXObservationRegistry> registry,
                                         std::shared_ptr<AXGlobalApplicationMonitoring> applicationMonitor,
                                         RetrySleep retrySleep)
    : target_(std::move(target)),
      notification_(notification),
      handler_(std::move(handler)),
      registry_(std::move(registry)),
      globalApplicationMonitor_(std::move(applicationMonitor)),
      globalRetrySleep_(std::move(retrySleep)) {
    PLATFORM_PRECONDITION(registry_ != nullptr, "a notification watcher needs an observation registry");
    // Made now, so the destructor finds it without allocating.
    (void)notificationWatcherLogger();
}

NotificationWatcher::NotificationWatcher(Element forElement, AXNotification notification,
                                         std::shared_ptr<AXObservationRegistry> registry, NotificationHandler handler)
    : NotificationWatcher(ObservationTarget::element(std::move(forElement)), notification, std::move(handler),
                          std::move(registry), nullptr, &AXGlobalObserverRetryPolicy::sleep) {
    axDebugLog("NotificationWatcher initialized for element, notification: " + notificationName());
}

NotificationWatcher::NotificationWatcher(Element forElement, AXNotification notification, NotificationHandler handler)
    : NotificationWatcher(std::move(forElement), notification, sharedCenter(), std::move(handler)) {}

NotificationWatcher::NotificationWatcher(std::int32_t forPID, AXNotification notification, NotificationHandler handler)
    : NotificationWatcher(forPID, notification, sharedCenter(), std::move(handler)) {}

NotificationWatcher::NotificationWatcher(AXNotification globalNotification, NotificationHandler handler)
    : NotificationWatcher(globalNotification, sharedCenter(),
                          std::make_shared<AXWorkspaceApplicationMonitor>(platform::workspace::backend()),
                          &AXGlobalObserverRetryPolicy::sleep, std::move(handler)) {}

NotificationWatcher::NotificationWatcher(std::int32_t forPID, AXNotification notification,
                                         std::shared_ptr<AXObservationRegistry> registry, NotificationHandler handler)
    : NotificationWatcher(ObservationTarget::pid(forPID), notification, std::move(handler), std::move(registry),
                          nullptr, &AXGlobalObserverRetryPolicy::sleep) {
    axDebugLog("NotificationWatcher initialized for PID " + std::to_string(forPID) +
               ", notification: " + notificationName());
}

NotificationWatcher::NotificationWatcher(AXNotification globalNotification,
                                         std::shared_ptr<AXObservationRegistry> registry,
                                         std::shared_ptr<AXGlobalApplicationMonitoring> applicationMonitor,
                                         RetrySleep retrySleep, NotificationHandler handler)
    : NotificationWatcher(ObservationTarget::global(), globalNotification, std::move(handler), std::move(registry),
                          std::move(applicationMonitor), std::move(retrySleep)) {
    axDebugLog("NotificationWatcher initialized for global notification: " + notificationName());
}

NotificationWatcher::~NotificationWatcher() {
    for (const auto& [pid, registration] : globalRegistrationTasks_) registration.task.cancel();
    for (const auto& [pid, retry] : globalRetryTasks_) retry.task.cancel();
    // A destructor must not throw, and the registry may not be re-entered from one: without the
    // memory to hand the unsubscriptions over, they are left, said in the log.
    try {
        axDebugLog("NotificationWatcher deinit");
    } catch (...) {
        // Without the memory for the line, the release goes untold.
    }
    try {
        handOverUnsubscriptions();
    } catch (...) {
        notificationWatcherLogger().error("A notification watcher could not end its subscriptions");
    }
}

void NotificationWatcher::handOverUnsubscriptions() {
    // Whatever thread lets the watcher go, the registry and the monitor are only ever used in the
    // main domain; the job below works on copies and never on the watcher itself.
    std::vector<SubscriptionToken> globalTokens;
    for (const auto& [pid, token] : globalSubscriptionTokens_) globalTokens.push_back(token);
    platform::MainQueue::shared().async([registry = registry_, monitor = globalApplicationMonitor_,
                                         token = subscriptionToken_, globalTokens = std::move(globalTokens)] {
        if (monitor) monitor->stop();
        if (token) {
            try {
                registry->unsubscribe(*token);
            } catch (...) {
            }
        }
        for (const SubscriptionToken& globalToken : globalTokens) {
            try {
                registry->unsubscribe(globalToken);
            } catch (...) {
            }
        }
    });
}

std::string NotificationWatcher::notificationName() const { return std::string(platform::rawValue(notification_)); }

bool NotificationWatcher::isActive() const {
    requireMainActor();
    return isObserving_;
}

void NotificationWatcher::start() {
    requireMainActor();
    if (isObserving_) {
        axDebugLog("NotificationWatcher for " + notificationName() + " on " + target_.description() +
                   " is already observing.");
        return;
    }
    if (target_.is<ObservationTarget::Global>()) {
        startGlobalObservation();
        return;
    }

    std::int32_t pid = 0;
    std::optional<Element> element;
    std::string description;
    if (const auto* process = target_.as<ObservationTarget::Pid>()) {
        pid = process->pid;
        description = "PID: " + std::to_string(pid);
    } else {
        const Element& target = target_.as<ObservationTarget::Element>()->element;
        const std::optional<std::int32_t> elementPID = target.pid();
        if (!elementPID) {
            axErrorLog("Cannot start watcher: Element has no PID. Element: " + observedElementDescription(target));
            throw AccessibilityError::invalidElement();
        }
        pid = *elementPID;
        element = target;
        description = observedElementDescription(target);
    }

    const std::string startLine = "NotificationWatcher starting for target: " + description + " (PID: " +
                                  std::to_string(pid) + "), notification: " + notificationName();
    axInfoLog(startLine);
    AXObservationRegistry::SubscriptionResult result = registry_->subscribe(pid, element, notification_, handler_);
    if (const auto* token = std::get_if<SubscriptionToken>(&result)) {
        subscriptionToken_ = *token;
        isObserving_ = true;
        axInfoLog(startLine + " - SUBSCRIBED successfully. Token: " + token->id.uuidString());
        return;
    }
    const AccessibilityError& error = std::get<AccessibilityError>(result);
    isObserving_ = false;
    axErrorLog(startLine + " - FAILED to subscribe: " + error.localizedDescription());
    throw error;
}

void NotificationWatcher::stop() {
    requireMainActor();
    if (target_.is<ObservationTarget::Global>()) {
        stopGlobalObservation();
        return;
    }
    if (!isObserving_ || !subscriptionToken_) {
        return;
    }
    // Forgotten before the registry is asked, so that nothing reached while it works can give
    // the same token back twice.
    const SubscriptionToken token = *subscriptionToken_;
    subscriptionToken_.reset();
    isObserving_ = false;

    const std::string stopLine = "NotificationWatcher stopping for notification: " + notificationName();
    axInfoLog(stopLine);
    try {
        registry_->unsubscribe(token);
        axInfoLog(stopLine + " - UNSUBSCRIBED successfully. Token: " + token.id.uuidString());
    } catch (...) {
        axErrorLog(stopLine + " - FAILED to unsubscribe token " + token.id.uuidString() + ": " +
                   platform::localizedDescriptionOf(std::current_exception()));
    }
}

} // namespace ulmark
