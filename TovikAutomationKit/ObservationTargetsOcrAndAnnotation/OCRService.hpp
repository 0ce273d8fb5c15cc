#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Vision/TextRecognizer.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRRecognizing.hpp"

namespace tovik::automation {

// Text recognition over the platform's recogniser: the whole image at the accurate level (the
// fast level when that fails) or at the fast level, or small regions each cut out, enlarged
// four times and read at the fast level. A cancellation noticed before or after any pass ends
// the recognition as the cancellation, never as an `OCRServiceError`. Keeps nothing; usable from
// any task.
class OCRService final : public OCRRecognizing {
public:
    static constexpr double defaultTimeoutSeconds = 5;

    // Each takes a copy of the bytes into one job that the OCR execution runner runs within
    // `timeoutSeconds`, single-flight in the process; the runner's failures (a refused or spent
    // budget, a quarantined lease, the caller's cancellation) pass on unchanged. Inside a job that
    // already holds the lease the recognition runs at once under that job's budget.
    OCRTextResult recognizeText(const platform::Bytes& imageData, double timeoutSeconds) override;
    OCRTextResult recognizeText(const platform::Bytes& imageData, double timeoutSeconds,
                                OCRRecognitionQuality quality) override;
    // No regions reads the whole image as the first form does.
    OCRTextResult recognizeText(const platform::Bytes& imageData, double timeoutSeconds,
                                const std::vector<OCRRecognitionRegion>& regions) override;
    // As the two forms above, reading `image` when it is there and decoding the bytes only when it
    // is not; a job given the image takes it in place of a copy of the bytes.
    OCRTextResult recognizeCapturedText(const platform::Bytes& imageData,
                                        const std::shared_ptr<const platform::graphics::Image>& image,
                                        double timeoutSeconds, OCRRecognitionQuality quality) override;
    OCRTextResult recognizeCapturedText(const platform::Bytes& imageData,
                                        const std::shared_ptr<const platform::graphics::Image>& image,
                                        double timeoutSeconds,
                                        const std::vector<OCRRecognitionRegion>& regions) override;

    // A box found in a cut-out (normalised to it, origin bottom-left) in the whole image
    // (normalised, origin bottom-left), given where the cut-out lies (normalised, origin
    // top-left).
    static platform::Rect fullImageBoundingBox(const platform::Rect& box, const platform::Rect& region);

private:
    friend struct OCRServiceJobs;

    using Observations = std::vector<platform::vision::RecognizedTextObservation>;

    // A region cut out and enlarged, with where it really lies after clipping to whole pixels.
    struct TargetedCrop {
        std::shared_ptr<const platform::graphics::Image> image;
        platform::Rect normalizedBounds;
    };

    static OCRTextResult run(double seconds, std::function<OCRTextResult()> job);
    using ImagePointer = std::shared_ptr<const platform::graphics::Image>;
    // `image` when given, else the decoded bytes.
    static OCRTextResult performRecognition(const platform::Bytes& in, const ImagePointer& image,
                                            OCRRecognitionQuality quality);
    static OCRTextResult performTargetedRecognition(const platform::Bytes& in, const ImagePointer& image,
                                                    const std::vector<OCRRecognitionRegion>& regions);
    static std::optional<TargetedCrop> targetedCrop(const OCRRecognitionRegion& region,
                                                    const platform::graphics::Image& from);
    static Observations visionResults(const std::shared_ptr<const platform::graphics::Image>& in,
                                      platform::vision::RequestTextRecognitionLevel recognitionLevel);
    static Observations withRecognitionFallback(const std::function<Observations()>& primary,
                                                const std::function<Observations()>& fallback);
};

} // namespace tovik::automation
