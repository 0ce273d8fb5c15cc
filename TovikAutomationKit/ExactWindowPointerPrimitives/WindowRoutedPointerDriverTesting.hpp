/*
 * Supplies the two fixtures the pointer driver tests run on: a simulated desktop with a covered
 * window, and a driver whose operations are scripted. RoutedDriverScript keeps the answers in
 * plain fields; driver() wires closures over them that write calls, posts and pauses back into the
 * same object, so a test sets fields, runs click or scroll, then reads the records. The closures
 * read the fields when called, which lets the onPost and onSleep hooks change an answer in the
 * middle of a click. routedErrorOf turns a thrown error into a value that can be compared.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedPointerDriver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation::testing {

// BackgroundInput.json: Console in front; Board behind it, its window 320 at (300, 200, 500,
// 400) with the "Apply" button (whose press sets "status" to "Applied") under Console's window
// at the screen point `kApply`.
class BackgroundBoardScene : public ::testing::Test {
protected:
    void SetUp() override {
        desktop.setPostToMain(queue.poster());
        const auto pids =
            platform::sim::Scene::load(platform::testing::sceneFile("BackgroundInput.json")).apply(desktop);
        // The pids come in the scene's order, Console at 0 and Board at 1; at() throws if there
        // are fewer.
        console = pids.at(0);
        board = pids.at(1);
    }

    // The board window as the window server pins it now.
    WindowMutationIdentity boardIdentity() const {
        // Read anew at each call, so the result differs from an earlier one once the board has
        // moved. A failed lookup fails the test but still returns an empty identity, because
        // EXPECT does not stop the function.
        const auto identity = SystemIdentityResolver::windowMutationIdentity(kBoardWindow);
        EXPECT_TRUE(identity);
        return identity.value_or(WindowMutationIdentity{});
    }
    static platform::Rect boardBounds() { return platform::Rect(300, 200, 500, 400); }

    static constexpr std::uint32_t kBoardWindow = 320;
    // Inside the board's window this is (380 - 300, 272 - 200) = (80, 72).
    static constexpr platform::Point kApply{380, 272};

    // Members are destroyed in reverse order: scoped goes first, then the desktop whose backends
    // it was given, then the queue the desktop posts to.
    platform::testing::ManualMainQueue queue;
    platform::sim::Desktop desktop;
    platform::ScopedBackends scoped{desktop.backends()};
    std::int32_t console = 0;
    std::int32_t board = 0;
};

constexpr std::int32_t kRoutedScriptPid = 4242;
constexpr std::uint32_t kRoutedScriptWindow = 77;
const platform::Rect kRoutedScriptBounds(100, 100, 400, 300);
// Window-local this is (150 - 100, 160 - 100) = (50, 60), the value the stamping checks expect.
const platform::Point kRoutedScriptPoint{150, 160};

// One event as the scripted driver posted it.
struct RoutedScriptPost {
    platform::cg::Event event;
    std::int32_t pid = 0;
    bool privatePost = false;
};

// A driver whose every operation is scripted and recorded: the route, its later checks, the
// transport and each pause. It stands for the platform, so what it allocates for its own records
// is never refused (AllocationRefusal).
struct RoutedDriverScript {
    // Identity, bounds, point and layer agree with the constants above, so an untouched script
    // passes the route match; a test spoils one field to get a refusal.
    WindowRoutedPointerDriver::RouteReceipt receipt{
        WindowMutationIdentity{kRoutedScriptWindow, kRoutedScriptPid, 9001, kRoutedScriptBounds, false},
        kRoutedScriptBounds, kRoutedScriptPoint, 0};
    bool access = true;
    // Answers of `routeIsCurrent`, one per call; the last repeats.
    std::vector<bool> routeAnswers = {true};
    // Asked apart from the route: a changed route can go with an unchanged process generation, and
    // that difference decides whether a mouse-up is still sent.
    bool generationCurrent = true;
    bool makesEvents = true;
    bool stamps = true;
    // Event types that alone cannot be made, or stamped, while the switches above hold.
    std::set<platform::cg::EventType> unmadeTypes;
    std::set<platform::cg::EventType> unstampedTypes;
    bool privatePostAvailable = true;
    WindowRoutedPointerTransport transport = WindowRoutedPointerTransport::publicCGEvent;
    std::function<void(std::chrono::milliseconds)> onSleep;
    // The wheel's own answers: `windowIsVisible` one per call (the last repeats).
    bool makesScrollEvents = true;
    bool applicationVisible = true;
    std::vector<bool> windowVisibleAnswers = {true};
    // Runs after every recorded post.
    std::function<void()> onPost;

    std::vector<std::string> calls;
    std::vector<RoutedScriptPost> posts;
    std::vector<std::chrono::milliseconds> pauses;
    std::int64_t routeChecks = 0;
    std::int64_t windowVisibilityChecks = 0;
    std::int64_t clickGroupDraws = 0;

    // The closures hold a pointer to this script, so it must outlive the returned driver and stay
    // at its address. The counters live in the script, so a second driver made from it continues
    // through the answers where the first stopped.
    WindowRoutedPointerDriver driver() {
        WindowRoutedPointerDriver driver;
        driver.hasPostEventAccess = [this] {
            const platform::testing::AllocationRefusal::Pause unrefused;
            calls.push_back("access");
            return access;
        };
        driver.resolveRoute = [this](std::int32_t, std::uint32_t, platform::Point point) {
            const platform::testing::AllocationRefusal::Pause unrefused;
            calls.push_back("resolve");
            WindowRoutedPointerDriver::RouteReceipt resolved = receipt;
            // The requested point replaces the scripted one, so a mismatch has to come from the
            // identity, the layer or the bounds.
            resolved.screenPoint = point;
            return resolved;
        };
        driver.routeIsCurrent = [this](const WindowRoutedPointerDriver::RouteReceipt&) {
            const platform::testing::AllocationRefusal::Pause unrefused;
            const auto index = static_cast<std::size_t>(routeChecks++);
            // Clamps to the last answer: {true, true, false} gives true, true, then false from the
            // third call on. The list needs at least one entry.
            return routeAnswers[std::min(index, routeAnswers.size() - 1)];
        };
        driver.processGenerationIsCurrent = [this](const WindowRoutedPointerDriver::RouteReceipt&) {
            const platform::testing::AllocationRefusal::Pause unrefused;
            return generationCurrent;
        };
        driver.makeEvent = [this](const WindowRoutedPointerDriver::EventSpecification& planned,
                                  platform::Point point) -> std::optional<platform::cg::Event> {
            const platform::testing::AllocationRefusal::Pause unrefused;
            if (!makesEvents || unmadeTypes.contains(planned.type))
                return std::nullopt;
            platform::cg::Event event(planned.type, point, 0);
            // The event starts with non-empty flags, so finding them empty after a post shows that
            // the driver cleared them.
            event.setFlags(platform::cg::EventFlags(0x100000));
            return event;
        };
        driver.stampWindowLocation = [this](platform::cg::Event& event, platform::Point local) {
            const platform::testing::AllocationRefusal::Pause unrefused;
            const bool stamped = stamps && !unstampedTypes.contains(event.type());
            if (stamped)
                event.setWindowLocation(local);
            return stamped;
        };
        driver.postSkyLight = [this](const platform::cg::Event& event, std::int32_t pid) {
            const platform::testing::AllocationRefusal::Pause unrefused;
            if (!privatePostAvailable)
                return false;
            // Recorded before the hook runs, so a post whose hook throws still counts as having
            // reached the poster.
            posts.push_back({event, pid, true});
            if (onPost)
                onPost();
            return true;
        };
        driver.postPublic = [this](const platform::cg::Event& event, std::int32_t pid) {
            const platform::testing::AllocationRefusal::Pause unrefused;
            posts.push_back({event, pid, false});
            if (onPost)
                onPost();
        };
        driver.makeScrollEvent = [this](ScrollDirection direction,
                                        platform::Point point) -> std::optional<platform::cg::Event> {
            const platform::testing::AllocationRefusal::Pause unrefused;
            if (!makesScrollEvents)
                return std::nullopt;
            platform::cg::Event event(platform::cg::EventType::scrollWheel, point, 0);
            event.setIntegerValueField(platform::cg::EventField::scrollWheelEventDeltaAxis1,
                                       direction == ScrollDirection::down ? -1 : 1);
            return event;
        };
        driver.applicationIsVisible = [this](std::int32_t) { return applicationVisible; };
        driver.windowIsVisible = [this](const WindowRoutedPointerDriver::RouteReceipt&) {
            const platform::testing::AllocationRefusal::Pause unrefused;
            const auto index = static_cast<std::size_t>(windowVisibilityChecks++);
            return windowVisibleAnswers[std::min(index, windowVisibleAnswers.size() - 1)];
        };
        driver.resolveTransport = [this](std::int32_t) { return transport; };
        driver.sleep = [this](std::chrono::nanoseconds duration) {
            const platform::testing::AllocationRefusal::Pause unrefused;
            const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(duration);
            pauses.push_back(pause);
            if (onSleep)
                onSleep(pause);
        };
        driver.clickGroupIdentifier = [this] {
            // A fixed identifier lets tests check that the events of one click share it.
            ++clickGroupDraws;
            return std::int64_t{5550123};
        };
        return driver;
    }

    // With the defaults no identity or bounds are demanded and layer 0 is the one layer accepted.
    // Each call builds a fresh driver over the same script.
    DesktopActionOutcome click(ulmark::MouseButton button, std::int64_t count,
                               std::optional<WindowMutationIdentity> expected = std::nullopt,
                               std::optional<platform::Rect> bounds = std::nullopt,
                               std::set<std::int64_t> layers = {0}, std::function<void()> hook = {}) {
        return driver().click(kRoutedScriptPoint, button, count, kRoutedScriptPid, kRoutedScriptWindow,
                              expected, bounds, layers, hook);
    }
    DesktopActionOutcome scroll(std::int64_t ticks) {
        return driver().scroll(kRoutedScriptPoint, ScrollDirection::down, ticks, kRoutedScriptPid,
                               kRoutedScriptWindow, receipt.identity, kRoutedScriptBounds);
    }
    std::vector<platform::cg::EventType> postedTypes() const {
        std::vector<platform::cg::EventType> types;
        for (const auto& post : posts)
            types.push_back(post.event.type());
        return types;
    }
};

// Runs the operation and returns a copy of the E it throws. Empty means that nothing was thrown or
// that another std::exception was, and the latter also fails the test; a thrown value not derived
// from std::exception passes through.
template <typename E, typename F> std::optional<E> routedErrorOf(F&& operation) {
    try {
        operation();
    } catch (const E& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error: " << other.what();
    }
    return std::nullopt;
}

inline std::string routedDescription(const platform::Error& error) {
    return error.localizedDescription();
}

} // namespace tovik::automation::testing
