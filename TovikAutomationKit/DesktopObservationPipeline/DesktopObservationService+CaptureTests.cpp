/*
 * Exercises the capture step from dispatch to receipt checks, metadata rewriting and span details.
 * The dispatch tests run a service on scripted collaborators and compare its call log, in which
 * each call is one line of text. The other tests call the service's functions directly on
 * hand-built targets and captures, without a rig. The shared helpers build a resolved window and a
 * capture that match by default, so a case needs to spell out only what differs.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationServiceTesting.hpp"

namespace tovik::automation {
namespace {

using namespace testing;
using Kind = ResolvedObservationKind;
using Target = DesktopObservationTargetRequest;

// Its origin is what the area rows below expect in the log, as "area 0.0,0.0".
const platform::Rect kMenuBar(0, 0, 1440, 24);

// Passes no detection context, so these targets carry no receipt. That is enough for dispatch,
// which does not look for one.
ResolvedObservationTarget targetOf(Kind kind, std::optional<ApplicationIdentity> app = std::nullopt,
                                   std::optional<WindowIdentity> window = std::nullopt,
                                   std::optional<platform::Rect> bounds = std::nullopt) {
    return ResolvedObservationTarget(std::move(kind), std::move(app), std::move(window), bounds);
}

// The defaults pair background focus with a visible flash, so a row using them also proves that
// the mode is turned into none. The engine is set so that entering the scope leaves "engine
// modern" in the log.
DesktopCaptureOptions captureOptions(CaptureFocus focus = CaptureFocus::background,
                                     CaptureVisualizerMode mode = CaptureVisualizerMode::screenshotFlash) {
    DesktopCaptureOptions options;
    options.focus = focus;
    options.visualizerMode = mode;
    options.engine = CaptureEnginePreference::modern;
    return options;
}

// Runs one table for successes and failures alike. A failing row still lists the calls made before
// the error, which pins down where in the sequence the error is raised.
TEST(DesktopObservationCapture, EachResolvedKindMapsToOneCaptureCall) {
    // An empty failure means that the capture is expected to return normally; calls holds the
    // complete log in order.
    struct Case {
        std::string name;
        ResolvedObservationTarget target;
        DesktopCaptureOptions options;
        Target requested;
        std::vector<std::string> calls;
        std::string failure;
    };
    // Despite the variable's name, this application is called Clock. What it lacks is a bundle
    // identifier, so its row expects "app Clock".
    ApplicationIdentity nameless = application();
    // The id and the index differ on purpose-relevant paths: the application row must log index 2,
    // while the popover row must log the window id, 4711.
    const WindowIdentity window{kWindowID, "Clock", kWindowBounds, 2};
    ApplicationIdentity bundled = application();
    bundled.bundleIdentifier = "com.example.clock";
    const auto frontmost = Target::frontmost();
    // In the log a dash stands for an absent index. Rows with missing target data still show
    // "engine modern", because the target is read inside the engine scope. The all-screens row
    // shows no call, because that request is refused before the scope is opened, even though its
    // target is a valid screen 0. The two popover id rows sit just outside the accepted range of 1
    // to 4294967295.
    const std::vector<Case> cases = {
        {"screen without index",
         targetOf(Kind::screen(std::nullopt)),
         captureOptions(),
         frontmost,
         {"engine modern", "screen - none logical1x"},
         ""},
        {"background hides the flash",
         targetOf(Kind::windowID(7)),
         captureOptions(),
         frontmost,
         {"engine modern", "window 7 none logical1x"},
         ""},
        {"automatic focus keeps it",
         targetOf(Kind::windowID(7)),
         captureOptions(CaptureFocus::auto_),
         frontmost,
         {"engine modern", "window 7 screenshotFlash logical1x"},
         ""},
        {"area",
         targetOf(Kind::area(kWindowBounds)),
         captureOptions(),
         frontmost,
         {"engine modern", "area 100.0,200.0 none logical1x"},
         ""},
        {"frontmost",
         targetOf(Kind::frontmost()),
         captureOptions(),
         frontmost,
         {"engine modern", "frontmost none logical1x"},
         ""},
        {"application by bundle id",
         targetOf(Kind::appWindow(), bundled, window),
         captureOptions(),
         frontmost,
         {"engine modern", "app com.example.clock 2 none logical1x"},
         ""},
        {"application by name, no window",
         targetOf(Kind::appWindow(), nameless),
         captureOptions(),
         frontmost,
         {"engine modern", "app Clock - none logical1x"},
         ""},
        {"application missing",
         targetOf(Kind::appWindow()),
         captureOptions(),
         frontmost,
         {"engine modern"},
         "Desktop observation target was not found: application window"},
        {"menu bar",
         targetOf(Kind::menubar(), std::nullopt, std::nullopt, kMenuBar),
         captureOptions(),
         frontmost,
         {"engine modern", "area 0.0,0.0 none logical1x"},
         ""},
        {"menu bar without bounds",
         targetOf(Kind::menubar()),
         captureOptions(),
         frontmost,
         {"engine modern"},
         "Desktop observation target was not found: menu bar bounds"},
        {"popover window before its bounds",
         targetOf(Kind::menubarPopover(), std::nullopt, window, kMenuBar),
         captureOptions(),
         frontmost,
         {"engine modern", "window 4711 none logical1x"},
         ""},
        {"popover area",
         targetOf(Kind::menubarPopover(), std::nullopt, std::nullopt, kMenuBar),
         captureOptions(),
         frontmost,
         {"engine modern", "area 0.0,0.0 none logical1x"},
         ""},
        {"popover window id beyond 32 bits",
         targetOf(Kind::menubarPopover(), std::nullopt, WindowIdentity{4294967296, "", kMenuBar, 0},
                  kMenuBar),
         captureOptions(),
         frontmost,
         {"engine modern"},
         "Desktop observation target was not found: menu bar popover window id 4294967296"},
        {"popover window id zero",
         targetOf(Kind::menubarPopover(), std::nullopt, WindowIdentity{0, "", kMenuBar, 0}),
         captureOptions(),
         frontmost,
         {"engine modern"},
         "Desktop observation target was not found: menu bar popover window id 0"},
        {"popover with nothing",
         targetOf(Kind::menubarPopover()),
         captureOptions(),
         frontmost,
         {"engine modern"},
         "Desktop observation target was not found: menu bar popover bounds"},
        {"all screens even when resolved",
         targetOf(Kind::screen(0)),
         captureOptions(),
         Target::allScreens(),
         {},
         "Desktop observation target is not supported yet: all screens require multi-artifact output"},
    };
    // One empty snapshot can serve the whole table, since capture does not read it.
    const auto snapshot = DesktopStateSnapshot::empty(kObservedAt);
    for (const Case& c : cases) {
        // A new rig for each row keeps the call log from carrying over into the next comparison.
        ObservationRig rig;
        const auto service = rig.service();
        EXPECT_EQ(failureOf([&] { service->capture(c.target, c.requested, c.options, snapshot); }), c.failure)
            << c.name;
        // Compares the whole log, so an extra or repeated call fails the row just as a missing one
        // does. This also runs for rows that threw.
        EXPECT_EQ(rig.capture->calls, c.calls) << c.name;
    }

    // A service without an engine scope captures directly; the engine then has no effect.
    ObservationRig rig;
    // Instantiated on the plain protocol, so the cast to the engine-aware interface yields null
    // and capture takes its direct path.
    const auto plain = std::make_shared<ScriptedCaptureService<ScreenCaptureServiceProtocol>>();
    // Only the capture service is swapped; the remaining collaborators come from the rig.
    DesktopObservationService service(plain, rig.automation, rig.resolver, rig.writer, rig.state,
                                      rig.recognizer, rig.lanes);
    service.capture(targetOf(Kind::windowID(7)), frontmost, captureOptions(), snapshot);
    // The options still ask for the modern engine, yet no "engine modern" entry may appear.
    EXPECT_EQ(plain->calls, std::vector<std::string>({"window 7 none logical1x"}));
}

// Starts from a matching pair and then breaks one part of the match at a time, so a comparison
// dropped from the check shows up as a named failing row.
TEST(DesktopObservationCapture, ReceiptValidationComparesGenerationWindowAndBoundsExactly) {
    // The part up to the colon comes from the error type, the rest from the message constant of
    // the receipt check. Both are compared word for word, so rewording either breaks this test.
    const std::string changed =
        "Desktop observation target changed during capture: the captured application "
        "generation, exact window ID, owner receipt, or bounds no longer matched the resolved "
        "target";
    struct Case {
        std::string name;
        ResolvedObservationTarget target;
        CaptureResult capture;
        std::string failure;
    };
    // Id and bounds still agree here; only the window's own identity is gone, and that alone must
    // be enough to reject the capture.
    ServiceWindowInfo identityless = capturedWindow();
    identityless.mutationIdentity = std::nullopt;
    const WindowIdentity window{kWindowID, "Clock", kWindowBounds, 0};
    // Two rows mark the edges of the rule on missing receipts: an ordinary target without one
    // accepts a capture that has neither application nor window, while a window-backed popover is
    // refused even with a good capture. The restart row keeps the process id and moves the start
    // identity by one. In the last two rows the capture is fine and the fault lies on the target's
    // side: a receipt without bounds, and an application that disagrees with its own receipt.
    const std::vector<Case> cases = {
        {"matching receipt", resolvedWindow(), windowCapture(), ""},
        {"no receipt, anything captured", resolvedWindow(std::nullopt),
         windowCapture(std::nullopt, std::nullopt), ""},
        {"window-backed popover without receipt",
         ResolvedObservationTarget(Kind::menubarPopover(), application(), window, kWindowBounds),
         windowCapture(),
         "Desktop observation target changed during capture: the window-backed menu-bar popover had no "
         "pre-capture "
         "owner-generation receipt"},
        {"captured window half a point off", resolvedWindow(),
         windowCapture(capturedApplication(), capturedWindow(platform::Rect(100, 200.5, 800, 600))), changed},
        {"captured application restarted", resolvedWindow(),
         windowCapture(capturedApplication(kPid, kStart + 1)), changed},
        {"captured application without generation", resolvedWindow(),
         windowCapture(capturedApplication(kPid, std::nullopt)), changed},
        {"captured window without identity", resolvedWindow(),
         windowCapture(capturedApplication(), identityless), changed},
        {"receipt without captured bounds", resolvedWindow(windowContext(std::nullopt)), windowCapture(),
         changed},
        {"target application of another generation",
         resolvedWindow(windowContext(), application(kPid, kStart + 1)), windowCapture(), changed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { DesktopObservationService::validateCaptureReceipt(c.capture, c.target); }),
                  c.failure)
            << c.name;
}

// Reduces a capture to one canonical JSON string, so a single comparison covers whatever the
// encoding includes.
std::string encoded(const CaptureResult& capture) {
    return platform::json::encode(capture, platform::json::CoderOptions::canonical());
}

// Feeds normalize and bindingCaptureReceipt captures that disagree with the target in chosen
// fields, then checks which side won each field.
TEST(DesktopObservationCapture, NormalizationAndBindingDescribeTheCapturedWindow) {
    const auto frontmost = Target::frontmost();
    const auto byID = Target::windowID(static_cast<std::uint32_t>(kWindowID));

    // Another window than the one resolved: the capture stays byte for byte, and binding still
    // takes its window from what was captured.
    const CaptureResult other =
        windowCapture(capturedApplication(), capturedWindow(kWindowBounds, std::nullopt, 99));
    // The target was resolved to window 4711 but the capture shows 99, so normalize must return
    // early and leave title, index and mode alone.
    const CaptureResult kept = DesktopObservationService::normalize(other, resolvedWindow(), byID);
    EXPECT_EQ(encoded(kept), encoded(other));
    // Binding does not repeat the id comparison: the bound target moves to window 99 although 4711
    // was resolved.
    const auto boundOther = DesktopObservationService::bindingCaptureReceipt(resolvedWindow(), kept, byID);
    // An ASSERT, because the next line dereferences the window and must not run without one.
    ASSERT_TRUE(boundOther.window());
    EXPECT_EQ(boundOther.window()->windowID, 99);

    // The resolved title and index win over the captured ones; an empty resolved title does not.
    ServiceWindowInfo shown = capturedWindow();
    // Title and index are set apart from the resolved Clock and 0, so the checks below can tell
    // which side a value came from.
    shown.title = "Captured";
    shown.index = 5;
    ResolvedObservationTarget titled = resolvedWindow();
    const CaptureResult normalized =
        DesktopObservationService::normalize(windowCapture(capturedApplication(), shown), titled, byID);
    EXPECT_EQ(normalized.metadata.windowInfo()->title, "Clock");
    EXPECT_EQ(normalized.metadata.windowInfo()->index, 0);
    // Same window id, so normalize does rewrite the capture; only the empty title is held back.
    const ResolvedObservationTarget untitled(Kind::appWindow(), application(),
                                             WindowIdentity{kWindowID, "", kWindowBounds, 3}, kWindowBounds,
                                             windowContext());
    EXPECT_EQ(
        DesktopObservationService::normalize(windowCapture(capturedApplication(), shown), untitled, byID)
            .metadata.windowInfo()
            ->title,
        "Captured");

    // A frontmost request captured as a window becomes a frontmost capture only with a receipt.
    EXPECT_EQ(
        DesktopObservationService::normalize(windowCapture(), resolvedWindow(), frontmost).metadata.mode(),
        CaptureMode::frontmost);
    // Capture and target are the same as in the check above. Only the request differs, which shows
    // that the resolved window alone does not change the mode.
    EXPECT_EQ(DesktopObservationService::normalize(windowCapture(), resolvedWindow(), byID).metadata.mode(),
              CaptureMode::window);
    // Built without a detection context and so without a receipt. Even a frontmost request then
    // leaves the mode at window.
    const ResolvedObservationTarget unpinned(Kind::frontmost(), application(),
                                             WindowIdentity{kWindowID, "Clock", kWindowBounds, 0},
                                             kWindowBounds);
    EXPECT_EQ(DesktopObservationService::normalize(windowCapture(), unpinned, frontmost).metadata.mode(),
              CaptureMode::window);

    // Binding: application and window facts from the capture, except for a pinned frontmost
    // application; the detection context is the merged one.
    ServiceApplicationInfo renamed = capturedApplication();
    // The new name shows whose application ends up in the bound target; process id and start
    // identity stay as they were.
    renamed.name = "Clock Helper";
    // A list that is present but empty, to check that it is not mistaken for a missing one on its
    // way through.
    renamed.selectorResolutionProofs = std::vector<SelectorResolutionProof>{};
    const CaptureResult capture = windowCapture(renamed);
    const auto bound = DesktopObservationService::bindingCaptureReceipt(resolvedWindow(), capture, byID);
    EXPECT_EQ(bound.app()->name, "Clock Helper");
    // Equal to the captured window's bounds, which binding copies together with the window.
    EXPECT_EQ(bound.bounds(), kWindowBounds);
    // Compares with a direct call on the same inputs. This proves that binding uses the merged
    // context, not what the merge contains.
    EXPECT_EQ(bound.detectionContext(), DesktopObservationService::windowContext(resolvedWindow(), capture));
    // The capture's application supplies this list as the last fallback. It must arrive as a
    // present, empty list.
    ASSERT_TRUE(bound.selectorResolutionProofs());
    EXPECT_TRUE(bound.selectorResolutionProofs()->empty());
    // The expected value is wrapped explicitly, so an absent list would not compare equal to this
    // empty one.
    EXPECT_EQ(DesktopObservationService::normalize(capture, resolvedWindow(), byID)
                  .metadata.selectorResolutionProofs(),
              std::optional<std::vector<SelectorResolutionProof>>(std::vector<SelectorResolutionProof>{}));
    // Same target and capture, but requested as frontmost: the receipt pins the application, so
    // the captured name Clock Helper must not replace Clock.
    EXPECT_EQ(
        DesktopObservationService::bindingCaptureReceipt(resolvedWindow(), capture, frontmost).app()->name,
        "Clock");
}

// Checks both ends: nothing set gives no keys, and all four details set give exactly four.
TEST(DesktopObservationCapture, SpanDetailsNameEngineFallbackAndWindowPlanCache) {
    CaptureDiagnostics diagnostics;
    EXPECT_TRUE(DesktopObservationService::observationSpanMetadata(diagnostics).empty());
    diagnostics.engine = "ScreenCaptureKit";
    diagnostics.fallbackReason = "timeout";
    diagnostics.windowPlanCacheStatus = CaptureWindowPlanCacheStatus::rebuilt;
    // The largest unsigned 64-bit value; it would not survive a detour through a signed integer.
    diagnostics.windowPlanCacheGeneration = 18446744073709551615ULL;
    // Compares the whole map, so an unexpected key fails here as well as a wrong value.
    EXPECT_EQ(DesktopObservationService::observationSpanMetadata(diagnostics),
              (std::map<std::string, std::string>{{"engine", "ScreenCaptureKit"},
                                                  {"fallback_reason", "timeout"},
                                                  {"window_plan_cache", "rebuilt"},
                                                  {"window_plan_cache_generation", "18446744073709551615"}}));
}

} // namespace
} // namespace tovik::automation
