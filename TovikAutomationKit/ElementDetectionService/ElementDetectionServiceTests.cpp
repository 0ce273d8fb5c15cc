#include "TovikAutomationKit/ElementDetectionService/ElementDetectionService.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/UUID.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/ScopedLocale.hpp"
#include "TovikAutomationKit/ElementDetectionService/ElementDetectionTesting.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/GameBridgeTesting.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using testing::observedChangeText;
using testing::staleText;
using testing::windowNotFoundCriteria;
using Service = ElementDetectionService;

std::vector<std::string> ids(const std::vector<DetectedElement>& elements) {
    std::vector<std::string> names;
    for (const DetectedElement& element : elements)
        names.push_back(element.label.value_or(element.id));
    return names;
}

// ---- The rules both lanes share ---------------------------------------------------------------

TEST(ElementDetectionServiceRulesTest,
     TheEffectiveTimeOutIsRaisedToFiftyMillisecondsAndDefaultsToTwentySeconds) {
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> given;
        double effective;
    };
    const Case cases[] = {
        {0, 0.05},      {-3, 0.05},      {0.05, 0.05},       {0.01, 0.05},       {5, 5},
        {infinity, 20}, {-infinity, 20}, {std::nan(""), 20}, {std::nullopt, 20}, {1e300, 1e300}};
    for (const Case& c : cases) {
        WindowContext context;
        context.accessibilityTimeoutSeconds = c.given;
        EXPECT_EQ(Service::effectiveAccessibilityTimeout(context), c.effective) << c.given.value_or(-999);
    }
    EXPECT_EQ(Service::effectiveAccessibilityTimeout(std::nullopt), 20);
}

TEST(ElementDetectionServiceRulesTest, TheCooperativeDeadlineLiesJustBeforeTheHardTimeOut) {
    EXPECT_DOUBLE_EQ(Service::cooperativeDeadlineSeconds(20), 19.75);
    EXPECT_DOUBLE_EQ(Service::cooperativeDeadlineSeconds(1), 0.9);
    EXPECT_DOUBLE_EQ(Service::cooperativeDeadlineSeconds(0.05), 0.04);
    EXPECT_DOUBLE_EQ(Service::cooperativeDeadlineSeconds(0.1), 0.09);
    EXPECT_DOUBLE_EQ(Service::cooperativeDeadlineSeconds(0.005), 0.001);
    EXPECT_EQ(Service::cooperativeDeadlineSeconds(1e300), 1e300);
}

TEST(ElementDetectionServiceRulesTest, OnlyTheDefaultBudgetWithoutAFreshTreeDemandIsCacheable) {
    EXPECT_TRUE(Service::isCacheableRequest(std::nullopt));
    WindowContext context;
    EXPECT_TRUE(Service::isCacheableRequest(context));
    context.traversalBudget = AXTraversalBudget{12, 1000, 250};
    EXPECT_TRUE(Service::isCacheableRequest(context));
    context.requiresFreshAccessibilityTree = false;
    EXPECT_TRUE(Service::isCacheableRequest(context));
    context.requiresFreshAccessibilityTree = true;
    EXPECT_FALSE(Service::isCacheableRequest(context));
    context.requiresFreshAccessibilityTree = std::nullopt;
    context.traversalBudget = AXTraversalBudget{12, 999, 250};
    EXPECT_FALSE(Service::isCacheableRequest(context));
}

ServiceWindowInfo titled(std::int64_t id, std::string title) {
    ServiceWindowInfo window;
    window.windowID = id;
    window.title = std::move(title);
    window.bounds = Rect(0, 0, 400, 300);
    window.isOnScreen = true;
    window.alpha = 1;
    window.index = id;
    return window;
}

TEST(ElementDetectionServiceRulesTest, ARequestedTitleSelectsByEqualityThenContainment) {
    platform::testing::ScopedLocale locale("en_US");
    const std::vector<ServiceWindowInfo> windows = {titled(1, "Report"), titled(2, "Report Draft"),
                                                    titled(3, "Draft notes"), titled(4, "")};
    EXPECT_EQ(Service::selectReadOnlyWindow("report", windows, "Notes")->windowID, 1);
    EXPECT_EQ(Service::selectReadOnlyWindow("NOTES", windows, "Notes")->windowID, 3);
    EXPECT_EQ(windowNotFoundCriteria([&] { Service::selectReadOnlyWindow("draft", windows, "Notes"); }),
              "window title 'draft' is ambiguous in Notes; matches: id=2 'Report Draft', id=3 'Draft notes'");
    EXPECT_EQ(windowNotFoundCriteria([&] { Service::selectReadOnlyWindow("Budget", windows, "Notes"); }),
              "window title 'Budget' in Notes");
    // A blank title names no window, though an untitled one equals the empty text and others
    // hold a space.
    for (const std::string blank : {"", " ", "\t", "\u00A0", " \n "}) {
        SCOPED_TRACE("'" + blank + "'");
        EXPECT_EQ(windowNotFoundCriteria([&] { Service::selectReadOnlyWindow(blank, windows, "Notes"); }),
                  "window title '" + blank + "' in Notes");
    }
    EXPECT_EQ(Service::selectReadOnlyWindow("t D", windows, "Notes")->windowID, 2);
    EXPECT_EQ(windowNotFoundCriteria([&] {
                  Service::selectReadOnlyWindow("a", {titled(5, "A"), titled(6, "a")}, "PID:7");
              }),
              "window title 'a' is ambiguous in PID:7; matches: id=5 'A', id=6 'a'");
    EXPECT_EQ(Service::selectReadOnlyWindow(std::nullopt, {}, "Notes"), std::nullopt);
    EXPECT_EQ(Service::selectReadOnlyWindow(std::nullopt, windows, "Notes")->windowID, 1);
}

TEST(ElementDetectionServiceRulesTest, TitlesCompareUnderTheUserLocale) {
    const std::vector<ServiceWindowInfo> windows = {titled(1, "INFO")};
    {
        platform::testing::ScopedLocale turkish("tr_TR");
        EXPECT_EQ(windowNotFoundCriteria([&] { Service::selectReadOnlyWindow("info", windows, "App"); }),
                  "window title 'info' in App");
    }
    platform::testing::ScopedLocale english("en_US");
    EXPECT_EQ(Service::selectReadOnlyWindow("info", windows, "App")->windowID, 1);
}

// ---- The TextEditor scene --------------------------------------------------------------------------

using ElementDetectionServiceTest = testing::TextEditorDetectionTest;

TEST_F(ElementDetectionServiceTest, DetectionPinsTheUntitledWindowAndFilesItsElements) {
    const auto service = makeService();
    const ElementDetectionResult result = service->detectElements({}, "S", byProcess(pid));
    EXPECT_EQ(result.snapshotId, "S");
    EXPECT_EQ(result.screenshotPath, "");
    EXPECT_EQ(result.metadata.method, "Ulmark");
    EXPECT_EQ(result.metadata.warnings, std::vector<std::string>{});
    EXPECT_EQ(result.metadata.detectionTime, 0);
    ASSERT_TRUE(result.metadata.windowContext.has_value());
    const WindowContext& context = *result.metadata.windowContext;
    EXPECT_EQ(context.windowID, documentID);
    EXPECT_EQ(context.windowTitle, "Untitled");
    EXPECT_EQ(context.windowBounds, Rect(100, 80, 640, 480));
    EXPECT_EQ(context.windowMutationIdentity,
              (WindowMutationIdentity{documentID, pid, generation, Rect(100, 80, 640, 480), false}));
    EXPECT_EQ(context.applicationName, "TextEditor");
    EXPECT_EQ(context.applicationBundleId, "com.example.TextEditor");
    // Preserved identity: the request named no paths, so none are reported.
    EXPECT_EQ(context.applicationBundlePath, std::nullopt);
    EXPECT_EQ(context.applicationProcessStartIdentity, generation);
    EXPECT_EQ(context.accessibilityTimeoutSeconds, 20);
    EXPECT_EQ(context.requiresFreshAccessibilityTree, false);
    EXPECT_EQ(context.shouldFocusWebContent, false);
    EXPECT_EQ(context.includeMenuBarElements, true);
    EXPECT_EQ(context.allowApplicationScopedAccessibilityFallback, std::nullopt);
    const std::vector<std::string> buttons = ids(result.elements.buttons);
    for (const char* name : {"Save", "Clear"})
        EXPECT_NE(std::find(buttons.begin(), buttons.end(), name), buttons.end()) << name;
    EXPECT_EQ(ids(result.elements.checkboxes), std::vector<std::string>{"Bold"});
    ASSERT_EQ(readLog->requests.size(), 1u);
    const DetachedAXObservationRequest& request = readLog->requests[0];
    EXPECT_EQ(request.processIdentifier, pid);
    EXPECT_EQ(request.expectedProcessStartIdentity, generation);
    EXPECT_EQ(request.windowID, documentID);
    EXPECT_EQ(request.expectedWindowBounds, Rect(100, 80, 640, 480));
    EXPECT_EQ(request.timing, (DetachedAXObservationTiming{19.75, 20}));
    EXPECT_FALSE(request.allowApplicationScopedFallback);
    EXPECT_TRUE(request.includeMenuBarElements);
    EXPECT_TRUE(request.appIsActive);
}

TEST_F(ElementDetectionServiceTest, ARepeatWithinTheTimeToLiveAnswersFromTheCacheUntilItIsEmptied) {
    const auto service = makeService();
    const ElementDetectionResult fresh = service->detectElements({}, "S", byProcess(pid));
    advanceWallClock(1.5);
    const ElementDetectionResult cached = service->detectElements({}, "S", byProcess(pid));
    EXPECT_EQ(readLog->requests.size(), 1u);
    ASSERT_FALSE(cached.metadata.warnings.empty());
    EXPECT_EQ(cached.metadata.warnings.front(), "ax_cache_hit");
    EXPECT_EQ(cached.metadata.method, "Ulmark (cached)");
    EXPECT_EQ(cached.elements.all().size(), fresh.elements.all().size());
    const WindowContext& context = *cached.metadata.windowContext;
    EXPECT_EQ(context.focusedElement, std::nullopt);
    EXPECT_EQ(context.windowTitle, "Untitled");
    EXPECT_EQ(context.windowBounds, Rect(100, 80, 640, 480));
    EXPECT_EQ(context.requiresFreshAccessibilityTree, false);
    // A cache hit reports the request's own time-out, which it did not give.
    EXPECT_EQ(context.accessibilityTimeoutSeconds, std::nullopt);
    for (const DetectedElement& element : cached.elements.all()) {
        EXPECT_FALSE(element.attributes.contains("selectedTextRangeLocation")) << element.id;
        EXPECT_FALSE(element.attributes.contains("selectedTextRangeLength")) << element.id;
    }

    // A millisecond past the time to live reads afresh, and so does anything after emptying.
    advanceWallClock(0.001);
    EXPECT_EQ(service->detectElements({}, "S", byProcess(pid)).metadata.method, "Ulmark");
    EXPECT_EQ(readLog->requests.size(), 2u);
    cache->removeAll();
    EXPECT_EQ(service->detectElements({}, "S", byProcess(pid)).metadata.method, "Ulmark");
    EXPECT_EQ(readLog->requests.size(), 3u);

    // Another budget or a fresh-tree demand is never answered from the cache.
    WindowContext fresh2 = byProcess(pid);
    fresh2.requiresFreshAccessibilityTree = true;
    EXPECT_EQ(service->detectElements({}, "S", fresh2).metadata.method, "Ulmark");
    EXPECT_EQ(readLog->requests.size(), 4u);
}

TEST_F(ElementDetectionServiceTest, AHungApplicationTimesOutAtTheHardDeadlineAndNothingIsCached) {
    auto clock = std::make_shared<ManualDetectionClock>();
    runnerClock = clock;
    const auto service = makeService();
    hangAccessibility(pid);
    WindowContext context = byProcess(pid);
    context.accessibilityTimeoutSeconds = 0.05;
    const auto deadline = ElementDetectionClock::instantAfter(clock->now(), 0.05);
    const platform::Task<std::string> detection = platform::Task<std::string>::detached([service, context] {
        try {
            service->detectElements({}, "S", context);
        } catch (const CaptureError& error) {
            if (const auto* timedOut = error.as<CaptureError::DetectionTimedOut>())
                return "timed out after " + std::to_string(timedOut->seconds);
        } catch (...) {
        }
        return std::string("no time-out");
    });
    clock->waitForSleeperAt(deadline);
    clock->advance(deadline - clock->now());
    EXPECT_EQ(detection.value(), "timed out after " + std::to_string(0.05));
    ASSERT_EQ(readLog->requests.size(), 1u);
    EXPECT_EQ(readLog->requests[0].timing, (DetachedAXObservationTiming{0.04, 0.05}));

    // Released, the next detection reads again: the time-out left nothing behind.
    desktop.setHung(pid, false);
    runnerClock = platform::ReadBudgetClock::shared();
    EXPECT_EQ(makeService()->detectElements({}, "S", byProcess(pid)).metadata.method, "Ulmark");
}

TEST_F(ElementDetectionServiceTest, AHugeTimeOutSaturatesInsteadOfExpiringAtOnce) {
    const auto service = makeService();
    WindowContext context = byProcess(pid);
    context.accessibilityTimeoutSeconds = 1e300;
    const ElementDetectionResult result = service->detectElements({}, std::nullopt, context);
    EXPECT_EQ(result.metadata.warnings, std::vector<std::string>{});
    EXPECT_FALSE(result.elements.all().empty());
    ASSERT_EQ(readLog->requests.size(), 1u);
    EXPECT_EQ(readLog->requests[0].timing, (DetachedAXObservationTiming{1e300, 1e300}));
    EXPECT_EQ(result.metadata.windowContext->accessibilityTimeoutSeconds, 1e300);
}

TEST_F(ElementDetectionServiceTest, ARelaunchUnderTheSamePidDuringTheReadIsStale) {
    const auto service = makeService();
    readLog->afterRead = [this] {
        desktop.quit(pid);
        platform::sim::Desktop::AppSpec again = scene.apps.at(0).spec;
        again.pid = pid;
        ASSERT_EQ(desktop.launch(again), pid);
    };
    EXPECT_EQ(observedChangeText([&] { service->detectElements({}, "S", byProcess(pid)); }),
              "Application PID " + std::to_string(pid) +
                  " quit or was restarted during the read; nothing was changed. List the running applications "
                  "again (`apps`) and retry with the target it gives.");
    EXPECT_NE(SystemIdentityResolver::processStartIdentity(pid), generation);
}

TEST_F(ElementDetectionServiceTest, AContextContradictingTheResolvedApplicationIsInvalidInput) {
    const auto service = makeService();
    WindowContext context = byProcess(pid);
    context.applicationBundleId = "com.example.Other";
    try {
        service->detectElements({}, "S", context);
        FAIL() << "detected";
    } catch (const TovikError& error) {
        ASSERT_NE(error.as<TovikError::InvalidInput>(), nullptr) << error.localizedDescription();
        EXPECT_EQ(error.as<TovikError::InvalidInput>()->message,
                  "Invalid windowContext: applicationBundleId contradicts the resolved application");
    }
    EXPECT_TRUE(readLog->requests.empty());
}

TEST_F(ElementDetectionServiceTest, OnlyARequestForWebContentFocusReadsWithLiveHandles) {
    const auto service = makeService();
    WindowContext context = byProcess(pid);
    context.shouldFocusWebContent = true;
    const ElementDetectionResult live = service->detectElements({}, "S", context);
    // The document already shows text fields: read once, nothing pressed, no worker involved.
    EXPECT_TRUE(readLog->requests.empty());
    EXPECT_EQ(live.metadata.method, "Ulmark");
    EXPECT_EQ(live.metadata.windowContext->windowID, documentID);
    EXPECT_EQ(live.metadata.windowContext->windowTitle, "Untitled");
    EXPECT_FALSE(live.elements.textFields.empty());
    // False or absent takes the read-only lane.
    context.shouldFocusWebContent = false;
    EXPECT_EQ(service->inspectElements(std::nullopt, context).metadata.method, "Ulmark");
    EXPECT_EQ(readLog->requests.size(), 1U);
}

TEST_F(ElementDetectionServiceTest, APublishedGameInterfaceAnswersBeforeAnyAccessibilityRead) {
    platform::sim::Desktop::AppSpec game;
    game.name = "Quillmar";
    game.bundleIdentifier = "com.example.quillmar";
    game.windows.push_back(platform::sim::Desktop::WindowSpec{
        .name = "main", .title = "Quillmar", .frame = Rect(100, 200, 1280, 800)});
    const std::int32_t gamePid = desktop.launch(game);
    testing::writeGameManifest(manifestRoot.path(), testing::gameManifestJson(),
                               platform::Date::fromSecondsSince1970(4'000'000'000));
    desktop.clearCallLog();

    const ElementDetectionResult result = makeService()->detectElements({}, "S", byProcess(gamePid));
    EXPECT_EQ(result.metadata.method, "gameBridge");
    ASSERT_EQ(result.elements.buttons.size(), 1u);
    EXPECT_EQ(result.elements.buttons[0].bounds, Rect(120, 240, 60, 80));
    EXPECT_EQ(result.metadata.windowContext->applicationName, "Quillmar");
    EXPECT_EQ(result.metadata.windowContext->applicationProcessStartIdentity,
              SystemIdentityResolver::processStartIdentity(gamePid));
    EXPECT_TRUE(readLog->requests.empty());
    for (const auto& call : desktop.callLog())
        EXPECT_NE(call.pid, gamePid) << call.function << " " << call.detail;
}

TEST_F(ElementDetectionServiceTest, TheTwoEntryPointsProjectTheIdentityAndAllowTheFallbackDifferently) {
    const auto service = makeService();
    WindowContext context = byProcess(pid);
    context.applicationName = "textedit";
    context.applicationBundlePath = "/Applications/TextEditor.app";
    context.allowApplicationScopedAccessibilityFallback = true;
    const ElementDetectionResult detected = service->detectElements({}, std::nullopt, context);
    EXPECT_EQ(detected.metadata.windowContext->applicationName, "textedit");
    EXPECT_EQ(detected.metadata.windowContext->applicationBundlePath, "/Applications/TextEditor.app");
    EXPECT_EQ(detected.metadata.windowContext->applicationExecutablePath, std::nullopt);
    // The paths are never copied from the request: asking for one gives the live one.
    const auto application = platform::workspace::backend()->runningApplication(pid);
    WindowContext asks;
    asks.applicationBundleId = "com.example.Asked";
    asks.applicationExecutablePath = "/elsewhere/TextEditor";
    EXPECT_EQ(
        Service::resolvedApplicationIdentity(*application, asks, true),
        (Service::ResolvedApplicationIdentity{"TextEditor", "com.example.Asked", std::nullopt,
                                              "/Applications/TextEditor.app/Contents/MacOS/TextEditor"}));
    EXPECT_EQ(Service::resolvedApplicationIdentity(*application, std::nullopt, true),
              (Service::ResolvedApplicationIdentity{"TextEditor", "com.example.TextEditor", std::nullopt,
                                                    std::nullopt}));
    EXPECT_FALSE(readLog->requests.at(0).allowApplicationScopedFallback);

    // The same window with the same options: the walk just made would be served.
    cache->removeAll();
    const ElementDetectionResult inspected = service->inspectElements(std::nullopt, context);
    EXPECT_EQ(inspected.metadata.windowContext->applicationName, "TextEditor");
    EXPECT_EQ(inspected.metadata.windowContext->applicationExecutablePath,
              "/Applications/TextEditor.app/Contents/MacOS/TextEditor");
    EXPECT_TRUE(readLog->requests.at(1).allowApplicationScopedFallback);

    // Each call without a snapshot id gets a fresh upper-case UUID.
    EXPECT_TRUE(platform::UUID::make(detected.snapshotId).has_value());
    EXPECT_EQ(detected.snapshotId, platform::text::uppercased(detected.snapshotId));
    EXPECT_NE(detected.snapshotId, inspected.snapshotId);
}

TEST_F(ElementDetectionServiceTest, AnApplicationWithoutNameOrBundleIdentifierIsNamedByItsPid) {
    platform::sim::Desktop::AppSpec anonymous;
    anonymous.windows.push_back(
        platform::sim::Desktop::WindowSpec{.name = "w", .title = "Tool", .frame = Rect(0, 30, 300, 200)});
    const std::int32_t anonymousPid = desktop.launch(anonymous);
    const auto application = platform::workspace::backend()->runningApplication(anonymousPid);
    EXPECT_EQ(Service::resolvedApplicationIdentity(*application, std::nullopt, false).name,
              "PID:" + std::to_string(anonymousPid));
    EXPECT_EQ(Service::applicationIdentifier(*application), "PID:" + std::to_string(anonymousPid));
}

TEST_F(ElementDetectionServiceTest, AnApplicationScopedFallbackIsMarkedUntrustedAndNeverCached) {
    const auto service = makeService();
    DetectedElement field;
    field.id = "f";
    field.type = ElementType::textField;
    field.bounds = Rect(120, 120, 100, 20);
    field.isEnabled = true;
    field.attributes = {
        {"isFocused", "true"}, {"selectedTextRangeLocation", "0"}, {"selectedTextRangeLength", "2"}};
    readLog->script = [&](const DetachedAXObservationRequest& request) {
        DetachedAXObservationResult result;
        result.elements = {field};
        result.windowID = request.windowID;
        result.windowTitle = "Untitled";
        result.isApplicationScopedFallback = true;
        result.applicationScopedFallbackOrigin =
            ApplicationScopedAccessibilityFallbackOrigin::make(*request.windowMutationIdentity);
        result.corroboratedFocusedElementID = "f";
        return result;
    };
    WindowContext context = byProcess(pid);
    context.allowApplicationScopedAccessibilityFallback = true;
    for (int round = 0; round < 2; ++round) {
        const ElementDetectionResult result = service->inspectElements(std::nullopt, context);
        EXPECT_EQ(result.metadata.warnings,
                  std::vector<std::string>{"ax_application_scoped_fallback_observation_only"});
        EXPECT_EQ(result.metadata.windowContext->windowBounds, std::nullopt);
        EXPECT_EQ(result.metadata.windowContext->windowMutationIdentity, std::nullopt);
        EXPECT_EQ(result.metadata.windowContext->focusedElement, std::nullopt);
        EXPECT_TRUE(result.metadata.applicationScopedAccessibilityFallbackOrigin.has_value());
        EXPECT_FALSE(result.elements.textFields.at(0).attributes.contains("selectedTextRangeLocation"));
    }
    EXPECT_EQ(readLog->requests.size(), 2u);
}

TEST_F(ElementDetectionServiceTest, ADeadlineCutReadIsNotCachedWhileABudgetCutOneIs) {
    const auto service = makeService();
    DetachedAXObservationResult answer;
    answer.windowTitle = "Untitled";
    readLog->script = [&](const DetachedAXObservationRequest& request) {
        DetachedAXObservationResult result = answer;
        result.windowID = request.windowID;
        return result;
    };
    answer.truncationInfo = DetectionTruncationInfo{true, false, false, false, false};
    EXPECT_EQ(service->detectElements({}, "S", byProcess(pid)).metadata.warnings,
              std::vector<std::string>{"ax_truncated_depth"});
    EXPECT_EQ(service->detectElements({}, "S", byProcess(pid)).metadata.warnings,
              (std::vector<std::string>{"ax_cache_hit", "ax_truncated_depth"}));
    EXPECT_EQ(readLog->requests.size(), 1u);
    advanceWallClock(2);
    answer.truncationInfo = DetectionTruncationInfo{false, false, false, true, false};
    EXPECT_EQ(service->detectElements({}, "S", byProcess(pid)).metadata.warnings,
              std::vector<std::string>{"ax_truncated_deadline"});
    EXPECT_EQ(service->detectElements({}, "S", byProcess(pid)).metadata.method, "Ulmark");
    EXPECT_EQ(readLog->requests.size(), 3u);
}

TEST_F(ElementDetectionServiceTest, TheStoreWatermarkRetiresCachedWalks) {
    const auto service = makeService();
    service->detectElements({}, "S", byProcess(pid));
    // An invalidation stamped after the walk was cached retires it.
    advanceWallClock(0.5);
    snapshots->invalidateImplicitLatestSnapshot(
        platform::Date::fromReferenceDateSeconds(wallNow->timeIntervalSinceReferenceDate()));
    EXPECT_EQ(service->detectElements({}, "S", byProcess(pid)).metadata.method, "Ulmark");
    EXPECT_EQ(readLog->requests.size(), 2u);
}

// ---- The pinned window ---------------------------------------------------------------------------

TEST_F(ElementDetectionServiceTest, ARequestedWindowMustCarryAReceiptThatStillHolds) {
    const auto service = makeService();
    const auto receipt = WindowMutationIdentity{documentID, pid, generation, Rect(100, 80, 640, 480), false};
    const auto detect = [&](const WindowContext& context) {
        return [&, context] { service->detectElements({}, "S", context); };
    };

    for (const std::int64_t bad : {std::int64_t{0}, std::int64_t{4294967296}}) {
        WindowContext context = byProcess(pid);
        context.windowID = bad;
        EXPECT_EQ(staleText(detect(context)), "Exact AX observation window identifier is invalid") << bad;
    }
    WindowContext moved = byProcess(pid);
    moved.windowID = documentID;
    moved.windowBounds = Rect(100, 80, 600, 480);
    EXPECT_EQ(
        staleText(detect(moved)),
        "AX-only observation could not capture an exact process-generation, window, and bounds receipt");

    WindowContext foreign = byProcess(pid);
    foreign.windowID = documentID;
    foreign.windowMutationIdentity = receipt;
    foreign.windowMutationIdentity->ownerProcessIdentifier = pid + 1;
    EXPECT_EQ(staleText(detect(foreign)), "Exact capture-time window receipt changed before AX traversal");

    WindowContext exact = byProcess(pid);
    exact.windowID = documentID;
    exact.windowMutationIdentity = receipt;
    const ElementDetectionResult result = service->detectElements({}, "S", exact);
    EXPECT_EQ(result.metadata.windowContext->windowTitle, "Untitled");
    EXPECT_EQ(result.metadata.windowContext->windowMutationIdentity, receipt);
    EXPECT_TRUE(readLog->requests.back().isExact());
}

TEST_F(ElementDetectionServiceTest, AProcessWithoutWindowsIsObservedUnpinnedAndUncached) {
    platform::sim::Desktop::AppSpec windowless;
    windowless.name = "Daemon";
    const std::int32_t daemon = desktop.launch(windowless);
    const auto service = makeService();
    readLog->script = [](const DetachedAXObservationRequest&) {
        DetachedAXObservationResult result;
        result.windowTitle = "";
        return result;
    };
    for (int round = 0; round < 2; ++round) {
        const ElementDetectionResult result = service->detectElements({}, "S", byProcess(daemon));
        EXPECT_EQ(result.metadata.windowContext->windowBounds, std::nullopt);
        EXPECT_EQ(result.metadata.windowContext->windowMutationIdentity, std::nullopt);
        EXPECT_EQ(result.metadata.method, "Ulmark");
    }
    ASSERT_EQ(readLog->requests.size(), 2u);
    EXPECT_EQ(readLog->requests[0].windowID, std::nullopt);
    EXPECT_EQ(readLog->requests[0].windowMutationIdentity, std::nullopt);
}

TEST_F(ElementDetectionServiceTest, AGenerationThatCannotBeReadEndsTheRoadBeforeAnyRead) {
    platform::sim::Desktop::AppSpec foreign;
    foreign.name = "Elsewhere";
    foreign.effectiveUserID = 4242;
    foreign.windows.push_back(platform::sim::Desktop::WindowSpec{
        .name = "w", .title = "Elsewhere", .frame = Rect(0, 30, 300, 200)});
    const std::int32_t other = desktop.launch(foreign);
    ASSERT_EQ(SystemIdentityResolver::processStartIdentity(other), std::nullopt);
    EXPECT_EQ(staleText([&] { makeService()->detectElements({}, "S", byProcess(other)); }),
              "Could not capture the target process generation before detached AX observation");
    EXPECT_TRUE(readLog->requests.empty());
}

TEST_F(ElementDetectionServiceTest, TheRoadLogsItsStepsInTheirOwnWords) {
    platform::testing::LogCapture logs(platform::log::Level::debug);
    const auto service = makeService();
    service->detectElements({}, "S", byProcess(pid));
    service->inspectElements(std::nullopt, byProcess(pid));
    std::vector<std::string> mine;
    for (const auto& record : logs.records()) {
        if (record.category == "ElementDetectionService")
            mine.push_back(record.message);
    }
    ASSERT_EQ(mine.size(), 4u);
    EXPECT_EQ(mine[0], "Starting element detection");
    EXPECT_EQ(mine[1], "Starting accessibility tree inspection");
    EXPECT_TRUE(mine[2].starts_with("Detected ") && mine[2].ends_with(" elements on detached AX lane"))
        << mine[2];
    // The second read is a cache hit, which reads nothing and so reports no count.
    EXPECT_EQ(mine[3], "Starting accessibility tree inspection");
}

} // namespace
} // namespace tovik::automation
