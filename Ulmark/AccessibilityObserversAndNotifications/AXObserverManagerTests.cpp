#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverManager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverCenter.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ManualObserverWaitClock.hpp"

namespace ulmark {
namespace {

using namespace std::chrono_literals;
using platform::MainActor;
using platform::MainQueue;
using platform::sim::Desktop;
using ObserverError = AXObserverManager::ObserverError;

// One call of a manager callback.
struct Call {
    std::string callback;
    bool hasObserver;
    platform::ax::ElementRef element;
    std::string notification;
};

// The centre's native removals answer the scripted codes in turn, then success.
struct ScriptedRemovals {
    std::mutex lock;
    std::deque<AXError> codes;
    AXError next() {
        std::lock_guard guard(lock);
        if (codes.empty()) return AXError::success;
        const AXError code = codes.front();
        codes.pop_front();
        return code;
    }
};

// Everything runs in the main domain; notifications arrive through the main queue, turned by hand.
// The centres' bounded waits run on a clock that stands still: no test here waits out a bound,
// so every wait ends with its work, however loaded the machine.
class ObserverManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor = desktop.launch(platform::testing::editorApp());
        MainActor::run([&] {
            center = AXObserverCenter::make(clock);
            manager = std::make_unique<AXObserverManager>(center);
        });
    }

    void TearDown() override {
        MainActor::run([&] {
            manager.reset();
            center.reset();
            drain();
        });
    }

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

    AXObserverManager::Callback recorder(std::string name) {
        return [this, name](const std::shared_ptr<platform::ax::Observer>& observer,
                            const platform::ax::ElementRef& element, const std::string& notification,
                            const std::optional<platform::Value>&) {
            calls.push_back({name, observer != nullptr, element, notification});
        };
    }
    // A fresh reference to a named element: a new object every time.
    Element element(const std::string& name) { return Element(*desktop.element(editor, name)); }
    // Written as the application's user would, outside every domain.
    void setText(const std::string& text) {
        testing::offTheCallersDomain([&] {
            ASSERT_EQ(platform::ax::backend()->setAttributeValue(*desktop.element(editor, "field"), "AXValue",
                                                                 platform::Value::string(text)),
                      0);
        });
    }
    std::size_t handlersOfEditor() const { return center->subscriptionStore().tokens(editor).size(); }

    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    std::int32_t editor = 0;
    std::shared_ptr<ScriptedRemovals> removals = std::make_shared<ScriptedRemovals>();
    std::shared_ptr<testing::ManualObserverWaitClock> clock = std::make_shared<testing::ManualObserverWaitClock>();
    std::shared_ptr<AXObserverCenter> center;
    std::unique_ptr<AXObserverManager> manager;
    std::vector<Call> calls;
};

TEST_F(ObserverManagerTest, ObservingAPairAgainReplacesItsCallbackWithoutSubscribingAgain) {
    MainActor::run([&] {
        const Element field = element("field");
        manager->addObserver(field, AXNotification::valueChanged, recorder("first"));
        manager->addObserver(field, AXNotification::valueChanged, recorder("second"));
        EXPECT_EQ(handlersOfEditor(), 1u);

        setText("changed");
        ASSERT_TRUE(pumpUntil([&] { return !calls.empty(); }));
        drain();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].callback, "second");
        EXPECT_TRUE(calls[0].hasObserver);
        EXPECT_EQ(calls[0].element, field.underlyingElement);
        EXPECT_EQ(calls[0].notification, "AXValueChanged");
    });
}

TEST_F(ObserverManagerTest, TwoObjectsOfOneElementAreTwoRegistrationsHeardTogether) {
    MainActor::run([&] {
        const Element one = element("field");
        const Element other = element("field");
        ASSERT_FALSE(one.underlyingElement.sameObject(other.underlyingElement));
        manager->addObserver(one, AXNotification::valueChanged, recorder("one"));
        manager->addObserver(other, AXNotification::valueChanged, recorder("other"));
        EXPECT_EQ(handlersOfEditor(), 2u);
        EXPECT_EQ(center->registeredKeys().size(), 1u) << "equal elements share one registration key";

        setText("both");
        ASSERT_TRUE(pumpUntil([&] { return calls.size() == 2; }));
        std::vector<std::string> heard = {calls[0].callback, calls[1].callback};
        std::sort(heard.begin(), heard.end());
        EXPECT_EQ(heard, (std::vector<std::string>{"one", "other"}));
    });
}

TEST_F(ObserverManagerTest, RemovingStopsTheCallbackAndForgetsThePair) {
    MainActor::run([&] {
        const Element field = element("field");
        manager->removeObserver(field, AXNotification::valueChanged); // never observed: nothing happens
        manager->addObserver(field, AXNotification::valueChanged, recorder("field"));
        manager->removeObserver(field, AXNotification::valueChanged);
        EXPECT_EQ(handlersOfEditor(), 0u);
        EXPECT_TRUE(center->nativeRegistrationStates().empty());

        setText("unheard");
        drain();
        EXPECT_TRUE(calls.empty());
        // Forgotten: observing again subscribes again.
        manager->addObserver(field, AXNotification::valueChanged, recorder("again"));
        EXPECT_EQ(handlersOfEditor(), 1u);
    });
}

TEST_F(ObserverManagerTest, ANotRegisteredAnswerForgetsTheRegistrationWithoutError) {
    MainActor::run([&] {
        const Element field = element("field");
        manager->addObserver(field, AXNotification::valueChanged, recorder("field"));
        center->removeAllObservers(); // the token is gone from the centre: it answers -25210
        EXPECT_NO_THROW(manager->removeObserver(field, AXNotification::valueChanged));
        manager->addObserver(field, AXNotification::valueChanged, recorder("again"));
        EXPECT_EQ(handlersOfEditor(), 1u);
    });
}

TEST_F(ObserverManagerTest, AFailedRemovalKeepsTheRegistrationForALaterTry) {
    MainActor::run([&] {
        // Native work whose removals answer the scripted codes.
        center = AXObserverCenter::make(
            AXObserverCenter::ProcessIdentityProvider{},
            [removals = removals](const AXObserverRegistrationKey&, const std::shared_ptr<platform::ax::Observer>&) {
                return ObserverNativeRegistrationWork{[] { return AXError::success; },
                                                      [removals] { return removals->next(); }};
            },
            clock);
        manager = std::make_unique<AXObserverManager>(center);
        const Element field = element("field");
        manager->addObserver(field, AXNotification::valueChanged, recorder("field"));
        {
            std::lock_guard guard(removals->lock);
            removals->codes = {AXError::invalidUIElement};
        }
        try {
            manager->removeObserver(field, AXNotification::valueChanged);
            FAIL() << "a failed removal was reported as done";
        } catch (const ObserverError& error) {
            EXPECT_EQ(error, ObserverError::other("Failed to remove notification: invalidUIElement"));
        }
        EXPECT_EQ(handlersOfEditor(), 1u);

        // Still registered: a second try runs the removal again, which now succeeds.
        manager->removeObserver(field, AXNotification::valueChanged);
        EXPECT_EQ(handlersOfEditor(), 0u);
        manager->addObserver(field, AXNotification::valueChanged, recorder("again"));
        EXPECT_EQ(handlersOfEditor(), 1u);
    });
}

TEST_F(ObserverManagerTest, FailuresToObserveAreTranslated) {
    MainActor::run([&] {
        try {
            manager->addObserver(Element(platform::ax::ElementRef::systemWide()), AXNotification::valueChanged,
                                 recorder("none"));
            FAIL() << "observed an element without a process";
        } catch (const ObserverError& error) {
            EXPECT_EQ(error, ObserverError::other("Could not get PID for element"));
        }

        desktop.setObserverFault(editor, Desktop::ObserverFault::fails);
        try {
            manager->addObserver(element("field"), AXNotification::valueChanged, recorder("none"));
            FAIL() << "observed without an observer";
        } catch (const ObserverError& error) {
            EXPECT_EQ(error, ObserverError::couldNotCreateObserver());
        }
        desktop.setObserverFault(editor, Desktop::ObserverFault::none);

        const Element gone = element("field");
        desktop.quit(editor);
        try {
            manager->addObserver(gone, AXNotification::valueChanged, recorder("none"));
            FAIL() << "observed a process that is gone";
        } catch (const ObserverError& error) {
            EXPECT_EQ(error,
                      ObserverError::other("Could not resolve the process generation for PID " + std::to_string(editor)));
        }
        EXPECT_EQ(center->subscriptionStore().tokens(editor).size(), 0u);
    });
}

TEST_F(ObserverManagerTest, AFailedNativeAddIsReportedWithItsCode) {
    MainActor::run([&] {
        center = AXObserverCenter::make(
            [](std::int32_t, const std::optional<Element>&, AXNotification) { return AXError::notificationUnsupported; },
            [](std::int32_t, const Element&, AXNotification) {}, AXObserverCenter::ProcessIdentityProvider{}, clock);
        manager = std::make_unique<AXObserverManager>(center);
        try {
            manager->addObserver(element("field"), AXNotification::valueChanged, recorder("none"));
            FAIL() << "observed although the add failed";
        } catch (const ObserverError& error) {
            EXPECT_EQ(error, ObserverError::addNotificationFailed(AXError::notificationUnsupported));
        }
    });
}

TEST_F(ObserverManagerTest, RemoveAllForgetsEveryPairAndGivesEveryTokenBack) {
    MainActor::run([&] {
        manager->addObserver(element("field"), AXNotification::valueChanged, recorder("field"));
        manager->addObserver(element("group"), AXNotification::titleChanged, recorder("group"));
        EXPECT_EQ(handlersOfEditor(), 2u);
        manager->removeAllObservers();
        EXPECT_EQ(handlersOfEditor(), 0u);
        setText("unheard");
        drain();
        EXPECT_TRUE(calls.empty());
        manager->removeAllObservers(); // nothing left: still no failure
    });
}

} // namespace
} // namespace ulmark
