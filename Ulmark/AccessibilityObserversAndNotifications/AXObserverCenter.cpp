#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverCenter.hpp"

#include <set>
#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverCenterHelpers.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverNotificationEvent.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogEntry.hpp"
#include "Ulmark/AccessibilityVocabulary/GlobalAXLogger.hpp"

namespace ulmark {

namespace {

void requireMainForCenter() {
    PLATFORM_PRECONDITION(platform::MainActor::isCurrent(), "the observer centre is used from the main domain");
}

} // namespace

AXObserverCenter::AXObserverCenter(ObserverSetupOverride observerSetup, ObserverCleanupOverride observerCleanup,
                                   ProcessIdentityProvider processIdentityProvider,
                                   NativeRegistrationWorkProvider nativeRegistrationWorkProvider,
                                   std::shared_ptr<const ObserverWaitClock> clock)
    : subscriptionStore_(std::make_shared<AXObserverSubscriptionStore>()),
      nativeWorkAdmission_(std::make_shared<ObserverNativeWorkerAdmission>()),
      observerSetupOverride_(std::move(observerSetup)),
      observerCleanupOverride_(std::move(observerCleanup)),
      processIdentityProvider_(processIdentityProvider ? std::move(processIdentityProvider)
                                                       : ProcessIdentityProvider(&defaultProcessIdentity)),
      nativeRegistrationWorkProvider_(std::move(nativeRegistrationWorkProvider)),
      clock_(clock ? std::move(clock) : ObserverWaitClock::continuous()) {}

std::shared_ptr<AXObserverCenter> AXObserverCenter::adopt(AXObserverCenter* center) {
    // Workers drop their references on their own threads; the centre's state lives in the main
    // domain, so its destruction is moved there.
    return std::shared_ptr<AXObserverCenter>(center, [](AXObserverCenter* doomed) {
        if (platform::MainActor::isCurrent()) {
            delete doomed;
            return;
        }
        platform::MainQueue::shared().async([doomed] { delete doomed; });
    });
}

AXObserverCenter& AXObserverCenter::shared() {
    // Detached workers and late callbacks may reach it at any time, so it is never destroyed.
    static auto* const center = new std::shared_ptr<AXObserverCenter>(make());
    return **center;
}

std::shared_ptr<AXObserverCenter> AXObserverCenter::make(std::shared_ptr<const ObserverWaitClock> clock) {
    return adopt(new AXObserverCenter({}, {}, {}, {}, std::move(clock)));
}

std::shared_ptr<AXObserverCenter> AXObserverCenter::make(ObserverSetupOverride observerSetup,
                                                         ObserverCleanupOverride observerCleanup,
                                                         ProcessIdentityProvider processIdentityProvider,
                                                         std::shared_ptr<const ObserverWaitClock> clock) {
    return adopt(new AXObserverCenter(std::move(observerSetup), std::move(observerCleanup),
                                      std::move(processIdentityProvider), {}, std::move(clock)));
}

std::shared_ptr<AXObserverCenter> AXObserverCenter::make(ProcessIdentityProvider processIdentityProvider,
                                                         NativeRegistrationWorkProvider nativeRegistrationWorkProvider,
                                                         std::shared_ptr<const ObserverWaitClock> clock) {
    return adopt(new AXObserverCenter({}, {}, std::move(processIdentityProvider),
                                      std::move(nativeRegistrationWorkProvider), std::move(clock)));
}

AXObserverCenter::~AXObserverCenter() {
    // The native registrations carry this centre as their reference constant; with the sources
    // gone no callback can be delivered for them any more.
    for (const AXObserverObjAndPID& entry : observers_) {
        entry.observer->detachRunLoopSource();
        entry.observer->invalidateRunLoopSource();
    }
}

void AXObserverCenter::log(AXLogLevel level, std::string message, const char* function) {
    GlobalAXLogger::shared().log(AXLogEntry(level, std::move(message), "Ulmark/AXObserverCenter", function));
}

std::optional<std::uint64_t> AXObserverCenter::defaultProcessIdentity(std::int32_t pid) {
    if (pid < 1) return std::nullopt;
    const std::optional<std::uint64_t> identity = platform::process::backend()->uniqueIdentity(pid);
    if (!identity || *identity == 0) return std::nullopt;
    return identity;
}

bool AXObserverCenter::isKeyRegistered(std::optional<std::int32_t> pid, AXNotification notification) const {
    requireMainForCenter();
    if (!pid) return false;
    return subscriptionStore_->contains(*pid, notification);
}

std::vector<AXNotificationSubscriptionKey> AXObserverCenter::registeredKeys() const {
    requireMainForCenter();
    std::vector<AXNotificationSubscriptionKey> keys;
    for (const auto& [id, registration] : subscriptionStore_->subscriptionTokens()) {
        (void)id;
        bool seen = false;
        for (const auto& key : keys) seen = seen || key == registration.subscription;
        if (!seen) keys.push_back(registration.subscription);
    }
    return keys;
}

std::shared_ptr<platform::ax::Observer> AXObserverCenter::getObserver(std::int32_t pid) const {
    for (const AXObserverObjAndPID& entry : observers_) {
        if (entry.pid == pid) return entry.observer;
    }
    return nullptr;
}

AXObserverCenter::ObserverStateEpoch AXObserverCenter::currentStateEpoch(std::int32_t pid) const {
    const auto process = processStateEpochs_.find(pid);
    return {globalStateEpoch_, process == processStateEpochs_.end() ? 0 : process->second};
}

void AXObserverCenter::advanceStateEpoch(std::int32_t pid) {
    // Unsigned: wraps from the largest value to 0.
    processStateEpochs_[pid] += 1;
}

bool AXObserverCenter::generationIs(std::int32_t pid, std::uint64_t generation) const {
    const auto recorded = observerGenerations_.find(pid);
    return recorded != observerGenerations_.end() && recorded->second.startIdentity == generation;
}

std::optional<NativeRegistrationState> AXObserverCenter::stateOf(const AXObserverRegistrationKey& registration) const {
    const auto state = nativeRegistrationStates_.find(registration);
    if (state == nativeRegistrationStates_.end()) return std::nullopt;
    return state->second;
}

AXObserverRegistrationKey AXObserverCenter::registrationKey(std::int32_t pid, const std::optional<Element>& element,
                                                            AXNotification notification) const {
    platform::ax::ElementRef observed = elementForObservation(pid, element, notification);
    const platform::ax::ElementRef application = platform::ax::backend()->createApplication(pid);
    const bool elementScope = element.has_value() && !(observed == application);
    return AXObserverRegistrationKey{
        {pid, notification},
        Element(std::move(observed)),
        elementScope ? AXObserverRegistrationKey::Scope::element : AXObserverRegistrationKey::Scope::process};
}

platform::ax::ObserverCallback AXObserverCenter::makeObserverCallback() {
    std::weak_ptr<AXObserverCenter> weak = weak_from_this();
    return [weak](const std::shared_ptr<platform::ax::Observer>& observer, const platform::ax::ElementRef& element,
                  const std::string& notification, const std::optional<platform::Value>& userInfo, void* refcon) {
        if (refcon == nullptr) return;
        // The reference constant is never dereferenced: the centre is reached only while it
        // still exists.
        const std::shared_ptr<AXObserverCenter> center = weak.lock();
        if (!center) return;
        center->handleObserverCallback({observer, element, notification, userInfo});
    };
}

void AXObserverCenter::handleObserverCallback(const AXObserverRawNotificationEvent& event) {
    requireMainForCenter();
    const platform::ax::Result<std::int32_t> read = platform::ax::backend()->getPid(event.element);
    const std::int32_t pid = read.error == 0 && read.value ? *read.value : 0;
    const std::optional<AXNotification> notification = platform::fromRawValue<AXNotification>(event.notification);
    if (!notification) {
        log(AXLogLevel::warning,
            "Received unknown notification string: " + event.notification + ", for PID " + std::to_string(pid) +
                ", Cannot call handler",
            "handleObserverCallback(event:)");
        return;
    }
    AXObserverNotificationEvent dispatched{event.observer, pid, *notification, event.notification,
                                           event.element, event.userInfo, convertUserInfoDictionary(event.userInfo)};
    // Handlers never run inside the platform's callback.
    std::weak_ptr<AXObserverCenter> weak = weak_from_this();
    platform::MainQueue::shared().async([weak, dispatched = std::move(dispatched)] {
        if (const std::shared_ptr<AXObserverCenter> center = weak.lock()) center->subscriptionStore_->dispatch(dispatched);
    });
}

} // namespace ulmark
