/*
 * Checks the recogniser on images whose text runs have known boxes: which runs each level reads,
 * in what order and with what box, and how faults fail or hold a call. The fixture gives each test
 * its own recogniser and shuts it down afterwards. Tests that need a call held for long run it on
 * a worker thread, wait until it is held, and release it or shut down before joining, because a
 * join on a call still held would block the test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Graphics/BitmapContext.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Testing/ImageTesting.hpp"
#include "Platform/Vision/TextLayerRecognizer.hpp"

namespace platform::vision {
namespace {

using graphics::Image;
using graphics::TextRun;
using Level = RequestTextRecognitionLevel;

constexpr graphics::PixelColor kGrey{200, 200, 200, 255};

RecognizeTextRequest at(Level level) {
    return {level, level == Level::fast};
}

std::vector<std::string> texts(const std::vector<RecognizedTextObservation>& observations) {
    std::vector<std::string> result;
    for (const auto& observation : observations) {
        const auto top = observation.topCandidates(1);
        // The marker keeps an observation without a candidate in its place, so the order of all
        // observations can be compared.
        result.push_back(top.empty() ? "<none>" : top[0].string);
    }
    return result;
}

// The tolerance absorbs rounding, since normalising divides and subtracts from 1 in binary
// floating point.
void expectBox(const Rect& actual, const Rect& expected) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-12);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-12);
    EXPECT_NEAR(actual.size.width, expected.size.width, 1e-12);
    EXPECT_NEAR(actual.size.height, expected.size.height, 1e-12);
}

class TextLayerRecognizerTest : public ::testing::Test {
protected:
    // GoogleTest also runs this when a failed ASSERT has ended the test body early.
    void TearDown() override { recognizer->shutdown(); }

    std::shared_ptr<TextLayerRecognizer> recognizer = std::make_shared<TextLayerRecognizer>();
};

TEST_F(TextLayerRecognizerTest, ReadsAWordAtItsBoxFromPNGBytes) {
    const auto window = testing::makeSolidImage(800, 600, kGrey, {{"Save", {700, 550, 80, 30}}});
    // The round trip shows that the text layer survives PNG encoding and decoding.
    const auto decoded = graphics::decodePNG(graphics::encodePNG(*window));
    // The call goes through vision::textRecognizer(), not the fixture's pointer, so the installed
    // backend is what gets tested.
    ScopedBackends backends({.textRecognizer = recognizer});
    const auto observations = vision::textRecognizer()->recognizeText(decoded, at(Level::accurate));
    ASSERT_EQ(observations.size(), 1U);
    EXPECT_EQ(observations[0].candidates,
              (std::vector<RecognizedText>{{"Save", TextLayerRecognizer::kAccurateConfidence}}));
    // Normalised, origin at the bottom left.
    expectBox(observations[0].boundingBox, Rect(700.0 / 800, 20.0 / 600, 80.0 / 800, 30.0 / 600));
    // The logged request proves that the fixture's recogniser gave the answer.
    EXPECT_EQ(recognizer->requests(), (std::vector<RecognizeTextRequest>{at(Level::accurate)}));
}

TEST_F(TextLayerRecognizerTest, ReadsInOrderRunsMostlyInsideTheImage) {
    const auto image =
        testing::makeSolidImage(100, 100, kGrey,
                                {{"right", {60, 10, 30, 12}},
                                 {"below", {0, 50, 30, 12}},
                                 {"left", {5, 10, 30, 12}},
                                 {"half out", {90, 70, 20, 12}},   // exactly half inside: not read
                                 {"mostly in", {-10, 80, 30, 12}}, // two thirds inside: read, box clipped
                                 {"outside", {120, 0, 20, 12}},
                                 {"", {40, 30, 20, 12}}, // a run without text has no candidate
                                 {"empty box", {10, 90, 0, 5}}});
    const auto observations = recognizer->recognizeText(image, at(Level::accurate));
    // "left" and "right" share y 10, so x decides between them; the others follow by y at 30, 50
    // and 80, whatever their order in the layer.
    EXPECT_EQ(texts(observations),
              (std::vector<std::string>{"left", "right", "<none>", "below", "mostly in"}));
    ASSERT_EQ(observations.size(), 5U);
    // The run spans x -10 to 20 and is clipped to 0 to 20. Its rows 80 to 92 give y = 1 - 92 / 100
    // = 0.08 and a height of 0.12.
    expectBox(observations[4].boundingBox, Rect(0, 0.08, 0.2, 0.12));
}

TEST_F(TextLayerRecognizerTest, FastMissesSmallTextThatAFourFoldCropRecovers) {
    const auto image = testing::makeSolidImage(1000, 800, kGrey,
                                               {{"Title", {100, 100, 200, 20}}, {"tiny", {300, 450, 60, 6}}});
    const auto decoded = graphics::decodePNG(graphics::encodePNG(*image));
    // "tiny" is 6 pixels high, below the fast level's minimum of 10, while "Title" has 20.
    EXPECT_EQ(texts(recognizer->recognizeText(decoded, at(Level::fast))),
              (std::vector<std::string>{"Title"}));
    const auto accurate = recognizer->recognizeText(decoded, at(Level::accurate));
    EXPECT_EQ(texts(accurate), (std::vector<std::string>{"Title", "tiny"}));

    // The region (0.25, 0.5, 0.5, 0.25) cut out and drawn four times as large.
    const auto crop = decoded->cropping({250, 400, 500, 200});
    ASSERT_NE(crop, nullptr);
    auto context = graphics::BitmapContext::make(
        2000, 800, 8, 0, graphics::ColorSpace::deviceRGB,
        static_cast<std::uint32_t>(rawValue(graphics::ImageAlphaInfo::premultipliedLast)));
    ASSERT_TRUE(context);
    context->setInterpolationQuality(graphics::InterpolationQuality::high);
    // Scales the 500 × 200 crop to 2000 × 800. The context has to carry the text run along and
    // enlarge its box, or the fast pass below would find nothing.
    context->draw(*crop, Rect(0, 0, 2000, 800));
    const auto observations = recognizer->recognizeText(context->makeImage(), at(Level::fast));
    ASSERT_EQ(texts(observations), (std::vector<std::string>{"tiny"}));
    EXPECT_EQ(observations[0].candidates[0].confidence, TextLayerRecognizer::kFastConfidence);
    // "tiny" at (300, 450) lies at (50, 50) in the crop and at (200, 200) once enlarged, 240 wide
    // and 24 high. Its bottom edge is row 224, hence 1 - 224 / 800.
    expectBox(observations[0].boundingBox, Rect(200.0 / 2000, 1 - 224.0 / 800, 240.0 / 2000, 24.0 / 800));
}

TEST_F(TextLayerRecognizerTest, ImagesWithoutALayerShowNoText) {
    // The run is 20 pixels high and fully inside, so both levels would read it from this image;
    // the empty results come from the JPEG round trip.
    const auto image = testing::makeSolidImage(64, 32, kGrey, {{"Save", {4, 4, 40, 20}}});
    const auto jpeg = graphics::decodeJPEG(graphics::encodeJPEG(*image, 0.92));
    for (Level level : {Level::accurate, Level::fast})
        EXPECT_TRUE(recognizer->recognizeText(jpeg, at(level)).empty());
}

TEST_F(TextLayerRecognizerTest, FailureFaultIsPerLevel) {
    const auto image = testing::makeSolidImage(100, 40, kGrey, {{"Save", {10, 10, 40, 20}}});
    recognizer->setFault(Level::accurate,
                         TextLayerRecognizer::Fault::failure("com.apple.Vision", 9, "Recognition failed"));
    try {
        (void)recognizer->recognizeText(image, at(Level::accurate));
        // Reached only when the call returns without throwing.
        FAIL() << "recognised";
    } catch (const ErrorObject& error) {
        EXPECT_EQ(error.domain(), "com.apple.Vision");
        EXPECT_EQ(error.code(), 9);
        EXPECT_EQ(error.localizedDescription(), "Recognition failed");
    }
    // The fault is still set for the accurate level here, so this reading shows that the fast
    // level is unaffected.
    EXPECT_EQ(texts(recognizer->recognizeText(image, at(Level::fast))), (std::vector<std::string>{"Save"}));
    // Setting none replaces the earlier failure, and the level reads again.
    recognizer->setFault(Level::accurate, TextLayerRecognizer::Fault::none());
    EXPECT_EQ(texts(recognizer->recognizeText(image, at(Level::accurate))),
              (std::vector<std::string>{"Save"}));
}

TEST_F(TextLayerRecognizerTest, HangHoldsUntilReleased) {
    const auto image = testing::makeSolidImage(100, 40, kGrey, {{"Save", {10, 10, 40, 20}}});
    recognizer->setFault(Level::fast, TextLayerRecognizer::Fault::hang());
    // Atomic because the test reads it while the worker is running; `result` is read only after
    // the join and needs no such care.
    std::atomic<bool> answered = false;
    std::vector<RecognizedTextObservation> result;
    std::thread worker([&] {
        result = recognizer->recognizeText(image, at(Level::fast));
        answered = true;
    });
    // Without this wait the release could come before the worker enters the hang. The worker would
    // then take the raised count as its starting value and wait on, and the join would never
    // return.
    recognizer->waitUntilHeld(1);
    // The other level is not held meanwhile.
    EXPECT_EQ(texts(recognizer->recognizeText(image, at(Level::accurate))),
              (std::vector<std::string>{"Save"}));
    // The accurate reading above also shows that a held call does not keep the mutex locked.
    EXPECT_FALSE(answered);
    recognizer->releaseHangs();
    worker.join();
    EXPECT_EQ(texts(result), (std::vector<std::string>{"Save"}));

    // The level still hangs until teardown lets every held call go.
    std::thread second([&] { (void)recognizer->recognizeText(image, at(Level::fast)); });
    // The first call lowered the count to 0 on leaving, so a count of 1 can only mean the second
    // worker.
    recognizer->waitUntilHeld(1);
    recognizer->shutdown();
    second.join();
    // The hang is still set, but after shutdown nothing is held; otherwise this call would block
    // the test's own thread.
    EXPECT_EQ(texts(recognizer->recognizeText(image, at(Level::fast))), (std::vector<std::string>{"Save"}));
}

TEST_F(TextLayerRecognizerTest, DelayAnswersAfterItsTime) {
    const auto image = testing::makeSolidImage(100, 40, kGrey, {{"Save", {10, 10, 40, 20}}});
    recognizer->setFault(Level::accurate, TextLayerRecognizer::Fault::delay(std::chrono::milliseconds(20)));
    const auto start = ContinuousClock::now();
    EXPECT_EQ(texts(recognizer->recognizeText(image, at(Level::accurate))),
              (std::vector<std::string>{"Save"}));
    // Only a lower bound is checked, so a slow machine cannot fail the test.
    EXPECT_GE(ContinuousClock::now() - start, std::chrono::milliseconds(20));

    // A delay longer than any test is cut short by teardown.
    recognizer->setFault(Level::accurate, TextLayerRecognizer::Fault::delay(std::chrono::hours(1)));
    std::vector<RecognizedTextObservation> late;
    std::thread worker([&] { late = recognizer->recognizeText(image, at(Level::accurate)); });
    // Makes sure shutdown interrupts a delay already under way; a call made after shutdown would
    // skip the wait and not test that.
    recognizer->waitUntilHeld(1);
    recognizer->shutdown();
    worker.join();
    // A delay cut short still ends in a normal reading, not an error.
    EXPECT_EQ(texts(late), (std::vector<std::string>{"Save"}));
}

} // namespace
} // namespace platform::vision
