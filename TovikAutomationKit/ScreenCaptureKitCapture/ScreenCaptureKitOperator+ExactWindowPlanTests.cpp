/*
 * Checks how an exact-window capture picks, reuses, rebuilds and drops its window plan, first on
 * the bare executor and then through the whole operator on a simulated desktop. In the first part
 * plans are plain integers, and scripted answers drive the executor while a log of events shows
 * the order of its callbacks. In the second part a fixture captures windows by id and reads the
 * plan's cache status and generation from the result's diagnostics. Faults, capture hooks and a
 * manual clock on the simulated desktop make plans stale, wrong-sized, expired or impossible to
 * prove. The same expectations hold in both parts: one rebuild at most, and a plan that failed is
 * evicted.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Sim/SimDisplays.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOperatorTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetachedApplicationMetadataTesting.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureWindowPlanExecutor.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using Status = CaptureWindowPlanCacheStatus;
using PlanValidation = ScreenCaptureWindowPlanValidation::Result;
using Request = platform::sim::Desktop::CaptureRequest;

// ---- The executor over plans that are numbers, scripted by the test ----

struct ScriptedPlans {
    std::vector<PlanValidation> cachedValidations = {}; // answers for the cached plan 0, in order
    std::vector<PlanValidation> builtValidations = {};  // answers for built plans, in order of asking
    std::vector<bool> buildStale = {};                  // builds that fail retry-safe, in order
    std::vector<bool> captureStale = {};                // captures that fail retry-safe, in order
    // When true the lookup offers plan 0; when false it offers nothing and the run starts as a
    // miss.
    bool cached = false;

    // Builds, captures and evictions in call order. Lookups and validations are not logged, so a
    // wrong number of validations shows up only through the answers it shifts.
    std::vector<std::string> events = {};
    // Built plans are numbered from 1 because 0 marks the cached plan, and the validation callback
    // picks its script by that number. A failed build throws before the increment, so a stale
    // build followed by a good one logs "build stale", "build 1".
    int nextPlan = 1;

    // Runs the executor once and flattens its result or its error into one string, so that a case
    // can state the outcome as text. A success reads like "picture of 1 rebuilt": the captured
    // plan, then the cache status.
    std::string run() {
        try {
            const auto executed = ScreenCaptureWindowPlanExecutor::execute<int, std::string>(
                [&]() -> std::optional<int> { return cached ? std::optional(0) : std::nullopt; },
                [&] {
                    const bool stale = next(buildStale);
                    events.push_back(stale ? "build stale" : "build " + std::to_string(nextPlan));
                    // The retry-safe error wraps an ordinary capture failure. When the executor
                    // has no retry left, the wrapped failure is what reaches the caller, and
                    // "build terminal" tells it apart from a failed screenshot.
                    if (stale)
                        throw RetrySafeStaleWindowPlanError(TovikError::captureFailed("build terminal"));
                    return nextPlan++;
                },
                [&](const int& plan, Status status) {
                    const bool stale = next(captureStale);
                    // Logged before the throw, so a failed screenshot leaves its trace too,
                    // together with the status the executor handed in for that attempt.
                    events.push_back("capture " + std::to_string(plan) + " " +
                                     std::string(platform::rawValue(status)));
                    if (stale)
                        throw RetrySafeStaleWindowPlanError(TovikError::captureFailed("capture terminal"));
                    return "picture of " + std::to_string(plan);
                },
                [&](const int& plan) { return plan == 0 ? take(cachedValidations) : take(builtValidations); },
                [&](const int& plan) { events.push_back("evict " + std::to_string(plan)); });
            return executed.output + " " + std::string(platform::rawValue(executed.cacheStatus));
        } catch (const ScreenCaptureWindowPlanCacheUnavailableError&) {
            return "unavailable";
        } catch (const TovikError& error) {
            // The tests match on the bare reason, so the failures that come through here have to
            // be CaptureFailed errors; another kind would give a null pointer.
            return error.as<TovikError::CaptureFailed>()->reason;
        }
    }

    // Takes the next scripted failure flag. An exhausted script means success, so a case lists
    // just the failures it cares about: {true} fails the first call and lets later ones through.
    static bool next(std::vector<bool>& script) {
        if (script.empty())
            return false;
        const bool value = script.front();
        script.erase(script.begin());
        return value;
    }
    // Same idea for validations, with valid as the default. As a plan is validated before and
    // after its screenshot, {valid, stale} lets plan 1 be captured and then rejects it.
    static PlanValidation take(std::vector<PlanValidation>& script) {
        if (script.empty())
            return PlanValidation::valid;
        const PlanValidation value = script.front();
        script.erase(script.begin());
        return value;
    }
};

// Table of runs, each checked for its outcome and for the exact order of builds, captures and
// evictions. The order matters as much as the outcome: an eviction has to come before the build
// that replaces the plan.
TEST(ScreenCaptureWindowPlanExecutorTest,
     OneRebuildIsAllowedAndEveryOutputIsValidBeforeAndAfterItsScreenshot) {
    using V = PlanValidation;
    // Expected when a validation, and not a thrown error, uses up the second attempt. If the
    // second screenshot itself throws a retry-safe error, its own text comes out instead, as
    // "capture terminal" shows.
    const std::string repeated = "Window or display topology changed repeatedly during exact-window capture";
    struct Case {
        const char* name;
        ScriptedPlans script;
        std::string outcome;
        std::vector<std::string> events;
    };
    // Worked example, "stale after the screenshot, then valid": plan 1 is built, found valid,
    // captured, then found stale and evicted; plan 2 is built, and with the script now empty both
    // its validations are valid. The status stays "miss" because no cached plan was there at the
    // start; "rebuilt" appears when plan 0 had to be replaced. A stale plan 0 already spends the
    // one retry, so a single failed build after it ends the run.
    std::vector<Case> cases = {
        {"a valid cached plan", {.cached = true}, "picture of 0 hit", {"capture 0 hit"}},
        {"no cached plan", {}, "picture of 1 miss", {"build 1", "capture 1 miss"}},
        {"a stale cached plan",
         {.cachedValidations = {V::stale}, .cached = true},
         "picture of 1 rebuilt",
         {"evict 0", "build 1", "capture 1 rebuilt"}},
        {"an unreadable cached plan",
         {.cachedValidations = {V::unavailable}, .cached = true},
         "unavailable",
         {"evict 0"}},
        {"a stale cached plan, then a retry-safe build",
         {.cachedValidations = {V::stale}, .buildStale = {true}, .cached = true},
         "build terminal",
         {"evict 0", "build stale"}},
        {"a retry-safe build twice",
         {.buildStale = {true, true}},
         "build terminal",
         {"build stale", "build stale"}},
        {"a retry-safe build once",
         {.buildStale = {true}},
         "picture of 1 miss",
         {"build stale", "build 1", "capture 1 miss"}},
        {"a built plan stale before capture",
         {.builtValidations = {V::stale}},
         "picture of 2 miss",
         {"build 1", "evict 1", "build 2", "capture 2 miss"}},
        {"built plans stale before capture twice",
         {.builtValidations = {V::stale, V::stale}},
         repeated,
         {"build 1", "evict 1", "build 2", "evict 2"}},
        {"a cached plan whose screenshot is retry-safe",
         {.captureStale = {true}, .cached = true},
         "picture of 1 rebuilt",
         {"capture 0 hit", "evict 0", "build 1", "capture 1 rebuilt"}},
        {"retry-safe screenshots twice",
         {.captureStale = {true, true}},
         "capture terminal",
         {"build 1", "capture 1 miss", "evict 1", "build 2", "capture 2 miss", "evict 2"}},
        {"stale after the screenshot, then valid",
         {.builtValidations = {V::valid, V::stale}},
         "picture of 2 miss",
         {"build 1", "capture 1 miss", "evict 1", "build 2", "capture 2 miss"}},
        {"stale after each screenshot",
         {.builtValidations = {V::valid, V::stale, V::valid, V::stale}},
         repeated,
         {"build 1", "capture 1 miss", "evict 1", "build 2", "capture 2 miss", "evict 2"}},
        {"unreadable after the screenshot",
         {.builtValidations = {V::valid, V::unavailable}},
         "unavailable",
         {"build 1", "capture 1 miss", "evict 1"}},
    };
    // Taken by non-const reference because a run uses up the script and fills the event log. The
    // run has to come before the event comparison.
    for (Case& c : cases) {
        EXPECT_EQ(c.script.run(), c.outcome) << c.name;
        EXPECT_EQ(c.script.events, c.events) << c.name;
    }
}

// A task that is cancelled while its screenshot is being taken must not return the picture, nor
// leave the plan behind for others, even though the capture callback itself returned normally.
TEST(ScreenCaptureWindowPlanExecutorTest, ACancelledTaskEvictsThePlanItsScreenshotUsed) {
    // Holds the task body back until emplace has finished. Without it the body could run first and
    // call cancel through an optional that is still empty.
    platform::Latch handed(1);
    std::vector<int> evicted;
    std::optional<platform::Task<void>> task;
    task.emplace(platform::Task<void>::start([&] {
        handed.wait();
        ScreenCaptureWindowPlanExecutor::execute<int, int>([] { return std::optional<int>(7); },
                                                           [] { return 8; },
                                                           [&](const int& plan, Status) {
                                                               // The task cancels itself in the middle of the
                                                               // screenshot, which makes the moment of cancellation
                                                               // exact and needs no second thread. Both validations
                                                               // answer valid, so cancellation is the sole reason
                                                               // for the eviction.
                                                               task->cancel();
                                                               return plan;
                                                           },
                                                           [](const int&) { return PlanValidation::valid; },
                                                           [&](const int& plan) { evicted.push_back(plan); });
    }));
    handed.countDown();
    // Waiting for the value also ensures that the task has ended before the evicted list is read
    // here.
    EXPECT_THROW(task->value(), platform::CancellationError);
    // Exactly one eviction, of the cached plan 7. An 8 in the list would mean that the executor
    // had gone on to build a new plan after the cancellation.
    EXPECT_EQ(evicted, std::vector<int>{7});
}

// ---- The exact-window capture on the simulated desktop ----

struct ExactWindowCaptureTest : testing::ScreenCaptureKitOperatorTest {
    // Captures without visual feedback and at native scale unless a test asks otherwise. The scale
    // is part of what separates cached plans, so tests that expect a hit must keep it the same.
    CaptureResult byID(std::uint32_t windowID,
                       CaptureScalePreference scale = CaptureScalePreference::native) {
        return boundQuietly(
            [&] { return sck->captureWindow(windowID, "corr", CaptureVisualizerMode::none, scale); });
    }
    // The cache status and the plan's generation, which together say whether a plan was reused and
    // how many were numbered before it. Both are empty when the capture came from the fresh path,
    // which uses no cached plan.
    static std::pair<std::optional<Status>, std::optional<std::uint64_t>>
    planOf(const CaptureResult& result) {
        return {result.metadata.diagnostics()->windowPlanCacheStatus,
                result.metadata.diagnostics()->windowPlanCacheGeneration};
    }
    // Gives the criteria text of a window-not-found error. Success and other errors give texts of
    // their own, so a failing comparison says what happened instead.
    std::string windowNotFound(std::uint32_t windowID) {
        try {
            byID(windowID);
        } catch (const TovikError& error) {
            if (const auto* missing = error.as<TovikError::WindowNotFound>())
                return missing->criteria.value_or("");
            return "another TovikError: " + error.localizedDescription();
        }
        return "captured";
    }
    // The cache is read on the main actor, where the operator's captures by id run as well.
    std::size_t cachedPlans() {
        return platform::MainActor::run([&] { return sck->exactWindowPlanCache()->entries().size(); });
    }
};

// Follows one plan through its life: built at 0 s as generation 1, reused at 1.5 s, gone at 2 s.
// Each later plan takes the next generation, so the numbers show which captures built something.
TEST_F(ExactWindowCaptureTest, AWarmPlanIsReusedWithinTwoSecondsAtTheSameScale) {
    const CaptureResult cold = byID(scene.editorWindow);
    EXPECT_EQ(planOf(cold), std::pair(std::optional(Status::miss), std::optional<std::uint64_t>(1)));
    // The editor window is 800 points wide and its display has scale 2, so native scale gives 1600
    // pixels.
    EXPECT_EQ(platform::graphics::decodePNG(cold.imageData)->width(), 1600);
    const auto& window = *cold.metadata.windowInfo();
    EXPECT_EQ(window.windowID, scene.editorWindow);
    EXPECT_EQ(window.title, "Notes");
    EXPECT_EQ(window.index, 0);
    ASSERT_TRUE(window.mutationIdentity);
    // The identity joins window, owner process and that process's start, so it does not fit a
    // later process that gets the same pid.
    EXPECT_EQ(*window.mutationIdentity,
              (WindowMutationIdentity{scene.editorWindow, scene.editorPid,
                                      *SystemIdentityResolver::processStartIdentity(scene.editorPid),
                                      Scene::kEditorFrame, false}));
    EXPECT_EQ(cold.metadata.displayInfo()->name, "1");
    EXPECT_EQ(cold.metadata.displayInfo()->scaleFactor, 2);
    EXPECT_EQ(cold.metadata.applicationInfo()->processIdentifier, scene.editorPid);
    EXPECT_EQ(cold.metadata.applicationInfo()->windowCount, 2)
        << "the owner's windows, the minimized one too";
    EXPECT_EQ(cold.metadata.selectorResolutionProofs(), std::nullopt);
    EXPECT_EQ(logged("Building cold ScreenCaptureKit exact-window plan").size(), 1U);

    // 1.5 s is inside the two-second life. The hit here does not extend that life: the check
    // further down, 0.5 s later, finds the plan gone, counted from when it was built.
    clock->advance(1500ms);
    const auto before = calls();
    const CaptureResult warm = byID(scene.editorWindow);
    EXPECT_EQ(planOf(warm), std::pair(std::optional(Status::hit), std::optional<std::uint64_t>(1)));
    EXPECT_EQ(calls() - before, 1) << "the screenshot alone";
    EXPECT_EQ(logged("Reusing warm ScreenCaptureKit exact-window plan").size(), 1U);
    EXPECT_EQ(logged("Capturing window by id").size(), 2U);

    // The other scale has a plan of its own; the first one is gone at 2 s.
    EXPECT_EQ(planOf(byID(scene.editorWindow, CaptureScalePreference::logical1x)),
              std::pair(std::optional(Status::miss), std::optional<std::uint64_t>(2)));
    // Total 2.0 s since the first plan was made, so the limit itself already counts as expired.
    // Generation 3 follows because the logical1x plan took 2.
    clock->advance(500ms);
    EXPECT_EQ(planOf(byID(scene.editorWindow)),
              std::pair(std::optional(Status::miss), std::optional<std::uint64_t>(3)));
}

// Covers a move before, during one, and during both screenshots. The reported bounds must match
// where the window was when the kept picture was taken.
TEST_F(ExactWindowCaptureTest, AWindowThatMovesIsCapturedOnlyFromAPlanProvenAroundItsScreenshot) {
    byID(scene.editorWindow);
    moveWindow(scene.editorWindow, platform::Point{150, 100});
    const CaptureResult rebuilt = byID(scene.editorWindow);
    // The cached plan was found stale and replaced, so the status is "rebuilt" and the generation
    // goes from 1 to 2.
    EXPECT_EQ(planOf(rebuilt), std::pair(std::optional(Status::rebuilt), std::optional<std::uint64_t>(2)));
    EXPECT_EQ(rebuilt.metadata.windowInfo()->bounds, platform::Rect(150, 100, 800, 600));

    // Moved by a point during a new plan's screenshot: that output is dropped, a second plan
    // is built and captured.
    clock->advance(2s);
    desktop.moveWindowDuringCaptures(scene.editorWindow, platform::Point{1, 0}, 1);
    const CaptureResult second = byID(scene.editorWindow);
    EXPECT_EQ(planOf(second), std::pair(std::optional(Status::miss), std::optional<std::uint64_t>(4)));
    EXPECT_EQ(second.metadata.windowInfo()->bounds, platform::Rect(151, 100, 800, 600));
    // The dropped generation 3 was evicted, so just the plan behind the returned picture remains.
    EXPECT_EQ(cachedPlans(), 1U);

    // Moved during each screenshot: the metadata read right after it finds the change both
    // times, and the second time ends the capture.
    desktop.moveWindowDuringCaptures(scene.editorWindow, platform::Point{1, 0}, 2);
    EXPECT_EQ(captureFailure([&] { byID(scene.editorWindow); }),
              "Exact window changed while ScreenCaptureKit prepared capture metadata");
    // Both attempts failed, and neither of their plans may stay for the next capture.
    EXPECT_EQ(cachedPlans(), 0U);
}

// The window itself stays where it is; a change in the set of displays alone is enough to drop the
// first picture and build again.
TEST_F(ExactWindowCaptureTest, ADisplayConnectedDuringTheScreenshotMakesThePlanStale) {
    bool connected = false;
    desktop.setCaptureHook([&](const Request& request) {
        // Adds the display once, during the first window screenshot. If it changed the displays on
        // each screenshot, the second attempt would be stale too and the capture would fail.
        if (request.kind != Request::Kind::window || connected)
            return;
        connected = true;
        auto displays = desktop.displays()->configurations();
        displays.push_back({.id = 4, .bounds = platform::Rect(1440, 0, 800, 600), .backingScaleFactor = 1});
        desktop.displays()->configure(displays);
    });
    const CaptureResult result = byID(scene.editorWindow);
    // Shows that the hook really ran; otherwise the generation check would be testing nothing.
    EXPECT_TRUE(connected);
    EXPECT_EQ(planOf(result), std::pair(std::optional(Status::miss), std::optional<std::uint64_t>(2)));
}

// An image whose size differs from the plan's counts as a retry-safe failure: one more plan is
// tried, and then the size error is reported with both sizes.
TEST_F(ExactWindowCaptureTest, AWrongScreenshotSizeIsRebuiltOnceThenReported) {
    desktop.setScreenCaptureKitFaults(
        {.screenshotPixelSize = std::pair<std::int64_t, std::int64_t>{799, 600}});
    EXPECT_EQ(captureFailure([&] { byID(scene.editorWindow); }),
              "ScreenCaptureKit returned 799x600 for a 1600x1200 window capture");
    // Generations start at 1, so a next value of 3 means that 1 and 2 were handed out.
    EXPECT_EQ(sck->nextExactWindowPlanGeneration(), 3U) << "two plans built";
    EXPECT_EQ(cachedPlans(), 0U);
    EXPECT_TRUE(waits.empty()) << "no retry loop on this path";
}

// Two ways for a window to be missing give the same error by different routes. The count of calls
// tells the routes apart and shows that neither asks twice.
TEST_F(ExactWindowCaptureTest, AClosedWindowTakesTheFreshPathAndAnUnlistedOneDoesNot) {
    const std::string criteria = "window_id " + std::to_string(scene.editorWindow);
    // The window still exists on the desktop but the content query leaves it out. The plan path
    // itself reports it as not found, and that error does not lead to the fresh path.
    desktop.setScreenCaptureKitFaults({.windowsMissing = {scene.editorWindow}});
    auto before = calls();
    EXPECT_EQ(windowNotFound(scene.editorWindow), criteria);
    EXPECT_EQ(calls() - before, 1) << "one content query, no fresh capture";
    // Still 1: the window was missing before any plan got a number.
    EXPECT_EQ(sck->nextExactWindowPlanGeneration(), 1U);

    desktop.setScreenCaptureKitFaults({});
    // Now the window is really gone, so no plan can be proven for it and the fresh path is taken.
    // That path's query does not find it either.
    desktop.closeWindow(scene.editorWindow);
    before = calls();
    EXPECT_EQ(windowNotFound(scene.editorWindow), criteria);
    EXPECT_EQ(calls() - before, 1) << "the fresh path's query";
}

// Walks through windows that the plan path cannot handle and checks what the fresh path can still
// say about them, and what it has to leave out.
TEST_F(ExactWindowCaptureTest, WithoutAProvablePlanOneFreshCaptureAnswers) {
    // An owner-less window: the plan path cannot prove it and the fresh path knows no owner.
    desktop.setScreenCaptureKitFaults({.windowsWithoutOwner = {scene.editorWindow}});
    const CaptureResult ownerless = boundQuietly([&] {
        return sck->captureExactWindowFresh(scene.editorWindow, "corr",
                                            CaptureVisualizerMode::screenshotFlash,
                                            CaptureScalePreference::native);
    });
    // A window without an owner is treated as a list of its own, so its index is 0.
    EXPECT_EQ(ownerless.metadata.windowInfo()->index, 0);
    EXPECT_EQ(ownerless.metadata.windowInfo()->mutationIdentity, std::nullopt);
    EXPECT_EQ(ownerless.metadata.applicationInfo(), std::nullopt);
    EXPECT_EQ(ownerless.metadata.diagnostics()->windowPlanCacheStatus, std::nullopt);
    // The flash covers the window's frame. The captures made through the fixture's helper ask for
    // no feedback.
    EXPECT_EQ(feedback->flashes(), std::vector<platform::Rect>{Scene::kEditorFrame});
    EXPECT_EQ(logged("Exact-window cache preflight unavailable; used one fresh ScreenCaptureKit plan").size(),
              1U);

    // A window whose owner's generation cannot be read (another user's process): no receipt, so
    // capture by id answers the fresh capture, which looks the owner up without a generation.
    const std::int32_t foreign = desktop.launch(platform::sim::Desktop::AppSpec{
        .bundleIdentifier = "com.example.foreign", .name = "Foreign", .effectiveUserID = ::getuid() + 1});
    const std::uint32_t foreignWindow = desktop.openWindow(
        foreign, platform::sim::Desktop::WindowSpec{
                     .name = "f", .title = "F", .frame = platform::Rect(200, 200, 300, 200)});
    ASSERT_EQ(SystemIdentityResolver::processStartIdentity(foreign), std::nullopt);
    const CaptureResult fresh = byID(foreignWindow);
    // 300 points wide at scale 2 gives 600 pixels.
    EXPECT_EQ(platform::graphics::decodePNG(fresh.imageData)->width(), 600);
    EXPECT_EQ(fresh.metadata.diagnostics()->windowPlanCacheStatus, std::nullopt);
    EXPECT_EQ(fresh.metadata.windowInfo()->mutationIdentity, std::nullopt);
    ASSERT_TRUE(fresh.metadata.applicationInfo());
    // The owner is still named although its start identity is unknown; the missing generation
    // costs the window its mutation identity, not its application data.
    EXPECT_EQ(fresh.metadata.applicationInfo()->name, "Foreign");
    EXPECT_EQ(fresh.metadata.applicationInfo()->processStartIdentity, std::nullopt);
    // This message belongs to the plan path, so its absence shows that neither capture came from
    // there.
    EXPECT_TRUE(logged("Capturing window by id").empty());
    EXPECT_EQ(logged("Exact-window cache preflight unavailable; used one fresh ScreenCaptureKit plan").size(),
              2U);

    // Without displays neither path can capture.
    desktop.displays()->configure({});
    EXPECT_EQ(captureFailure([&] { byID(scene.coverWindow); }), "No displays available for window capture");
}

// The same rule as in the executor test, now with a plan that is really cached and a screenshot
// that is still running when the cancellation arrives.
TEST_F(ExactWindowCaptureTest, ACancelledCaptureEvictsItsPlan) {
    byID(scene.editorWindow);
    ASSERT_EQ(cachedPlans(), 1U);
    // The hook still runs on the capture queue after the cancelled capture has returned, so the
    // latches it waits on live as long as the hook does, not only as long as this body.
    const auto screenshotStarted = std::make_shared<platform::Latch>(1);
    const auto release = std::make_shared<platform::Latch>(1);
    desktop.setCaptureHook([screenshotStarted, release](const Request&) {
        screenshotStarted->countDown();
        // The wait has a limit so that a test which fails before the release does not block the
        // capture queue for good.
        release->wait(platform::Deadline::afterSeconds(60));
    });
    boundQuietly([&] {
        auto capture = platform::Task<void>::start([&] { byID(scene.editorWindow); });
        // Cancelling before the screenshot has started would test a different moment, so the test
        // waits for the hook first.
        screenshotStarted->wait();
        capture.cancel();
        // Checked before the release: the cancelled capture has to end while its screenshot is
        // still held, not after it.
        EXPECT_THROW(capture.value(), platform::CancellationError);
        release->countDown();
    });
    EXPECT_EQ(cachedPlans(), 0U);
}

// An owner that does not answer keeps a window capture waiting only for its metadata read's
// time-out, off the main actor, and is named as the window server names it, with nothing it
// would have said of itself: on the plan path and on the fresh one alike (one capture each, as
// the owner's leftover read refuses the next until it ends).
void expectAHungOwnerNamedByTheWindowServer(platform::sim::Desktop& desktop,
                                            const platform::sim::testing::CaptureScene& scene,
                                            const std::function<CaptureResult()>& capture) {
    const CaptureResult result = testing::endedWhileItsMetadataReadHangs(desktop, scene.editorPid, capture);
    ASSERT_TRUE(result.metadata.applicationInfo().has_value());
    const ServiceApplicationInfo& owner = *result.metadata.applicationInfo();
    EXPECT_EQ(owner.processIdentifier, scene.editorPid);
    EXPECT_EQ(owner.name, "Editor");
    EXPECT_EQ(owner.bundleIdentifier, std::nullopt);
    EXPECT_EQ(owner.bundlePath, std::nullopt);
    // The count comes from the window list, not from the owner, so it is right even while the
    // owner does not answer.
    EXPECT_EQ(owner.windowCount, 2);
    EXPECT_EQ(result.metadata.windowInfo()->windowID, scene.editorWindow);
}

// The plan path, reached through the ordinary capture by id.
TEST_F(ExactWindowCaptureTest, AHungOwnerOfAPlannedCaptureIsNamedByTheWindowServer) {
    expectAHungOwnerNamedByTheWindowServer(desktop, scene, [this] { return byID(scene.editorWindow); });
}

TEST_F(ExactWindowCaptureTest, AHungOwnerOfAFreshCaptureIsNamedByTheWindowServer) {
    expectAHungOwnerNamedByTheWindowServer(desktop, scene, [this] {
        return boundQuietly([&] {
            // Calls the fresh path directly, because a window with a provable plan would not get
            // there through a capture by id.
            return sck->captureExactWindowFresh(scene.editorWindow, "corr", CaptureVisualizerMode::none,
                                                CaptureScalePreference::native);
        });
    });
}

} // namespace
} // namespace tovik::automation
