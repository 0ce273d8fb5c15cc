#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/UUID.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Ulmark/AccessibilityElementCore/AXNotification.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXNotificationSubscriptionKey.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObservationRegistry.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverObjAndPID.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverRawNotificationEvent.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverRegistrationKey.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverSubscriptionError.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverSubscriptionStore.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXStoredNotificationHandler.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/NativeObserverCreation.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/NativeRegistrationSetupResult.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/NativeRegistrationState.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverGeneration.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverNativeRegistrationWork.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverNativeWork.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverNativeWorkerAdmission.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverWaitClock.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverWorkerKey.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/PendingAddLaunch.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/PendingAddResolution.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/PendingObserverCreation.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/PendingRegistration.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/PendingRemoval.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/SubscriptionToken.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogLevel.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilityError.hpp"

namespace ulmark {

// The one owner of accessibility observers in the process. Subscribers' handlers are kept as
// logical subscriptions in the subscription store; each distinct registration key is backed by
// one native registration, shared by all its handlers, on the one observer of the target
// process generation (the kernel's unique identity of the process, so a reused pid never gets
// the old process's observer or subscriptions).
//
// Every operation runs in the main domain (`platform::MainActor`). Native calls that may hang
// (observer creation, notification add and removal, the asynchronous identity read) run on
// worker threads under `nativeWorkAdmission` and are raced against time-outs; their results come
// back to the main domain and are checked against the state epochs and the recorded generation,
// so a result of work started before a reset is recognised and dropped. Every bound is measured
// on the centre's wait clock (the continuous clock unless a test gives its own).
//
// Held by `std::shared_ptr` (workers hold it weakly); it is always destroyed in the main domain.
// Destroying a centre detaches and invalidates its observers' run-loop sources, so no callback
// reaches it afterwards.
class AXObserverCenter : public AXObservationRegistry, public std::enable_shared_from_this<AXObserverCenter> {
public:
    // The process generation of a pid; nothing when it cannot be read.
    using ProcessIdentityProvider = std::function<std::optional<std::uint64_t>(std::int32_t pid)>;
    // Replaces the native observer and notification set-up of every registration.
    using ObserverSetupOverride =
        std::function<AXError(std::int32_t pid, const std::optional<Element>& element, AXNotification notification)>;
    // Replaces the native removal of a registration.
    using ObserverCleanupOverride =
        std::function<void(std::int32_t pid, const Element& element, AXNotification notification)>;
    // Supplies the native add and removal of a registration on an observer.
    using NativeRegistrationWorkProvider = std::function<ObserverNativeRegistrationWork(
        const AXObserverRegistrationKey& registration, const std::shared_ptr<platform::ax::Observer>& observer)>;
    using NotificationHandler = AXObservationRegistry::NotificationHandler;
    using SubscriptionResult = AXObservationRegistry::SubscriptionResult;
    using StoredSubscriptionResult = std::variant<SubscriptionToken, AXObserverSubscriptionError>;

    // The global epoch and a process's epoch, read together: a pair that differs from one read
    // earlier means a reset ran in between.
    struct ObserverStateEpoch {
        std::uint64_t global = 0;
        std::uint64_t process = 0;
        friend bool operator==(const ObserverStateEpoch&, const ObserverStateEpoch&) = default;
    };

    static constexpr std::chrono::milliseconds kNativeCallTimeout{500};
    static constexpr std::chrono::milliseconds kObserverCreationWait{750};
    static constexpr std::chrono::milliseconds kRunLoopSlice{10};
    static constexpr std::chrono::seconds kSynchronousAddWait{2};
    static constexpr std::chrono::milliseconds kJoinedWait{750};
    static constexpr std::chrono::seconds kAsynchronousSubscriptionLimit{2};

    // The process-wide centre, made on first use; never destroyed.
    static AXObserverCenter& shared();

    // A centre with the default identity provider and no overrides.
    static std::shared_ptr<AXObserverCenter> make(
        std::shared_ptr<const ObserverWaitClock> clock = ObserverWaitClock::continuous());
    static std::shared_ptr<AXObserverCenter> make(
        ObserverSetupOverride observerSetup, ObserverCleanupOverride observerCleanup,
        ProcessIdentityProvider processIdentityProvider,
        std::shared_ptr<const ObserverWaitClock> clock = ObserverWaitClock::continuous());
    static std::shared_ptr<AXObserverCenter> make(
        ProcessIdentityProvider processIdentityProvider, NativeRegistrationWorkProvider nativeRegistrationWorkProvider,
        std::shared_ptr<const ObserverWaitClock> clock = ObserverWaitClock::continuous());

    AXObserverCenter(const AXObserverCenter&) = delete;
    AXObserverCenter& operator=(const AXObserverCenter&) = delete;
    ~AXObserverCenter() override;

    // The pid's kernel unique identity through the process seam; nothing for a pid below 1, a
    // process that is gone or an identity of 0.
    static std::optional<std::uint64_t> defaultProcessIdentity(std::int32_t pid);

    // --- Subscriptions and dispatch

    SubscriptionResult subscribe(std::optional<std::int32_t> pid, const std::optional<Element>& element,
                                 AXNotification notification, NotificationHandler handler) override;
    // Blocks the main domain for bounded waits only.
    StoredSubscriptionResult subscribeStored(std::int32_t pid, const std::optional<Element>& element,
                                             AXNotification notification, AXStoredNotificationHandler storedHandler);
    // Waits without holding the main domain; gives up after 2 s.
    SubscriptionResult subscribeProcessAsync(std::int32_t pid, const std::optional<Element>& element,
                                             AXNotification notification, NotificationHandler handler) override;
    // Throws AccessibilityError::tokenNotFound for a token that is not held. The last handler of
    // a key starts the native removal without waiting for it.
    void unsubscribe(const SubscriptionToken& token) override;
    // The same removal, with the native removal finished (bounded) before answering: 0, -25210
    // for an unknown token, -25204 when the removal could not be finished, or its failure code.
    AXError unsubscribeCompatibility(const SubscriptionToken& token);
    void removeAllObservers();
    void removeAllObservers(std::int32_t pid);

    bool isKeyRegistered(std::optional<std::int32_t> pid, AXNotification notification) const;
    const std::vector<AXObserverObjAndPID>& activeObservers() const { return observers_; }
    std::vector<AXNotificationSubscriptionKey> registeredKeys() const;

    // One attempt of the asynchronous subscription; nothing means "attempt again".
    std::optional<SubscriptionResult> attemptSubscribeProcessAsync(std::int32_t pid,
                                                                   const AXObserverRegistrationKey& registration,
                                                                   std::uint64_t expectedGeneration,
                                                                   const ObserverStateEpoch& expectedEpoch,
                                                                   const NotificationHandler& handler);
    void cleanupUnderlyingObserverNotification(const AXObserverRegistrationKey& registration);
    // Entry of native callbacks (main domain); handlers run later, in a job of the main queue.
    void handleObserverCallback(const AXObserverRawNotificationEvent& event);
    // The callback given to observer creation. It reaches this centre through a weak handle, so
    // a callback that comes after the centre is gone does nothing.
    platform::ax::ObserverCallback makeObserverCallback();

    // --- Observers per process generation, epochs and teardown

    std::shared_ptr<platform::ax::Observer> getObserver(std::int32_t pid) const;
    ObserverStateEpoch currentStateEpoch(std::int32_t pid) const;
    void advanceStateEpoch(std::int32_t pid);
    void cancelPendingWork(std::int32_t pid, std::optional<std::uint64_t> matching);
    void resetObserverGeneration(std::int32_t pid, std::optional<std::uint64_t> ifMatching);
    void removeObserverIfUnused(std::int32_t targetPid);
    void removePidObserverInstance(std::int32_t pid);
    void finalizeNativeRemoval(const AXObserverRegistrationKey& registration, AXError error);
    ObserverNativeRegistrationWork nativeRegistrationWork(const AXObserverRegistrationKey& registration,
                                                          const std::shared_ptr<platform::ax::Observer>& observer);
    AXError setupOverriddenObserver(const AXObserverRegistrationKey& registration, std::uint64_t expectedGeneration);
    PendingObserverCreation pendingObserverCreation(std::int32_t pid, std::uint64_t expectedGeneration);
    // Waits up to 0.75 s, turning the main queue in 10 ms slices, and commits the outcome.
    std::shared_ptr<platform::ax::Observer> finishPendingObserverCreationSynchronously(
        std::int32_t pid, std::uint64_t expectedGeneration);
    std::shared_ptr<platform::ax::Observer> getOrCreateObserverAsync(std::int32_t pid,
                                                                     std::uint64_t expectedGeneration);
    std::shared_ptr<platform::ax::Observer> commitNativeObserver(const NativeObserverCreation& creation,
                                                                 std::int32_t pid, std::uint64_t expectedGeneration);
    void finishNativeObserverWorker(const ObserverWorkerKey& key, const platform::UUID& id);
    void forgetReturnedObserverWorker(std::int32_t pid, std::uint64_t expectedGeneration, const platform::UUID& id,
                                      const NativeObserverCreation& creation);
    // Creates an observer on a thread of its own raced against `timeout` on `clock`;
    // `workerFinished` runs on that thread once the platform call has returned. An observer that
    // comes too late is dropped.
    static NativeObserverCreation createNativeObserver(
        std::shared_ptr<platform::ax::Backend> backend, std::int32_t pid, platform::ax::ObserverCallback callback,
        std::chrono::nanoseconds timeout, std::function<void()> workerFinished,
        const ObserverWaitClock& clock = *ObserverWaitClock::continuous());

    // --- Pending native registration

    // Nothing on success.
    std::optional<AXObserverSubscriptionError> setupRegistrationSynchronously(
        const AXObserverRegistrationKey& registration, std::uint64_t expectedGeneration,
        const ObserverStateEpoch& expectedEpoch);
    std::optional<AXError> finishPendingRegistrationSynchronously(const AXObserverRegistrationKey& registration,
                                                                  std::uint64_t expectedGeneration,
                                                                  const ObserverStateEpoch& expectedEpoch,
                                                                  bool waiterAlreadyParked);
    NativeRegistrationSetupResult setupRegistrationAsync(const AXObserverRegistrationKey& registration,
                                                         std::uint64_t expectedGeneration);
    void completePendingAdd(const AXObserverRegistrationKey& registration, const PendingAddResolution& resolution);
    bool shouldScheduleUnownedLateRemoval(const AXObserverRegistrationKey& registration) const;

    // --- Native removal and clean-up

    void scheduleNativeRemoval(const AXObserverRegistrationKey& registration, ObserverNativeRegistrationWork cleanup);
    void completePendingRemoval(const AXObserverRegistrationKey& registration, const platform::UUID& id,
                                AXError error);
    bool restartPendingRemovalIfNeeded(const AXObserverRegistrationKey& registration);
    // Returns once the key's pending removal has ended or 0.75 s have passed (a suspension point).
    void finishPendingRemoval(const AXObserverRegistrationKey& registration);
    // `retryFailedAttempt` restarts an attempt that already failed; a caller that has just
    // scheduled the attempt itself passes false, so its own failure is the answer it gets.
    std::optional<bool> finishPendingRemovalSynchronously(const AXObserverRegistrationKey& registration,
                                                          bool retryFailedAttempt = true);

    // --- State (read-only views)

    const AXObserverSubscriptionStore& subscriptionStore() const { return *subscriptionStore_; }
    const std::shared_ptr<ObserverNativeWorkerAdmission>& nativeWorkAdmission() const { return nativeWorkAdmission_; }
    const std::map<std::int32_t, ObserverGeneration>& observerGenerations() const { return observerGenerations_; }
    const std::map<std::int32_t, PendingObserverCreation>& pendingObserverCreations() const {
        return pendingObserverCreations_;
    }
    const std::map<ObserverWorkerKey, platform::UUID>& nativeObserverWorkers() const { return nativeObserverWorkers_; }
    const std::unordered_map<AXObserverRegistrationKey, PendingRegistration>& pendingRegistrations() const {
        return pendingRegistrations_;
    }
    const std::unordered_map<AXObserverRegistrationKey, PendingRemoval>& pendingRemovals() const {
        return pendingRemovals_;
    }
    const std::unordered_map<AXObserverRegistrationKey, NativeRegistrationState>& nativeRegistrationStates() const {
        return nativeRegistrationStates_;
    }
    std::uint64_t globalStateEpoch() const { return globalStateEpoch_; }
    const std::shared_ptr<const ObserverWaitClock>& clock() const { return clock_; }
    const std::map<std::int32_t, std::uint64_t>& processStateEpochs() const { return processStateEpochs_; }

private:
    AXObserverCenter(ObserverSetupOverride observerSetup, ObserverCleanupOverride observerCleanup,
                     ProcessIdentityProvider processIdentityProvider,
                     NativeRegistrationWorkProvider nativeRegistrationWorkProvider,
                     std::shared_ptr<const ObserverWaitClock> clock);
    static std::shared_ptr<AXObserverCenter> adopt(AXObserverCenter* center);
    static void log(AXLogLevel level, std::string message, const char* function);

    AXObserverRegistrationKey registrationKey(std::int32_t pid, const std::optional<Element>& element,
                                              AXNotification notification) const;
    bool hasPendingWork(std::int32_t pid) const;
    void detachObserverSources(std::int32_t pid);
    std::optional<NativeRegistrationState> stateOf(const AXObserverRegistrationKey& registration) const;
    bool generationIs(std::int32_t pid, std::uint64_t generation) const;
    PendingRegistration startPendingAdd(const AXObserverRegistrationKey& registration,
                                        std::uint64_t expectedGeneration,
                                        const std::shared_ptr<platform::ax::Observer>& observer, bool synchronous);
    platform::Task<NativeRegistrationSetupResult> makePendingRegistrationTask(
        const AXObserverRegistrationKey& registration, const PendingAddLaunch& launch);
    void resolveLaunchedPendingAdd(const AXObserverRegistrationKey& registration, const PendingAddLaunch& launch,
                                   const ObserverNativeWork::PendingNativeFirstResult& outcome,
                                   std::optional<std::uint64_t> finalGeneration);
    void completePendingAddRemoval(const AXObserverRegistrationKey& registration,
                                   const PendingAddResolution& resolution, bool stillPending);

    // Replaced whole by a global reset; a delivery in progress keeps the one it started with.
    std::shared_ptr<AXObserverSubscriptionStore> subscriptionStore_;
    const std::shared_ptr<ObserverNativeWorkerAdmission> nativeWorkAdmission_;
    std::vector<AXObserverObjAndPID> observers_;
    std::map<std::int32_t, ObserverGeneration> observerGenerations_;
    std::map<std::int32_t, PendingObserverCreation> pendingObserverCreations_;
    std::map<ObserverWorkerKey, platform::UUID> nativeObserverWorkers_;
    std::unordered_map<AXObserverRegistrationKey, PendingRegistration> pendingRegistrations_;
    std::unordered_map<AXObserverRegistrationKey, PendingRemoval> pendingRemovals_;
    std::unordered_map<AXObserverRegistrationKey, NativeRegistrationState> nativeRegistrationStates_;
    std::uint64_t globalStateEpoch_ = 0;
    std::map<std::int32_t, std::uint64_t> processStateEpochs_;
    ObserverSetupOverride observerSetupOverride_;
    ObserverCleanupOverride observerCleanupOverride_;
    ProcessIdentityProvider processIdentityProvider_;
    NativeRegistrationWorkProvider nativeRegistrationWorkProvider_;
    // Shared with the workers, which may outlive the centre.
    const std::shared_ptr<const ObserverWaitClock> clock_;
};

} // namespace ulmark
