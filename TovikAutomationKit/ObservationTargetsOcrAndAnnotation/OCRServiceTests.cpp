/*
 * Checks text recognition from image bytes or a decoded image through to trimmed lines with boxes
 * normalised to the whole image. Images are drawn with a text layer, which the test recogniser
 * reads in place of real glyphs and which survives PNG encoding. Some tests call the recognition
 * jobs directly; others go through the service, so that the execution runner's timeouts,
 * cancellation and quarantine apply too. The recogniser is installed through scoped backends, and
 * its request log shows which passes ran and in what order. The runner's coordinator is shared by
 * the process, so the fixture waits for it to become idle after each test.
 */
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRService.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/ImageTesting.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Vision/TextLayerRecognizer.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRExecutionRunner.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRExecutionTesting.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRServiceError.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/PNGData.hpp"

namespace tovik::automation {

// The service's jobs, reached directly: they are what its operations run under the OCR execution
// runner.
struct OCRServiceJobs {
    // The null stands where a decoded image could be passed, so the job has to decode the bytes
    // itself. No runner is involved, and therefore no timeout applies.
    static OCRTextResult whole(const platform::Bytes& in, OCRRecognitionQuality quality) {
        return OCRService::performRecognition(in, nullptr, quality);
    }
    static OCRTextResult targeted(const platform::Bytes& in,
                                  const std::vector<OCRRecognitionRegion>& regions) {
        return OCRService::performTargetedRecognition(in, nullptr, regions);
    }
    // Holds the enlarged cut-out's size in pixels, beside the part of the source image it covers
    // as fractions of that image. The two differ in scale: 500 source pixels give a width of 2000.
    struct Crop {
        std::int64_t width = 0;
        std::int64_t height = 0;
        platform::Rect normalizedBounds;
    };
    // Empty when the service makes no crop for the region, as for one too large to enlarge;
    // callers must check before they rely on the bounds.
    static std::optional<Crop> crop(const OCRRecognitionRegion& region,
                                    const platform::graphics::Image& from) {
        const auto made = OCRService::targetedCrop(region, from);
        if (!made)
            return std::nullopt;
        return Crop{made->image->width(), made->image->height(), made->normalizedBounds};
    }
};

namespace {

using platform::Rect;
using platform::graphics::TextRun;
using platform::vision::RecognizeTextRequest;
using platform::vision::TextLayerRecognizer;
using Level = platform::vision::RequestTextRecognitionLevel;
using Fault = TextLayerRecognizer::Fault;
using testing::kOCRQuarantineText;
using testing::OCRExecutionAnswer;
using testing::ocrExecutionAnswerOf;

constexpr platform::graphics::PixelColor kPaper{250, 250, 250, 255};

// The runs go in as pixel rectangles measured from the top-left corner, while recognised boxes
// come back normalised from the bottom-left, so expected boxes need their y flipped.
platform::Bytes pngOf(std::int64_t width, std::int64_t height, std::vector<TextRun> runs) {
    return platform::graphics::encodePNG(
        *platform::testing::makeSolidImage(width, height, kPaper, std::move(runs)));
}

// Keeps the order of the observations, so comparisons made with it check reading order as well as
// content.
std::vector<std::string> texts(const OCRTextResult& result) {
    std::vector<std::string> found;
    for (const OCRTextObservation& observation : result.observations)
        found.push_back(observation.text);
    return found;
}

// Boxes pass through divisions and a flip of y, so their last digits may differ from the expected
// fractions; exact equality would be too strict here.
void expectBox(const Rect& actual, const Rect& expected) {
    EXPECT_NEAR(actual.minX(), expected.minX(), 1e-9);
    EXPECT_NEAR(actual.minY(), expected.minY(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

// Reduces the outcome of a call to one string, so that a background task can return it and a test
// can compare it. Cancellation is caught ahead of the general error, which keeps it apart from
// recognition failures. Exceptions of other types pass through.
std::string described(const std::function<void()>& call) {
    try {
        call();
    } catch (const platform::CancellationError&) {
        return "cancelled";
    } catch (const platform::Error& error) {
        return error.localizedDescription();
    }
    return "no error";
}

// The two requests the service is expected to send, compared against the recogniser's log. The
// second value is language correction, which is off for accurate and on for fast.
const RecognizeTextRequest kAccurate{Level::accurate, false};
const RecognizeTextRequest kFast{Level::fast, true};

// Gives each test its own recogniser with an empty request log and no faults set, so the exact
// lists of requests compared below start from nothing.
class OCRServiceTest : public ::testing::Test {
protected:
    void TearDown() override {
        recognizer->shutdown();
        // No test leaves the process's OCR quarantined.
        OCRExecutionRunner::coordinator()->waitUntilIdle();
    }

    // Must be declared before the backends: members are initialised in order of declaration, and
    // the backends take a copy of this pointer.
    std::shared_ptr<TextLayerRecognizer> recognizer = std::make_shared<TextLayerRecognizer>();
    platform::ScopedBackends backends{platform::Backends{.textRecognizer = recognizer}};
};

// The text editor's document window as `desktop` draws it.
std::shared_ptr<const platform::graphics::Image> textEditorDocument(platform::sim::Desktop& desktop) {
    // The first process the scene starts is the one whose document window is drawn; at(0) throws
    // if the scene starts none.
    const std::int32_t pid =
        platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json")).apply(desktop).at(0);
    return desktop.windowRaster(*desktop.windowID(pid, "document"));
}

TEST(OCRServiceDesktop, ReadsTheSaveButtonAtItsBoxFromACapturesPNG) {
    platform::sim::Desktop desktop;
    const platform::ScopedBackends backends(desktop.backends());
    const auto raster = textEditorDocument(desktop);
    ASSERT_TRUE(raster);
    const OCRTextResult result = OCRService().recognizeText(platform::graphics::encodePNG(*raster), 5);
    // The window at the display's scale of 2.
    EXPECT_EQ(result.imageSize, (platform::Size{1280, 960}));
    EXPECT_TRUE(result.isComplete);
    const auto save =
        std::find_if(result.observations.begin(), result.observations.end(),
                     [](const OCRTextObservation& observation) { return observation.text == "Save"; });
    ASSERT_NE(save, result.observations.end());
    EXPECT_EQ(save->confidence, TextLayerRecognizer::kAccurateConfidence);
    // In pixels the button spans x 300 to 420 and y 68 to 116 from the top. Measured from the
    // bottom, its lower edge is at 1 - 116/960, and its height is 48/960.
    expectBox(save->boundingBox, Rect(300.0 / 1280, 1 - 116.0 / 960, 120.0 / 1280, 48.0 / 960));
    desktop.textRecognizer()->shutdown();
}

// What the recogniser was shown, pixel for pixel, before the text layer recogniser reads it.
class SeenImageRecorder final : public platform::vision::TextRecognizer {
public:
    // One image as the recogniser received it. Pixels and text layer are both kept, since equal
    // text alone would not show that two images were drawn alike.
    struct Seen {
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::vector<platform::graphics::PixelColor> pixels;
        std::vector<TextRun> textLayer;
        friend bool operator==(const Seen&, const Seen&) = default;
    };

    // Records first and then delegates, so an image is logged even if the reading throws. Pixels
    // are stored row by row from y 0, which makes two recordings comparable element by element.
    // There is no lock: the list may be read only once the recognition has returned.
    std::vector<platform::vision::RecognizedTextObservation>
    recognizeText(const std::shared_ptr<const platform::graphics::Image>& image,
                  const RecognizeTextRequest& request) override {
        Seen one{image->width(), image->height(), {}, image->textLayer()};
        for (std::int64_t y = 0; y < image->height(); ++y)
            for (std::int64_t x = 0; x < image->width(); ++x)
                one.pixels.push_back(image->pixel(x, y));
        seen.push_back(std::move(one));
        return reader.recognizeText(image, request);
    }

    // Public so that the test can shut down the inner recogniser, which does the actual reading.
    TextLayerRecognizer reader;
    std::vector<Seen> seen;
};

// A capture's decoded image and its PNG bytes are two roads to one recognition: the same images
// reach the recogniser (the whole window, and each enlarged cut-out drawn from it), so the same
// lines come back. The image road decodes nothing: it reads as well without the bytes, while the
// bytes road without them has no image.
TEST(OCRServiceDesktop, ACapturesDecodedImageIsReadAsItsPNGBytesAre) {
    platform::sim::Desktop desktop;
    const platform::ScopedBackends desktopBackends(desktop.backends());
    const auto raster = textEditorDocument(desktop);
    ASSERT_TRUE(raster);
    // The window as a capture answers it: its bytes, and the image they hold, offered because
    // the window is opaque.
    const platform::Bytes bytes = pngData(*raster);
    const auto image = pngRoundTripImage(raster);
    // Compares pointers, not pixels: for this opaque window the round trip must hand back the very
    // same image object.
    ASSERT_EQ(image, raster);

    // In pixels the region spans x 280 to 440 and y 60 to 124 from the top, which leaves a margin
    // around the button at 300 to 420 by 68 to 116.
    const std::vector<OCRRecognitionRegion> saveButton{
        OCRRecognitionRegion{Rect(280.0 / 1280, 60.0 / 960, 160.0 / 1280, 64.0 / 960)}};
    struct Road {
        std::vector<SeenImageRecorder::Seen> seen;
        std::vector<OCRTextResult> results;
    };
    // Runs one whole-image and one region recognition against a fresh recorder, so each road's
    // images are logged separately and in the same order. The recorder's backends replace the
    // desktop's for the length of this call. What was seen is copied out only after both
    // operations have returned.
    const auto travel = [&](const std::function<OCRTextResult(OCRService&)>& whole,
                            const std::function<OCRTextResult(OCRService&)>& regions) {
        const auto recorder = std::make_shared<SeenImageRecorder>();
        const platform::ScopedBackends backends(platform::Backends{.textRecognizer = recorder});
        OCRService service;
        Road road;
        road.results.push_back(whole(service));
        road.results.push_back(regions(service));
        road.seen = recorder->seen;
        recorder->reader.shutdown();
        return road;
    };
    const Road fromBytes = travel(
        [&](OCRService& service) { return service.recognizeText(bytes, 5, OCRRecognitionQuality::fast); },
        [&](OCRService& service) { return service.recognizeText(bytes, 5, saveButton); });
    // The bytes are deliberately empty: had this road tried to decode them, both calls would fail
    // as invalid image data instead of matching the results above.
    const Road fromImage = travel(
        [&](OCRService& service) {
            return service.recognizeCapturedText(platform::Bytes{}, image, 5, OCRRecognitionQuality::fast);
        },
        [&](OCRService& service) {
            return service.recognizeCapturedText(platform::Bytes{}, image, 5, saveButton);
        });

    // One image per operation: the whole window first, then the single region's cut-out, whose
    // width of 160 pixels is enlarged to 640.
    ASSERT_EQ(fromBytes.seen.size(), 2U);
    EXPECT_EQ(fromBytes.seen[0].width, 1280);
    EXPECT_EQ(fromBytes.seen[1].width, 160 * 4);
    // Without this check the two roads could agree merely because both had lost the text while
    // cutting out the region.
    EXPECT_FALSE(fromBytes.seen[1].textLayer.empty());
    EXPECT_TRUE(fromBytes.seen == fromImage.seen);
    ASSERT_EQ(fromBytes.results.size(), 2U);
    for (std::size_t i = 0; i < fromBytes.results.size(); ++i) {
        EXPECT_EQ(fromBytes.results[i].imageSize, fromImage.results[i].imageSize);
        EXPECT_EQ(fromBytes.results[i].observations, fromImage.results[i].observations);
    }
    EXPECT_EQ(texts(fromImage.results[1]), std::vector<std::string>{"Save"});
    // With neither bytes nor an image there is nothing to read, and the failure is the same one
    // that undecodable bytes give.
    EXPECT_EQ(
        described([&] { OCRService().recognizeCapturedText(platform::Bytes{}, nullptr, 5, saveButton); }),
        OCRServiceError::invalidImageData().localizedDescription());
    desktop.textRecognizer()->shutdown();
}

TEST_F(OCRServiceTest, WholeImageLevelsAndLines) {
    // The runs cover one case each: text with surrounding space, text that is blank once trimmed,
    // a run with no text at all, and text only 5 pixels high.
    const platform::Bytes image = pngOf(200, 100,
                                        {{"  Title \n", {10, 10, 100, 20}},
                                         {" \n ", {10, 40, 50, 20}},
                                         {"", {10, 70, 50, 20}},
                                         {"tiny", {120, 70, 40, 5}}});
    const OCRTextResult accurate = OCRServiceJobs::whole(image, OCRRecognitionQuality::accurate);
    // Trimmed; blank readings and readings without a candidate are left out.
    EXPECT_EQ(texts(accurate), (std::vector<std::string>{"Title", "tiny"}));
    EXPECT_EQ(accurate.imageSize, (platform::Size{200, 100}));
    EXPECT_TRUE(accurate.isComplete);
    EXPECT_FALSE(accurate.deadlineReached);
    EXPECT_TRUE(accurate.warnings.empty());
    // The run at x 10, y 10, sized 100 by 20 in a 200 by 100 image, gives x 10/200 = 0.05 and y 1
    // - 30/100 = 0.7, with a size of 0.5 by 0.2.
    expectBox(accurate.observations[0].boundingBox, Rect(0.05, 0.7, 0.5, 0.2));

    const OCRTextResult fast = OCRServiceJobs::whole(image, OCRRecognitionQuality::fast);
    EXPECT_EQ(texts(fast), std::vector<std::string>{"Title"}) << "the fast level misses small text";
    EXPECT_EQ(fast.observations[0].confidence, TextLayerRecognizer::kFastConfidence);
    // Language correction only at the fast level.
    EXPECT_EQ(recognizer->requests(), (std::vector<RecognizeTextRequest>{kAccurate, kFast}));

    const OCRTextResult blank = OCRServiceJobs::whole(pngOf(30, 20, {}), OCRRecognitionQuality::accurate);
    // Finding no text is a complete answer, not a failure: the size is still reported, and there
    // are no warnings.
    EXPECT_EQ(blank, (OCRTextResult{{}, platform::Size{30, 20}, true, false, {}}));
}

TEST_F(OCRServiceTest, TheFastFallbackAndFailures) {
    const platform::Bytes image = pngOf(200, 100, {{"Title", {10, 10, 100, 20}}});
    // Only the accurate level fails here. The job retries at the fast level, so the caller gets a
    // normal result whose lower-level confidence is the visible sign of the fallback.
    recognizer->setFault(Level::accurate, Fault::failure("VNErrorDomain", 9, "internal"));
    const OCRTextResult fallback = OCRServiceJobs::whole(image, OCRRecognitionQuality::accurate);
    EXPECT_EQ(texts(fallback), std::vector<std::string>{"Title"});
    EXPECT_EQ(fallback.observations[0].confidence, TextLayerRecognizer::kFastConfidence);
    EXPECT_EQ(recognizer->requests(), (std::vector<RecognizeTextRequest>{kAccurate, kFast}));

    // Now both levels fail. The message tells which passes were tried: an accurate request reports
    // primary and fallback, while fast and region requests, which begin at the fast level, report
    // that level alone.
    recognizer->setFault(Level::fast, Fault::failure("VNErrorDomain", 9, "internal"));
    EXPECT_EQ(described([&] { OCRServiceJobs::whole(image, OCRRecognitionQuality::accurate); }),
              "Apple Vision text recognition failed in both primary and fast fallback modes");
    EXPECT_EQ(described([&] { OCRServiceJobs::whole(image, OCRRecognitionQuality::fast); }),
              "Apple Vision fast text recognition failed");
    EXPECT_EQ(described([&] { OCRServiceJobs::targeted(image, {OCRRecognitionRegion{Rect(0, 0, 1, 1)}}); }),
              "Apple Vision fast text recognition failed");
    try {
        OCRServiceJobs::whole(image, OCRRecognitionQuality::fast);
    } catch (const OCRServiceError& error) {
        // Comparing the error itself pins its type and case as well as its reason, which the
        // description alone cannot do.
        EXPECT_EQ(error, OCRServiceError::incomplete("Apple Vision fast text recognition failed"));
    }
}

TEST_F(OCRServiceTest, BytesThatAreNoImageFailBeforeAnyRecognition) {
    const platform::Bytes garbage{'n', 'o', 'p', 'e'};
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { OCRServiceJobs::whole(garbage, OCRRecognitionQuality::accurate); },
             [&] { OCRServiceJobs::whole(garbage, OCRRecognitionQuality::fast); },
             [&] { OCRServiceJobs::targeted(garbage, {OCRRecognitionRegion{Rect(0, 0, 1, 1)}}); }}) {
        try {
            call();
            // A call that returns normally would skip the catch block and its checks, so reaching
            // this line has to count as a failure.
            ADD_FAILURE() << "recognised";
        } catch (const OCRServiceError& error) {
            EXPECT_EQ(error, OCRServiceError::invalidImageData());
            EXPECT_EQ(error.localizedDescription(), "OCR could not decode the captured image");
        }
    }
    // An empty log shows that decoding comes before recognition, and that undecodable bytes do not
    // set off the fast fallback.
    EXPECT_TRUE(recognizer->requests().empty());
}

TEST_F(OCRServiceTest, ARegionIsCutOutEnlargedFourTimesAndMappedBack) {
    const auto image =
        platform::testing::makeSolidImage(1000, 800, kPaper, {{"Region", {250, 400, 500, 200}}});
    // Regions are measured from the top-left. This one covers pixels 250 to 750 by 400 to 600, so
    // 500 by 200 becomes 2000 by 800 after enlarging, while its normalised bounds stay unchanged.
    const auto crop = OCRServiceJobs::crop(OCRRecognitionRegion{Rect(0.25, 0.5, 0.5, 0.25)}, *image);
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->width, 2000);
    EXPECT_EQ(crop->height, 800);
    EXPECT_EQ(crop->normalizedBounds, Rect(0.25, 0.5, 0.5, 0.25));

    const OCRTextResult read = OCRServiceJobs::targeted(platform::graphics::encodePNG(*image),
                                                        {OCRRecognitionRegion{Rect(0.25, 0.5, 0.5, 0.25)}});
    ASSERT_EQ(texts(read), std::vector<std::string>{"Region"});
    expectBox(read.observations[0].boundingBox, Rect(0.25, 0.25, 0.5, 0.25));
    EXPECT_EQ(read.imageSize, (platform::Size{1000, 800}));
    EXPECT_EQ(recognizer->requests(), std::vector<RecognizeTextRequest>{kFast});
    // A box filling the crop must map to the whole region with y flipped: the region ends at 0.5 +
    // 0.25 = 0.75 from the top, so its lower edge is 0.25 from the bottom.
    EXPECT_EQ(OCRService::fullImageBoundingBox(Rect(0, 0, 1, 1), Rect(0.25, 0.5, 0.5, 0.25)),
              Rect(0.25, 0.25, 0.5, 0.25));
}

TEST_F(OCRServiceTest, SmallTextTheFastPassMissesIsReadThroughItsCrop) {
    const platform::Bytes image = pngOf(1000, 800, {{"Big", {10, 10, 200, 40}}, {"tiny", {100, 100, 40, 5}}});
    EXPECT_EQ(texts(OCRServiceJobs::whole(image, OCRRecognitionQuality::fast)),
              std::vector<std::string>{"Big"});
    // The region covers roughly pixels 90 to 150 by 96 to 112, around the run at 100 to 140 by 100
    // to 105. Enlarged four times, the 5 pixel text is 20 pixels high in a crop of about 64, and
    // the fast level can read it.
    const OCRTextResult read =
        OCRServiceJobs::targeted(image, {OCRRecognitionRegion{Rect(0.09, 0.12, 0.06, 0.02)}});
    ASSERT_EQ(texts(read), std::vector<std::string>{"tiny"});
    expectBox(read.observations[0].boundingBox, Rect(0.1, 1 - 105.0 / 800, 0.04, 5.0 / 800));
}

TEST_F(OCRServiceTest, RegionsOutsideTheImageAreSkippedAndOnesPastItsEdgeAreClipped) {
    const auto image = platform::testing::makeSolidImage(1000, 800, kPaper, {{"Edge", {750, 400, 250, 200}}});
    const auto crop = OCRServiceJobs::crop(OCRRecognitionRegion{Rect(0.75, 0.5, 0.5, 0.25)}, *image);
    ASSERT_TRUE(crop);
    // The region runs from 0.75 to 1.25 and is cut at 1, which leaves 250 of the 1000 pixels
    // across, or 1000 once enlarged.
    EXPECT_EQ(crop->width, 1000);
    EXPECT_EQ(crop->normalizedBounds, Rect(0.75, 0.5, 0.25, 0.25));
    // A region given with a negative size is the same region; one partly before the origin is
    // cut there too; an edge between pixels takes the whole pixel.
    EXPECT_EQ(
        OCRServiceJobs::crop(OCRRecognitionRegion{Rect(1.25, 0.75, -0.5, -0.25)}, *image)->normalizedBounds,
        Rect(0.75, 0.5, 0.25, 0.25));
    EXPECT_EQ(
        OCRServiceJobs::crop(OCRRecognitionRegion{Rect(-0.5, -0.5, 0.75, 0.75)}, *image)->normalizedBounds,
        Rect(0, 0, 0.25, 0.25));
    // The edges lie at 0.5 and 1.5 pixels. Rounding outward gives 0 and 2, hence a width of 2/1000
    // = 0.002, so text touching a partly covered pixel is not cut.
    EXPECT_EQ(
        OCRServiceJobs::crop(OCRRecognitionRegion{Rect(0.0005, 0, 0.001, 0.5)}, *image)->normalizedBounds,
        Rect(0, 0, 0.002, 0.5));

    // The first region lies to the right of the image and the second has no width. Both are
    // dropped without an error, and just the third reaches the recogniser.
    const OCRTextResult read = OCRServiceJobs::targeted(platform::graphics::encodePNG(*image),
                                                        {OCRRecognitionRegion{Rect(1.5, 0, 0.5, 0.5)},
                                                         OCRRecognitionRegion{Rect(0.2, 0.2, 0, 0.5)},
                                                         OCRRecognitionRegion{Rect(0.75, 0.5, 0.5, 0.25)}});
    ASSERT_EQ(texts(read), std::vector<std::string>{"Edge"});
    // Mapped with the clipped bounds, not the requested ones.
    expectBox(read.observations[0].boundingBox, Rect(0.75, 0.25, 0.25, 0.25));
    EXPECT_EQ(recognizer->requests().size(), 1U);

    const OCRTextResult none = OCRServiceJobs::targeted(platform::graphics::encodePNG(*image),
                                                        {OCRRecognitionRegion{Rect(2, 2, 1, 1)}});
    // When no region can be used, the result is still complete and has no warnings. The request
    // count stays at 1, so there is no fallback to reading the whole image.
    EXPECT_EQ(none, (OCRTextResult{{}, platform::Size{1000, 800}, true, false, {}}));
    EXPECT_EQ(recognizer->requests().size(), 1U);
}

TEST_F(OCRServiceTest, ACropTooLargeToEnlargeIsNotRead) {
    // Enlarged four times, the whole image would pass the platform's pixel limit.
    const auto image = platform::testing::makeSolidImage(
        2048, 2049, kPaper, {{"Whole", {0, 0, 2048, 2049}}, {"Part", {0, 0, 200, 100}}});
    // Four times 2048 by 2049 is 8192 by 8196, or 67,141,632 pixels.
    EXPECT_EQ(OCRServiceJobs::crop(OCRRecognitionRegion{Rect(0, 0, 1, 1)}, *image), std::nullopt);
    const OCRTextResult read =
        OCRServiceJobs::targeted(platform::graphics::encodePNG(*image),
                                 {OCRRecognitionRegion{Rect(0, 0, 1, 1)},
                                  OCRRecognitionRegion{Rect(0, 0, 200.0 / 2048, 100.0 / 2049)}});
    // The oversized region is passed over and the next one is still read. The small crop also
    // overlaps the run that spans the whole image, but that run is not expected back from it.
    EXPECT_EQ(texts(read), std::vector<std::string>{"Part"});
}

// A recogniser whose accurate level holds each call until the test lets it go, then answers or
// fails; every request is recorded.
class GatedRecognizer final : public platform::vision::TextRecognizer {
public:
    explicit GatedRecognizer(std::shared_ptr<TextRecognizer> inner, bool failsAccurate)
        : inner_(std::move(inner)), failsAccurate_(failsAccurate) {}

    // The request is logged under the lock, which is released before the wait; otherwise a test
    // asking for the log while a call is held would block. Requests at other levels go straight to
    // the inner recogniser.
    std::vector<platform::vision::RecognizedTextObservation>
    recognizeText(const std::shared_ptr<const platform::graphics::Image>& image,
                  const RecognizeTextRequest& request) override {
        {
            std::lock_guard guard(lock_);
            requests_.push_back(request);
        }
        if (request.recognitionLevel == Level::accurate) {
            entered.set();
            release.wait();
            if (failsAccurate_)
                throw platform::ErrorObject("VNErrorDomain", 9, {});
        }
        return inner_->recognizeText(image, request);
    }
    std::vector<RecognizeTextRequest> requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }

    // The test waits on the first event to know that an accurate pass is under way, and sets the
    // second to let it go on.
    platform::Event entered;
    platform::Event release;

private:
    std::shared_ptr<TextRecognizer> inner_;
    bool failsAccurate_;
    mutable std::mutex lock_;
    std::vector<RecognizeTextRequest> requests_;
};

TEST(OCRServiceCancellation, CancelledDuringTheAccuratePassEndsCancelledWithoutTheFallback) {
    const platform::Bytes image = pngOf(200, 100, {{"Title", {10, 10, 100, 20}}});
    // Cancellation has to win whether the held pass then succeeds or fails. In the failing case an
    // uncancelled job would go on to the fast fallback.
    for (const bool accurateFails : {false, true}) {
        SCOPED_TRACE(accurateFails);
        auto layer = std::make_shared<TextLayerRecognizer>();
        auto gated = std::make_shared<GatedRecognizer>(layer, accurateFails);
        const platform::ScopedBackends backends(platform::Backends{.textRecognizer = gated});
        const auto job = platform::Task<std::string>::detached([&image] {
            return described([&] { OCRServiceJobs::whole(image, OCRRecognitionQuality::accurate); });
        });
        // The order matters: waiting for entry puts the cancellation in the middle of the pass,
        // and releasing only afterwards means the pass returns to a job that is already cancelled.
        gated->entered.wait();
        job.cancel();
        gated->release.set();
        EXPECT_EQ(job.value(), "cancelled");
        EXPECT_EQ(gated->requests(), std::vector<RecognizeTextRequest>{kAccurate});
        layer->shutdown();
    }
    // Cancelled before it starts: nothing is read.
    auto layer = std::make_shared<TextLayerRecognizer>();
    const platform::ScopedBackends backends(platform::Backends{.textRecognizer = layer});
    // Holds the task back until it has been cancelled, so that the job meets the cancellation at
    // its start. The task uses this event and the image by reference, and the wait for its value
    // keeps both alive long enough.
    platform::Event go;
    const auto job = platform::Task<std::string>::detached([&] {
        go.wait();
        return described([&] { OCRServiceJobs::targeted(image, {OCRRecognitionRegion{Rect(0, 0, 1, 1)}}); });
    });
    job.cancel();
    go.set();
    EXPECT_EQ(job.value(), "cancelled");
    EXPECT_TRUE(layer->requests().empty());
}

TEST_F(OCRServiceTest, TheOperationsRunAsJobsOfTheExecutionRunner) {
    const platform::Bytes image = pngOf(200, 100, {{"Title", {10, 10, 100, 20}}, {"tiny", {120, 70, 40, 5}}});
    OCRService service;
    const OCRTextResult accurate = service.recognizeText(image, OCRService::defaultTimeoutSeconds);
    EXPECT_EQ(texts(accurate), (std::vector<std::string>{"Title", "tiny"}));
    EXPECT_EQ(texts(service.recognizeText(image, 5, OCRRecognitionQuality::fast)), std::vector<std::string>{"Title"});
    // In pixels the region spans x 110 to 170 and y 60 to 80, around the small run at 120 to 160
    // by 70 to 75 and clear of the title.
    EXPECT_EQ(texts(service.recognizeText(image, 5, {OCRRecognitionRegion{Rect(0.55, 0.6, 0.3, 0.2)}})),
              std::vector<std::string>{"tiny"});
    // An empty list of regions means the whole image at the accurate level, as the last logged
    // request confirms. The vector's type is spelled out because bare braces could also stand for
    // a quality.
    EXPECT_EQ(service.recognizeText(image, 5, std::vector<OCRRecognitionRegion>{}), accurate);
    EXPECT_EQ(recognizer->requests(), (std::vector<RecognizeTextRequest>{kAccurate, kFast, kFast, kAccurate}));

    // The runner's refusal, before the bytes are read.
    EXPECT_EQ(ocrExecutionAnswerOf([&] {
                  // A budget of zero seconds is refused as a timeout. The return value only gives
                  // the helper's callable a result.
                  service.recognizeText(image, 0);
                  return 0;
              }),
              OCRExecutionAnswer::timeOut(0));
    EXPECT_EQ(recognizer->requests().size(), 4U);

    // Inside a job that holds the lease, a recognition runs at once under that job's budget.
    const auto coordinator = OCRExecutionCoordinator::make();
    // The same zero budget is accepted here because the outer job already holds the lease and its
    // 5 seconds apply. A coordinator made for this test keeps that lease apart from the one shared
    // by the process.
    const OCRTextResult nested = OCRExecutionRunner::runAsync(
        5, [&] { return service.recognizeText(image, 0); }, coordinator);
    EXPECT_EQ(nested, accurate);
}

TEST_F(OCRServiceTest, ARecognitionWhoseCallerLeftQuarantinesOCRUntilItReturns) {
    const platform::Bytes image = pngOf(200, 100, {{"Title", {10, 10, 100, 20}}});
    recognizer->setFault(Level::accurate, Fault::hang());
    const auto caller = platform::Task<OCRExecutionAnswer>::detached([&image] {
        return ocrExecutionAnswerOf([&] {
            OCRService().recognizeText(image, 30);
            return 0;
        });
    });
    // Cancelling earlier could stop the job before it reached the recogniser, and then no pass
    // would be left running to cause a quarantine. The 30 second budget keeps the deadline from
    // ending the call first.
    recognizer->waitUntilHeld(1);
    caller.cancel();
    // The caller gets its answer while the recogniser is still hanging: cancellation does not wait
    // for the pass to return.
    EXPECT_EQ(caller.value(), OCRExecutionAnswer::cancellation());
    EXPECT_EQ(ocrExecutionAnswerOf([&] {
                  OCRService().recognizeText(image, 5, OCRRecognitionQuality::fast);
                  return 0;
              }),
              OCRExecutionAnswer::failure(kOCRQuarantineText));

    // The fault is cleared and the hung pass released before the wait, since the coordinator
    // cannot become idle while that pass is still running.
    recognizer->setFault(Level::accurate, Fault::none());
    recognizer->releaseHangs();
    OCRExecutionRunner::coordinator()->waitUntilIdle();
    // The abandoned pass noticed its cancellation: no fast fallback ran for it.
    EXPECT_EQ(recognizer->requests(), std::vector<RecognizeTextRequest>{kAccurate});
    EXPECT_EQ(texts(OCRService().recognizeText(image, 5, OCRRecognitionQuality::fast)),
              std::vector<std::string>{"Title"});
}

} // namespace
} // namespace tovik::automation
