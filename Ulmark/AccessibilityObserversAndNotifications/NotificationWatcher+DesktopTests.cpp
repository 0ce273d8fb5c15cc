#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/NotificationWatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverCenter.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXWorkspaceApplicationMonitor.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ManualObserverWaitClock.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

// Watchers over the real observer centre and the simulated desktop.

namespace ulmark {
namespace {

using namespace std::chrono_literals;
using platform::MainActor;
using platform::sim::Desktop;

struct Delivery {
    std::string watcher;
    std::int32_t pid;
    AXNotification notification;
    platform::ax::ElementRef element;
    bool onMain;
};

// The fixture's centre runs its bounded waits on a clock that stands still: no test of it waits
// out a bound, so a worker thread that starts late under load never turns a subscription into a
// time-out.
class WatcherOnDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor = desktop.launch(platform::testing::editorApp());
        mixer = desktop.launch(platform::testing::mixerApp());
        MainActor::run([&] { center = AXObserverCenter::make(clock); });
    }
    void TearDown() override {
        MainActor::run([&] {
            for (const auto& watcher : watchers) watcher->stop();
            for (const auto& sleep : sleeps) sleep->deliverIfFirst(true);
            watchers.clear();
            // Native removals still under way need the desktop; let them end while it is here.
            EXPECT_TRUE(settleUntil([&] { return center->pendingRemovals().empty(); }));
            center.reset();
        });
    }

    // Waits in slices that free the main domain, so that the watchers' tasks, the monitor's
    // reports and the deliveries (all main-domain work) run meanwhile; false after 10 s.
    template <typename Predicate> static bool settleUntil(Predicate done) {
        const auto deadline = platform::Deadline::after(10s);
        while (!done()) {
            if (deadline.hasPassed()) return false;
            platform::Event().wait(platform::Deadline::after(10ms));
        }
        return true;
    }

    NotificationWatcher::NotificationHandler recorder(std::string name) {
        return [this, name](std::int32_t pid, AXNotification notification, const platform::ax::ElementRef& element,
                            const AXObservationRegistry::UserInfo&) {
            deliveries.push_back({name, pid, notification, element, MainActor::isCurrent()});
        };
    }
    std::shared_ptr<NotificationWatcher> keep(std::shared_ptr<NotificationWatcher> watcher) {
        watchers.push_back(watcher);
        return watcher;
    }
    // A retry wait that lasts until the test ends it.
    NotificationWatcher::RetrySleep heldSleep() {
        return [this](std::int64_t attempt) {
            auto release = platform::OneShot<bool>::make();
            sleeps.push_back(release);
            sleptAttempts.push_back(attempt);
            release->waitForDelivery(platform::Deadline::never());
        };
    }
    // Written as the application's user would, outside every domain.
    void set(std::int32_t pid, const std::string& name, platform::Value value) {
        testing::offTheCallersDomain([&] {
            ASSERT_EQ(platform::ax::backend()->setAttributeValue(*desktop.element(pid, name), "AXValue", value), 0);
        });
    }
    std::vector<std::int32_t> pidsHeard() const {
        std::vector<std::int32_t> pids;
        for (const auto& delivery : deliveries) pids.push_back(delivery.pid);
        std::sort(pids.begin(), pids.end());
        return pids;
    }

    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    std::int32_t editor = 0;
    std::int32_t mixer = 0;
    std::shared_ptr<testing::ManualObserverWaitClock> clock = std::make_shared<testing::ManualObserverWaitClock>();
    std::shared_ptr<AXObserverCenter> center;
    std::vector<std::shared_ptr<NotificationWatcher>> watchers;
    std::vector<std::shared_ptr<platform::OneShot<bool>>> sleeps;
    std::vector<std::int64_t> sleptAttempts;
    std::vector<Delivery> deliveries;
};

TEST_F(WatcherOnDesktopTest, ProcessAndElementWatchersHearTheirNotificationsInTheMainDomain) {
    MainActor::run([&] {
        const Element field(*desktop.element(editor, "field"));
        auto process = keep(std::make_shared<NotificationWatcher>(editor, AXNotification::valueChanged, center,
                                                                  recorder("process")));
        auto element = keep(std::make_shared<NotificationWatcher>(field, AXNotification::valueChanged, center,
                                                                  recorder("element")));
        process->start();
        element->start();

        set(editor, "secret", platform::Value::string("other element"));
        ASSERT_TRUE(settleUntil([&] { return deliveries.size() == 1; }));
        EXPECT_EQ(deliveries[0].watcher, "process");
        set(editor, "field", platform::Value::string("watched element"));
        const auto heardBy = [&](const std::string& name) {
            return std::count_if(deliveries.begin(), deliveries.end(),
                                 [&](const Delivery& delivery) { return delivery.watcher == name; });
        };
        ASSERT_TRUE(settleUntil([&] { return heardBy("element") >= 1 && heardBy("process") >= 2; }));
        for (const Delivery& delivery : deliveries) {
            EXPECT_EQ(delivery.pid, editor);
            EXPECT_EQ(delivery.notification, AXNotification::valueChanged);
            EXPECT_TRUE(delivery.onMain);
            if (delivery.watcher == "element") {
                EXPECT_EQ(delivery.element, field.underlyingElement);
            }
        }

        process->stop();
        element->stop();
        EXPECT_TRUE(center->registeredKeys().empty());
        ASSERT_TRUE(settleUntil([&] { return center->activeObservers().empty(); }));
        const std::size_t heard = deliveries.size();
        set(editor, "field", platform::Value::string("unheard"));
        // Whatever the desktop sends now has no observer to go through.
        EXPECT_TRUE(center->activeObservers().empty());
        EXPECT_EQ(deliveries.size(), heard);
    });
}

TEST_F(WatcherOnDesktopTest, GlobalWatcherFollowsApplicationsThroughQuitAndRelaunchWithTheSamePid) {
    MainActor::run([&] {
        auto monitor = std::make_shared<AXWorkspaceApplicationMonitor>(desktop.backends().workspace);
        auto watcher = keep(std::make_shared<NotificationWatcher>(AXNotification::valueChanged, center, monitor,
                                                                  &AXGlobalObserverRetryPolicy::sleep,
                                                                  recorder("global")));
        watcher->start();
        ASSERT_TRUE(settleUntil([&] {
            return watcher->globalSubscriptionTokens().contains(editor) &&
                   watcher->globalSubscriptionTokens().contains(mixer);
        }));
        set(editor, "field", platform::Value::string("typed"));
        set(mixer, "volume", platform::Value::real(75));
        ASSERT_TRUE(settleUntil([&] { return deliveries.size() == 2; }));
        EXPECT_EQ(pidsHeard(), (std::vector<std::int32_t>{std::min(editor, mixer), std::max(editor, mixer)}));

        const SubscriptionToken before = watcher->globalSubscriptionTokens().at(editor);
        desktop.quit(editor);
        ASSERT_TRUE(settleUntil([&] { return !watcher->globalSubscriptionTokens().contains(editor); }));
        auto again = platform::testing::editorApp();
        again.pid = editor;
        ASSERT_EQ(desktop.launch(again), editor);
        ASSERT_TRUE(settleUntil([&] { return watcher->globalSubscriptionTokens().contains(editor); }));
        EXPECT_NE(watcher->globalSubscriptionTokens().at(editor), before);

        deliveries.clear();
        set(editor, "field", platform::Value::string("new process"));
        ASSERT_TRUE(settleUntil([&] { return deliveries.size() == 1; }));
        EXPECT_EQ(deliveries[0].pid, editor);

        watcher->stop();
        EXPECT_TRUE(watcher->globalSubscriptionTokens().empty());
        EXPECT_TRUE(center->registeredKeys().empty());
    });
}

TEST_F(WatcherOnDesktopTest, GlobalWatcherRetriesAProcessWhoseObserverCannotBeCreated) {
    MainActor::run([&] {
        desktop.setObserverFault(mixer, Desktop::ObserverFault::fails);
        testing::ScopedAXLogCapture capture;
        auto monitor = std::make_shared<AXWorkspaceApplicationMonitor>(desktop.backends().workspace);
        auto watcher = keep(std::make_shared<NotificationWatcher>(AXNotification::valueChanged, center, monitor,
                                                                  heldSleep(), recorder("global")));
        watcher->start();
        ASSERT_TRUE(settleUntil([&] { return watcher->globalRetryTasks().contains(mixer) && !sleeps.empty(); }));
        EXPECT_EQ(sleptAttempts, std::vector<std::int64_t>{1});
        ASSERT_TRUE(settleUntil([&] { return watcher->globalSubscriptionTokens().contains(editor); }));

        desktop.setObserverFault(mixer, Desktop::ObserverFault::none);
        sleeps[0]->deliver(true);
        ASSERT_TRUE(settleUntil([&] { return watcher->globalSubscriptionTokens().contains(mixer); }));
        const auto messages = capture.messages();
        const std::string pid = std::to_string(mixer);
        EXPECT_NE(std::find(messages.begin(), messages.end(),
                            "Global observer skipped PID " + pid +
                                ": AXObserver setup failed: Failed to setup bounded AXObserver for PID " + pid +
                                " notification AXValueChanged (AXError -25200)."),
                  messages.end())
            << ::testing::PrintToString(messages);
        EXPECT_NE(std::find(messages.begin(), messages.end(),
                            "Global observer recovered registration for PID " + pid + " on retry 1"),
                  messages.end());
        watcher->stop();
    });
}

TEST_F(WatcherOnDesktopTest, WatchersWithoutARegistrySubscribeAtTheSharedCentre) {
    MainActor::run([&] {
        AXObserverCenter& shared = AXObserverCenter::shared();
        auto process = keep(std::make_shared<NotificationWatcher>(editor, AXNotification::titleChanged, recorder("p")));
        process->start();
        EXPECT_TRUE(shared.isKeyRegistered(editor, AXNotification::titleChanged));

        auto global = keep(std::make_shared<NotificationWatcher>(AXNotification::windowMoved, recorder("g")));
        global->start();
        ASSERT_TRUE(settleUntil([&] { return global->globalSubscriptionTokens().size() >= 2; }));
        EXPECT_TRUE(shared.isKeyRegistered(mixer, AXNotification::windowMoved));

        process->stop();
        global->stop();
        EXPECT_FALSE(shared.isKeyRegistered(editor, AXNotification::titleChanged));
        EXPECT_FALSE(shared.isKeyRegistered(mixer, AXNotification::windowMoved));
        // Leaves the shared centre as it found it for whoever uses it next.
        ASSERT_TRUE(settleUntil([&] { return shared.activeObservers().empty(); }));
    });
}

} // namespace
} // namespace ulmark
