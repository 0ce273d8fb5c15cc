/*
 * Fixes the JSON form of OCR results, the wording and equality of OCRServiceError, and the
 * fallbacks of OCRRecognizing. The JSON tests encode and decode with the same plain options,
 * checking the written text, the defaults and the refusals. FirstFormOnly implements just the
 * two-argument form and records the calls that reach it.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRRecognizing.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRServiceError.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;
const json::CoderOptions kPlain = json::CoderOptions::plain();

TEST(OCRTextResult, WritesAllFiveKeysAndTheConfidenceInItsShortestFloatForm) {
    const OCRTextResult result{{{"Save", 0.87F, platform::Rect(0.1, 0.25, 0.5, 0.125)}},
                               platform::Size{800, 600},
                               true,
                               false,
                               {}};
    const std::string text = json::encode(result, kPlain);
    // A size is written as one pair and a rectangle as two, origin before size.
    expectJsonEquals(text, R"({"observations":[{"text":"Save","confidence":0.87,
        "boundingBox":[[0.1,0.25],[0.5,0.125]]}],"imageSize":[800,600],"isComplete":true,
        "deadlineReached":false,"warnings":[]})");
    // The raw text is searched because the spelling matters here: the float nearest 0.87, widened
    // to double, is about 0.87000000477.
    EXPECT_NE(text.find("\"confidence\":0.87,"), std::string::npos) << text;
    EXPECT_EQ(json::decode<OCRTextResult>(text, kPlain), result);
}

TEST(OCRTextResult, DecodingDefaultsTheThreeOptionalKeysAndRequiresTheRest) {
    const auto decoded = json::decode<OCRTextResult>(R"({"observations":[],"imageSize":[3,4]})", kPlain);
    // A record without these keys counts as a finished read with nothing to warn of.
    EXPECT_TRUE(decoded.isComplete);
    EXPECT_FALSE(decoded.deadlineReached);
    EXPECT_TRUE(decoded.warnings.empty());
    EXPECT_EQ(decoded.imageSize, (platform::Size{3, 4}));
    EXPECT_THROW(json::decode<OCRTextResult>(R"({"imageSize":[3,4]})", kPlain), json::DecodingError);
    EXPECT_THROW(json::decode<OCRTextResult>(R"({"observations":[]})", kPlain), json::DecodingError);
    // The first three each lack one required key. The last has them all, but 1e39 is beyond the
    // largest float, about 3.4e38, and must be refused.
    for (const char* observation : {R"({"confidence":1,"boundingBox":[[0,0],[1,1]]})",
                                    R"({"text":"a","boundingBox":[[0,0],[1,1]]})", R"({"text":"a","confidence":1})",
                                    R"({"text":"a","confidence":1e39,"boundingBox":[[0,0],[1,1]]})"}) {
        EXPECT_THROW(json::decode<OCRTextObservation>(observation, kPlain), json::DecodingError) << observation;
    }
}

TEST(OCRTextResult, IncompleteCarriesOnlyTheReason) {
    // The true passed here becomes deadlineReached; isComplete is false and there are no
    // observations.
    const auto result = OCRTextResult::incomplete(platform::Size{10, 20}, true, "timed out");
    EXPECT_EQ(result, (OCRTextResult{{}, platform::Size{10, 20}, false, true, {"timed out"}}));
}

TEST(OCRServiceError, DescriptionsAndEquality) {
    // An empty reason is replaced by a general sentence, while a given one is used as it stands.
    EXPECT_EQ(OCRServiceError::incomplete("").localizedDescription(),
              "OCR was incomplete; missing text does not prove absence");
    EXPECT_EQ(OCRServiceError::incomplete("Vision is still busy").localizedDescription(), "Vision is still busy");
    EXPECT_EQ(OCRServiceError::invalidImageData().localizedDescription(), "OCR could not decode the captured image");
    EXPECT_EQ(OCRServiceError::incomplete("a"), OCRServiceError::incomplete("a"));
    EXPECT_NE(OCRServiceError::incomplete("a"), OCRServiceError::incomplete("b"));
    // The kind of error counts in the comparison, so a missing reason does not make the two alike.
    EXPECT_NE(OCRServiceError::incomplete(""), OCRServiceError::invalidImageData());
}

class FirstFormOnly : public OCRRecognizing {
public:
    using OCRRecognizing::recognizeText;
    OCRTextResult recognizeText(const platform::Bytes& imageData, double timeoutSeconds) override {
        calls.push_back(timeoutSeconds);
        // The byte count serves as the width, so a test can tell that the image data arrived:
        // three bytes give 3.
        return OCRTextResult{{}, platform::Size{static_cast<double>(imageData.size()), 1}, true, false, {}};
    }
    std::vector<double> calls;
};

TEST(OCRRecognizing, QualityAndRegionFormsFallBackToTheFirst) {
    FirstFormOnly recognizer;
    // Calls go through the base type, where virtual dispatch leads the fallbacks back to the
    // override.
    OCRRecognizing& contract = recognizer;
    const platform::Bytes image{1, 2, 3};
    EXPECT_EQ(contract.recognizeText(image, 1.5, OCRRecognitionQuality::fast).imageSize.width, 3);
    EXPECT_EQ(contract.recognizeText(image, 2.5, {OCRRecognitionRegion{platform::Rect(0, 0, 0.5, 0.5)}}).imageSize.width,
              3);
    // One entry for each call, in order, shows that both fallbacks reached the first form once
    // with the time-out unchanged.
    EXPECT_EQ(recognizer.calls, (std::vector<double>{1.5, 2.5}));
    EXPECT_EQ(platform::allCases<OCRRecognitionQuality>(),
              (std::array{OCRRecognitionQuality::accurate, OCRRecognitionQuality::fast}));
}

} // namespace
} // namespace tovik::automation
