#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowTrackerService.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/RunDetached.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowMovementTracking.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverCenter.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using platform::Rect;
using platform::Value;

// The sleeps of a poll loop: each one is announced, then waits until the test lets it end (or
// the loop is cancelled). A stopped tracker's loop may still be inside a sleep when the gate goes,
// so the sleeper holds the gate's state, not the gate.
class TrackerPollGate {
public:
    TrackerPollGate() {
        for (int i = 0; i < 32; ++i) {
            state_->arrivals.push_back(platform::OneShot<std::uint64_t>::make());
            state_->releases.push_back(platform::OneShot<bool>::make());
        }
    }
    WindowTrackerService::Sleeper sleeper() {
        return [state = state_](std::uint64_t nanoseconds) {
            std::size_t index = 0;
            {
                const std::lock_guard lock(state->mutex);
                index = state->next++;
            }
            state->arrivals.at(index)->deliver(nanoseconds);
            if (!state->releases.at(index)->waitForDelivery(platform::Deadline::never()))
                return;
        };
    }
    // The nanoseconds of sleep `index`, once the loop has reached it.
    std::uint64_t awaitSleep(std::size_t index) { return state_->arrivals.at(index)->wait(); }
    void release(std::size_t index) { state_->releases.at(index)->deliver(true); }

private:
    struct State {
        std::mutex mutex;
        std::size_t next = 0;
        std::vector<std::shared_ptr<platform::OneShot<std::uint64_t>>> arrivals;
        std::vector<std::shared_ptr<platform::OneShot<bool>>> releases;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

Value trackerEntry(std::optional<Value> number, std::optional<Value> bounds, std::optional<Value> owner) {
    Value::Dictionary entry;
    if (number)
        entry.emplace_back(Value::string(std::string(platform::cg::kCGWindowNumber)), *number);
    if (bounds)
        entry.emplace_back(Value::string(std::string(platform::cg::kCGWindowBounds)), *bounds);
    if (owner)
        entry.emplace_back(Value::string(std::string(platform::cg::kCGWindowOwnerPID)), *owner);
    return Value::dictionary(std::move(entry));
}

Value boundsValue(std::vector<std::pair<std::string, Value>> edges) {
    Value::Dictionary dictionary;
    for (auto& [key, value] : edges)
        dictionary.emplace_back(Value::string(key), std::move(value));
    return Value::dictionary(std::move(dictionary));
}

// Waits in slices that free the main domain for the watchers and their deliveries; false after 10 s.
template <typename Predicate> bool trackerSettles(Predicate done) {
    const auto deadline = platform::Deadline::after(10s);
    while (!platform::MainActor::run(done)) {
        if (deadline.hasPassed())
            return false;
        platform::Event().wait(platform::Deadline::after(10ms));
    }
    return true;
}

TEST(WindowTrackerServiceTest, RefusesPollIntervalsItCannotSleepAndReportsMilliseconds) {
    const auto refusal =
        TovikError::invalidInput("pollInterval", "must be a finite number of seconds up to 18446744073");
    for (const double interval : {std::nan(""), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), 18446744074.0}) {
        SCOPED_TRACE(interval);
        try {
            WindowTrackerService tracker(WindowTrackerConfiguration(interval, false));
            ADD_FAILURE() << "accepted";
        } catch (const TovikError& error) {
            EXPECT_EQ(error.localizedDescription(), refusal.localizedDescription());
        }
    }
    const auto tracker = std::make_shared<WindowTrackerService>(WindowTrackerConfiguration(0.0755, false));
    EXPECT_EQ(tracker->status(), (WindowTrackerStatus{0, std::nullopt, std::nullopt, 0, 75}));
    EXPECT_EQ(std::make_shared<WindowTrackerService>(WindowTrackerConfiguration(18446744073.0, false))
                  ->status()
                  .cgPollIntervalMs,
              18446744073000);

    const WindowTrackerStatus status{3, platform::Date::fromSecondsSince1970(1700000000), std::nullopt, 8,
                                     1000};
    const std::string text = platform::json::encode(status, platform::json::CoderOptions::plain());
    EXPECT_EQ(platform::json::decode<WindowTrackerStatus>(text, platform::json::CoderOptions::plain()),
              status);
    EXPECT_EQ(text.find("lastPollAt"), std::string::npos);
}

TEST(WindowTrackerServiceTest, PollsReplaceTheTableFromUsableEntriesAndSleepAtLeastFiftyMilliseconds) {
    std::vector<Value> listed = {
        trackerEntry(Value::integer(1), boundsValue({{"X", Value::real(-5)}, {"Y", Value::integer(2)}}),
                     Value::integer(40)),
        trackerEntry(Value::integer(2),
                     boundsValue({{"X", Value::real(1)},
                                  {"Y", Value::real(1)},
                                  {"Width", Value::real(9)},
                                  {"Height", Value::real(9)}}),
                     Value::integer(41)),
        // The same number again replaces the entry before it.
        trackerEntry(Value::integer(2), boundsValue({{"Width", Value::real(7)}}), Value::integer(42)),
        trackerEntry(std::nullopt, boundsValue({}), Value::integer(40)),               // no number
        trackerEntry(Value::integer(4294967296), boundsValue({}), Value::integer(40)), // out of range
        trackerEntry(Value::integer(5), std::nullopt, Value::integer(40)),             // no bounds
        trackerEntry(Value::integer(6), boundsValue({{"X", Value::string("1")}}),
                     Value::integer(40)),                                    // not reals
        trackerEntry(Value::integer(7), boundsValue({}), Value::integer(0)), // no real owner
        trackerEntry(Value::integer(8), boundsValue({}), Value::integer(2147483648)),
    };
    std::optional<std::vector<Value>> nextList = listed;
    const auto clock = std::make_shared<ManualDetectionClock>();
    std::chrono::nanoseconds pollCost{0};
    TrackerPollGate gate;
    std::vector<std::uint32_t> exactReads;
    const auto tracker = std::make_shared<WindowTrackerService>(
        WindowTrackerConfiguration(0, false),
        [&](std::uint32_t windowID) -> std::optional<SystemWindowIdentity> {
            exactReads.push_back(windowID);
            return std::nullopt;
        },
        [&] {
            clock->advance(pollCost);
            return nextList;
        },
        gate.sleeper(), clock,
        std::make_shared<platform::FixedWallClock>(platform::Date::fromSecondsSince1970(10)));
    tracker->start();
    EXPECT_EQ(gate.awaitSleep(0), 50'000'000U) << "an interval of 0 still sleeps 0.05 s";
    EXPECT_EQ(tracker->windowBounds(1), Rect(-5, 2, 0, 0));
    EXPECT_EQ(tracker->windowOwnerProcessIdentifier(1), 40);
    EXPECT_EQ(tracker->windowBounds(2), Rect(0, 0, 7, 0));
    EXPECT_EQ(tracker->windowOwnerProcessIdentifier(2), 42);
    EXPECT_EQ(tracker->status().trackedWindows, 2);
    EXPECT_EQ(tracker->status().lastPollAt, platform::Date::fromSecondsSince1970(10));
    EXPECT_FALSE(tracker->windowOwnerProcessIdentifier(3));
    EXPECT_EQ(tracker->status().axObserverCount, 0);

    // A failed read keeps the table; a shorter list drops what it no longer names.
    nextList = std::nullopt;
    gate.release(0);
    gate.awaitSleep(1);
    EXPECT_EQ(tracker->status().trackedWindows, 2);
    nextList = std::vector<Value>{listed[0]};
    gate.release(1);
    gate.awaitSleep(2);
    EXPECT_FALSE(tracker->windowBounds(2));
    // A refresh that finds no catalog entry forgets the window.
    tracker->refreshWindow(1);
    EXPECT_EQ(exactReads, std::vector<std::uint32_t>{1});
    EXPECT_FALSE(tracker->windowBounds(1));

    tracker->stop();
    gate.release(2);
    EXPECT_EQ(tracker->status(),
              (WindowTrackerStatus{0, std::nullopt, platform::Date::fromSecondsSince1970(10), 0, 0}));
}

TEST(WindowTrackerServiceTest, SleepsTheRestOfTheIntervalAfterTheTimeAPollTook) {
    struct Case {
        double interval;
        std::chrono::nanoseconds cost;
        std::uint64_t sleep;
    };
    const Case cases[] = {{2, 500ms, 1'500'000'000U}, {2, 3s, 50'000'000U}, {-1, 0s, 50'000'000U}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        const auto clock = std::make_shared<ManualDetectionClock>();
        TrackerPollGate gate;
        const auto tracker = std::make_shared<WindowTrackerService>(
            WindowTrackerConfiguration(c.interval, false), [](std::uint32_t) { return std::nullopt; },
            [&]() -> std::optional<std::vector<Value>> {
                clock->advance(c.cost);
                return std::vector<Value>{};
            },
            gate.sleeper(), clock);
        tracker->start();
        tracker->start(); // a running tracker ignores a second start
        EXPECT_EQ(gate.awaitSleep(0), c.sleep);
        tracker->stop();
        gate.release(0);
    }
}

// A scripted clock whose reading number `held` is announced and then waits for the test: the poll
// loop reads it just before it asks for the main domain, so the test can hold the domain first.
class TrackerHeldReadingClock final : public ElementDetectionClock {
public:
    explicit TrackerHeldReadingClock(std::size_t held) : held_(held) {}
    Instant now() const override {
        bool hold = false;
        {
            const std::lock_guard lock(mutex_);
            hold = readings_++ == held_;
        }
        if (hold) {
            reached_->deliver(true);
            release_->wait();
        }
        return Instant{};
    }
    void sleepUntil(Instant) const override { platform::OneShot<bool>().wait(); }
    void awaitHeldReading() const { reached_->wait(); }
    void release() const { release_->deliver(true); }

private:
    mutable std::mutex mutex_;
    mutable std::size_t readings_ = 0;
    const std::size_t held_;
    const std::shared_ptr<platform::OneShot<bool>> reached_ = platform::OneShot<bool>::make();
    const std::shared_ptr<platform::OneShot<bool>> release_ = platform::OneShot<bool>::make();
};

TEST(WindowTrackerServiceTest, AStopThatComesWhileAPollWaitsForTheMainDomainLeavesTheTableEmpty) {
    // Readings: the first poll's start (0) and end (1), then the second poll's start (2).
    const auto clock = std::make_shared<TrackerHeldReadingClock>(2);
    TrackerPollGate gate;
    std::mutex listsLock;
    std::int64_t lists = 0;
    const auto tracker = std::make_shared<WindowTrackerService>(
        WindowTrackerConfiguration(1, false), [](std::uint32_t) { return std::nullopt; },
        [&]() -> std::optional<std::vector<Value>> {
            const std::lock_guard lock(listsLock);
            ++lists;
            return std::vector<Value>{trackerEntry(Value::integer(1), boundsValue({}), Value::integer(40))};
        },
        gate.sleeper(), clock,
        std::make_shared<platform::FixedWallClock>(platform::Date::fromSecondsSince1970(10)));
    tracker->start();
    gate.awaitSleep(0);
    ASSERT_EQ(tracker->status().trackedWindows, 1);
    gate.release(0);
    // The second poll has passed its loop check and is about to ask for the domain.
    clock->awaitHeldReading();
    platform::MainActor::run([&] {
        // Held by this test: the poll, let go, waits for the domain while the stop runs in it.
        clock->release();
        tracker->stop();
    });
    // The poll got the domain after the stop and went on to its sleep without listing.
    gate.awaitSleep(1);
    gate.release(1);
    {
        const std::lock_guard lock(listsLock);
        EXPECT_EQ(lists, 1);
    }
    EXPECT_EQ(tracker->status(),
              (WindowTrackerStatus{0, std::nullopt, platform::Date::fromSecondsSince1970(10), 0, 1000}));
}

// The tracker over the simulated desktop's catalog and its accessibility notifications.
class WindowTrackerDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        pid =
            platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json")).apply(desktop).at(0);
        windowID = *desktop.windowID(pid, "document");
    }
    void TearDown() override {
        WindowMovementTracking::setProvider({});
        if (tracker)
            tracker->stop();
        gate.release(0);
        gate.release(1);
        // Leaves the shared centre as it found it for whoever uses it next.
        EXPECT_TRUE(
            trackerSettles([] { return ulmark::AXObserverCenter::shared().activeObservers().empty(); }));
    }

    void moveWindow(platform::Point origin) {
        const auto window = *desktop.windowElement(windowID);
        ASSERT_EQ(desktop.backends().ax->setAttributeValue(window, "AXPosition",
                                                           Value::box(platform::ValueBox::point(origin))),
                  0);
    }

    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    std::int32_t pid = 0;
    std::uint32_t windowID = 0;
    TrackerPollGate gate;
    std::shared_ptr<WindowTrackerService> tracker;
};

TEST_F(WindowTrackerDesktopTest, NotificationsRefreshAWindowBetweenPolls) {
    tracker = std::make_shared<WindowTrackerService>(
        WindowTrackerConfiguration(3600, true),
        [](std::uint32_t id) { return SystemIdentityResolver::windowIdentity(id); },
        [] { return SystemIdentityResolver::copyWindowList(17, 0); }, gate.sleeper());
    tracker->start();
    gate.awaitSleep(0);
    EXPECT_EQ(tracker->status().axObserverCount, 8);
    const Rect before = *desktop.windowFrame(windowID);
    EXPECT_EQ(tracker->windowBounds(windowID), before);
    EXPECT_EQ(tracker->windowOwnerProcessIdentifier(windowID), pid);
    EXPECT_FALSE(tracker->status().lastEventAt);
    ASSERT_TRUE(trackerSettles([&] {
        return ulmark::AXObserverCenter::shared().isKeyRegistered(pid, ulmark::AXNotification::windowMoved);
    }));

    // Moved through accessibility: the next poll is an hour away.
    moveWindow({before.origin.x + 40, before.origin.y + 25});
    const Rect moved(before.origin.x + 40, before.origin.y + 25, before.size.width, before.size.height);
    EXPECT_TRUE(trackerSettles([&] { return tracker->windowBounds(windowID) == moved; }));
    EXPECT_TRUE(tracker->status().lastEventAt);

    // The movement tracking asks its installed provider from any thread.
    WindowMovementTracking::setProvider(tracker);
    const std::uint32_t id = windowID;
    EXPECT_FALSE(platform::runDetached([id] {
                     return WindowMovementTracking::provider()->windowBounds(id + 1);
                 })->wait());
    EXPECT_EQ(
        platform::runDetached([id] { return WindowMovementTracking::provider()->windowBounds(id); })->wait(),
        moved);

    // Closed: gone at the next poll.
    desktop.closeWindow(windowID);
    gate.release(0);
    gate.awaitSleep(1);
    EXPECT_FALSE(tracker->windowBounds(windowID));

    const auto lastEventAt = tracker->status().lastEventAt;
    const auto lastPollAt = tracker->status().lastPollAt;
    tracker->stop();
    const WindowTrackerStatus stopped = tracker->status();
    EXPECT_EQ(stopped.trackedWindows, 0);
    EXPECT_EQ(stopped.axObserverCount, 0);
    EXPECT_TRUE(stopped.lastPollAt);
    EXPECT_GE(stopped.lastPollAt, lastPollAt);
    EXPECT_GE(stopped.lastEventAt, lastEventAt);
}

// A handler that began before stop() and reads the catalog while the stop runs must not refill
// the table once the stop has emptied it.
TEST_F(WindowTrackerDesktopTest, ANotificationHandlerThatBeganBeforeAStopDoesNotRefillTheTableAfterIt) {
    bool stopDuringRead = false;
    bool readAfterStop = false;
    tracker = std::make_shared<WindowTrackerService>(
        WindowTrackerConfiguration(3600, true),
        [&](std::uint32_t id) {
            // Read in the main domain by the handler; the stop runs there before the handler stores.
            if (std::exchange(stopDuringRead, false)) {
                tracker->stop();
                readAfterStop = true;
            }
            return SystemIdentityResolver::windowIdentity(id);
        },
        [] { return SystemIdentityResolver::copyWindowList(17, 0); }, gate.sleeper());
    tracker->start();
    gate.awaitSleep(0);
    const Rect before = *desktop.windowFrame(windowID);
    ASSERT_EQ(tracker->windowBounds(windowID), before);
    ASSERT_TRUE(trackerSettles([&] {
        return ulmark::AXObserverCenter::shared().isKeyRegistered(pid, ulmark::AXNotification::windowMoved);
    }));

    platform::MainActor::run([&] { stopDuringRead = true; });
    moveWindow({before.origin.x + 40, before.origin.y + 25});
    ASSERT_TRUE(trackerSettles([&] { return readAfterStop; }));
    EXPECT_EQ(tracker->status().trackedWindows, 0);
    EXPECT_FALSE(tracker->windowBounds(windowID));
}

} // namespace
} // namespace tovik::automation
