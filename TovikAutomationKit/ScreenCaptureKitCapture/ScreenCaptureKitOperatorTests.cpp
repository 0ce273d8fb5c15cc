/*
 * Runs the ScreenCaptureKit engine against the fixture's simulated desktop and checks pixels,
 * metadata, log entries, visual feedback and error texts. Captures go through boundQuietly, which
 * puts the test's coordination and owner claim in place and makes the settle time after a capture
 * immediate. Display and area captures take their picture from the engine's frame source, while
 * window captures use screenshots whose size is compared with the plan. The static helpers for
 * scale, metadata and window choice are also called directly with hand-made values. Logs, flashes
 * and waits accumulate within a test, so the order of captures and checks matters.
 */
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOperator.hpp"

#include <gtest/gtest.h>

#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Sim/SimDisplays.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOperatorTesting.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using Faults = platform::sim::Desktop::ScreenCaptureKitFaults;
using ScaleSource = ScreenCaptureScaleResolver::ScaleSource;
using ScreenCaptureKitEngineTest = testing::ScreenCaptureKitOperatorTest;

// A frame source that never has a frame.
class EmptyFrameSource final : public CaptureFrameSource {
public:
    using CaptureFrameSource::nextFrame;
    // Returns empty instead of throwing, so the engine itself has to turn a missing frame into an
    // error.
    std::optional<Frame> nextFrame() override { return std::nullopt; }
};

// Gives back the message of a thrown InvalidInput. Another TovikError comes back as prefixed text,
// so a failed comparison shows what was thrown instead. An empty string means that nothing was
// thrown, and exceptions of other types pass through to the test framework.
std::string invalidInputText(const std::function<void()>& work) {
    try {
        work();
    } catch (const TovikError& error) {
        if (const auto* invalid = error.as<TovikError::InvalidInput>())
            return invalid->message;
        return "another TovikError: " + error.localizedDescription();
    }
    return {};
}

// Without an index the main display is taken, at index 0. Indexes count from 0 while the name is
// the display ID as text, hence index 0 with name 1 and index 1 with name 2.
TEST_F(ScreenCaptureKitEngineTest, ADisplayIsCapturedWholeThroughTheFrameSource) {
    const CaptureResult first = boundQuietly([&] {
        return sck->captureScreen(std::nullopt, "corr", CaptureVisualizerMode::screenshotFlash,
                                  CaptureScalePreference::native);
    });
    const auto image = platform::graphics::decodePNG(first.imageData);
    // The main display is 1440 x 900 points at scale 2, so a native capture has 1440 * 2 = 2880 by
    // 900 * 2 = 1800 pixels. The bounds in the metadata and the flash stay in points.
    EXPECT_EQ(image->width(), 2880);
    EXPECT_EQ(image->height(), 1800);
    EXPECT_EQ(first.metadata.mode(), CaptureMode::screen);
    EXPECT_EQ(first.metadata.displayInfo()->index, 0);
    EXPECT_EQ(first.metadata.displayInfo()->name, "1");
    EXPECT_EQ(first.metadata.displayInfo()->bounds, platform::Rect(0, 0, 1440, 900));
    EXPECT_EQ(first.savedPath, std::nullopt);
    EXPECT_EQ(feedback->flashes(), std::vector<platform::Rect>{platform::Rect(0, 0, 1440, 900)});
    const auto created = logged("Screenshot created");
    ASSERT_EQ(created.size(), 1U);
    EXPECT_EQ(created[0].metadata.at("imageSize"), LogEntry::MetadataValue("2880x1800"));

    const CaptureResult left = boundQuietly([&] {
        return sck->captureScreen(1, "corr", CaptureVisualizerMode::none, CaptureScalePreference::logical1x);
    });
    // The left display has scale 1, so its 800 points give 800 pixels.
    EXPECT_EQ(platform::graphics::decodePNG(left.imageData)->width(), 800);
    EXPECT_EQ(left.metadata.displayInfo()->index, 1);
    EXPECT_EQ(left.metadata.displayInfo()->name, "2");
    EXPECT_EQ(feedback->flashes().size(), 1U) << "no feedback was asked for";

    // With two displays, 2 is the first index past the end. The -1 shows that a negative index is
    // refused and not treated like a missing one.
    for (const std::int64_t index : {2, -1}) {
        EXPECT_EQ(invalidInputText([&] {
                      boundQuietly([&] {
                          sck->captureScreen(index, "corr", CaptureVisualizerMode::none,
                                             CaptureScalePreference::native);
                      });
                  }),
                  "displayIndex: Index " + std::to_string(index) +
                      " is out of range. Available displays: 0-1");
    }
}

// An area is given in global desktop points and must lie wholly inside one display. The engine
// neither clips it nor joins the pictures of two displays.
TEST_F(ScreenCaptureKitEngineTest, AnAreaIsCapturedFromTheOneDisplayHoldingIt) {
    const CaptureResult inside = boundQuietly([&] {
        return sck->captureArea(platform::Rect(-700, 100, 200, 100), "corr", CaptureScalePreference::native);
    });
    EXPECT_EQ(platform::graphics::decodePNG(inside.imageData)->width(), 200);
    EXPECT_EQ(inside.metadata.mode(), CaptureMode::area);
    EXPECT_EQ(inside.metadata.displayInfo()->index, 1);
    // For an area the display info carries the captured rectangle, not the display's own frame of
    // (-800, 0, 800, 600).
    EXPECT_EQ(inside.metadata.displayInfo()->bounds, platform::Rect(-700, 100, 200, 100));
    // The fixture built the engine with a single-shot source, so the cast finds it, and its
    // current request shows what the engine asked for.
    const auto source = std::dynamic_pointer_cast<SingleShotFrameSource>(sck->frameSource());
    // The request is relative to the display's origin: global x -700 minus -800 gives 100, and y
    // 100 minus 0 stays 100.
    EXPECT_EQ(source->currentRequest()->sourceRect, platform::Rect(100, 100, 200, 100));
    // A whole-display capture logs this entry; an area capture does not.
    EXPECT_TRUE(logged("Screenshot created").empty());

    const std::string outside = "captureArea: The specified area is not within any display bounds";
    // The first rectangle runs from x -100 to 100 and so crosses the border between the displays.
    // The second starts inside the main display but ends at x 1500 and y 1000, past its 1440 x
    // 900.
    for (const platform::Rect& rect :
         {platform::Rect(-100, 100, 200, 100), platform::Rect(1400, 800, 100, 200)}) {
        EXPECT_EQ(invalidInputText([&] {
                      boundQuietly([&] { sck->captureArea(rect, "corr", CaptureScalePreference::native); });
                  }),
                  outside);
    }
    const auto refused = logged("No display contains the specified area");
    // One entry per refused rectangle, in order, so entry 0 belongs to the one starting at x -100.
    ASSERT_EQ(refused.size(), 2U);
    EXPECT_EQ(refused[0].metadata.at("rect"), LogEntry::MetadataValue("-100.0,100.0 200.0x100.0"));
    EXPECT_TRUE(feedback->flashes().empty());
}

// Two ways to end without a picture, each with its own error: the frame source yields nothing, or
// there is no display to capture.
TEST_F(ScreenCaptureKitEngineTest, WithoutDisplaysOrFramesNothingIsCaptured) {
    ScreenCaptureKitOperator empty(logs->logger("ScreenCapture"), feedback,
                                   std::make_shared<EmptyFrameSource>(), clock);
    EXPECT_EQ(captureFailure([&] {
                  boundQuietly([&] {
                      empty.captureScreen(std::nullopt, "c", CaptureVisualizerMode::none,
                                          CaptureScalePreference::native);
                  });
              }),
              "Single-shot produced no image");
    EXPECT_EQ(captureFailure([&] {
                  boundQuietly([&] {
                      empty.captureArea(platform::Rect(10, 10, 5, 5), "c", CaptureScalePreference::native);
                  });
              }),
              "Single-shot produced no image");

    // Takes all displays off the desktop for the rest of the test. The checks of the empty frame
    // source must come first, since without displays the engine fails before it asks for a frame.
    desktop.displays()->configure({});
    // Index 0 would be valid in the full scene and 5 would not, yet both give the same error: the
    // empty list is reported before the index is judged.
    for (const std::int64_t index : {0, 5}) {
        EXPECT_EQ(captureFailure([&] {
                      boundQuietly([&] {
                          sck->captureScreen(index, "c", CaptureVisualizerMode::none,
                                             CaptureScalePreference::native);
                      });
                  }),
                  "No displays available for capture");
    }
    // An area capture has no separate error for an empty display list. No display contains the
    // rectangle, so the usual message comes back.
    EXPECT_EQ(invalidInputText([&] {
                  boundQuietly([&] {
                      sck->captureArea(platform::Rect(10, 10, 5, 5), "c", CaptureScalePreference::native);
                  });
              }),
              "captureArea: The specified area is not within any display bounds");
}

// The scale source is compared along with the numbers because the backing factor and the pixel
// ratio can agree. In the first case both are 2, and only the source tells which one was used.
TEST_F(ScreenCaptureKitEngineTest, BothScalePlansPreferTheBackingFactorThenThePixelRatio) {
    struct Case {
        const char* name;
        ScreenCaptureDisplayTopology::Display display;
        CaptureScalePreference preference;
        ScreenCaptureScaleResolver::Plan plan;
    };
    using Display = ScreenCaptureDisplayTopology::Display;
    // Display 1 has a screen, so its backing factor wins. Display 9 has none, so 2880 pixels over
    // 1440 points give 2. With a width of 0 there is nothing to divide by and the plan falls back
    // to 1. The second number in a plan follows the preference: 1 for logical, the same as the
    // first for native.
    const Case cases[] = {
        {"backing factor, logical",
         Display{1, platform::Rect(0, 0, 1440, 900), 2880, 1800},
         CaptureScalePreference::logical1x,
         {CaptureScalePreference::logical1x, 2, 1, ScaleSource::screenBackingScaleFactor}},
        {"no screen, pixel ratio",
         Display{9, platform::Rect(5000, 0, 1440, 900), 2880, 1800},
         CaptureScalePreference::native,
         {CaptureScalePreference::native, 2, 2, ScaleSource::displayPixelRatio}},
        {"no screen, no width",
         Display{9, platform::Rect(5000, 0, 0, 900), 2880, 1800},
         CaptureScalePreference::native,
         {CaptureScalePreference::native, 1, 1, ScaleSource::fallback1x}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreenCaptureKitOperator::scalePlan(c.display, c.preference), c.plan) << c.name;
    // A ScreenCaptureKit display takes its pixel width from the display services.
    EXPECT_EQ(ScreenCaptureKitOperator::scalePlan(
                  platform::sck::SCDisplay{2, 800, 600, platform::Rect(-800, 0, 800, 600)},
                  CaptureScalePreference::native),
              (ScreenCaptureScaleResolver::Plan{CaptureScalePreference::native, 1, 1,
                                                ScaleSource::screenBackingScaleFactor}));
    // The upper end of the range stays at 0 here and does not become negative.
    EXPECT_EQ(ScreenCaptureKitOperator::windowIndexError(0, 0),
              "windowIndex: Index 0 is out of range. Valid windows: 0-0");
}

// A screenshot of the wrong size counts as a failed attempt, not as a result. The engine tries
// three times and then reports both sizes.
TEST_F(ScreenCaptureKitEngineTest, AWindowScreenshotMustHaveThePlannedSizeAndIsRetriedWhenItHasNot) {
    const auto content = boundQuietly([] { return Gate::shareableContent(false, false); });
    const auto editor = *std::find_if(content.windows.begin(), content.windows.end(),
                                      [&](const auto& w) { return w.windowID == scene.editorWindow; });
    const auto resources =
        ScreenCaptureKitOperator::windowCaptureResources(editor, CaptureScalePreference::native, 3);
    // The window is 800 x 600 points on a display of scale 2, hence 1600 x 1200 pixels. The 3
    // passed above would have given 2400, so it is not what sets the size here.
    EXPECT_EQ(resources.expectedWidth, 1600) << "the filter's own scale";
    EXPECT_EQ(resources.configuration.height, 1200);
    EXPECT_FALSE(resources.configuration.includeChildWindows);
    EXPECT_FALSE(resources.configuration.showsCursor);
    EXPECT_EQ(ScreenCaptureKitOperator::windowCaptureResources(editor, CaptureScalePreference::logical1x, 3)
                  .expectedWidth,
              800);

    // A width one pixel short is enough for a refusal; the comparison has no tolerance.
    desktop.setScreenCaptureKitFaults(
        {.screenshotPixelSize = std::pair<std::int64_t, std::int64_t>{1599, 1200}});
    // Read after the window listing, so that the difference below counts only calls started by the
    // capture.
    const auto before = calls();
    const auto plan =
        ScreenCaptureKitOperator::scalePlan(content.displays[0], CaptureScalePreference::native);
    EXPECT_EQ(captureFailure([&] {
                  boundQuietly(
                      [&] { sck->captureWindowImage(editor, CaptureScalePreference::native, plan); });
              }),
              "ScreenCaptureKit returned 1599x1200 for a 1600x1200 window capture");
    // Waits fall only between attempts: 100 ms after the first, 200 ms after the second and none
    // after the third. The fixture records them without sleeping, so the test stays fast.
    EXPECT_EQ(calls() - before, 3);
    EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds>{100ms, 200ms}));
}

// A process ID can be reused once its process has ended, so the start identity tells one run of an
// application from another. A record is refused when the given identity differs from that of the
// running process.
TEST_F(ScreenCaptureKitEngineTest, TheApplicationRecordAndTheMutationIdentityHoldOnlyForTheExactGeneration) {
    const auto generation = *SystemIdentityResolver::processStartIdentity(scene.editorPid);
    const auto record = ScreenCaptureKitOperator::applicationInfo(scene.editorPid, generation, 2);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, "Editor");
    EXPECT_EQ(record->bundleIdentifier, "com.example.editor");
    EXPECT_EQ(record->processStartIdentity, generation);
    EXPECT_EQ(record->windowCount, 2);
    // The process exists, but one off is already another generation, so there is no record.
    EXPECT_EQ(ScreenCaptureKitOperator::applicationInfo(scene.editorPid, generation + 1, 2), std::nullopt);
    EXPECT_EQ(ScreenCaptureKitOperator::applicationInfo(std::nullopt, std::nullopt, 1), std::nullopt);
    // Without a generation to compare, the record is still made, but its generation stays empty
    // and is not filled in from the running process.
    EXPECT_EQ(
        ScreenCaptureKitOperator::applicationInfo(scene.editorPid, std::nullopt, 1)->processStartIdentity,
        std::nullopt);
    const auto nameless = desktop.launch(platform::sim::Desktop::AppSpec{});
    EXPECT_EQ(ScreenCaptureKitOperator::applicationInfo(nameless, std::nullopt, 0)->name, "Unknown");

    // The unchanged pin matches the live window. Each variant below breaks one part of it, and a
    // window number or owner process of 0 is refused.
    const ScreenCaptureKitOperator::WindowMutationSnapshot pin{scene.editorWindow, scene.editorPid,
                                                               generation, Scene::kEditorFrame, false};
    EXPECT_TRUE(ScreenCaptureKitOperator::validatedMutationIdentity(pin));
    auto moved = pin;
    // Bounds must match exactly: a shift of half a point already voids the identity.
    moved.bounds = moved.bounds.offsetBy(0.5, 0);
    auto unnumbered = pin;
    unnumbered.windowID = 0;
    auto ownerless = pin;
    ownerless.ownerProcessIdentifier = 0;
    for (const auto& wrong : {moved, unnumbered, ownerless}) {
        EXPECT_EQ(ScreenCaptureKitOperator::validatedMutationIdentity(wrong), std::nullopt);
    }
}

TEST_F(ScreenCaptureKitEngineTest, MetadataTakesTheApplicationsProofsOnlyWhenTheCaptureHasNone) {
    const auto image = desktop.windowRaster(scene.editorWindow);
    // The context starts with neither an application nor proofs, so the first metadata has no
    // proofs at all.
    ScreenCaptureKitOperator::WindowMetadataContext context;
    context.window = {scene.editorWindow, "", Scene::kEditorFrame, true, 0, 1, std::nullopt};
    context.display = {1, platform::Rect(0, 0, 1440, 900)};
    context.scalePlan = {CaptureScalePreference::native, 2, 2, ScaleSource::screenBackingScaleFactor};
    EXPECT_EQ(ScreenCaptureKitOperator::windowMetadata(*image, context).selectorResolutionProofs(),
              std::nullopt);
    context.applicationInfo = ServiceApplicationInfo{};
    // An empty list differs from a missing one, so the check below can tell that the application's
    // value was passed on.
    context.applicationInfo->selectorResolutionProofs = std::vector<SelectorResolutionProof>{};
    const CaptureMetadata metadata = ScreenCaptureKitOperator::windowMetadata(*image, context);
    EXPECT_EQ(metadata.selectorResolutionProofs(), std::vector<SelectorResolutionProof>{});
    EXPECT_EQ(metadata.windowInfo()->title, "");
    EXPECT_TRUE(metadata.windowInfo()->isMainWindow);
    EXPECT_EQ(metadata.displayInfo()->name, "1");
    EXPECT_EQ(metadata.diagnostics()->scaleSource, "screenBackingScaleFactor");
    EXPECT_EQ(metadata.diagnostics()->finalPixelSize, platform::Size(1600, 1200));
}

// Indexes count the application's own windows from 0: the editor window is 0 and the minimized one
// is 1.
TEST_F(ScreenCaptureKitEngineTest, AnApplicationsWindowIsChosenByIndexOrAsTheFirstRenderableOne) {
    const auto generation = SystemIdentityResolver::processStartIdentity(scene.editorPid);
    ServiceApplicationInfo app;
    app.processIdentifier = scene.editorPid;
    app.processStartIdentity = generation;
    app.name = "Editor";
    const auto capture = [&](std::optional<std::int64_t> index, const ServiceApplicationInfo& of) {
        return boundQuietly([&] {
            return sck->captureWindow(of, index, "corr", CaptureVisualizerMode::watchCapture,
                                      CaptureScalePreference::native);
        });
    };
    // Without an index the engine chooses. The first window in the list is renderable, so it is
    // taken and no auto-selection is logged.
    const CaptureResult editor = capture(std::nullopt, app);
    EXPECT_EQ(platform::graphics::decodePNG(editor.imageData)->width(), 1600);
    const auto& window = *editor.metadata.windowInfo();
    EXPECT_EQ(window.windowID, scene.editorWindow);
    EXPECT_EQ(window.index, 0);
    ASSERT_TRUE(window.mutationIdentity);
    EXPECT_EQ(window.mutationIdentity->capturedBounds, Scene::kEditorFrame);
    ASSERT_TRUE(editor.metadata.selectorResolutionProofs());
    EXPECT_EQ(editor.metadata.selectorResolutionProofs()->size(), 1U) << "the window proof alone";
    EXPECT_EQ(editor.metadata.applicationInfo()->processIdentifier, scene.editorPid);
    EXPECT_TRUE(logged("Auto-selected visible SCWindow").empty());
    // Flashes and log entries add up over the test, so both are checked while only one capture has
    // run.
    EXPECT_EQ(feedback->flashes(), std::vector<platform::Rect>{Scene::kEditorFrame});
    const auto capturing = logged("Capturing window");
    ASSERT_EQ(capturing.size(), 1U);
    EXPECT_EQ(capturing[0].metadata.at("title"), LogEntry::MetadataValue("Notes"));

    // The minimized window by index; out of range either way.
    EXPECT_EQ(capture(1, app).metadata.windowInfo()->windowID, scene.minimizedWindow);
    for (const std::int64_t index : {2, -1}) {
        EXPECT_EQ(invalidInputText([&] { capture(index, app); }),
                  "windowIndex: Index " + std::to_string(index) + " is out of range. Valid windows: 0-1");
    }

    // The owner's generation is not the application's: a picture without identity, the
    // application's own proofs unchanged.
    ServiceApplicationInfo replaced = app;
    replaced.processStartIdentity = *generation + 1;
    // Empty but present, so the result can be told apart from having no proofs.
    replaced.selectorResolutionProofs = std::vector<SelectorResolutionProof>{};
    const CaptureResult unproven = capture(std::nullopt, replaced);
    EXPECT_EQ(unproven.metadata.windowInfo()->mutationIdentity, std::nullopt);
    EXPECT_EQ(unproven.metadata.selectorResolutionProofs(), std::vector<SelectorResolutionProof>{});

    // No window of this application is listed.
    ServiceApplicationInfo windowless = app;
    windowless.processIdentifier = 99999;
    EXPECT_THROW(capture(std::nullopt, windowless), TovikError);
    // The exception check accepts any TovikError; this entry shows that the missing windows were
    // the cause.
    EXPECT_EQ(logged("No windows found for application").size(), 1U);
}

TEST_F(ScreenCaptureKitEngineTest,
       WithoutARenderableWindowTheFirstIsTakenAndAnOwnerlessWindowIsNoOnesWindow) {
    using platform::sck::SCWindow;
    // At 79 points wide it is rejected although it is on screen, while the 80 x 40 window below
    // passes.
    const SCWindow tiny{1, platform::Rect(0, 0, 79, 300), "tiny", 0, true, std::nullopt};
    // Large enough, but not on screen. It also has no title, which the filtering info turns into
    // an empty one.
    const SCWindow offscreen{2, platform::Rect(0, 0, 800, 600), std::nullopt, 0, false, std::nullopt};
    const SCWindow fit{3, platform::Rect(0, 0, 80, 40), std::nullopt, 0, true, std::nullopt};
    EXPECT_EQ(ScreenCaptureKitOperator::firstRenderableWindowIndex({tiny, offscreen}), std::nullopt);
    // The result is a position in the list, not a window number: window 3 stands at position 2.
    EXPECT_EQ(ScreenCaptureKitOperator::firstRenderableWindowIndex({tiny, offscreen, fit}), 2);
    EXPECT_EQ(ScreenCaptureKitOperator::makeFilteringInfo(offscreen, 4)->title, "");

    // An owner-less editor window leaves the application with its minimized window alone.
    desktop.setScreenCaptureKitFaults({.windowsWithoutOwner = {scene.editorWindow}});
    ServiceApplicationInfo app;
    app.processIdentifier = scene.editorPid;
    app.name = "Editor";
    const CaptureResult fallback = boundQuietly([&] {
        return sck->captureWindow(app, std::nullopt, "corr", CaptureVisualizerMode::none,
                                  CaptureScalePreference::logical1x);
    });
    // The minimized window is not renderable, but it is the first one left, so it is captured and
    // the request does not fail.
    EXPECT_EQ(fallback.metadata.windowInfo()->windowID, scene.minimizedWindow);
    EXPECT_EQ(logged("Falling back to first SCWindow; no renderable windows detected").size(), 1U);
}

} // namespace
} // namespace tovik::automation
