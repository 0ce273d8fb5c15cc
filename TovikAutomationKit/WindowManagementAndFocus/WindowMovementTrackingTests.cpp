/*
 * Tests point adjustment against two sources of window geometry. The first fixture installs a
 * scripted provider whose maps are rewritten between calls; the second installs none and lets a
 * simulated desktop answer in the window server's place. Snapshots in both come from one helper,
 * which fixes the application, bundle and title that the expected stale messages repeat. The
 * provider slot belongs to the process, so the first fixture empties it again after each test.
 */
#include "TovikAutomationKit/WindowManagementAndFocus/WindowMovementTracking.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/RunDetached.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowMovementTrackingTesting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using platform::Point;
using platform::Rect;

// Geometry the test sets per window, with a count of the refreshes asked for.
class MovementScriptedProvider final : public WindowTrackingProviding {
public:
    // A window without an entry is unknown, which makes the code under test ask for a refresh.
    std::optional<Rect> windowBounds(std::uint32_t windowID) override {
        const auto found = bounds.find(windowID);
        return found == bounds.end() ? std::nullopt : std::optional<Rect>(found->second);
    }
    // Independent of the bounds: a window may have geometry and no owner, which is how a test
    // reaches the skipped owner check.
    std::optional<std::int32_t> windowOwnerProcessIdentifier(std::uint32_t windowID) override {
        const auto found = owners.find(windowID);
        return found == owners.end() ? std::nullopt : std::optional<std::int32_t>(found->second);
    }
    // The count rises for any window, but only one listed in afterRefresh becomes known by it.
    void refreshWindow(std::uint32_t windowID) override {
        ++refreshes;
        if (const auto found = afterRefresh.find(windowID); found != afterRefresh.end())
            bounds[windowID] = found->second;
    }

    std::map<std::uint32_t, Rect> bounds;
    // Geometry withheld from windowBounds until a refresh copies it over, replacing any earlier
    // entry.
    std::map<std::uint32_t, Rect> afterRefresh;
    std::map<std::uint32_t, std::int32_t> owners;
    std::int64_t refreshes = 0;
};

// The default PID of 41 matches the owner used in most rows of the table below. Passing
// std::nullopt gives a snapshot with no recorded owner.
UIAutomationSnapshot movementSnapshot(std::optional<std::uint32_t> windowID, std::optional<Rect> bounds,
                                      std::optional<std::int32_t> pid = 41) {
    return UIAutomationSnapshot(UIAutomationSnapshot::currentVersion, std::nullopt, std::nullopt,
                                std::nullopt, {}, platform::Date(), "TextEditor", "com.example.TextEditor",
                                pid, "Untitled", bounds, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, windowID);
}

class WindowMovementTrackingTest : public ::testing::Test {
protected:
    // The slot takes a weak reference, so the fixture's member is what keeps the provider alive
    // during a test.
    void SetUp() override { WindowMovementTracking::setProvider(provider); }
    void TearDown() override { WindowMovementTracking::setProvider({}); }

    std::shared_ptr<MovementScriptedProvider> provider = std::make_shared<MovementScriptedProvider>();
};

// Runs a table of window changes against one captured frame and one point, then covers the
// snapshots that lack an owner, a window id or bounds, and last the frame form.
TEST_F(WindowMovementTrackingTest, MovementShiftsPointsAndEveryChangeOfIdentityIsStale) {
    const Rect captured(10, 20, 800, 600);
    const std::string description =
        "windowID: 7, app: TextEditor, bundle: com.example.TextEditor, title: Untitled";
    struct Case {
        const char* label;
        // Each row has to supply a value, since the loop dereferences it unchecked.
        std::optional<Rect> now;
        std::optional<std::int32_t> owner;
        WindowMovementAdjustment expected;
    };
    // The captured frame starts at (10, 20) and measures 800 by 600. In the first row the origin
    // moves by 40 - 10 = 30 and 8 - 20 = -12. A width of 804 differs by exactly the tolerance and
    // passes, and as the origin is the same the point stays put; a height of 604.5 exceeds it.
    const Case cases[] = {
        {"moved", Rect(40, 8, 800, 600), 41,
         WindowMovementAdjustment::adjusted(Point{130, 188}, Point{30, -12})},
        {"still", captured, 41, WindowMovementAdjustment::unchanged(Point{100, 200})},
        {"4 points wider is tracked", Rect(10, 20, 804, 600), 41,
         WindowMovementAdjustment::unchanged(Point{100, 200})},
        {"4.5 points taller is stale", Rect(10, 20, 800, 604.5), 41,
         WindowMovementAdjustment::stale(
             "Snapshot window changed size (" + description +
             "). Previous bounds: (10.0, 20.0, 800.0, 600.0); current bounds: (10.0, "
             "20.0, 800.0, 604.5)")},
        {"another owner", captured, 99,
         WindowMovementAdjustment::stale("Snapshot window now belongs to PID 99, not PID 41 (" + description +
                                         ")")},
        {"owner unknown is tracked by geometry", Rect(11, 20, 800, 600), std::nullopt,
         WindowMovementAdjustment::adjusted(Point{101, 200}, Point{1, 0})},
    };
    for (const auto& c : cases) {
        provider->bounds = {{7, *c.now}};
        // Without this the PID 99 of one row would remain for the next, whose owner is meant to be
        // unknown.
        provider->owners.clear();
        if (c.owner)
            provider->owners[7] = *c.owner;
        EXPECT_EQ(WindowMovementTracking::adjustPoint(Point{100, 200}, movementSnapshot(7, captured)),
                  c.expected)
            << c.label;
    }

    provider->bounds = {{7, Rect(20, 20, 800, 600)}};
    // PID 99 stays set for the remaining calls of this test, so a snapshot with the default PID of
    // 41 would be stale from here on.
    provider->owners = {{7, 99}};
    EXPECT_EQ(WindowMovementTracking::adjustPoint(Point{1, 2}, movementSnapshot(7, captured, std::nullopt)),
              WindowMovementAdjustment::adjusted(Point{11, 2}, Point{10, 0}))
        << "a snapshot without owner skips the owner check";
    // The window has moved by 10, yet without an id there is nothing to look up and the point
    // comes back as given.
    EXPECT_EQ(WindowMovementTracking::adjustPoint(Point{1, 2}, movementSnapshot(std::nullopt, captured)),
              WindowMovementAdjustment::unchanged(Point{1, 2}));
    // The PID of 99 matches the current owner, so the call gets past the owner check and ends at
    // the missing bounds.
    EXPECT_EQ(WindowMovementTracking::adjustPoint(Point{1, 2}, movementSnapshot(7, std::nullopt, 99)),
              WindowMovementAdjustment::unchanged(Point{1, 2}));

    provider->bounds = {{7, Rect(110, 100, 800, 600)}};
    // The centre of the frame is (100 + 25, 100 + 10) = (125, 110), and the window's shift of 10
    // takes it to (135, 110).
    EXPECT_EQ(WindowMovementTracking::adjustFrame(Rect(100, 100, 50, 20),
                                                  movementSnapshot(7, Rect(100, 100, 800, 600), 99)),
              WindowMovementAdjustment::adjusted(Point{135, 110}, Point{10, 0}));
}

TEST_F(WindowMovementTrackingTest, AProviderIsAskedOnceMoreAfterARefreshAndOnlyWhileItLives) {
    // The bounds map is empty, so the first query finds nothing, the refresh supplies the frame,
    // and the second query yields a shift of 15 - 10 = 5. No owner is scripted, which leaves the
    // owner check out.
    provider->afterRefresh = {{7, Rect(15, 20, 800, 600)}};
    EXPECT_EQ(WindowMovementTracking::adjustPoint(Point{0, 0}, movementSnapshot(7, Rect(10, 20, 800, 600))),
              WindowMovementAdjustment::adjusted(Point{5, 0}, Point{5, 0}));
    EXPECT_EQ(provider->refreshes, 1);

    // Drops the last strong reference; the slot still holds its weak pointer, but locking that now
    // gives null.
    provider.reset();
    EXPECT_EQ(WindowMovementTracking::provider(), nullptr) << "the provider is held weakly";
}

// Without a provider the window server's catalog answers, from whatever thread asks.
class WindowMovementCatalogTest : public ::testing::Test {
protected:
    // The captured frame is read before any test moves the window, so it serves as the snapshot's
    // recorded bounds.
    void SetUp() override {
        pid =
            platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json")).apply(desktop).at(0);
        windowID = *desktop.windowID(pid, "document");
        captured = *desktop.windowFrame(windowID);
    }

    // Moves and resizes through the simulated accessibility backend, where a result of 0 means the
    // attribute was set. Both attributes are written each time, so a caller that wants a pure move
    // passes the captured size.
    void moveWindow(Point origin, platform::Size size) {
        const auto window = *desktop.windowElement(windowID);
        ASSERT_EQ(desktop.backends().ax->setAttributeValue(
                      window, "AXPosition", platform::Value::box(platform::ValueBox::point(origin))),
                  0);
        ASSERT_EQ(desktop.backends().ax->setAttributeValue(
                      window, "AXSize", platform::Value::box(platform::ValueBox::size(size))),
                  0);
    }

    platform::sim::Desktop desktop;
    // Declared after the desktop because it is built from it, and members are destroyed in reverse
    // order, so the backends are released while the desktop still exists.
    platform::ScopedBackends backends{desktop.backends()};
    std::int32_t pid = 0;
    std::uint32_t windowID = 0;
    Rect captured;
};

// Uses one snapshot twice from a detached thread: first with the window moved, then with it
// closed.
TEST_F(WindowMovementCatalogTest, TheCatalogIsReadFromADetachedThread) {
    moveWindow(Point{captured.origin.x + 30, captured.origin.y - 12}, captured.size);
    const auto snapshot = movementSnapshot(windowID, captured, pid);
    // The snapshot is copied into the closure, and wait() blocks until the detached call has
    // delivered its result.
    const auto adjustment = platform::runDetached([snapshot] {
                                return WindowMovementTracking::adjustPoint(Point{200, 300}, snapshot);
                            })->wait();
    // The test body itself is outside the main domain, which is why the store test below has to
    // enter it explicitly.
    EXPECT_FALSE(platform::MainActor::isCurrent());
    EXPECT_EQ(adjustment, WindowMovementAdjustment::adjusted(Point{230, 288}, Point{30, -12}));

    // With the window gone from the desktop and no provider to ask, the lookup comes back empty
    // and the same snapshot turns stale.
    desktop.closeWindow(windowID);
    const auto gone = platform::runDetached([snapshot] {
                          return WindowMovementTracking::adjustPoint(Point{200, 300}, snapshot);
                      })->wait();
    const auto* stale = gone.as<WindowMovementAdjustment::Stale>();
    ASSERT_NE(stale, nullptr);
    EXPECT_EQ(stale->message,
              "Snapshot window is no longer available (windowID: " + std::to_string(windowID) +
                  ", app: TextEditor, bundle: com.example.TextEditor, title: Untitled)");
}

TEST_F(WindowMovementCatalogTest, TheStoreFormKeepsThePointWhenTheSnapshotCannotBeReadAndThrowsWhenStale) {
    testing::ScriptedSnapshotStore store;
    store.automationSnapshots.insert_or_assign("s1", movementSnapshot(windowID, captured, pid));
    // The origin stays and the width grows by 5, one more than the tolerance, so the snapshot
    // stored as "s1" is stale by size alone.
    moveWindow(captured.origin, platform::Size{captured.size.width + 5, captured.size.height});
    // The store form has a main domain precondition, so all of its calls are made in here.
    platform::MainActor::run([&] {
        EXPECT_EQ(WindowMovementTracking::adjustPoint(Point{1, 2}, std::nullopt, store), (Point{1, 2}));
        // An id the store does not hold reads as empty without an error, and the point is kept.
        EXPECT_EQ(WindowMovementTracking::adjustPoint(Point{1, 2}, std::string("missing"), store),
                  (Point{1, 2}));
        try {
            WindowMovementTracking::adjustPoint(Point{1, 2}, std::string("s1"), store);
            // Reached only if the call above returned without throwing.
            ADD_FAILURE() << "a resized window is stale";
        } catch (const TovikError& error) {
            const auto* stale = error.as<TovikError::SnapshotStale>();
            ASSERT_NE(stale, nullptr);
            EXPECT_TRUE(stale->text.starts_with("Snapshot window changed size")) << stale->text;
            // The agent is told once, in the words of its own tool, how to get a usable snapshot.
            EXPECT_EQ(error.localizedDescription(),
                      "Snapshot is stale: " + stale->text +
                          ". Inspect the window again with desktop_inspect for a "
                          "fresh snapshot.");
        }
        // The id that was stale a moment ago now keeps its point, because the read fails before
        // the window is compared at all.
        store.failsReads = true;
        EXPECT_EQ(WindowMovementTracking::adjustPoint(Point{1, 2}, std::string("s1"), store), (Point{1, 2}));
    });
}

} // namespace
} // namespace tovik::automation
