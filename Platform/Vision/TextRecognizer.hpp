#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Geometry.hpp"

namespace platform::graphics {
class Image;
}

namespace platform::vision {

// How hard recognition tries, with the platform's numbers.
#define PLATFORM_VISION_TEXT_RECOGNITION_LEVEL_CASES(X) X(accurate, 0) X(fast, 1)
PLATFORM_ENUM(RequestTextRecognitionLevel, PLATFORM_VISION_TEXT_RECOGNITION_LEVEL_CASES)
#undef PLATFORM_VISION_TEXT_RECOGNITION_LEVEL_CASES

// One text-recognition request; the defaults are the platform's.
struct RecognizeTextRequest {
    RequestTextRecognitionLevel recognitionLevel = RequestTextRecognitionLevel::accurate;
    bool usesLanguageCorrection = true;
    friend bool operator==(const RecognizeTextRequest&, const RecognizeTextRequest&) = default;
};

// One reading of a piece of text and how sure the recogniser is of it (0 to 1).
struct RecognizedText {
    std::string string;
    float confidence = 0;
    friend bool operator==(const RecognizedText&, const RecognizedText&) = default;
};

// A piece of text found in an image: its box normalised to the image (0 to 1 on both axes) with
// the origin at the bottom left, and its readings, best first (possibly none).
struct RecognizedTextObservation {
    Rect boundingBox;
    std::vector<RecognizedText> candidates;

    // The best `maxCandidateCount` readings.
    std::vector<RecognizedText> topCandidates(std::int64_t maxCandidateCount) const;

    friend bool operator==(const RecognizedTextObservation&, const RecognizedTextObservation&) = default;
};

// The platform's text recognition. A request runs synchronously on the calling thread and cannot
// be interrupted; nothing is posted to the main queue.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;

    // The text found in `image`, in reading order (top to bottom, then left to right). Throws the
    // recogniser's error.
    virtual std::vector<RecognizedTextObservation>
    recognizeText(const std::shared_ptr<const graphics::Image>& image,
                  const RecognizeTextRequest& request) = 0;
};

} // namespace platform::vision
