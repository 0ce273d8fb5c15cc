#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionProgressContext.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationError.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;

const std::string kReceiptChanged = "Desktop observation target changed during capture: the captured "
                                    "application generation, exact window ID, owner "
                                    "receipt, or bounds no longer matched the resolved target";

TEST(DesktopObservationPipeline, AReadOnlyWindowObservationRunsEveryStageInOrder) {
    ObservationRig rig;
    bool insideLaneAndGate = false;
    rig.capture->during = [&] {
        insideLaneAndGate = DesktopOperationLaneCoordinator::activeCoordinationDomains().get().count(
                                rig.lanes.coordinationDomain()) == 1 &&
                            !rig.gateLockIsFree();
    };
    CaptureDiagnostics diagnostics;
    diagnostics.engine = "ScreenCaptureKit";
    rig.capture->answer = [&](std::size_t) {
        CaptureResult capture =
            windowCapture(capturedApplication(), capturedWindow(), CaptureMode::window, diagnostics);
        capture.warning = "slow capture";
        return capture;
    };
    rig.automation->answer = [] {
        ElementDetectionResult result = axResult();
        result.metadata.warnings = {"ax_partial", "slow capture"};
        return result;
    };

    const auto observed = rig.observe(windowRequest(true));
    EXPECT_TRUE(insideLaneAndGate);
    EXPECT_TRUE(rig.gateLockIsFree());
    EXPECT_FALSE(observed.outcome);
    EXPECT_FALSE(observed.targetIdentity);
    const DesktopObservationResult& result = observed.payload;
    EXPECT_EQ(spanNames(result),
              Strings({"state.snapshot", "target.resolve", "capture.window", "detection.ax", "output.write",
                       "output.raw.write", "snapshot.write", "desktop.observe"}));
    EXPECT_EQ(result.timings.spans[2].metadata,
              (std::map<std::string, std::string>{{"engine", "ScreenCaptureKit"}}));
    EXPECT_EQ(result.diagnostics.warnings, Strings({"slow capture", "ax_partial"}));
    ASSERT_TRUE(result.diagnostics.target);
    EXPECT_EQ(result.diagnostics.target->requestedKind, "window-id");
    ASSERT_TRUE(result.files.publishedSnapshotID);
    EXPECT_TRUE(rig.store->ownsSnapshot(*result.files.publishedSnapshotID));
    EXPECT_EQ(rig.store->getMostRecentSnapshot(), result.files.publishedSnapshotID);
    // Detection was asked under the reserved snapshot id, and the digest names what was written.
    EXPECT_EQ(rig.automation->snapshotIds.at(0), result.files.publishedSnapshotID);
    ASSERT_TRUE(result.captureContentDigest);
    EXPECT_TRUE(result.captureContentDigest->rawScreenshotSHA256);
}

TEST(DesktopObservationPipeline, ForegroundCaptureIsComposedTwiceAndOnlyTheCapturedTargetIsKept) {
    // Background: the resolution's own outcome and identity stand.
    {
        ObservationRig rig;
        rig.resolver->answer = [] {
            return UIAutomationActionResult<ResolvedObservationTarget>(resolvedExactWindow(), noChange(),
                                                                       windowTarget());
        };
        const auto observed = rig.observe(windowRequest());
        EXPECT_EQ(observed.outcome, noChange());
        EXPECT_EQ(observed.targetIdentity, windowTarget());
    }
    // Foreground: one dispatched capture step against the captured window, recorded for the
    // caller's progress; a capture failure keeps the step composed before capture.
    ObservationRig rig;
    DesktopObservationRequest request = windowRequest();
    request.capture.focus = CaptureFocus::foreground;
    const auto progress = std::make_shared<DesktopObservationActionProgress>();
    const auto observed = DesktopObservationActionProgressContext::current().withValue(
        progress, [&] { return rig.observe(request); });
    const auto foreground =
        Outcome::dispatchedUnverified(Route::local, kForegroundCapture,
                                      Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, Count::one());
    EXPECT_EQ(observed.outcome, foreground);
    EXPECT_EQ(observed.targetIdentity, windowTarget());
    ASSERT_TRUE(progress->latestReceipt());
    EXPECT_EQ(progress->latestReceipt()->outcome, foreground);
    EXPECT_EQ(progress->latestReceipt()->targetReceipt, kWindowReceipt);

    rig.capture->answer = [](std::size_t) -> CaptureResult { throw TovikError::captureFailed("no pixels"); };
    try {
        rig.observe(request);
        ADD_FAILURE() << "the capture failure was swallowed";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().dispatchState().mutationDispatched(), true);
        EXPECT_EQ(failure.outcome().delivery(), kForegroundCapture);
        EXPECT_EQ(failure.targetReceipt(), kWindowReceipt);
    }
}

TEST(DesktopObservationPipeline, AChangedTargetIsLookedAtOnceMoreOnlyWhenNothingMayHaveChanged) {
    const auto movedOnce = [](std::size_t call) {
        return call == 0
                   ? windowCapture(capturedApplication(), capturedWindow(platform::Rect(140, 200, 800, 600)))
                   : windowCapture();
    };
    {
        ObservationRig rig;
        rig.capture->answer = movedOnce;
        const auto observed = rig.observe(windowRequest());
        EXPECT_EQ(rig.capture->calls.size(), 4U); // engine scope and capture, twice
        EXPECT_EQ(spanNames(observed.payload),
                  Strings({"state.snapshot", "target.resolve", "capture.window", "state.snapshot",
                           "target.resolve", "capture.window", "detection.ax", "desktop.observe"}));
        EXPECT_EQ(observed.payload.target.window()->bounds, kWindowBounds);
    }
    {
        ObservationRig rig;
        rig.capture->answer = movedOnce;
        DesktopObservationRequest request = windowRequest();
        request.capture.focus = CaptureFocus::auto_;
        EXPECT_EQ(failureOf([&] { rig.observe(request); }).empty(), false);
        EXPECT_EQ(rig.capture->calls.size(), 2U);
    }
    {
        ObservationRig rig;
        rig.capture->answer = [](std::size_t) {
            return windowCapture(capturedApplication(), capturedWindow(platform::Rect(140, 200, 800, 600)));
        };
        EXPECT_EQ(failureOf([&] { rig.observe(windowRequest()); }), kReceiptChanged);
        EXPECT_EQ(rig.capture->calls.size(), 4U);
    }
}

TEST(DesktopObservationPipeline, RecognisedTextMergesIntoTheAccessibilityElements) {
    const OCRTextObservation share{"Share", 0.9F, platform::Rect(0.025, 0.925, 0.1, 0.05)};
    const auto completeText = [share] {
        return OCRTextResult{{share}, platform::Size{8, 6}, true, false, {"ocr note"}};
    };
    DetectionTruncationInfo depth;
    depth.maxDepthReached = true;
    const auto emptyTruncated = [depth] {
        ElementDetectionResult result = axResult({});
        result.metadata.truncationInfo = depth;
        return result;
    };
    struct Case {
        std::string name;
        DetectionMode mode;
        bool preferOCR;
        std::function<ElementDetectionResult()> accessibility;
        std::function<OCRTextResult()> text;
        std::string method;
        Strings ids;
        std::optional<DetectionTruncationInfo> truncation;
    };
    DetectionTruncationInfo depthAndDeadline = depth;
    depthAndDeadline.deadlineReached = true;
    const std::vector<Case> cases = {
        {"text into the elements",
         DetectionMode::accessibilityAndOCR,
         false,
         [] { return axResult(); },
         completeText,
         "Ulmark+OCR",
         {"b1", "ocr_1"},
         std::nullopt},
        {"a method that already names OCR",
         DetectionMode::accessibilityAndOCR,
         false,
         [] {
             return axResult({detectedButton("b1", "Save", platform::Rect(120, 220, 60, 20))},
                             "Ulmark (cached)+ocr");
         },
         completeText,
         "Ulmark (cached)+ocr",
         {"b1", "ocr_1"},
         std::nullopt},
        {"text preferred over the elements",
         DetectionMode::accessibility,
         true,
         [] { return axResult(); },
         completeText,
         "OCR",
         {"ocr_1"},
         std::nullopt},
        {"an empty result keeps its truncation",
         DetectionMode::accessibilityAndOCR,
         false,
         emptyTruncated,
         completeText,
         "Ulmark+OCR",
         {"ocr_1"},
         depth},
        {"an incomplete text adds its deadline",
         DetectionMode::accessibilityAndOCR,
         false,
         emptyTruncated,
         [] {
             OCRTextResult text = OCRTextResult::incomplete(platform::Size{8, 6}, true, "late");
             return text;
         },
         "Ulmark+OCR",
         {},
         depthAndDeadline},
        {"an unnamed button gets the text on it",
         DetectionMode::accessibility,
         false,
         [] { return axResult({detectedButton("b1", std::nullopt, platform::Rect(110, 210, 100, 40))}); },
         completeText,
         "Ulmark+OCR",
         {"b1", "ocr_1"},
         std::nullopt},
    };
    for (const Case& c : cases) {
        ObservationRig rig;
        rig.automation->answer = c.accessibility;
        rig.recognizer->answer = c.text;
        DesktopObservationRequest request = windowRequest();
        request.detection.mode = c.mode;
        request.detection.preferOCR = c.preferOCR;
        std::string failure;
        std::optional<ElementDetectionResult> elements;
        failure = failureOf([&] { elements = rig.observe(request).payload.elements; });
        if (c.ids.empty()) {
            // Nothing usable for an exact window: the evidence policy refuses, naming the deadline.
            EXPECT_NE(failure.find("Operation timed out"), std::string::npos) << c.name << ": " << failure;
            continue;
        }
        ASSERT_TRUE(elements) << c.name << ": " << failure;
        Strings ids;
        for (const DetectedElement& element : elements->elements.all())
            ids.push_back(element.id);
        EXPECT_EQ(ids, c.ids) << c.name;
        EXPECT_EQ(elements->metadata.method, c.method) << c.name;
        EXPECT_EQ(elements->metadata.truncationInfo, c.truncation) << c.name;
        EXPECT_EQ(elements->metadata.elementCount, static_cast<std::int64_t>(c.ids.size())) << c.name;
        if (c.name == "an unnamed button gets the text on it") {
            EXPECT_EQ(elements->elements.buttons.at(0).label, "Share");
            EXPECT_EQ(elements->elements.buttons.at(0).attributes.at("labelSource"), "ocr");
        }
    }

    // No text recognised: the elements stay as detected.
    ObservationRig rig;
    const auto observed = rig.observe(windowRequest());
    EXPECT_EQ(observed.payload.elements, axResult());
    EXPECT_TRUE(rig.recognizer->calls().empty());
}

TEST(DesktopObservationPipeline, EvidenceThatFailsThePolicyLeavesNeitherScreenshotNorSnapshot) {
    ObservationRig rig;
    rig.automation->answer = [] { return axResult({}); };
    DesktopObservationRequest request = windowRequest(true);
    const std::string previous = rig.store->createSnapshot();

    EXPECT_NE(failureOf([&] {
                  rig.observe(request);
              }).find("Exact window 4711 returned no usable Accessibility elements."),
              std::string::npos);
    Strings kept;
    for (const SnapshotInfo& info : rig.store->listSnapshots())
        kept.push_back(info.id);
    EXPECT_EQ(kept, Strings({previous}));
    // A failed observation leaves its output directory as it was: no screenshot, hidden or not.
    for (const std::string& name :
         platform::fs::listDirectory(platform::fs::openDirectory(rig.directory.path()).get()))
        EXPECT_EQ(name.find("tovik-observation-"), std::string::npos) << name;
}

TEST(DesktopObservationPipeline, DetectionThatMayFocusWebContentRunsOnceInsideTheLane) {
    ObservationRig rig;
    bool insideLane = false;
    rig.automation->answer = [&] {
        insideLane = DesktopOperationLaneCoordinator::activeCoordinationDomains().get().count(
                         rig.lanes.coordinationDomain()) == 1 &&
                     !rig.gateLockIsFree();
        return axResult();
    };
    DesktopObservationRequest request = windowRequest();
    request.detection.allowWebFocusFallback = true;
    const auto observed = rig.observe(request);
    EXPECT_TRUE(insideLane);
    EXPECT_EQ(rig.automation->contexts.size(), 1U);
    EXPECT_EQ(rig.automation->contexts.at(0)->shouldFocusWebContent, true);
    EXPECT_EQ(spanNames(observed.payload), Strings({"state.snapshot", "target.resolve", "capture.window",
                                                    "detection.ax", "desktop.observe"}));
    ASSERT_TRUE(observed.outcome);
    EXPECT_EQ(observed.outcome->delivery(), kBackgroundCapture);
    EXPECT_TRUE(observed.outcome->dispatchState().mutationDispatched());
    EXPECT_EQ(observed.targetIdentity, windowTarget());
}

TEST(DesktopObservationPipeline, AFailureAfterAForegroundCaptureStillReportsTheCapture) {
    ObservationRig rig;
    DesktopObservationRequest request = windowRequest();
    request.capture.focus = CaptureFocus::foreground;
    rig.automation->answer = []() -> ElementDetectionResult { throw TovikError::timeout("tree"); };
    try {
        rig.observe(request);
        ADD_FAILURE() << "the detection failure was swallowed";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_TRUE(failure.outcome().dispatchState().mutationDispatched());
        EXPECT_EQ(failure.targetReceipt(), kWindowReceipt);
    }
    // Read-only, the same failure passes unchanged.
    EXPECT_EQ(failureOf([&] { rig.observe(windowRequest()); }), "Operation timed out: tree");
}

} // namespace
} // namespace tovik::automation
