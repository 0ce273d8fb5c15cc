/*
 * Checks how a region of one exact window is parsed, validated, cut out and confirmed, using
 * images whose pixel values depend on their position. `ExactWindow` builds a capture and a
 * resolved target that agree, so a test can break one part and know which check answers. Refusals
 * are read through `failure`, which turns a thrown `CaptureROIError` into its kind. The fixture
 * shares one encoded 1600 × 1200 image, and its expected numbers all come from one region at two
 * pixels per point. Receiver checks first produce a real crop with `apply`, then alter its
 * viewport and hand it to `validateApplied`.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Testing/BoundsTesting.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/CaptureROIError.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/CaptureRegionOfInterest.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationROIProcessor.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/PNGDataTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureCoordinateContext.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowSelectorResolutionProof.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using platform::Size;
using Processor = DesktopObservationROIProcessor;
using Kind = CaptureROIError::Kind;
namespace graphics = platform::graphics;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The case `work` throws, or nothing when it returns.
std::optional<Kind> failure(const std::function<void()>& work) {
    // Only `CaptureROIError` is caught. An exception of another type leaves this helper and fails
    // the test, so it can't be mistaken for a refusal or for success.
    try {
        work();
    } catch (const CaptureROIError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// Every pixel tells where it sits, so a crop shows which part of the source it holds.
graphics::PixelColor patternAt(std::int64_t x, std::int64_t y) {
    // Red alone repeats after 251 columns and green after 241 rows; blue mixes both, so columns
    // 251 apart still differ. Pixel (20, 41) gives red 20, green 41 and blue 161, since 20 × 7 +
    // 41 × 13 = 673 and 673 − 2 × 256 = 161.
    return {static_cast<std::uint8_t>(x % 251), static_cast<std::uint8_t>(y % 241),
            static_cast<std::uint8_t>((x * 7 + y * 13) % 256), 255};
}

// Fills a tightly packed buffer, four bytes to a pixel and no padding between rows, so the stride
// passed to `make` has to be `width * 4`. The fourth byte is written but carries no alpha, as the
// image is declared `noneSkipLast`.
platform::Bytes patternPNG(std::int64_t width, std::int64_t height) {
    platform::Bytes pixels(static_cast<std::size_t>(width * height * 4));
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            const graphics::PixelColor color = patternAt(x, y);
            const auto at = static_cast<std::size_t>((y * width + x) * 4);
            pixels[at] = color.red;
            pixels[at + 1] = color.green;
            pixels[at + 2] = color.blue;
            pixels[at + 3] = color.alpha;
        }
    }
    return graphics::encodePNG(
        *graphics::Image::make(width, height, graphics::ImageAlphaInfo::noneSkipLast, width * 4, std::move(pixels)));
}

// One exact window (id 42 of process 77, generation 555) whose receipt the capture and the
// resolved target agree on; each test breaks what it needs.
struct ExactWindow {
    std::int64_t windowID = 42;
    Rect bounds = Rect(100, 200, 800, 600);
    // Repeats the id and the bounds above instead of deriving them. A test that wants another
    // window must therefore set all three fields together, as in `ExactWindow{7, bounds,
    // WindowMutationIdentity{7, 77, 555, bounds, false}}`; changing only one gives a receipt that
    // contradicts itself.
    WindowMutationIdentity identity{42, 77, 555, Rect(100, 200, 800, 600), false};

    ServiceWindowInfo windowInfo() const {
        ServiceWindowInfo info;
        info.windowID = windowID;
        info.title = "Report";
        info.bounds = bounds;
        info.mutationIdentity = identity;
        return info;
    }

    ServiceApplicationInfo applicationInfo() const {
        ServiceApplicationInfo info;
        info.processIdentifier = 77;
        info.processStartIdentity = 555;
        info.name = "Editor";
        return info;
    }

    // The agreeing case: window and application both come from this fixture. Tests that need a
    // contradiction call the static overload below and pass their own altered or absent parts.
    CaptureResult capture(platform::Bytes imageData, Size pixelSize) const {
        return capture(std::move(imageData), pixelSize, windowInfo(), applicationInfo());
    }

    // The saved path and the warning are fixed, recognisable values, so that a crop test can tell
    // which of them is carried over. The date is fixed too, which keeps captures built from the
    // same arguments comparable.
    static CaptureResult capture(platform::Bytes imageData, Size pixelSize, std::optional<ServiceWindowInfo> window,
                                 std::optional<ServiceApplicationInfo> application) {
        return CaptureResult{std::move(imageData), "/tmp/window.png",
                             CaptureMetadata(pixelSize, CaptureMode::window, std::nullopt, std::move(application),
                                             std::move(window), std::nullopt,
                                             platform::Date::fromReferenceDateSeconds(700'000'000)),
                             "slow capture"};
    }

    // Passing `std::nullopt` for `start` removes the process generation from the application only;
    // the identity in the context still holds 555. That isolates the case of an application whose
    // generation is unknown.
    ResolvedObservationTarget target(std::optional<std::uint64_t> start = 555) const {
        WindowContext context;
        context.windowID = windowID;
        context.windowMutationIdentity = identity;
        ApplicationIdentity app;
        app.processIdentifier = 77;
        app.processStartIdentity = start;
        app.name = "Editor";
        return ResolvedObservationTarget(ResolvedObservationKind::windowID(42), app,
                                         WindowIdentity{windowID, "Report", bounds, 0}, bounds, context);
    }
};

// Crops without elements or recognised text. Errors are not caught here, so callers that expect a
// refusal wrap the call in `failure`.
DesktopObservationROIResult applyRegion(Rect region, const ExactWindow& window, const CaptureResult& capture) {
    return Processor::apply(CaptureRegionOfInterest{region}, window.target(), capture, std::nullopt, std::nullopt);
}

TEST(CaptureROIError, CodesAndMessagesAreStableAndCodesReadBackExactly) {
    struct Row {
        Kind kind;
        std::string code;
        std::string message;
    };
    const std::vector<Row> rows = {
        {Kind::invalidFormat, "invalid_format", "ROI must be x,y,width,height in window-local logical points."},
        {Kind::invalidBounds, "invalid_bounds",
         "ROI coordinates must be finite, nonnegative, and have positive width and height."},
        {Kind::exactWindowRequired, "exact_window_required",
         "ROI capture requires an exact window ID; automatic, title, index, screen, and area targets are refused."},
        {Kind::missingExactWindowReceipt, "missing_exact_window_receipt",
         "ROI capture requires a generation-pinned exact-window receipt. Capture the exact window again."},
        {Kind::outOfBounds, "out_of_bounds", "ROI extends outside the captured exact window."},
        {Kind::invalidSourceImage, "invalid_source_image",
         "ROI capture could not decode or crop the source window image."},
        {Kind::unsupportedScale, "unsupported_scale",
         "ROI capture requires a finite uniform output scale between 0.25x and 4x."},
        {Kind::outputTooLarge, "output_too_large", "ROI output exceeds the 8192-pixel or 64-megapixel safety limit."},
        {Kind::hostDidNotApplyROI, "host_did_not_apply_roi",
         "The selected Tovik host did not apply the requested ROI. Update or relaunch the host."},
    };
    // Collects the errors of all rows to show that they stay distinct under both hashing and
    // equality: `insert` reports false as soon as an equal error is already in the set.
    std::unordered_set<CaptureROIError> seen;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        const std::optional<CaptureROIError> error = CaptureROIError::make(row.code);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), row.kind);
        EXPECT_EQ(error->stableCode(), row.code);
        EXPECT_EQ(error->errorDescription(), row.message);
        EXPECT_EQ(error->failureReason(), std::nullopt);
        EXPECT_EQ(error->recoverySuggestion(), std::nullopt);
        EXPECT_TRUE(seen.insert(*error).second);
    }
    // Codes are matched as whole strings. Another letter case, a trailing space or an empty code
    // gives no error object, not a nearest match.
    EXPECT_EQ(CaptureROIError::make("Invalid_Format"), std::nullopt);
    EXPECT_EQ(CaptureROIError::make("invalid_format "), std::nullopt);
    EXPECT_EQ(CaptureROIError::make(""), std::nullopt);
}

TEST(CaptureRegionOfInterest, ParsesFourWholeNumbersSeparatedByCommas) {
    struct Row {
        std::string text;
        std::optional<Rect> bounds; // nothing: invalidFormat
    };
    // The accepted rows fix the number syntax: white space around a number, a leading plus, an
    // exponent (2e1 is 20), hexadecimal (0x10 is 16) and a missing leading digit. In the last row
    // the length 15 is passed explicitly because a plain C string would end at the embedded zero
    // byte; the literal is split because `\000` would be read as one octal escape. A parser that
    // stopped at that byte would see a valid 2, so the row demands that the whole text is
    // consumed.
    const std::vector<Row> rows = {
        {"10,20,300,200", Rect(10, 20, 300, 200)},
        {" 10 ,\t20,\n300 , 200\n", Rect(10, 20, 300, 200)},
        {"+1.5,2e1,0x10,.5", Rect(1.5, 20, 16, 0.5)},
        {"10,20,300", std::nullopt},
        {"10,20,300,200,", std::nullopt},
        {"10,,20,300", std::nullopt},
        {"", std::nullopt},
        {"10,20,300,200px", std::nullopt},
        {"1 0,20,300,200", std::nullopt},
        {"10;20;300;200", std::nullopt},
        {"10,20,300,+", std::nullopt},
        {std::string("10,20,300,2\0" "00", 15), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        if (row.bounds) {
            EXPECT_EQ(CaptureRegionOfInterest::parse(row.text).bounds, *row.bounds);
        } else {
            EXPECT_EQ(failure([&] { (void)CaptureRegionOfInterest::parse(row.text); }), Kind::invalidFormat);
        }
    }

    // The values are not judged while parsing: a NaN or infinity parses and then fails the
    // bounds rule.
    const CaptureRegionOfInterest notANumber = CaptureRegionOfInterest::parse("nan, 0, 10, 10");
    // NaN never compares equal, not even to itself, so `isnan` is needed where the other rows can
    // compare rectangles.
    EXPECT_TRUE(std::isnan(notANumber.bounds.origin.x));
    EXPECT_EQ(CaptureRegionOfInterest::parse("0,0,inf,10").bounds.size.width, kInfinity);
    EXPECT_EQ(failure([&] { Processor::validateRequest(notANumber, DesktopObservationTargetRequest::windowID(1)); }),
              Kind::invalidBounds);
}

TEST(DesktopObservationROIProcessor, RequestRuleWantsValidBoundsAndAnExactWindow) {
    using Target = DesktopObservationTargetRequest;
    const CaptureRegionOfInterest valid{Rect(0, 0, 10, 10)};
    struct Row {
        std::string name;
        std::optional<CaptureRegionOfInterest> roi;
        Target target;
        std::optional<Kind> expected;
    };
    // Each refused row breaks one rule, except "bounds before target", which breaks both and so
    // fixes the order: the region is judged first. What makes a target exact is a window id, given
    // directly or as the selection within an application or a process; a title or an index is
    // refused even if it would lead to one window. The last row shows that the target is not
    // restricted when no region is asked for.
    const std::vector<Row> rows = {
        {"zero width", CaptureRegionOfInterest{Rect(0, 0, 0, 10)}, Target::windowID(1), Kind::invalidBounds},
        {"left of the window", CaptureRegionOfInterest{Rect(-1, 0, 10, 10)}, Target::windowID(1), Kind::invalidBounds},
        {"infinite height", CaptureRegionOfInterest{Rect(0, 0, 10, kInfinity)}, Target::windowID(1),
         Kind::invalidBounds},
        {"bounds before target", CaptureRegionOfInterest{Rect(0, kNaN, 10, 10)}, Target::frontmost(),
         Kind::invalidBounds},
        {"app by title", valid, Target::app("Editor", WindowSelection::title("Report")), Kind::exactWindowRequired},
        {"app by index", valid, Target::app("Editor", WindowSelection::index(0)), Kind::exactWindowRequired},
        {"app automatically", valid, Target::app("Editor", std::nullopt), Kind::exactWindowRequired},
        {"screen", valid, Target::screen(0), Kind::exactWindowRequired},
        {"area", valid, Target::area(Rect(0, 0, 50, 50)), Kind::exactWindowRequired},
        {"pid by id", valid, Target::pid(77, WindowSelection::id(42)), std::nullopt},
        {"app by id", valid, Target::app("Editor", WindowSelection::id(42)), std::nullopt},
        {"window id", valid, Target::windowID(42), std::nullopt},
        {"no region", std::nullopt, Target::area(Rect(0, 0, 50, 50)), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(failure([&] { Processor::validateRequest(row.roi, row.target); }), row.expected);
    }
}

// The worked example: an 800 × 600 window captured at 1600 × 1200 pixels.
class RegionOfInterestExample : public ::testing::Test {
protected:
    // The image is encoded once for the whole suite, and `TearDownTestSuite` frees it. Tests must
    // treat it as read-only, since a change would reach those that run later.
    static void SetUpTestSuite() { source_ = new platform::Bytes(patternPNG(1600, 1200)); }
    static void TearDownTestSuite() {
        delete source_;
        source_ = nullptr;
    }

    // The bytes are copied into each capture, so a test may empty or alter its own `imageData`
    // without touching the shared source.
    CaptureResult capture() const { return window_.capture(*source_, Size{1600, 1200}); }

    static platform::Bytes* source_;
    ExactWindow window_;
    // At two pixels per point the edges lie at x 20.5 to 220.7 and y 41 to 141. Rounded outward to
    // whole pixels they become 20 to 221 and 41 to 141, which is 201 × 100 pixels starting at (20,
    // 41). Back in points that is (10, 20.5, 100.5, 50), slightly wider than asked. The fractions
    // are chosen so that both vertical edges move while the horizontal ones stay; other values
    // would invalidate the numbers in the tests below.
    const Rect region_ = Rect(10.25, 20.5, 100.1, 50);
};

platform::Bytes* RegionOfInterestExample::source_ = nullptr;

TEST_F(RegionOfInterestExample, CropsAtWholeSourcePixelsAndRecordsTheViewport) {
    const DesktopObservationROIResult result = applyRegion(region_, window_, capture());

    // P = (20, 41, 201, 100): the delivered pixels are exactly that part of the source.
    const std::shared_ptr<const graphics::Image> delivered = graphics::decodePNG(result.capture.imageData);
    // The size is asserted, not just expected, because the loop below reads pixels up to (200, 99)
    // and must not run on a smaller image.
    ASSERT_EQ(delivered->width(), 201);
    ASSERT_EQ(delivered->height(), 100);
    for (std::int64_t y = 0; y < 100; ++y)
        for (std::int64_t x = 0; x < 201; ++x)
            ASSERT_EQ(delivered->pixel(x, y), patternAt(20 + x, 41 + y)) << x << "," << y;

    const CaptureMetadata& metadata = result.capture.metadata;
    EXPECT_EQ(metadata.size(), (Size{201, 100}));
    // The viewport keeps both rectangles: the requested one exactly as given, and the delivered
    // one after rounding to pixels. The fourth rectangle is the delivered one moved by the
    // window's origin, 10 + 100 = 110 and 20.5 + 200 = 220.5. The last value is the pixel size of
    // the uncropped source, not of the crop.
    const CaptureViewport expected{window_.bounds, region_, Rect(10, 20.5, 100.5, 50), Rect(110, 220.5, 100.5, 50),
                                   Size{1600, 1200}};
    EXPECT_EQ(metadata.viewport(), expected);
    EXPECT_EQ(metadata.windowInfo(), window_.windowInfo());
    // The source capture does have a saved path, and the crop must not inherit it; the warning, on
    // the other hand, is kept.
    EXPECT_EQ(result.capture.savedPath, std::nullopt);
    EXPECT_EQ(result.capture.warning, "slow capture");
    EXPECT_EQ(result.elements, std::nullopt);
    EXPECT_EQ(result.ocr, std::nullopt);
}

// A capture that holds its decoded image is cut from it, its bytes not decoded again (here there
// are none to decode), to the very bytes the decoded bytes give; the crop comes back with the image
// its own bytes decode to.
TEST_F(RegionOfInterestExample, CutsTheCapturesDecodedImageAndAnswersTheCropsImage) {
    const DesktopObservationROIResult fromBytes = applyRegion(region_, window_, capture());
    CaptureResult imageAlone = capture();
    imageAlone.image = graphics::decodePNG(imageAlone.imageData);
    // With the bytes emptied, any attempt to decode them would fail, so a successful crop can only
    // have used the decoded image.
    imageAlone.imageData = platform::Bytes{};
    const DesktopObservationROIResult fromImage = applyRegion(region_, window_, imageAlone);

    EXPECT_EQ(fromImage.capture.imageData, fromBytes.capture.imageData);
    EXPECT_TRUE(testing::decodesTo(fromBytes.capture.imageData, fromBytes.capture.image));
    EXPECT_TRUE(testing::decodesTo(fromImage.capture.imageData, fromImage.capture.image));
    // The counterpart of the case above: the same empty bytes without a decoded image are refused,
    // which shows that the image is what made the earlier crop possible.
    EXPECT_EQ(failure([&] {
                  (void)applyRegion(region_, window_, window_.capture(platform::Bytes{}, Size{1600, 1200}));
              }),
              Kind::invalidSourceImage);
}

TEST_F(RegionOfInterestExample, ACropKeepsTheSelectorProofsOfTheWindowCapture) {
    // As the window list proves a window chosen through its application: the application's proof
    // names the captured window, and the window's own proof follows it.
    SelectorResolutionProof applicationProof;
    applicationProof.normalizedSelector = "editor";
    applicationProof.matchKind = SelectorResolutionProof::MatchKind::exactName;
    applicationProof.matchPrecedence = 3;
    applicationProof.selectedProcessIdentity = window_.identity.processIdentity();
    applicationProof.selectedWindowIdentity = window_.identity;
    applicationProof.candidateSetSHA256 = std::string(64, 'c');
    applicationProof.candidateCount = 1;
    applicationProof.winningCandidateCount = 1;
    const ServiceWindowInfo captured = window_.windowInfo();
    // The order matters: the application's proof comes first and the window's own proof last, and
    // the check on `back()` below relies on that.
    const std::vector<SelectorResolutionProof> proofs{
        applicationProof, WindowSelectorResolutionProof::make(WindowSelection::automatic(), {captured},
                                                              captured, window_.identity.processIdentity())};
    ServiceApplicationInfo application = window_.applicationInfo();
    // The application carries its own list of proofs besides the list in the metadata, so both
    // places have to survive the crop and are compared separately.
    application.selectorResolutionProofs = std::vector<SelectorResolutionProof>{applicationProof};
    const CaptureResult uncropped{*source_, std::nullopt,
                                  CaptureMetadata(Size{1600, 1200}, CaptureMode::window, std::nullopt,
                                                  application, captured, std::nullopt,
                                                  platform::Date::fromReferenceDateSeconds(700'000'000),
                                                  std::nullopt, std::nullopt, proofs),
                                  std::nullopt};

    const CaptureMetadata cropped = applyRegion(region_, window_, uncropped).capture.metadata;
    EXPECT_EQ(cropped.selectorResolutionProofs(), uncropped.metadata.selectorResolutionProofs());
    // The comparison above would also hold if both sides had no proofs at all. Requiring the list
    // here rules that out and makes the following access to `back()` valid.
    ASSERT_TRUE(cropped.selectorResolutionProofs());
    EXPECT_EQ(cropped.selectorResolutionProofs()->back().scope, SelectorResolutionProof::Scope::window);
    EXPECT_EQ(cropped.applicationInfo()->selectorResolutionProofs, application.selectorResolutionProofs);
}

// Starts from a crop that `apply` really produced and changes one thing at a time, so each refusal
// can be traced to a single difference. The receiver works out from the region, the window's
// bounds and the source pixel size what a host has to deliver, and compares that with what the
// metadata reports.
TEST_F(RegionOfInterestExample, ReceiverAcceptsOnlyTheViewportAHostMustHaveDelivered) {
    const CaptureResult delivered = applyRegion(region_, window_, capture()).capture;
    const CaptureRegionOfInterest roi{region_};
    const auto verify = [&](const CaptureResult& result,
                            const DesktopObservationTargetRequest& request = DesktopObservationTargetRequest::windowID(42)) {
        return failure([&] { Processor::validateApplied(roi, request, window_.target(), result); });
    };
    // The same capture with one part of its viewport or size changed.
    const auto altered = [&](const std::function<void(CaptureViewport&)>& change,
                             Size size = Size{201, 100}) {
        // Works on copies, leaving `delivered` intact for the next case. The image bytes are not
        // changed to match a new size, as `validateApplied` judges the metadata.
        CaptureViewport viewport = *delivered.metadata.viewport();
        change(viewport);
        CaptureResult result = delivered;
        result.metadata = delivered.metadata.withViewport(viewport, size);
        return result;
    };
    // Widens the window-relative and the global rectangle by the same amount. If only one grew,
    // the two would contradict each other, and a refusal would say nothing about how much rounding
    // error is tolerated.
    const auto widerBy = [&](double extra) {
        return altered([&](CaptureViewport& v) {
            v.deliveredWindowRelativeBounds.size.width += extra;
            v.logicalBounds.size.width += extra;
        });
    };

    EXPECT_EQ(verify(delivered), std::nullopt);
    // Delivered rectangles are compared with a small tolerance: half a millionth of a point passes
    // here and two millionths are refused on the next line. The requested rectangle gets no such
    // allowance.
    EXPECT_EQ(verify(widerBy(0.0000005)), std::nullopt);
    EXPECT_EQ(verify(widerBy(0.000002)), Kind::hostDidNotApplyROI);
    EXPECT_EQ(verify(capture()), Kind::hostDidNotApplyROI) << "a capture without a viewport";
    EXPECT_EQ(failure([&] {
                  Processor::validateApplied(std::nullopt, DesktopObservationTargetRequest::windowID(42),
                                             window_.target(), capture());
              }),
              std::nullopt)
        << "no region asked, nothing to confirm";

    // The cases cover the rules one by one. A requested x of 10.3 instead of 10.25 describes
    // another request. A global rectangle has to be the window-relative one plus the window's
    // origin. The size 402 × 200 is exactly twice the right one, so its proportions are correct
    // and only a comparison with the source pixels can reveal the resampling. With a source size
    // of zero no scale can be worked out, which counts as a refusal too.
    const std::vector<std::pair<std::string, CaptureResult>> refused = {
        {"another requested rectangle",
         altered([](CaptureViewport& v) { v.requestedWindowRelativeBounds.origin.x = 10.3; })},
        {"logical rectangle not moved by the window",
         altered([](CaptureViewport& v) { v.logicalBounds = v.deliveredWindowRelativeBounds; })},
        {"another source", altered([](CaptureViewport& v) { v.sourceLogicalBounds.origin.y = 0; })},
        {"uncropped pixel size", altered([](CaptureViewport&) {}, Size{1600, 1200})},
        {"resampled to another scale", altered([](CaptureViewport&) {}, Size{402, 200})},
        {"source pixel size unknown", altered([](CaptureViewport& v) { v.sourceImageSize = Size{0, 0}; })},
    };
    for (const auto& [name, result] : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(verify(result), Kind::hostDidNotApplyROI);
    }
    // The capture is still correct for window 42, but it does not answer a request for 43. A
    // request by title is refused in the same way, because it pins no id that the capture could be
    // compared with.
    EXPECT_EQ(verify(delivered, DesktopObservationTargetRequest::windowID(43)), Kind::hostDidNotApplyROI);
    EXPECT_EQ(verify(delivered, DesktopObservationTargetRequest::app("Editor", WindowSelection::title("Report"))),
              Kind::hostDidNotApplyROI);
    EXPECT_EQ(verify(delivered, DesktopObservationTargetRequest::pid(77, WindowSelection::id(42))), std::nullopt);
}

TEST_F(RegionOfInterestExample, KeepsElementsThatShareAreaWithTheDeliveredPart) {
    // The delivered part is (110, 220.5, 100.5, 50) in global points.
    const auto element = [](std::string id, Rect bounds) {
        DetectedElement e;
        e.id = std::move(id);
        e.bounds = bounds;
        return e;
    };
    DetectedElements all;
    // The first button spans x 60 to 160 and so shares the strip from 110 to 160 with the
    // delivered part. The second starts at x 210.5, exactly where that part ends (110 + 100.5);
    // touching an edge shares no area, so it is dropped.
    all.buttons = {element("half inside", Rect(60, 230, 100, 20)), element("edge only", Rect(210.5, 230, 20, 20))};
    all.textFields = {element("outside", Rect(0, 0, 50, 50))};
    // "covering" has no corner inside the delivered part, so a test on corners would lose it.
    // "below" starts at y 270.5, the lower edge (220.5 + 50), and is dropped like the button that
    // only touches.
    all.other = {element("covering", Rect(0, 0, 1000, 1000)), element("below", Rect(110, 270.5, 10, 10))};
    WindowContext context;
    context.windowID = 42;
    // The count of 5 is right for the uncropped elements and has to be recomputed after filtering.
    // The fallback origin is set so that its removal can be seen, while the other values are there
    // to show what is passed through.
    DetectionMetadata metadata(0.25, 5, "accessibility", {"ax_partial"}, context, true, std::nullopt,
                               ApplicationScopedAccessibilityFallbackOrigin{}, platform::Date::fromReferenceDateSeconds(5),
                               true, std::nullopt);
    const ElementDetectionResult detection{"snap-1", "/tmp/shot.png", all, metadata};

    const DesktopObservationROIResult result = Processor::apply(CaptureRegionOfInterest{region_}, window_.target(),
                                                                capture(), detection, std::nullopt);
    ASSERT_TRUE(result.elements);
    const ElementDetectionResult& kept = *result.elements;
    DetectedElements expected;
    expected.buttons = {all.buttons[0]};
    expected.other = {all.other[0]};
    EXPECT_EQ(kept.elements, expected) << "kept with their full bounds, in their groups";
    EXPECT_EQ(kept.snapshotId, "snap-1");
    EXPECT_EQ(kept.screenshotPath, "");
    const DetectionMetadata& reduced = kept.metadata;
    EXPECT_EQ(reduced.elementCount, 2);
    EXPECT_EQ(reduced.applicationScopedAccessibilityFallbackOrigin, std::nullopt);
    // The coordinate context is built from the metadata of the crop, not of the full window, so
    // later conversions use the delivered rectangle. The snapshot id stays the same as that of the
    // detection.
    EXPECT_EQ(reduced.captureCoordinateContext, CaptureCoordinateContext(result.capture.metadata, "snap-1"));
    EXPECT_EQ(reduced.captureCoordinateContext->logicalBounds, Rect(110, 220.5, 100.5, 50));
    EXPECT_EQ(reduced.detectionTime, 0.25);
    EXPECT_EQ(reduced.method, "accessibility");
    EXPECT_EQ(reduced.warnings, std::vector<std::string>{"ax_partial"});
    EXPECT_EQ(reduced.windowContext, context);
    EXPECT_TRUE(reduced.isDialog);
    EXPECT_EQ(reduced.desktopMutationCompletedAt, platform::Date::fromReferenceDateSeconds(5));
    EXPECT_EQ(reduced.desktopMutationPreservationAllowed, true);
}

TEST_F(RegionOfInterestExample, ClipsRecognisedTextToTheCropAndRenormalisesIt) {
    // A box given in source pixels (top-left origin), normalised as recognition reports it.
    const auto observation = [](std::string text, Rect pixels) {
        // Turns a box measured from the top left into fractions measured from the bottom left,
        // which is why y is one minus the lower edge. For "inside", rows 51 to 61 of 1200 give y =
        // 1 − 61 / 1200.
        return OCRTextObservation{std::move(text), 0.87f,
                                  Rect(pixels.minX() / 1600, 1 - pixels.maxY() / 1200, pixels.width() / 1600,
                                       pixels.height() / 1200)};
    };
    // The two flags have different values, so mixing them up would show. Recognition that stopped
    // early must still be reported as incomplete after the crop, or a caller could take the
    // remaining text for all there was.
    const OCRTextResult text{{observation("outside", Rect(0, 0, 10, 10)), observation("half", Rect(120, 91, 200, 20)),
                              observation("inside", Rect(30, 51, 20, 10))},
                             Size{1600, 1200},
                             false,
                             true,
                             {"slow"}};

    const DesktopObservationROIResult result =
        Processor::apply(CaptureRegionOfInterest{region_}, window_.target(), capture(), std::nullopt, text);
    ASSERT_TRUE(result.ocr);
    const OCRTextResult& kept = *result.ocr;
    EXPECT_EQ(kept.imageSize, (Size{201, 100}));
    EXPECT_FALSE(kept.isComplete);
    EXPECT_TRUE(kept.deadlineReached);
    EXPECT_EQ(kept.warnings, std::vector<std::string>{"slow"});
    // Asserted before the loop indexes two entries. "outside" came first in the input, so the
    // check also shows that the remaining observations close up and keep their order.
    ASSERT_EQ(kept.observations.size(), 2u);

    // Crop P = (20, 41, 201, 100): "half" keeps pixels 120 to 221, rows 91 to 111.
    const struct {
        std::string text;
        Rect box;
    } expected[] = {{"half", Rect(100.0 / 201, 0.3, 101.0 / 201, 0.2)}, {"inside", Rect(10.0 / 201, 0.8, 20.0 / 201, 0.1)}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].text);
        const OCRTextObservation& got = kept.observations[i];
        // Text and confidence stay whole even where the box was cut: "half" keeps its full text
        // although only 101 of its 200 columns are left.
        EXPECT_EQ(got.text, expected[i].text);
        EXPECT_EQ(got.confidence, 0.87f);
        // For "half" the box within the crop is columns 100 to 201 and rows 50 to 70, so x = 100 /
        // 201, and y = 1 − 70 / 100 = 0.3. The result passes through several divisions, hence the
        // tiny tolerance in place of exact equality.
        EXPECT_NEAR(got.boundingBox.origin.x, expected[i].box.origin.x, 1e-12);
        EXPECT_NEAR(got.boundingBox.origin.y, expected[i].box.origin.y, 1e-12);
        EXPECT_NEAR(got.boundingBox.size.width, expected[i].box.size.width, 1e-12);
        EXPECT_NEAR(got.boundingBox.size.height, expected[i].box.size.height, 1e-12);
    }
}

// Fixes which refusal is reported when a region, a receipt or an image is unusable, since callers
// see only the first one. The last case passes the bounds rule through the tolerance (800 +
// 0.0000005), but its left edge falls on pixel 1600, where the image ends. No column is left to
// cut, and that is reported as `outputTooLarge`.
TEST(DesktopObservationROIProcessor, ApplyRefusesInStepOrder) {
    const ExactWindow window;
    const CaptureResult capture = window.capture(patternPNG(1600, 1200), Size{1600, 1200});
    const auto apply = [&](Rect region, const ResolvedObservationTarget& target, const CaptureResult& result) {
        return failure([&] {
            (void)Processor::apply(CaptureRegionOfInterest{region}, target, result, std::nullopt, std::nullopt);
        });
    };
    const Rect region(10, 10, 100, 100);

    // The window's own size bounds the region, within a millionth of a point.
    EXPECT_EQ(apply(Rect(700, 0, 100.0000005, 10), window.target(), capture), std::nullopt);
    // The right edge lies at 800.00001, ten millionths past the window and beyond the tolerance,
    // while half a millionth was accepted on the line above. The next line checks the lower edge
    // in the same way, with 599 + 1.00001.
    EXPECT_EQ(apply(Rect(700, 0, 100.00001, 10), window.target(), capture), Kind::outOfBounds);
    EXPECT_EQ(apply(Rect(0, 599, 10, 1.00001), window.target(), capture), Kind::outOfBounds);

    EXPECT_EQ(apply(Rect(10, 10, 0, 10), window.target(), capture), Kind::invalidBounds);
    EXPECT_EQ(apply(Rect(10, 10, 0, 10), window.target(std::nullopt), capture), Kind::invalidBounds)
        << "the bounds are judged before the receipt";

    // The receipt: every part of the pinned generation must agree.
    EXPECT_EQ(apply(region, window.target(std::nullopt), capture), Kind::missingExactWindowReceipt);
    ServiceWindowInfo unpinned = window.windowInfo();
    unpinned.mutationIdentity.reset();
    ServiceApplicationInfo ungenerated = window.applicationInfo();
    ungenerated.processStartIdentity.reset();
    ServiceWindowInfo moved = window.windowInfo();
    moved.bounds.origin.x += 1;
    ServiceApplicationInfo restarted = window.applicationInfo();
    restarted.processStartIdentity = 556;
    // Each capture breaks one link: no window identity, no process generation, a window moved by
    // one point, a process started again under the same id, and no window at all. The image and
    // the region are good in all of them, so the receipt alone causes the refusal.
    for (const CaptureResult& broken :
         {ExactWindow::capture(capture.imageData, Size{1600, 1200}, unpinned, window.applicationInfo()),
          ExactWindow::capture(capture.imageData, Size{1600, 1200}, window.windowInfo(), ungenerated),
          ExactWindow::capture(capture.imageData, Size{1600, 1200}, moved, window.applicationInfo()),
          ExactWindow::capture(capture.imageData, Size{1600, 1200}, window.windowInfo(), restarted),
          ExactWindow::capture(capture.imageData, Size{1600, 1200}, std::nullopt, window.applicationInfo())})
        EXPECT_EQ(apply(region, window.target(), broken), Kind::missingExactWindowReceipt);
    // Here the target lacks its resolved window while its context still holds the identity; the
    // context alone is not enough to replace it.
    const ResolvedObservationTarget noWindow(ResolvedObservationKind::windowID(42), window.target().app(), std::nullopt,
                                             window.bounds, window.target().detectionContext());
    EXPECT_EQ(apply(region, noWindow, capture), Kind::missingExactWindowReceipt);

    const CaptureResult garbage = window.capture(platform::Bytes{1, 2, 3}, Size{1600, 1200});
    EXPECT_EQ(apply(region, window.target(), garbage), Kind::invalidSourceImage);
    // Half a PNG still begins with a valid header, so recognising the format is not enough. The
    // missing pixel data has to make decoding fail, not yield a partly filled image.
    platform::Bytes truncated = capture.imageData;
    truncated.resize(truncated.size() / 2);
    EXPECT_EQ(apply(region, window.target(), window.capture(truncated, Size{1600, 1200})), Kind::invalidSourceImage);

    // A region starting on the right edge covers no pixel.
    EXPECT_EQ(apply(Rect(800, 0, 0.0000005, 10), window.target(), capture), Kind::outputTooLarge);
}

// The receipt's rectangles and the viewport's requested one are compared for exact equality: the
// same area drawn from its other edge is another rectangle. (A null window is no receipt to crop
// in, so only the finite pairs apply.)
TEST(DesktopObservationROIProcessor, ReceiptAndRequestedRectanglesCompareExactly) {
    const Rect region(10, 10, 100, 100);
    for (const platform::testing::BoundsPair& pair :
         platform::testing::finiteBoundsPairs(Rect(0, 200, 800, 600))) {
        SCOPED_TRACE(pair.name);
        // Bounds and identity both start from `recorded`, so receipt and target agree at first.
        // Each of the three checks below then swaps `presented` into exactly one place.
        const ExactWindow window{42, pair.recorded,
                                 WindowMutationIdentity{42, 77, 555, pair.recorded, false}};
        // At one pixel per point the scale is uniform and well inside the limits, leaving the
        // receipt as the only thing that can refuse.
        const platform::Bytes image = patternPNG(800, 600);
        const auto apply = [&](const ResolvedObservationTarget& target, const ServiceWindowInfo& info) {
            return failure([&] {
                (void)Processor::apply(
                    CaptureRegionOfInterest{region}, target,
                    ExactWindow::capture(image, Size{800, 600}, info, window.applicationInfo()), std::nullopt,
                    std::nullopt);
            });
        };
        const std::optional<Kind> expected =
            pair.exactlyEqual ? std::nullopt : std::optional<Kind>(Kind::missingExactWindowReceipt);

        ServiceWindowInfo listed = window.windowInfo();
        listed.bounds = pair.presented;
        EXPECT_EQ(apply(window.target(), listed), expected) << "the captured window's bounds";

        ServiceWindowInfo repinned = window.windowInfo();
        // Changes only the bounds inside the identity; the window's own bounds stay as recorded.
        // Comparing just one of the two would let this case through.
        repinned.mutationIdentity->capturedBounds = pair.presented;
        EXPECT_EQ(apply(window.target(), repinned), expected) << "the captured window's identity";

        const ResolvedObservationTarget resolved = window.target();
        // The target is rebuilt from the parts of the agreeing one with a different window
        // rectangle. Its own bounds and its context are unchanged.
        const ResolvedObservationTarget drawn(resolved.kind(), resolved.app(),
                                              WindowIdentity{42, "Report", pair.presented, 0},
                                              resolved.bounds(), resolved.detectionContext());
        EXPECT_EQ(apply(drawn, window.windowInfo()), expected) << "the resolved window's bounds";
    }

    const ExactWindow window;
    const CaptureResult source = window.capture(patternPNG(1600, 1200), Size{1600, 1200});
    for (const platform::testing::BoundsPair& pair :
         platform::testing::finiteBoundsPairs(Rect(0, 20, 100, 50))) {
        SCOPED_TRACE(pair.name);
        const CaptureResult delivered = applyRegion(pair.recorded, window, source).capture;
        CaptureViewport viewport = *delivered.metadata.viewport();
        // The crop was made for `recorded`, and only the reported request is replaced. The
        // delivered rectangles still fit, so acceptance depends on the exact comparison of the
        // requested one.
        viewport.requestedWindowRelativeBounds = pair.presented;
        CaptureResult reported = delivered;
        reported.metadata = delivered.metadata.withViewport(viewport, delivered.metadata.size());
        EXPECT_EQ(failure([&] {
                      Processor::validateApplied(CaptureRegionOfInterest{pair.recorded},
                                                 DesktopObservationTargetRequest::windowID(42),
                                                 window.target(), reported);
                  }),
                  pair.exactlyEqual ? std::nullopt : std::optional<Kind>(Kind::hostDidNotApplyROI))
            << "the viewport's requested rectangle";
    }
}

TEST(DesktopObservationROIProcessor, ScaleMustBeUniformAndBetweenAQuarterAndFour) {
    // With 100 × 50 points, dividing the pixel sizes below by 100 and 50 gives both scales
    // directly. The region is small and starts at the origin, so it always lies in the window and
    // far below the output limits.
    const ExactWindow window{7, Rect(0, 0, 100, 50), WindowMutationIdentity{7, 77, 555, Rect(0, 0, 100, 50), false}};
    const auto apply = [&](std::int64_t width, std::int64_t height) {
        return failure([&] {
            (void)applyRegion(Rect(0, 0, 10, 10), window,
                              window.capture(patternPNG(width, height),
                                             Size{static_cast<double>(width), static_cast<double>(height)}));
        });
    };
    EXPECT_EQ(apply(200, 101), Kind::unsupportedScale) << "2 and 2.02";
    EXPECT_EQ(apply(200, 100), std::nullopt);
    EXPECT_EQ(apply(20, 10), Kind::unsupportedScale) << "0.2";
    // Close to the allowed difference of 0.01 the rounding of doubles decides: 2.01 − 2 comes out
    // slightly below it and passes, while 0.26 − 0.25 on the next line comes out slightly above
    // and is refused.
    EXPECT_EQ(apply(201, 100), std::nullopt) << "2.01 and 2 agree closely enough";
    EXPECT_EQ(apply(25, 13), Kind::unsupportedScale) << "0.25 and 0.26 differ by a little more than 0.01";
    EXPECT_EQ(apply(25, 12), Kind::unsupportedScale) << "0.24 vertically";
    EXPECT_EQ(apply(25, 25), Kind::unsupportedScale) << "0.25 and 0.5";
    EXPECT_EQ(apply(26, 13), std::nullopt) << "0.26";
    // Exactly 4 is still allowed. The case after it exceeds 4 on both axes, with 401 / 100 = 4.01
    // and 201 / 50 = 4.02.
    EXPECT_EQ(apply(400, 200), std::nullopt) << "4";
    EXPECT_EQ(apply(401, 201), Kind::unsupportedScale) << "4.01";
}

// The crop's sides are judged as real numbers before they become integers; a side past 8192
// pixels is refused, never cut down.
TEST(DesktopObservationROIProcessor, OutputLimitsAreCheckedBeforeCropping) {
    // At 40 rows the image has 327,720 pixels, far below the limit on the total, so only the limit
    // on a side can refuse here.
    const ExactWindow window{7, Rect(0, 0, 8193, 40), WindowMutationIdentity{7, 77, 555, Rect(0, 0, 8193, 40), false}};
    const CaptureResult capture = window.capture(patternPNG(8193, 40), Size{8193, 40});
    EXPECT_EQ(failure([&] { (void)applyRegion(Rect(0, 0, 8193, 40), window, capture); }), Kind::outputTooLarge);
    // At one pixel per point the edges lie at 0.5 and 8192.5 and round outward to 0 and 8193. The
    // limit therefore applies to the pixels delivered, not to the width requested.
    EXPECT_EQ(failure([&] { (void)applyRegion(Rect(0.5, 0, 8192, 40), window, capture); }), Kind::outputTooLarge)
        << "8192 points that straddle 8193 pixels";

    // The same width shifted to a whole pixel covers columns 1 to 8192, exactly the 8192 that are
    // allowed. The last column of the crop, 8191, must be source column 8192.
    const DesktopObservationROIResult widest = applyRegion(Rect(1, 0, 8192, 40), window, capture);
    const std::shared_ptr<const graphics::Image> image = graphics::decodePNG(widest.capture.imageData);
    EXPECT_EQ(image->width(), 8192);
    EXPECT_EQ(image->height(), 40);
    EXPECT_EQ(image->pixel(0, 0), patternAt(1, 0));
    EXPECT_EQ(image->pixel(8191, 39), patternAt(8192, 39));
    EXPECT_EQ(widest.capture.metadata.viewport()->deliveredWindowRelativeBounds, Rect(1, 0, 8192, 40));
}

TEST(DesktopObservationROIProcessor, ARegionAtTheFarEdgeIsDeliveredToTheWindowsEdge) {
    // 554 pixels over 229.95 points: 554 divided by that scale gives 229.94999999999996.
    const Rect bounds(50, 60, 229.95, 166.05);
    const ExactWindow window{7, bounds, WindowMutationIdentity{7, 77, 555, bounds, false}};
    const Rect region(200, 100, 29.95, 66.05);
    const DesktopObservationROIResult result =
        applyRegion(region, window, window.capture(patternPNG(554, 400), Size{554, 400}));
    const CaptureViewport& viewport = *result.capture.metadata.viewport();
    const double sx = 554 / 229.95;
    const double sy = 400 / 166.05;
    // The left edge is 200 × sx ≈ 481.84, rounded down to 481, and the top is 100 × sy ≈ 240.89,
    // rounded down to 240. Width and height are what remains up to the window's own edges, not 73
    // / sx and 160 / sy, which could miss those edges by a rounding error. The pixel size follows
    // as 554 − 481 = 73 and 400 − 240 = 160.
    EXPECT_EQ(viewport.deliveredWindowRelativeBounds,
              Rect(481 / sx, 240 / sy, 229.95 - 481 / sx, 166.05 - 240 / sy));
    EXPECT_EQ(result.capture.metadata.size(), (Size{73, 160}));
    // Producer and receiver have to treat the far edge alike; otherwise a correct crop that
    // reaches it could be refused.
    EXPECT_EQ(failure([&] {
                  Processor::validateApplied(CaptureRegionOfInterest{region}, DesktopObservationTargetRequest::windowID(7),
                                             window.target(), result.capture);
              }),
              std::nullopt);
}

TEST(DesktopObservationROIProcessor, PresentationIsRelativeToTheDeliveredPart) {
    // The delivered part spans x 110 to 210 and y 220 to 270 in global points, and these are the
    // edges all results below are measured from. Points stay points: the pixel size of the source
    // plays no part in the expected values.
    const CaptureViewport viewport{Rect(100, 200, 800, 600), Rect(10, 20, 100, 50), Rect(10, 20, 100, 50),
                                   Rect(110, 220, 100, 50), Size{1600, 1200}};
    EXPECT_EQ(Processor::presentationBounds(Rect(-5, -5, 3, 3), std::nullopt), Rect(-5, -5, 3, 3));
    // The rectangle reaches from (100, 210) to (120, 230). Clipping moves its start to (110, 220)
    // and leaves 10 × 10, and subtracting the same corner puts it at the origin. Subtracting
    // without clipping would give −10 for both coordinates.
    EXPECT_EQ(Processor::presentationBounds(Rect(100, 210, 20, 20), viewport), Rect(0, 0, 10, 10));
    EXPECT_EQ(Processor::presentationBounds(Rect(120, 230, 10, 10), viewport), Rect(10, 10, 10, 10));
    EXPECT_EQ(Processor::presentationBounds(Rect(210, 220, 10, 10), viewport), std::nullopt) << "touches an edge";
    EXPECT_EQ(Processor::presentationBounds(Rect(0, 0, 10, 10), viewport), std::nullopt);

    DetectedElement a;
    a.id = "a";
    a.bounds = Rect(100, 210, 20, 20);
    DetectedElement b = a;
    b.id = "b";
    b.bounds = Rect(0, 0, 5, 5);
    DetectedElements elements;
    // The same element stands in two groups, so the mapping must reach both and keep them apart,
    // while `b` disappears without leaving a gap.
    elements.links = {a, b};
    elements.menus = {a};
    const DetectedElements presented = Processor::presentationElements(elements, viewport);
    DetectedElement aPresented = a;
    aPresented.bounds = Rect(0, 0, 10, 10);
    DetectedElements expected;
    expected.links = {aPresented};
    expected.menus = {aPresented};
    EXPECT_EQ(presented, expected);
    EXPECT_EQ(Processor::presentationElements(elements, std::nullopt), elements);

    UIElement first;
    first.id = "e1";
    first.role = "AXButton";
    first.frame = Rect(150, 240, 100, 100);
    UIElement gone = first;
    gone.id = "e2";
    gone.frame = Rect(0, 0, 1, 1);
    UIElement last = first;
    last.id = "e3";
    last.frame = Rect(110, 220, 1, 1);
    const std::vector<UIElement> frames = Processor::presentationElements({first, gone, last}, viewport);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].id, "e1");
    // The frame runs from (150, 240) to (250, 340) and is cut at (210, 270), leaving 60 × 30. Its
    // offset is 150 − 110 = 40 and 240 − 220 = 20. Only the frame changes; id and role are kept.
    EXPECT_EQ(frames[0].frame, Rect(40, 20, 60, 30));
    EXPECT_EQ(frames[0].role, "AXButton");
    EXPECT_EQ(frames[1].id, "e3");
    EXPECT_EQ(frames[1].frame, Rect(0, 0, 1, 1));
    // Without a viewport nothing is clipped or dropped, so `gone` stays in the list with its
    // original frame.
    EXPECT_EQ(Processor::presentationElements({first, gone}, std::nullopt), (std::vector<UIElement>{first, gone}));
}

} // namespace
} // namespace tovik::automation
