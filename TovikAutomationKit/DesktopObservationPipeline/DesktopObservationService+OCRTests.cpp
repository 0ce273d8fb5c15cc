/*
 * Tests when text recognition runs, what it is given, how it ends and how its text becomes a
 * detection result. Most tests call the service directly through a helper that gathers the text,
 * the trace spans and the failure in one value; the decoded-image test goes through a whole
 * observation instead. The rig supplies a recogniser that logs its calls and a clock moved by
 * hand, so deadlines pass without real waiting. The deadline test depends on its order of steps:
 * the job must have started before the clock moves, and must be released before the rig is waited
 * on.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationServiceTesting.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRServiceError.hpp"

namespace tovik::automation {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// The span metadata expected when recognition throws an error that is not an incomplete one.
const std::map<std::string, std::string> kFailed{{"success", "false"}};

// Mode and preference are set separately because either one alone is enough to ask for the whole
// image.
DesktopObservationRequest textRequest(DetectionMode mode, bool preferOCR) {
    DesktopObservationRequest request = windowRequest();
    request.detection.mode = mode;
    request.detection.preferOCR = preferOCR;
    return request;
}

// The box is in fractions of the image, measured from the bottom left, not in pixels.
OCRTextObservation line(std::string text, float confidence, platform::Rect box) {
    return OCRTextObservation{std::move(text), confidence, box};
}

// Holds the outcome of one call. A thrown error leaves the text unset and fills the failure, while
// the spans are kept in both cases.
struct Recognition {
    std::optional<OCRTextResult> text;
    std::vector<ObservationSpan> spans;
    std::string failure;
};

// Runs the call on the main actor and blocks until it is done. The tracer is made anew for each
// call, so the spans belong to that call alone.
Recognition recognize(DesktopObservationService& service, const CaptureResult& capture,
                      const std::optional<ElementDetectionResult>& detection,
                      const DesktopObservationRequest& request) {
    return platform::MainActor::run([&] {
        DesktopObservationTraceRecorder tracer;
        Recognition recognition;
        // The error is caught inside the lambda, so the spans can still be read after a failure.
        recognition.failure = failureOf(
            [&] { recognition.text = service.recognizeOCRIfNeeded(capture, detection, request, tracer); });
        recognition.spans = tracer.spans();
        return recognition;
    });
}

TEST(DesktopObservationOCR, RecognisesTheWholeImageOrOnlyTheButtonsThatNeedLabels) {
    const ElementDetectionResult labelled = axResult();
    // This button has no label and lies inside the captured window, so its region can be read.
    const ElementDetectionResult unlabelled =
        axResult({detectedButton("b1", std::nullopt, platform::Rect(120, 220, 60, 20))});
    // Also unlabelled, but far outside the window, so no region is left to read.
    const ElementDetectionResult outside =
        axResult({detectedButton("b1", std::nullopt, platform::Rect(2000, 2000, 60, 20))});
    struct Case {
        std::string name;
        DesktopObservationRequest request;
        std::optional<ElementDetectionResult> detection;
        // The log expected from the recogniser: "fast 5.0" is a whole-image read with 5 seconds,
        // "regions 1 5.0" a read of one region with the same budget. An empty list means it must
        // not be called.
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"text asked for though every button is named",
         textRequest(DetectionMode::accessibilityAndOCR, false),
         labelled,
         {"fast 5.0"}},
        {"text preferred without detection",
         textRequest(DetectionMode::none, true),
         std::nullopt,
         {"fast 5.0"}},
        {"named buttons need nothing", textRequest(DetectionMode::accessibility, false), labelled, {}},
        {"no detection needs nothing", textRequest(DetectionMode::accessibility, false), std::nullopt, {}},
        {"an unnamed button's region",
         textRequest(DetectionMode::accessibility, false),
         unlabelled,
         {"regions 1 5.0"}},
        {"an unnamed button outside the capture",
         textRequest(DetectionMode::accessibility, false),
         outside,
         {}},
    };
    for (const Case& c : cases) {
        // A fresh rig for each case keeps the call log from carrying over into the next one.
        ObservationRig rig;
        const auto service = rig.service();
        const Recognition recognition = recognize(*service, windowCapture(), c.detection, c.request);
        EXPECT_EQ(rig.recognizer->calls(), c.calls) << c.name;
        // Text must be present exactly when a call was expected, so a skipped recognition gives no
        // result rather than an empty one.
        EXPECT_EQ(recognition.text.has_value(), !c.calls.empty()) << c.name;
        // One span for each call also proves that a skipped recognition leaves nothing in the
        // trace.
        EXPECT_EQ(recognition.spans.size(), c.calls.size()) << c.name;
        if (!recognition.spans.empty()) {
            EXPECT_EQ(recognition.spans[0].name, "detection.ocr") << c.name;
            EXPECT_TRUE(recognition.spans[0].metadata.empty()) << c.name;
        }
    }
}

// Checks which timeout is used, what the caller gets when it passes, and that a job which has not
// finished blocks later recognitions without making them wait.
TEST(DesktopObservationOCR, ADeadlineYieldsAnIncompleteResultAfterTheChosenSeconds) {
    struct Case {
        std::optional<double> ocr;
        std::optional<double> detection;
        std::chrono::nanoseconds deadline;
        std::string seconds;
    };
    // The rows cover the order of choice: the detection timeout when no OCR timeout is set, the
    // default when neither is, and the OCR timeout of 1 although detection allows 10.
    const std::vector<Case> cases = {
        {std::nullopt, 2, 2s, "2.0"},
        {std::nullopt, std::nullopt, 5s, "5.0"},
        {1, 10, 1s, "1.0"},
    };
    for (const Case& c : cases) {
        ObservationRig rig;
        const auto service = rig.service();
        const auto release = platform::OneShot<bool>::make();
        const auto entered = platform::OneShot<bool>::make();
        // The job reports that it has started, then blocks until released, standing in for a
        // recognition that overruns. The lambda holds its own copies of both handles, as the job
        // outlives the call that started it.
        rig.recognizer->answer = [release, entered] {
            entered->deliver(true);
            release->wait();
            return OCRTextResult{};
        };
        DesktopObservationRequest request = textRequest(DetectionMode::accessibilityAndOCR, false);
        request.timeout.ocr = c.ocr;
        request.timeout.detection = c.detection;
        // The call blocks until the deadline, so it needs a task of its own while the test moves
        // the clock. The task uses the test's locals by reference, and the value is awaited below
        // while they still exist.
        auto recognizing = platform::Task<Recognition>::start(
            [&] { return recognize(*service, windowCapture(), std::nullopt, request); });
        // The job runs under the chosen budget; its deadline was set before it started.
        entered->wait();
        EXPECT_EQ(rig.recognizer->calls(), std::vector<std::string>({"fast " + c.seconds}));
        // Moving the clock by the exact budget is enough to end the call; the job itself is still
        // blocked at this point.
        rig.clock->advance(c.deadline);
        const Recognition recognition = recognizing.value();
        ASSERT_TRUE(recognition.text) << c.seconds << recognition.failure;
        // The message must show the chosen seconds, so a wrong timeout would fail here as well as
        // in the call log.
        EXPECT_EQ(*recognition.text,
                  OCRTextResult::incomplete(platform::Size{8, 6}, true,
                                            "OCR incomplete: deadline reached after " + c.seconds +
                                                "s; missing text does not prove absence"));
        ASSERT_EQ(recognition.spans.size(), 1U);
        // Empty metadata, not the failure mark: a passed deadline counts as an incomplete answer.
        EXPECT_TRUE(recognition.spans[0].metadata.empty());

        // The abandoned job still holds the lease: the next recognition does not wait for it.
        const Recognition quarantined = recognize(*service, windowCapture(), std::nullopt, request);
        ASSERT_TRUE(quarantined.text);
        // The flag is false although an earlier deadline caused this, because the second call did
        // not reach a deadline of its own.
        EXPECT_EQ(
            *quarantined.text,
            OCRTextResult::incomplete(platform::Size{8, 6}, false,
                                      "OCR incomplete: OCR unavailable while a timed-out or cancelled Vision "
                                      "operation is still finishing; missing text does not prove absence"));
        // The release must come before the wait for idle, which could not end while the job is
        // blocked.
        release->deliver(true);
        rig.ocr->waitUntilIdle();
        // Still one call after everything has settled: the second recognition was turned away, not
        // queued for later.
        EXPECT_EQ(rig.recognizer->calls().size(), 1U);
    }
}

// The image the capture engine decoded travels with the capture through the whole observation to
// the recogniser, for the whole image as for the regions of unnamed buttons, so the bytes are not
// decoded again; a capture without one hands over its bytes alone.
TEST(DesktopObservationOCR, TheCapturesDecodedImageReachesTheRecogniser) {
    const std::shared_ptr<const platform::graphics::Image> decoded =
        platform::graphics::decodePNG(observedPNG());
    // Gives detection one unnamed button inside the window, so the accessibility mode has a region
    // to read.
    const auto unlabelled = [] {
        return axResult({detectedButton("b1", std::nullopt, platform::Rect(110, 210, 100, 40))});
    };
    struct Case {
        std::string name;
        DetectionMode mode;
        std::shared_ptr<const platform::graphics::Image> image;
        // The expected log entry is the same with or without a decoded image, since the image
        // affects neither the kind of read nor the budget.
        std::string call;
    };
    const std::vector<Case> cases{
        {"the whole image", DetectionMode::accessibilityAndOCR, decoded, "fast 5.0"},
        {"an unnamed button's region", DetectionMode::accessibility, decoded, "regions 1 5.0"},
        {"the whole image, bytes alone", DetectionMode::accessibilityAndOCR, nullptr, "fast 5.0"},
        {"an unnamed button's region, bytes alone", DetectionMode::accessibility, nullptr, "regions 1 5.0"},
    };
    for (const Case& c : cases) {
        ObservationRig rig;
        rig.automation->answer = unlabelled;
        // Replaces the capture's image with the one of the case, including null, while the rest of
        // the capture stays as it was.
        rig.capture->answer = [&](std::size_t) {
            CaptureResult capture = windowCapture();
            capture.image = c.image;
            return capture;
        };
        DesktopObservationRequest request = windowRequest();
        request.detection.mode = c.mode;
        // An empty string means that the observation threw nothing.
        const std::string failure = failureOf([&] { (void)rig.observe(request); });
        EXPECT_EQ(failure, "") << c.name;
        EXPECT_EQ(rig.recognizer->calls(), std::vector<std::string>{c.call}) << c.name;
        // Shared pointers compare by address, so this proves that the very same image object
        // arrived, not an equal copy. In the cases with bytes alone, one null entry is expected.
        EXPECT_EQ(rig.recognizer->images(),
                  std::vector<std::shared_ptr<const platform::graphics::Image>>{c.image})
            << c.name;
    }
}

// One rig serves both halves, so the second call also shows that an incomplete recognition does
// not block the next one, unlike a job left running past its deadline.
TEST(DesktopObservationOCR, RecogniserFailuresAreIncompleteOnlyWhenTheySaySo) {
    ObservationRig rig;
    const auto service = rig.service();
    const auto request = textRequest(DetectionMode::none, true);

    // The return type is spelled out because the lambda only throws; it would otherwise be deduced
    // as void and not fit a callback that returns a result.
    rig.recognizer->answer = []() -> OCRTextResult { throw OCRServiceError::incomplete("region too small"); };
    const Recognition incomplete = recognize(*service, windowCapture(), std::nullopt, request);
    ASSERT_TRUE(incomplete.text);
    EXPECT_EQ(*incomplete.text, OCRTextResult::incomplete(
                                    platform::Size{8, 6}, false,
                                    "OCR incomplete: region too small; missing text does not prove absence"));

    // Invalid image data is a service error too, but not the incomplete kind, so it must reach the
    // caller.
    rig.recognizer->answer = []() -> OCRTextResult { throw OCRServiceError::invalidImageData(); };
    const Recognition failed = recognize(*service, windowCapture(), std::nullopt, request);
    EXPECT_FALSE(failed.text);
    // The original error must come through, not a general message about OCR.
    EXPECT_EQ(failed.failure, OCRServiceError::invalidImageData().localizedDescription());
    ASSERT_EQ(failed.spans.size(), 1U);
    EXPECT_EQ(failed.spans[0].metadata, kFailed);
}

TEST(DesktopObservationOCR, TextBecomesADetectionResultOfItsOwn) {
    const auto request = textRequest(DetectionMode::none, true);
    // Two of the four lines survive. "unsure" falls below 0.3, and "thin" is dropped despite its
    // confidence of 0.95, being 0.001 of the width, or 0.8 points in a window 800 wide. "Done"
    // sits exactly on the limit and stays.
    OCRTextResult text{{line("Share", 0.9F, platform::Rect(0.5, 0.5, 0.25, 0.25)),
                        line("thin", 0.95F, platform::Rect(0.1, 0.1, 0.001, 0.2)),
                        line("unsure", 0.2F, platform::Rect(0.1, 0.1, 0.5, 0.5)),
                        line("Done", 0.3F, platform::Rect(0, 0.75, 0.5, 0.25))},
                       platform::Size{8, 6},
                       true,
                       false,
                       {"from the recogniser"}};

    // Without a context the text lies in the captured window.
    const auto alone =
        DesktopObservationService::ocrDetectionResult(text, windowCapture(), std::nullopt, request);
    ASSERT_TRUE(alone);
    ASSERT_EQ(alone->elements.other.size(), 2U);
    EXPECT_EQ(alone->elements.other[0].id, "ocr_1");
    // The window starts at 100, 200 and measures 800 by 600. Across, 100 + 0.5 * 800 = 500. The
    // box is measured from the bottom, so its top is 1 - 0.5 - 0.25 = 0.25 of the height: 200 +
    // 0.25 * 600 = 350.
    EXPECT_EQ(alone->elements.other[0].bounds, platform::Rect(500, 350, 200, 150));
    // Numbers count the kept lines, so "Done" is ocr_2 although it came fourth.
    EXPECT_EQ(alone->elements.other[1].id, "ocr_2");
    EXPECT_EQ(alone->elements.other[1].label, "Done");
    EXPECT_EQ(alone->metadata.method, "OCR");
    EXPECT_EQ(alone->metadata.elementCount, 2);
    EXPECT_EQ(alone->metadata.warnings, std::vector<std::string>({"from the recogniser"}));
    EXPECT_EQ(alone->screenshotPath, "");
    EXPECT_FALSE(alone->metadata.truncationInfo);
    // The whole context is compared, so a field filled by accident would show up as a difference.
    WindowContext onlyBounds;
    onlyBounds.windowBounds = kWindowBounds;
    onlyBounds.requiresFreshAccessibilityTree = false;
    EXPECT_EQ(alone->metadata.windowContext, onlyBounds);
    // A result of 0 from this search means that the ID begins with the prefix.
    EXPECT_EQ(alone->snapshotId.rfind("ocr-", 0), 0U);
    // The same input twice must give two different IDs, so that separate results are not taken for
    // one snapshot.
    EXPECT_NE(DesktopObservationService::ocrDetectionResult(text, windowCapture(), std::nullopt, request)
                  ->snapshotId,
              alone->snapshotId);

    // A context's bounds place the text; its names travel, its budget does not.
    WindowContext context = windowContext();
    // These bounds differ from the capture's window, which shows that the context wins: the same
    // box now gives 0.5 * 400 = 200 across and 0.25 * 400 = 100 down.
    context.windowBounds = platform::Rect(0, 0, 400, 400);
    context.traversalBudget = AXTraversalBudget{};
    DesktopObservationRequest reserved = request;
    reserved.output.snapshotID = "snap";
    CaptureResult saved = windowCapture();
    saved.savedPath = "/tmp/shot.png";
    const auto placed = DesktopObservationService::ocrDetectionResult(text, saved, context, reserved);
    EXPECT_EQ(placed->elements.other[0].bounds, platform::Rect(200, 100, 100, 100));
    EXPECT_EQ(placed->snapshotId, "snap");
    EXPECT_EQ(placed->screenshotPath, "/tmp/shot.png");
    EXPECT_EQ(placed->metadata.windowContext->windowMutationIdentity, windowIdentity());
    EXPECT_FALSE(placed->metadata.windowContext->traversalBudget);

    // Nothing confident enough in a complete result, and an incomplete result with nothing.
    OCRTextResult unsure{
        {line("unsure", 0.29F, platform::Rect(0.1, 0.1, 0.5, 0.5))}, platform::Size{8, 6}, true, false, {}};
    // 0.29 is just under the limit. The text was read in full, so the empty result is explained by
    // a warning of its own.
    EXPECT_EQ(DesktopObservationService::ocrDetectionResult(unsure, windowCapture(), std::nullopt, request)
                  ->metadata.warnings,
              std::vector<std::string>({"OCR produced no elements"}));
    const auto cut = DesktopObservationService::ocrDetectionResult(
        OCRTextResult::incomplete(platform::Size{8, 6}, true, "deadline"), windowCapture(), std::nullopt,
        request);
    // The incomplete result keeps its own warning, without the one about no elements added to it.
    EXPECT_EQ(cut->metadata.warnings, std::vector<std::string>({"deadline"}));
    ASSERT_TRUE(cut->metadata.truncationInfo);
    DetectionTruncationInfo deadlineOnly;
    deadlineOnly.deadlineReached = true;
    // Comparing the whole value shows that the deadline is the one truncation reported, with the
    // other fields at their defaults.
    EXPECT_EQ(*cut->metadata.truncationInfo, deadlineOnly);
}

} // namespace
} // namespace tovik::automation
