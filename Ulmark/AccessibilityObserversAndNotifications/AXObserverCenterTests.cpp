#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverCenter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ManualObserverWaitClock.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/NativeNotificationRegistration.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark {
namespace {

using namespace std::chrono_literals;
using platform::MainActor;
using platform::MainQueue;
using platform::sim::Desktop;
using Scope = AXObserverRegistrationKey::Scope;

// One delivery a handler saw.
struct Delivery {
    std::int32_t pid;
    AXNotification notification;
    platform::ax::ElementRef element;
    bool onMain;
};

std::string detailsOf(const AXObserverCenter::SubscriptionResult& result) {
    const auto* error = std::get_if<AccessibilityError>(&result);
    if (error == nullptr) return "<token>";
    const auto* failed = error->as<AccessibilityError::ObserverSetupFailed>();
    return failed != nullptr ? failed->details : "<other error>";
}

SubscriptionToken tokenOf(const AXObserverCenter::SubscriptionResult& result) {
    const auto* token = std::get_if<SubscriptionToken>(&result);
    EXPECT_NE(token, nullptr) << detailsOf(result);
    return token != nullptr ? *token : SubscriptionToken{platform::UUID::random()};
}

// Everything runs in the main domain; the main queue is turned by hand. The centre's bounds are
// measured on a clock that only the test moves, so no bound passes unless a test says so.
class ObserverCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor = desktop.launch(platform::testing::editorApp());
        mixer = desktop.launch(platform::testing::mixerApp());
        MainActor::run([&] { center = AXObserverCenter::make(clock); });
    }

    void TearDown() override {
        // Every bounded wait a test left behind ends now.
        clock->advance(24h);
        MainActor::run([&] {
            center.reset();
            drain();
        });
        // Held platform calls are let go when the desktop goes; nothing here waits for them.
    }

    // Turns the main queue until `done` holds; false when 10 s pass first.
    template <typename Predicate> static bool pumpUntil(Predicate done) {
        const auto deadline = platform::Deadline::after(10s);
        while (!done()) {
            if (deadline.hasPassed()) return false;
            MainQueue::shared().runOnce(10ms);
        }
        return true;
    }
    static void drain() {
        while (MainQueue::shared().runOnce(0ns)) {
        }
    }

    // Runs `call` in the main domain on a task of its own while this thread passes the centre's
    // bounds in turn: each step waits until a wait towards (now + step) has begun, then moves
    // the clock to it. Waits that begin on different threads at the call's start are named in
    // `begunAtStart` (from the start): the clock stands still until all of them have begun, as
    // one that began after the first step would be measured from the moved clock.
    template <typename F>
    std::invoke_result_t<F> whileAdvancing(std::vector<std::chrono::milliseconds> steps, F call,
                                           std::vector<std::chrono::milliseconds> begunAtStart = {}) {
        using R = std::invoke_result_t<F>;
        const auto start = clock->now();
        auto task = platform::Task<R>::detached([&call] { return MainActor::run(call); });
        for (const std::chrono::milliseconds span : begunAtStart) {
            if (!clock->waitForAlarmAt(start + span)) {
                ADD_FAILURE() << "no wait of " << span.count() << " ms began at the start";
                clock->advance(24h);
                return task.value();
            }
        }
        for (const std::chrono::milliseconds step : steps) {
            if (!clock->advanceToAlarmAfter(step)) {
                ADD_FAILURE() << "no wait of " << step.count() << " ms began";
                clock->advance(24h);
                break;
            }
        }
        return task.value();
    }

    AXObserverCenter::NotificationHandler recorder() {
        return [this](std::int32_t pid, AXNotification notification, const platform::ax::ElementRef& element,
                      const AXStoredNotificationHandler::UserInfo&) {
            deliveries.push_back({pid, notification, element, MainActor::isCurrent()});
        };
    }

    platform::ax::ElementRef node(std::int32_t pid, const std::string& name) { return *desktop.element(pid, name); }

    // Written as the application's user would, outside every domain.
    void setText(std::int32_t pid, const std::string& name, const std::string& text) {
        testing::offTheCallersDomain([&] {
            ASSERT_EQ(
                platform::ax::backend()->setAttributeValue(node(pid, name), "AXValue", platform::Value::string(text)), 0);
        });
    }

    std::int64_t calls(const std::string& function, const std::string& detail = "") const {
        const auto log = desktop.callLog();
        return std::count_if(log.begin(), log.end(), [&](const Desktop::CallRecord& call) {
            return call.function == function && (detail.empty() || call.detail == detail);
        });
    }

    std::uint64_t generation(std::int32_t pid) { return *platform::process::backend()->uniqueIdentity(pid); }

    bool logged(const std::string& message) const {
        const auto messages = logs.messages();
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }

    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    testing::ScopedAXLogCapture logs;
    std::shared_ptr<testing::ManualObserverWaitClock> clock = std::make_shared<testing::ManualObserverWaitClock>();
    std::int32_t editor = 0;
    std::int32_t mixer = 0;
    std::shared_ptr<AXObserverCenter> center;
    std::vector<Delivery> deliveries;
};

TEST_F(ObserverCenterTest, FreshCentreHasNothingAndRefusesMissingOrInvalidPids) {
    MainActor::run([&] {
        EXPECT_TRUE(center->activeObservers().empty());
        EXPECT_TRUE(center->registeredKeys().empty());
        EXPECT_EQ(center->currentStateEpoch(editor), (AXObserverCenter::ObserverStateEpoch{0, 0}));
        EXPECT_FALSE(center->isKeyRegistered(editor, AXNotification::valueChanged));
        EXPECT_EQ(AXObserverCenter::defaultProcessIdentity(0), std::nullopt);
        EXPECT_EQ(AXObserverCenter::defaultProcessIdentity(-4), std::nullopt);
        EXPECT_EQ(AXObserverCenter::defaultProcessIdentity(editor), generation(editor));

        struct Case {
            std::optional<std::int32_t> pid;
            bool asynchronous;
            std::string details;
        };
        const std::vector<Case> cases = {
            {std::nullopt, false,
             "macOS AXObserver requires an application PID; use NotificationWatcher(globalNotification:) for "
             "native global fan-out"},
            {0, false, "macOS AXObserver requires an application PID greater than zero"},
            {-7, true, "macOS AXObserver requires an application PID greater than zero"},
            {987654, false, "Could not resolve the process generation for PID 987654"},
            {987654, true, "Could not resolve the process generation for PID 987654"},
        };
        for (const Case& c : cases) {
            const auto result = c.asynchronous
                                     ? center->subscribeProcessAsync(*c.pid, std::nullopt, AXNotification::valueChanged,
                                                                     recorder())
                                     : center->subscribe(c.pid, std::nullopt, AXNotification::valueChanged, recorder());
            EXPECT_EQ(detailsOf(result), c.details);
        }
        EXPECT_EQ(calls("createObserver"), 0);
        EXPECT_TRUE(center->activeObservers().empty());
        EXPECT_FALSE(center->isKeyRegistered(std::nullopt, AXNotification::valueChanged));
    });
}

TEST_F(ObserverCenterTest, HandlersRunOnTheMainQueueAfterTheCallbackAndSharedKeysShareOneRegistration) {
    MainActor::run([&] {
        const SubscriptionToken first =
            tokenOf(center->subscribe(editor, std::nullopt, AXNotification::valueChanged, recorder()));
        const SubscriptionToken second =
            tokenOf(center->subscribe(editor, std::nullopt, AXNotification::valueChanged, recorder()));
        EXPECT_EQ(calls("createObserver"), 1);
        EXPECT_EQ(calls("addNotification", "AXValueChanged"), 1);
        ASSERT_EQ(center->activeObservers().size(), 1U);
        EXPECT_TRUE(center->activeObservers().front().observer->isRunLoopSourceAttached());
        EXPECT_EQ(center->registeredKeys(),
                  (std::vector<AXNotificationSubscriptionKey>{{editor, AXNotification::valueChanged}}));
        EXPECT_TRUE(center->isKeyRegistered(editor, AXNotification::valueChanged));
        EXPECT_FALSE(center->isKeyRegistered(std::nullopt, AXNotification::valueChanged));

        setText(editor, "field", "Typed");
        ASSERT_TRUE(pumpUntil([&] { return deliveries.size() == 2; }));
        for (const Delivery& delivery : deliveries) {
            EXPECT_EQ(delivery.pid, editor);
            EXPECT_EQ(delivery.notification, AXNotification::valueChanged);
            EXPECT_EQ(delivery.element, node(editor, "field"));
            EXPECT_TRUE(delivery.onMain);
        }

        // The first removal leaves the shared native registration in place.
        center->unsubscribe(first);
        drain();
        EXPECT_EQ(calls("removeNotification"), 0);
        EXPECT_TRUE(center->isKeyRegistered(editor, AXNotification::valueChanged));
        EXPECT_FALSE(logged("No handlers left for PID " + std::to_string(editor) +
                            ", notification: AXValueChanged. Registration removed from subscriptions"));

        center->unsubscribe(second);
        ASSERT_TRUE(pumpUntil([&] { return center->activeObservers().empty(); }));
        EXPECT_EQ(calls("removeNotification", "AXValueChanged"), 1);
        EXPECT_TRUE(center->nativeRegistrationStates().empty());
        EXPECT_TRUE(center->pendingRemovals().empty());
        EXPECT_FALSE(center->isKeyRegistered(editor, AXNotification::valueChanged));
        EXPECT_TRUE(logged("Successfully unsubscribed handler (token: " + second.id.uuidString() + ") for PID " +
                           std::to_string(editor) + ", notification: AXValueChanged"));
        EXPECT_TRUE(logged("Successfully removed notification from AXObserver for PID " + std::to_string(editor) +
                           ", key: AXValueChanged during cleanup"));
    });
}

TEST_F(ObserverCenterTest, ElementScopeHearsItsElementOnlyAndTheApplicationElementMeansProcessScope) {
    MainActor::run([&] {
        std::vector<Delivery> processWide;
        (void)tokenOf(center->subscribe(editor, std::nullopt, AXNotification::valueChanged,
                                        [&](std::int32_t pid, AXNotification notification,
                                            const platform::ax::ElementRef& element,
                                            const AXStoredNotificationHandler::UserInfo&) {
                                            processWide.push_back({pid, notification, element, true});
                                        }));
        (void)tokenOf(center->subscribe(editor, Element(node(editor, "field")), AXNotification::valueChanged,
                                        recorder()));
        // The application element names the process: same key as no element at all.
        (void)tokenOf(center->subscribe(editor, Element(platform::ax::backend()->createApplication(editor)),
                                        AXNotification::valueChanged, [](auto...) {}));
        EXPECT_EQ(calls("addNotification", "AXValueChanged"), 2);
        std::vector<Scope> scopes;
        for (const auto& entry : center->nativeRegistrationStates()) scopes.push_back(entry.first.scope);
        std::sort(scopes.begin(), scopes.end());
        EXPECT_EQ(scopes, (std::vector<Scope>{Scope::process, Scope::element}));

        setText(editor, "secret", "other");
        ASSERT_TRUE(pumpUntil([&] { return processWide.size() == 1; }));
        drain();
        EXPECT_TRUE(deliveries.empty());

        // Each native registration that matches calls back once, and every callback reaches all
        // handlers of its pid and notification that match the element.
        setText(editor, "field", "mine");
        ASSERT_TRUE(pumpUntil([&] { return deliveries.size() == 2 && processWide.size() == 3; }));
        for (const Delivery& delivery : deliveries) EXPECT_EQ(delivery.element, node(editor, "field"));
    });
}

TEST_F(ObserverCenterTest, UnknownTokensAreRefusedAndLogged) {
    MainActor::run([&] {
        const SubscriptionToken unknown{platform::UUID::random()};
        try {
            center->unsubscribe(unknown);
            ADD_FAILURE() << "an unknown token was accepted";
        } catch (const AccessibilityError& error) {
            const auto* notFound = error.as<AccessibilityError::TokenNotFound>();
            ASSERT_NE(notFound, nullptr);
            EXPECT_EQ(notFound->tokenId, unknown.id);
        }
        EXPECT_TRUE(logged("Unsubscribe failed: Token ID " + unknown.id.uuidString() + " not found."));
        EXPECT_EQ(center->unsubscribeCompatibility(unknown), AXError::notificationNotRegistered);
    });
}

TEST_F(ObserverCenterTest, ReusedPidDropsTheOldGenerationBeforeSubscribingAgain) {
    MainActor::run([&] {
        const SubscriptionToken old =
            tokenOf(center->subscribe(editor, std::nullopt, AXNotification::valueChanged, recorder()));
        const auto oldObserver = center->activeObservers().front().observer;
        const auto oldEpoch = center->currentStateEpoch(editor);

        desktop.quit(editor);
        auto again = platform::testing::editorApp();
        again.pid = editor;
        ASSERT_EQ(desktop.launch(again), editor);

        const SubscriptionToken fresh =
            tokenOf(center->subscribe(editor, std::nullopt, AXNotification::valueChanged, recorder()));
        EXPECT_TRUE(logged("Reset stale AXObserver generation for PID " + std::to_string(editor) +
                           "; removed 1 logical subscriptions"));
        EXPECT_NE(center->currentStateEpoch(editor), oldEpoch);
        EXPECT_FALSE(oldObserver->isRunLoopSourceAttached());
        ASSERT_EQ(center->activeObservers().size(), 1U);
        EXPECT_NE(center->activeObservers().front().observer, oldObserver);
        EXPECT_EQ(center->observerGenerations().at(editor).startIdentity, generation(editor));
        EXPECT_THROW(center->unsubscribe(old), AccessibilityError);

        setText(editor, "field", "new process");
        ASSERT_TRUE(pumpUntil([&] { return deliveries.size() == 1; }));
        center->unsubscribe(fresh);

        desktop.quit(mixer);
        EXPECT_EQ(detailsOf(center->subscribe(mixer, std::nullopt, AXNotification::valueChanged, recorder())),
                  "Could not resolve the process generation for PID " + std::to_string(mixer));
    });
}

TEST_F(ObserverCenterTest, HungObserverCreationTimesOutAndHoldsItsWorkerUntilTheCallReturns) {
    desktop.setHung(editor, true);
    const auto timedOut = [&] {
        const auto result = center->subscribeStored(editor, std::nullopt, AXNotification::valueChanged,
                                                    AXStoredNotificationHandler::standard(recorder()));
        const auto* error = std::get_if<AXObserverSubscriptionError>(&result);
        return error != nullptr && error->is<AXObserverSubscriptionError::ObserverCreationFailed>() &&
               error->as<AXObserverSubscriptionError::ObserverCreationFailed>()->pid == editor;
    };
    // The creation's 0.5 s pass while its caller still waits within its 0.75 s.
    EXPECT_TRUE(whileAdvancing({500ms}, timedOut));
    MainActor::run([&] {
        EXPECT_TRUE(logged("Timed out creating observer for PID " + std::to_string(editor)));
        EXPECT_EQ(center->nativeWorkAdmission()->activeWorkerCount(), 1);

        // The first creation's thread is still inside the platform: no second one is started.
        EXPECT_TRUE(timedOut());
        EXPECT_EQ(center->nativeWorkAdmission()->activeWorkerCount(), 1);
        EXPECT_EQ(center->nativeObserverWorkers().size(), 1U);
    });
    desktop.waitUntilBlocked(editor, 1);
    desktop.setHung(editor, false);
    MainActor::run([&] {
        ASSERT_TRUE(pumpUntil([&] { return center->nativeObserverWorkers().empty(); }));
        EXPECT_EQ(center->nativeWorkAdmission()->activeWorkerCount(), 0);
        // The observer that came too late was dropped, never attached.
        EXPECT_TRUE(center->activeObservers().empty());
        (void)tokenOf(center->subscribe(editor, std::nullopt, AXNotification::valueChanged, recorder()));
        EXPECT_EQ(calls("createObserver"), 2);
    });
}

TEST_F(ObserverCenterTest, WithSevenWorkersCountedOrdinaryWorkIsRefusedAndRemovalTakesTheEighthPlace) {
    MainActor::run([&] {
        const SubscriptionToken title =
            tokenOf(center->subscribe(editor, std::nullopt, AXNotification::titleChanged, recorder()));
        const auto admission = center->nativeWorkAdmission();
        for (int place = 0; place < 7; ++place) ASSERT_TRUE(admission->tryAcquire());
        platform::ScopeExit giveBack([&]() noexcept {
            for (int place = 0; place < 7; ++place) admission->release();
        });

        EXPECT_EQ(detailsOf(center->subscribe(mixer, std::nullopt, AXNotification::valueChanged, recorder())),
                  "Could not create AXObserver for PID " + std::to_string(mixer));
        EXPECT_TRUE(logged("Timed out creating observer for PID " + std::to_string(mixer)));

        EXPECT_EQ(detailsOf(center->subscribe(editor, std::nullopt, AXNotification::valueChanged, recorder())),
                  "Failed to setup underlying AXObserver for PID " + std::to_string(editor) +
                      " notification AXValueChanged (AXError -25204)");
        EXPECT_TRUE(logged("AXObserver notification AXValueChanged for PID " + std::to_string(editor) +
                           ", status: error -25204"));
        EXPECT_EQ(calls("createObserver"), 1);
        EXPECT_EQ(calls("addNotification", "AXValueChanged"), 0);

        EXPECT_EQ(center->unsubscribeCompatibility(title), AXError::success);
        EXPECT_EQ(calls("removeNotification", "AXTitleChanged"), 1);
        EXPECT_TRUE(center->activeObservers().empty());
    });
}

// Native adds on the simulated desktop that an application answering slowly holds back: the add
// of a notification the test holds reaches the platform only once the test lets it go.
class SlowAddTest : public ObserverCenterTest {
protected:
    struct Hold {
        platform::Event started;
        platform::Event released;
    };
    struct Holds {
        std::mutex lock;
        std::map<std::string, std::shared_ptr<Hold>> byNotification;

        std::shared_ptr<Hold> hold(AXNotification notification) {
            auto made = std::make_shared<Hold>();
            std::lock_guard guard(lock);
            byNotification.insert_or_assign(std::string(platform::rawValue(notification)), made);
            return made;
        }
        std::shared_ptr<Hold> of(const std::string& notification) {
            std::lock_guard guard(lock);
            const auto found = byNotification.find(notification);
            return found == byNotification.end() ? nullptr : found->second;
        }
    };

    void SetUp() override {
        editor = desktop.launch(platform::testing::editorApp());
        MainActor::run([&] {
            center = AXObserverCenter::make(
                AXObserverCenter::ProcessIdentityProvider{},
                [holds = holds](const AXObserverRegistrationKey& key,
                                const std::shared_ptr<platform::ax::Observer>& observer) {
                    static int reference = 0;
                    const bool processScope = key.scope == Scope::process;
                    const NativeNotificationRegistration native{
                        observer,
                        processScope ? platform::ax::backend()->createApplication(key.subscription.pid)
                                     : key.element.underlyingElement,
                        std::string(platform::rawValue(key.subscription.notification)), &reference, processScope};
                    ObserverNativeRegistrationWork work = native.work();
                    work.add = [add = work.add, hold = holds->of(std::string(
                                                    platform::rawValue(key.subscription.notification)))] {
                        if (hold) {
                            hold->started.set();
                            (void)hold->released.wait(platform::Deadline::after(10s));
                        }
                        return add();
                    };
                    return work;
                },
                clock);
        });
    }

    void TearDown() override {
        std::lock_guard guard(holds->lock);
        for (const auto& entry : holds->byNotification) entry.second->released.set();
        ObserverCenterTest::TearDown();
    }

    // Runs `call` in the main domain on a task of its own; once the held add has started, the
    // waits in `begunAtStart` have begun (the caller's own, which it may start only after the
    // add's thread is inside its race) and the add's 0.5 s race has passed, passes each further
    // bound in `steps` and then lets the add land.
    template <typename F>
    std::invoke_result_t<F> landingLate(const std::shared_ptr<Hold>& hold, std::vector<std::chrono::milliseconds> steps,
                                        F call, std::vector<std::chrono::milliseconds> begunAtStart = {}) {
        using R = std::invoke_result_t<F>;
        const auto start = clock->now();
        auto task = platform::Task<R>::detached([&call] { return MainActor::run(call); });
        EXPECT_TRUE(hold->started.wait(platform::Deadline::after(10s)));
        for (const std::chrono::milliseconds span : begunAtStart) {
            EXPECT_TRUE(clock->waitForAlarmAt(start + span)) << "no wait of " << span.count() << " ms began at the start";
        }
        EXPECT_TRUE(clock->advanceToAlarmAfter(500ms));
        for (const std::chrono::milliseconds step : steps) {
            EXPECT_TRUE(clock->waitForAlarmAt(clock->now() + step));
        }
        hold->released.set();
        return task.value();
    }

    std::shared_ptr<Holds> holds = std::make_shared<Holds>();
};

TEST_F(SlowAddTest, AddThatLandsWhileItsCallerStillWaitsIsKept) {
    // The synchronous caller is still parked within its 2 s when the add lands after its 0.5 s
    // race.
    const SubscriptionToken synchronous = landingLate(
        holds->hold(AXNotification::valueChanged), {1500ms},
        [&] {
            return tokenOf(
                center->subscribe(editor, Element(node(editor, "field")), AXNotification::valueChanged, recorder()));
        },
        {2000ms});
    // The asynchronous caller joins the add it started and is inside its 0.75 s wait then.
    const SubscriptionToken asynchronous = landingLate(holds->hold(AXNotification::titleChanged), {750ms}, [&] {
        return tokenOf(center->subscribeProcessAsync(editor, std::nullopt, AXNotification::titleChanged, recorder()));
    });
    MainActor::run([&] {
        EXPECT_EQ(calls("addNotification", "AXValueChanged"), 1);
        EXPECT_EQ(calls("addNotification", "AXTitleChanged"), 1);
        EXPECT_EQ(center->nativeRegistrationStates().size(), 2U);
        EXPECT_TRUE(center->pendingRegistrations().empty());

        setText(editor, "field", "heard");
        ASSERT_TRUE(pumpUntil([&] { return deliveries.size() == 1; }));
        center->unsubscribe(synchronous);
        center->unsubscribe(asynchronous);
    });
}

TEST_F(SlowAddTest, LateAddThatNobodyWaitsForAnyMoreIsRolledBack) {
    MainActor::run(
        [&] { (void)tokenOf(center->subscribe(editor, std::nullopt, AXNotification::titleChanged, recorder())); });
    const std::shared_ptr<Hold> hold = holds->hold(AXNotification::valueChanged);
    auto subscribing = platform::Task<std::string>::detached([&] {
        return MainActor::run([&] {
            return detailsOf(center->subscribeProcessAsync(editor, Element(node(editor, "field")),
                                                           AXNotification::valueChanged, recorder()));
        });
    });
    ASSERT_TRUE(hold->started.wait(platform::Deadline::after(10s)));
    // The add's 0.5 s race, then two joined waits of 0.75 s each, the second ending at the 2 s.
    for (const auto step : {500ms, 750ms, 750ms}) EXPECT_TRUE(clock->advanceToAlarmAfter(step));
    EXPECT_EQ(subscribing.value(), "Timed out registering a bounded AXObserver for PID " + std::to_string(editor));
    hold->released.set();
    MainActor::run([&] {
        ASSERT_TRUE(pumpUntil([&] {
            return calls("removeNotification", "AXValueChanged") == 1 && center->pendingRemovals().empty();
        }));
        EXPECT_EQ(calls("addNotification", "AXValueChanged"), 1);
        EXPECT_TRUE(logged("AXObserver notification AXValueChanged for PID " + std::to_string(editor) +
                           ", status: success"));
        EXPECT_TRUE(center->pendingRegistrations().empty());
        EXPECT_EQ(center->nativeRegistrationStates().size(), 1U);
        EXPECT_FALSE(center->isKeyRegistered(editor, AXNotification::valueChanged));
        // The observer stays for the title subscription.
        EXPECT_EQ(center->activeObservers().size(), 1U);
    });
}

// Native adds and removals scripted by code, on the real observer; the process generation the
// synchronous path reads can be changed by the test.
class ScriptedWorkTest : public ObserverCenterTest {
protected:
    struct Script {
        std::mutex lock;
        std::deque<AXError> addCodes;
        std::deque<AXError> removeCodes;
        std::int64_t removals = 0;
        // Runs inside the native add, before it answers.
        std::function<void()> duringAdd;

        AXError add() {
            std::function<void()> hook;
            AXError code = AXError::success;
            {
                std::lock_guard guard(lock);
                hook = duringAdd;
                if (!addCodes.empty()) {
                    code = addCodes.front();
                    addCodes.pop_front();
                }
            }
            if (hook) hook();
            return code;
        }
        AXError remove() {
            std::lock_guard guard(lock);
            ++removals;
            if (removeCodes.empty()) return AXError::success;
            const AXError code = removeCodes.front();
            removeCodes.pop_front();
            return code;
        }
        std::int64_t removalCount() {
            std::lock_guard guard(lock);
            return removals;
        }
    };

    void SetUp() override {
        editor = desktop.launch(platform::testing::editorApp());
        identity->store(generation(editor));
        MainActor::run([&] {
            center = AXObserverCenter::make(
                [identity = identity](std::int32_t) -> std::optional<std::uint64_t> { return identity->load(); },
                [script = script](const AXObserverRegistrationKey&, const std::shared_ptr<platform::ax::Observer>&) {
                    return ObserverNativeRegistrationWork{[script] { return script->add(); },
                                                          [script] { return script->remove(); }};
                },
                clock);
        });
    }

    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::shared_ptr<std::atomic<std::uint64_t>> identity = std::make_shared<std::atomic<std::uint64_t>>(0);
};

TEST_F(ScriptedWorkTest, FailedRemovalStaysUntilRestartedAndNotRegisteredCountsAsDone) {
    struct Case {
        std::vector<AXError> codes;
        std::int64_t attemptsAfterUnsubscribe;
        bool pendingAfterFirstAttempt;
        std::optional<bool> synchronousFinish;
        std::int64_t attemptsAtEnd;
    };
    const std::vector<Case> cases = {
        {{AXError::success}, 1, false, std::nullopt, 1},
        {{AXError::notificationNotRegistered}, 1, false, std::nullopt, 1},
        {{AXError::invalidUIElement, AXError::success}, 1, true, true, 2},
        {{AXError::invalidUIElement, AXError::invalidUIElement}, 1, true, false, 2},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE("case " + std::to_string(index));
        MainActor::run([&] {
            logs.clear();
            {
                std::lock_guard guard(script->lock);
                script->removeCodes.assign(c.codes.begin(), c.codes.end());
                script->removals = 0;
            }
            const SubscriptionToken token =
                tokenOf(center->subscribe(editor, std::nullopt, AXNotification::valueChanged, recorder()));
            const AXObserverRegistrationKey key = center->nativeRegistrationStates().begin()->first;
            center->unsubscribe(token);
            ASSERT_TRUE(pumpUntil([&] {
                const auto pending = center->pendingRemovals().find(key);
                return pending == center->pendingRemovals().end() || pending->second.completion->result().has_value();
            }));
            drain();
            EXPECT_EQ(script->removalCount(), c.attemptsAfterUnsubscribe);
            EXPECT_EQ(center->pendingRemovals().count(key) == 1, c.pendingAfterFirstAttempt);
            EXPECT_EQ(center->finishPendingRemovalSynchronously(key), c.synchronousFinish);
            EXPECT_EQ(script->removalCount(), c.attemptsAtEnd);
            // Only a removal that ended in 0 or -25210 is finished, and logged as a success.
            const bool finished = center->pendingRemovals().count(key) == 0;
            EXPECT_EQ(finished, c.synchronousFinish.value_or(true));
            EXPECT_EQ(logged("Successfully removed notification from AXObserver for PID " + std::to_string(editor) +
                             ", key: AXValueChanged during cleanup"),
                      finished);
            center->removeAllObservers();
        });
    }
}

TEST_F(ObserverCenterTest, ResetsChangeTheEpochAndForgetEverythingOnlyWhenTheyApply) {
    MainActor::run([&] {
        const SubscriptionToken token =
            tokenOf(center->subscribe(editor, std::nullopt, AXNotification::valueChanged, recorder()));
        (void)tokenOf(center->subscribe(mixer, std::nullopt, AXNotification::valueChanged, recorder()));
        const auto before = center->currentStateEpoch(editor);

        center->resetObserverGeneration(editor, generation(editor) + 1);
        EXPECT_EQ(center->currentStateEpoch(editor), before);
        EXPECT_EQ(center->activeObservers().size(), 2U);

        const auto observers = center->activeObservers();
        center->removeAllObservers();
        EXPECT_NE(center->currentStateEpoch(editor), before);
        EXPECT_NE(center->currentStateEpoch(mixer), before);
        EXPECT_TRUE(center->activeObservers().empty());
        EXPECT_TRUE(center->registeredKeys().empty());
        for (const auto& entry : observers) EXPECT_FALSE(entry.observer->isRunLoopSourceAttached());
        EXPECT_THROW(center->unsubscribe(token), AccessibilityError);
        // Nothing is removed natively by a global reset.
        EXPECT_EQ(calls("removeNotification"), 0);
    });
}

TEST_F(ObserverCenterTest, CallbacksWithoutReferenceOrWithUnknownNamesCallNoHandler) {
    MainActor::run([&] {
        (void)tokenOf(center->subscribe(editor, std::nullopt, AXNotification::valueChanged, recorder()));
        const auto observer = center->activeObservers().front().observer;
        const auto callback = center->makeObserverCallback();
        int marker = 0;

        callback(observer, node(editor, "field"), "AXValueChanged", std::nullopt, nullptr);
        center->handleObserverCallback({observer, node(editor, "field"), "AXNoSuchThing", std::nullopt});
        drain();
        EXPECT_TRUE(deliveries.empty());
        EXPECT_TRUE(logged("Received unknown notification string: AXNoSuchThing, for PID " + std::to_string(editor) +
                           ", Cannot call handler"));

        callback(observer, node(editor, "field"), "AXValueChanged", std::nullopt, &marker);
        // Handlers run later, never inside the callback.
        EXPECT_TRUE(deliveries.empty());
        drain();
        EXPECT_EQ(deliveries.size(), 1U);
    });
}

TEST_F(ObserverCenterTest, DestroyedCentreDetachesItsObserversAndLateCallbacksDoNothing) {
    MainActor::run([&] {
        (void)tokenOf(center->subscribe(editor, std::nullopt, AXNotification::valueChanged, recorder()));
        const auto observer = center->activeObservers().front().observer;
        const auto callback = center->makeObserverCallback();
        int marker = 0;
        center.reset();

        EXPECT_FALSE(observer->isRunLoopSourceAttached());
        setText(editor, "field", "after");
        callback(observer, node(editor, "field"), "AXValueChanged", std::nullopt, &marker);
        drain();
        EXPECT_TRUE(deliveries.empty());
    });
}

TEST_F(ObserverCenterTest, InjectedSetupAndCleanupReplaceNativeWork) {
    std::vector<std::string> cleaned;
    MainActor::run([&] {
        AXError setupCode = AXError::success;
        center = AXObserverCenter::make(
            [&](std::int32_t, const std::optional<Element>&, AXNotification) { return setupCode; },
            [&](std::int32_t pid, const Element&, AXNotification notification) {
                cleaned.push_back(std::to_string(pid) + " " + std::string(platform::rawValue(notification)));
            },
            AXObserverCenter::ProcessIdentityProvider{});
        const SubscriptionToken token =
            tokenOf(center->subscribe(editor, std::nullopt, AXNotification::windowMoved, recorder()));
        EXPECT_EQ(calls("createObserver"), 0);
        EXPECT_EQ(center->nativeRegistrationStates().size(), 1U);
        EXPECT_EQ(center->unsubscribeCompatibility(token), AXError::success);
        EXPECT_EQ(cleaned, (std::vector<std::string>{std::to_string(editor) + " AXWindowMoved"}));
        EXPECT_TRUE(center->nativeRegistrationStates().empty());

        setupCode = AXError::failure;
        EXPECT_EQ(detailsOf(center->subscribeProcessAsync(editor, std::nullopt, AXNotification::windowMoved,
                                                          recorder())),
                  "Failed to setup underlying AXObserver for PID " + std::to_string(editor) +
                      " notification AXWindowMoved (AXError -25200)");
    });
}

TEST_F(ScriptedWorkTest, FailedAddFailsAtOnceAndTearsTheUnusedObserverDown) {
    MainActor::run([&] {
        {
            std::lock_guard guard(script->lock);
            script->addCodes = {AXError::failure, AXError::failure};
        }
        EXPECT_EQ(detailsOf(center->subscribeProcessAsync(editor, std::nullopt, AXNotification::valueChanged,
                                                          recorder())),
                  "Failed to setup bounded AXObserver for PID " + std::to_string(editor) +
                      " notification AXValueChanged (AXError -25200)");
        EXPECT_TRUE(logged("AXObserver notification AXValueChanged for PID " + std::to_string(editor) +
                           ", status: error -25200"));
        EXPECT_TRUE(center->activeObservers().empty());
        ASSERT_TRUE(pumpUntil([&] { return center->nativeObserverWorkers().empty(); }));
        EXPECT_EQ(detailsOf(center->subscribe(editor, std::nullopt, AXNotification::valueChanged, recorder())),
                  "Failed to setup underlying AXObserver for PID " + std::to_string(editor) +
                      " notification AXValueChanged (AXError -25200)");
        EXPECT_TRUE(center->activeObservers().empty());
        EXPECT_TRUE(center->pendingRegistrations().empty());
        EXPECT_TRUE(center->nativeRegistrationStates().empty());
    });
}

TEST_F(ScriptedWorkTest, AddWhoseProcessChangedMeanwhileIsUndoneAndTheGenerationReset) {
    {
        std::lock_guard guard(script->lock);
        script->duringAdd = [identity = identity] { identity->store(identity->load() + 1); };
    }
    MainActor::run([&] {
        EXPECT_EQ(detailsOf(center->subscribe(editor, std::nullopt, AXNotification::valueChanged, recorder())),
                  "Failed to setup underlying AXObserver for PID " + std::to_string(editor) +
                      " notification AXValueChanged (AXError -25204)");
        EXPECT_TRUE(logged("Reset stale AXObserver generation for PID " + std::to_string(editor) +
                           "; removed 0 logical subscriptions"));
        ASSERT_TRUE(pumpUntil([&] { return script->removalCount() == 1 && center->pendingRemovals().empty(); }));
        EXPECT_TRUE(center->nativeRegistrationStates().empty());
        EXPECT_TRUE(center->activeObservers().empty());
        EXPECT_TRUE(center->observerGenerations().empty());
    });
}

TEST_F(ScriptedWorkTest, SecondSynchronousSubscriberWaitsForTheAddTheFirstIsParkedOn) {
    auto started = std::make_shared<platform::Event>();
    auto release = std::make_shared<platform::Event>();
    {
        std::lock_guard guard(script->lock);
        script->duringAdd = [started, release] {
            started->set();
            (void)release->wait(platform::Deadline::after(10s));
        };
    }
    const auto subscribeFromTask = [&] {
        return platform::Task<std::string>::detached([this] {
            return MainActor::run([&] {
                return detailsOf(center->subscribe(editor, std::nullopt, AXNotification::valueChanged, [](auto...) {}));
            });
        });
    };
    auto first = subscribeFromTask();
    // The add starts only once its caller is parked on it.
    ASSERT_TRUE(started->wait(platform::Deadline::after(10s)));
    const auto completion = MainActor::run([&] { return center->pendingRegistrations().begin()->second.completion; });
    auto second = subscribeFromTask();
    // The add answers only once the second caller waits for its verdict too: both callers' 2 s
    // waits have begun (the second's once it is counted as a waiter).
    ASSERT_TRUE(clock->waitForAlarmAt(clock->now() + 2s, 2));
    EXPECT_EQ(completion->resolved()->waiterCount(), 1);
    release->set();
    EXPECT_EQ(first.value(), "<token>");
    EXPECT_EQ(second.value(), "<token>");
    MainActor::run([&] {
        EXPECT_EQ(center->nativeRegistrationStates().size(), 1U);
        EXPECT_EQ(center->subscriptionStore().handlerCount(center->nativeRegistrationStates().begin()->first), 2);
    });
}

TEST_F(ObserverCenterTest, ObserverCreationFailuresAreLoggedWithTheirCode) {
    struct Case {
        Desktop::ObserverFault fault;
        std::int32_t code;
        std::string line;
    };
    const std::vector<Case> cases = {
        {Desktop::ObserverFault::fails, -25211, "Failed to create observer for PID " + std::to_string(editor) +
                                                    ", error: -25211"},
        {Desktop::ObserverFault::succeedsWithoutObserver, 0,
         "Failed to create observer for PID " + std::to_string(editor) + ", error: 0"},
    };
    for (const Case& c : cases) {
        desktop.setObserverFault(editor, c.fault, c.code);
        MainActor::run([&] {
            EXPECT_EQ(detailsOf(center->subscribe(editor, std::nullopt, AXNotification::valueChanged, recorder())),
                      "Could not create AXObserver for PID " + std::to_string(editor));
            EXPECT_TRUE(logged(c.line)) << c.line;
            EXPECT_TRUE(center->activeObservers().empty());
            // Until its worker is known to have returned, the next creation for this process
            // would be timed out at once.
            ASSERT_TRUE(pumpUntil([&] { return center->nativeObserverWorkers().empty(); }));
        });
    }
}

TEST_F(ObserverCenterTest, HungRemovalKeepsTheHandlerAndHoldsBackNewSubscriptionsOfTheKey) {
    const std::string pid = std::to_string(editor);
    SubscriptionToken token{};
    MainActor::run([&] {
        token = tokenOf(center->subscribe(editor, std::nullopt, AXNotification::valueChanged, recorder()));
    });
    desktop.setHung(editor, true);
    // The removal's 0.5 s race, then the caller's 0.75 s; the removal's own thread can reach its
    // wait before the caller reaches its own.
    EXPECT_EQ(whileAdvancing({500ms, 250ms}, [&] { return center->unsubscribeCompatibility(token); }, {750ms}),
              AXError::cannotComplete);
    MainActor::run([&] {
        EXPECT_TRUE(center->isKeyRegistered(editor, AXNotification::valueChanged));
        EXPECT_EQ(center->pendingRemovals().size(), 1U);
    });
    EXPECT_EQ(whileAdvancing({750ms},
                             [&] {
                                 return detailsOf(
                                     center->subscribe(editor, std::nullopt, AXNotification::valueChanged, recorder()));
                             }),
              "Timed out awaiting observer cleanup for PID " + pid);
    // Each attempt waits 0.75 s for the removal; the third ends past the 2 s.
    EXPECT_EQ(whileAdvancing({750ms, 750ms, 750ms},
                             [&] {
                                 return detailsOf(center->subscribeProcessAsync(
                                     editor, std::nullopt, AXNotification::valueChanged, recorder()));
                             }),
              "Timed out registering a bounded AXObserver for PID " + pid);
    desktop.setHung(editor, false);
    MainActor::run([&] {
        ASSERT_TRUE(pumpUntil([&] { return center->pendingRemovals().empty(); }));
        EXPECT_TRUE(center->nativeRegistrationStates().empty());
        // The removal is known to be done now, so the handler goes too.
        EXPECT_EQ(center->unsubscribeCompatibility(token), AXError::success);
        EXPECT_FALSE(center->isKeyRegistered(editor, AXNotification::valueChanged));
        EXPECT_TRUE(center->activeObservers().empty());
        EXPECT_EQ(calls("removeNotification", "AXValueChanged"), 1);
    });
}

TEST_F(ObserverCenterTest, AsynchronousCreationForAPidReusedMeanwhileIsDiscarded) {
    desktop.setHung(editor, true);
    // Replaces the process while its observer is being created.
    auto replaced = platform::Task<std::int32_t>::detached([&] {
        desktop.waitUntilBlocked(editor, 1);
        desktop.quit(editor);
        auto again = platform::testing::editorApp();
        again.pid = editor;
        return desktop.launch(again);
    });
    MainActor::run([&] {
        EXPECT_EQ(detailsOf(center->subscribeProcessAsync(editor, std::nullopt, AXNotification::valueChanged,
                                                          recorder())),
                  "Failed to setup bounded AXObserver for PID " + std::to_string(editor) +
                      " notification AXValueChanged (AXError -25200)");
        EXPECT_TRUE(logged("Discarded AXObserver creation for reused or terminated PID " + std::to_string(editor)));
        EXPECT_TRUE(center->activeObservers().empty());
        EXPECT_TRUE(center->observerGenerations().empty());
    });
    EXPECT_EQ(replaced.value(), editor);
}

TEST_F(ObserverCenterTest, SubscriptionsArrivingWhileTheObserverIsCreatedShareOneCreation) {
    // The process holds the first subscription's observer creation until the later ones have
    // arrived; the last, synchronous one lets it go from inside its own wait for that creation.
    desktop.setHung(editor, true);
    const auto subscribeFromTask = [&](AXNotification notification) {
        return platform::Task<std::string>::detached([this, notification] {
            return MainActor::run([&] {
                return detailsOf(center->subscribeProcessAsync(editor, std::nullopt, notification, [](auto...) {}));
            });
        });
    };
    auto first = subscribeFromTask(AXNotification::valueChanged);
    desktop.waitUntilBlocked(editor, 1);
    auto second = subscribeFromTask(AXNotification::titleChanged);
    MainActor::run([&] {
        // Served only once this caller turns the main queue, which it first does while it waits
        // for the creation that is under way.
        MainQueue::shared().async([this] { desktop.setHung(editor, false); });
        EXPECT_EQ(detailsOf(center->subscribe(editor, std::nullopt, AXNotification::focusedUIElementChanged,
                                              recorder())),
                  "<token>");
    });
    EXPECT_EQ(first.value(), "<token>");
    EXPECT_EQ(second.value(), "<token>");
    EXPECT_EQ(calls("createObserver"), 1);
    MainActor::run([&] {
        EXPECT_EQ(center->activeObservers().size(), 1U);
        EXPECT_TRUE(center->isKeyRegistered(editor, AXNotification::valueChanged));
        EXPECT_TRUE(center->isKeyRegistered(editor, AXNotification::titleChanged));
        EXPECT_TRUE(center->isKeyRegistered(editor, AXNotification::focusedUIElementChanged));
    });
}

TEST_F(ObserverCenterTest, WithAllEightPlacesTakenARemovalGivesUpAndIsRestartedLater) {
    const SubscriptionToken token = MainActor::run(
        [&] { return tokenOf(center->subscribe(editor, std::nullopt, AXNotification::valueChanged, recorder())); });
    const auto admission = center->nativeWorkAdmission();
    for (int place = 0; place < 7; ++place) ASSERT_TRUE(admission->tryAcquire());
    ASSERT_TRUE(admission->acquireCleanup(0s));
    std::int64_t held = 8;
    platform::ScopeExit giveBack([&]() noexcept {
        for (; held > 0; --held) admission->release();
    });
    // No place came within the removal's 0.5 s: nothing was called and the handler stays.
    EXPECT_EQ(whileAdvancing({500ms}, [&] { return center->unsubscribeCompatibility(token); }),
              AXError::cannotComplete);
    MainActor::run([&] {
        EXPECT_EQ(calls("removeNotification"), 0);
        EXPECT_TRUE(center->isKeyRegistered(editor, AXNotification::valueChanged));

        admission->release();
        --held;
        EXPECT_EQ(center->unsubscribeCompatibility(token), AXError::success);
        EXPECT_EQ(calls("removeNotification", "AXValueChanged"), 1);
        EXPECT_FALSE(center->isKeyRegistered(editor, AXNotification::valueChanged));
        EXPECT_TRUE(center->activeObservers().empty());
    });
}

} // namespace
} // namespace ulmark
