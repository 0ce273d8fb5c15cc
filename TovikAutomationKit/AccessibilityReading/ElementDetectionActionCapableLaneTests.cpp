/*
 * Runs ElementDetectionService against a simulated reader application whose web areas may have to
 * be pressed before their fields appear. The fixture loads the scene, captures window receipts as
 * an observation would, and replaces the retry pause with a recorder, so the tests can count
 * reads, presses and pauses without waiting. They cover the press and retry loop, the cache, the
 * refusal of outdated receipts, the menu bar and an application that stops answering. Tests that
 * count presses clear the call log first, because the count runs over the whole log.
 */
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/ElementDetectionService/ElementDetectionService.hpp"
#include "TovikAutomationKit/ElementDetectionService/ElementDetectionTesting.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionWebFocusRetryDelay.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;

// A reader whose sign-in page shows its email field only once its web area is pressed, and a
// news window whose web area reveals nothing however often it is pressed.
class ActionCapableDetectionTest : public ::testing::Test {
protected:
    // The scene has to be applied first: the process ids, the start identity and the window ids
    // are all looked up in the desktop it fills.
    void SetUp() override {
        const auto pids =
            platform::sim::Scene::load(platform::testing::sceneFile("WebContent.json")).apply(desktop);
        reader = pids.at(0);
        helper = pids.at(2);
        generation = *SystemIdentityResolver::processStartIdentity(reader);
        articleID = *desktop.windowID(reader, "article");
        newsID = *desktop.windowID(reader, "news");
        service = std::make_shared<ElementDetectionService>(
            nullptr,
            std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                 std::make_shared<NoopAutomationFeedbackClient>()),
            cache,
            [](const DetachedAXObservationRequest&) -> DetachedAXObservationResult {
                // Reaching the detached worker throws, so a detection that takes the wrong path
                // fails the test instead of passing unnoticed.
                throw std::logic_error("the detached worker is not this lane's");
            },
            manifestRoot.path());
        // Records the requested pause and returns at once. True lets the collection go on to
        // another read; a later test returns false to end it. The copied pointer makes the
        // callback and the fixture share one list.
        service->setWebFocusRetryDelay([waits = waits](std::uint64_t nanoseconds) {
            waits->push_back(nanoseconds);
            return true;
        });
    }

    // Ties a window id to the process, its start identity and the bounds at capture. The tests
    // below make a receipt outdated by changing one of these facts.
    WindowMutationIdentity receipt(std::uint32_t windowID, Rect bounds) const {
        return WindowMutationIdentity{windowID, reader, generation, bounds, false};
    }
    // What an observation captured of one window: the exact receipt, asking for web focus.
    WindowContext captured(std::uint32_t windowID, Rect bounds) const {
        WindowContext context;
        context.applicationProcessId = reader;
        context.windowID = windowID;
        context.windowMutationIdentity = receipt(windowID, bounds);
        context.windowBounds = bounds;
        context.shouldFocusWebContent = true;
        return context;
    }
    std::int64_t presses() const {
        const auto log = desktop.callLog();
        return std::count_if(log.begin(), log.end(), [](const platform::sim::Desktop::CallRecord& call) {
            return call.detail == "AXPress";
        });
    }
    // Asks the desktop itself, so it tells whether the field exists now, whatever the detection
    // returned.
    bool revealed() const { return desktop.element(reader, "email").has_value(); }

    // Declaration order matters here: the backends come from the desktop, so it must be built
    // before them and destroyed after them.
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    // A clock that stands still until a test moves it. The cache below copies the pointer, not the
    // date, so it must be created after this and sees each later change.
    std::shared_ptr<platform::Date> wallNow =
        std::make_shared<platform::Date>(platform::WallClock::system()->now());
    std::shared_ptr<ElementDetectionCache> cache = std::make_shared<ElementDetectionCache>(
        ElementDetectionService::cacheTimeToLive, [now = wallNow] { return *now; });
    platform::testing::TempDir manifestRoot;
    std::shared_ptr<std::vector<std::uint64_t>> waits = std::make_shared<std::vector<std::uint64_t>>();
    std::shared_ptr<ElementDetectionService> service;
    std::int32_t reader = 0;
    std::int32_t helper = 0;
    std::uint64_t generation = 0;
    std::uint32_t articleID = 0;
    std::uint32_t newsID = 0;
    // Both rectangles must equal the window frames in the scene file, since a receipt whose bounds
    // differ from the window is refused.
    const Rect articleBounds{200, 100, 600, 400};
    const Rect newsBounds{200, 520, 600, 300};
};

TEST_F(ActionCapableDetectionTest, PressesTheWebAreaOnceAndReturnsTheFieldItRevealsWithTheMenuBar) {
    desktop.clearCallLog();
    const ElementDetectionResult result =
        service->detectElements({}, "S", captured(articleID, articleBounds));
    EXPECT_EQ(presses(), 1);
    // One pause of 150 ms lies between the press and the second read, which finds the field, so no
    // further press follows.
    EXPECT_EQ(*waits, std::vector<std::uint64_t>{150'000'000});
    ASSERT_EQ(result.elements.textFields.size(), 1U);
    EXPECT_EQ(result.elements.textFields[0].label, "Email");

    // The active application's menu bar follows the window's elements, its ids continuing
    // their count.
    const std::vector<DetectedElement> all = result.elements.all();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    const auto firstMenu = std::find_if(all.begin(), all.end(),
                                        [](const DetectedElement& e) { return e.id.rfind("menu_", 0) == 0; });
    ASSERT_NE(firstMenu, all.end());
    std::int64_t windowElements = 0;
    for (const DetectedElement& element : all)
        if (element.id.rfind("menu", 0) != 0)
            ++windowElements;
    // The number continues from the window's elements: with twelve of them, the first menu id
    // would be "menu_12".
    EXPECT_EQ(firstMenu->id, "menu_" + std::to_string(windowElements));

    EXPECT_EQ(result.metadata.method, "Ulmark");
    ASSERT_TRUE(result.metadata.windowContext);
    const WindowContext& context = *result.metadata.windowContext;
    EXPECT_EQ(context.applicationProcessStartIdentity, generation);
    EXPECT_EQ(context.windowID, articleID);
    EXPECT_EQ(context.windowTitle, "Sign in");
    EXPECT_EQ(context.windowMutationIdentity, receipt(articleID, articleBounds));
    EXPECT_EQ(context.shouldFocusWebContent, true);

    // Within the cache's life the same window and generation answer from the cache.
    wallNow->operator=(wallNow->addingTimeInterval(1.0));
    // Drops the first detection's press from the log, so the zero below speaks for the second
    // detection alone.
    desktop.clearCallLog();
    const ElementDetectionResult again =
        service->detectElements({}, "S2", captured(articleID, articleBounds));
    EXPECT_EQ(again.metadata.method, "Ulmark (cached)");
    EXPECT_EQ(again.metadata.warnings.at(0), "ax_cache_hit");
    EXPECT_EQ(again.metadata.windowContext->focusedElement, std::nullopt);
    EXPECT_EQ(presses(), 0);
}

TEST_F(ActionCapableDetectionTest, AWindowIdIsAcceptedOnlyWithItsUnchangedCaptureReceiptAndBeforeAnyPress) {
    // Cleared once for all four refusals, so the checks at the end cover every one of them.
    desktop.clearCallLog();
    WindowContext withoutReceipt = captured(articleID, articleBounds);
    withoutReceipt.windowMutationIdentity = std::nullopt;
    EXPECT_EQ(testing::staleText([&] { service->detectElements({}, "S", withoutReceipt); }),
              "Exact action-capable detection requires a capture-time process-generation receipt");

    // The reverse of the case above: the receipt is there but the window id it should vouch for is
    // missing, and the error text differs accordingly.
    WindowContext withoutWindow = captured(articleID, articleBounds);
    withoutWindow.windowID = std::nullopt;
    EXPECT_EQ(testing::staleText([&] { service->detectElements({}, "S", withoutWindow); }),
              "Window receipt was provided without an exact capture-time window identifier");

    // Both parts are present and each is valid by itself, but the receipt names the news window
    // while the context names the article.
    WindowContext otherWindow = captured(articleID, articleBounds);
    otherWindow.windowMutationIdentity = receipt(newsID, newsBounds);
    EXPECT_EQ(testing::staleText([&] { service->detectElements({}, "S", otherWindow); }),
              "Exact capture-time window receipt changed before AX traversal");

    // The window moves after the capture.
    const WindowContext before = captured(articleID, articleBounds);
    // Moved from the test's own thread: the application answers it, so never on the main actor.
    ulmark::Element(*desktop.element(reader, "article")).setFrame(platform::Point{260, 140}, articleBounds.size);
    EXPECT_EQ(testing::staleText([&] { service->detectElements({}, "S", before); }),
              "Exact capture-time window receipt changed before AX traversal");

    // No press, no pause and no revealed field: the receipt is checked before the lane changes
    // anything in the application.
    EXPECT_EQ(presses(), 0);
    EXPECT_FALSE(revealed());
    EXPECT_TRUE(waits->empty());
}

TEST_F(ActionCapableDetectionTest, AWebAreaThatRevealsNothingIsReadThreeTimesAtMost) {
    desktop.clearCallLog();
    const ElementDetectionResult result = service->detectElements({}, "S", captured(newsID, newsBounds));
    // The sequence is read, press, pause, read, press, pause, read. Three reads leave room for two
    // presses and two pauses, and the last read is returned even though it found no field.
    EXPECT_EQ(presses(), 2);
    EXPECT_EQ(*waits, (std::vector<std::uint64_t>{150'000'000, 150'000'000}));
    EXPECT_TRUE(result.elements.textFields.empty());
    EXPECT_EQ(result.metadata.windowContext->windowID, newsID);
}

TEST_F(ActionCapableDetectionTest, ACancelledPauseEndsTheCollectionWithTheLastCompleteRead) {
    service->setWebFocusRetryDelay([waits = waits](std::uint64_t nanoseconds) {
        waits->push_back(nanoseconds);
        // False stands for a cancelled pause, so no second read takes place.
        return false;
    });
    desktop.clearCallLog();
    const ElementDetectionResult result =
        service->detectElements({}, "S", captured(articleID, articleBounds));
    EXPECT_EQ(presses(), 1);
    EXPECT_EQ(waits->size(), 1U);
    // The field appeared, but only after the read the lane returns.
    EXPECT_TRUE(revealed());
    // The press did reveal the field, but the result comes from the read before it and so must not
    // contain it.
    EXPECT_TRUE(result.elements.textFields.empty());
}

TEST_F(ActionCapableDetectionTest, WithoutWindowOrReceiptTheLaneReadsTheResolvedWindow) {
    WindowContext context;
    context.applicationProcessId = reader;
    // A lower-case part of the title "Sign in" is enough to resolve the article window when no id
    // is given.
    context.windowTitle = "sign";
    context.shouldFocusWebContent = true;
    context.includeMenuBarElements = false;
    const ElementDetectionResult result = service->inspectElements(std::nullopt, context);
    EXPECT_EQ(result.metadata.windowContext->windowID, articleID);
    // With no receipt in the context, the result claims no process start identity either.
    EXPECT_EQ(result.metadata.windowContext->applicationProcessStartIdentity, std::nullopt);
    EXPECT_EQ(result.elements.textFields.size(), 1U);
    for (const DetectedElement& element : result.elements.all())
        EXPECT_NE(element.id.rfind("menu", 0), 0U) << element.id;
}

TEST_F(ActionCapableDetectionTest, AnInactiveApplicationContributesNoMenuBar) {
    // The context is the same as in the first test, so the missing menu bar is due to the helper
    // being active instead of the reader.
    desktop.activate(helper);
    WindowContext context = captured(articleID, articleBounds);
    const ElementDetectionResult result = service->detectElements({}, "S", context);
    for (const DetectedElement& element : result.elements.all())
        EXPECT_NE(element.id.rfind("menu", 0), 0U) << element.id;
}

TEST(ElementDetectionWebFocusRetryDelayTest, ACancelledTasksPauseAnswersFalse) {
    EXPECT_TRUE(ElementDetectionWebFocusRetryDelay::wait(0));
    // The latch holds the task back until it has been cancelled, so the outcome does not depend on
    // timing. The requested pause is 60 seconds; if cancellation were ignored, the test would sit
    // through it and then get true.
    platform::Latch cancelled(1);
    const auto task = platform::Task<bool>::detached([&cancelled] {
        cancelled.wait();
        return ElementDetectionWebFocusRetryDelay::wait(60'000'000'000);
    });
    task.cancel();
    cancelled.countDown();
    EXPECT_FALSE(task.value());
}

// An application whose accessibility does not answer holds only its own lane: the main actor
// stays free while its windows are resolved, and the detection ends with the time-out naming the
// application and the time, before anything is pressed.
TEST_F(ActionCapableDetectionTest, AHungApplicationsWindowsTimeOutWhileTheMainActorStaysFree) {
    // Limits the hang to accessibility calls before it is switched on.
    desktop.setHangScope(reader, platform::sim::HangScope::accessibility);
    desktop.setHung(reader, true);
    // Lets the application answer again however the test ends, so no call stays blocked in it.
    const platform::ScopeExit release([&] { desktop.setHung(reader, false); });
    auto detection = platform::Task<std::string>::detached([this] {
        try {
            (void)service->detectElements({}, "S", captured(articleID, articleBounds));
        } catch (const TovikError& error) {
            // Passes the error text out as the task's value, so it can be compared on the test
            // thread; "answered" would mean that no time-out came.
            return error.localizedDescription();
        }
        return std::string("answered");
    });
    // Waits until a call is really stuck in the reader. Without this, the main actor check could
    // run before the detection had reached the application and would prove nothing.
    desktop.waitUntilBlocked(reader, 1);
    EXPECT_EQ(platform::MainActor::run([] { return 7; }), 7);
    EXPECT_FALSE(detection.isFinished());
    // Moves the simulated budget clock far past the ten second limit, so the time-out comes
    // without a real wait.
    desktop.readBudgetClock()->advance(std::chrono::hours(1));
    EXPECT_EQ(detection.value(), "Operation timed out: The windows of application PID " + std::to_string(reader) +
                                     " did not answer within 10.00s");
    // The resolution it left behind finishes on the lane once the application answers again, and
    // nothing follows it there.
    desktop.setHung(reader, false);
    // This small job runs on the lane of the same process and generation, so its answer shows that
    // the lane is free again. The checks for presses come after it, when leftover work would
    // already have shown itself.
    EXPECT_EQ(ElementDetectionTimeoutRunner::runDetached(reader, generation, 30.0, std::nullopt, [] { return 1; }),
              1);
    EXPECT_EQ(presses(), 0);
    EXPECT_FALSE(revealed());
}

} // namespace
} // namespace tovik::automation
