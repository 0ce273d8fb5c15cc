#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Graphics/BitmapContext.hpp"
#include "Platform/Graphics/Image.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationAnnotationLog.hpp"

namespace tovik::automation {

// Draws an observation's annotated screenshot: a copy of the raw one with every enabled element
// boxed in its type's colour and labelled with its id beside it, on a dark box that holds the id
// with 4 points to either side and 2 above and below. Labels are drawn in the process's bold
// sans-serif face (platform::graphics::boldSansTextFace). Used on the main thread.
class ObservationAnnotationRenderer {
public:
    static constexpr double labelFontSize = 8;

    // `debugMode` also switches the helpers' notes on.
    explicit ObservationAnnotationRenderer(bool debugMode);

    const ObservationAnnotationLog& logger() const { return logger_; }
    bool debugMode() const { return debugMode_; }

    // Writes the annotation of the screenshot at `originalPath` as a PNG at `annotatedPath`, or
    // beside it ending in "_annotated.png", atomically and readable by the owner only, and returns
    // that path; nothing (and no file) when no element is enabled. Throws
    // `TovikError.captureFailed` when the screenshot does not load, the bitmap cannot be made, no
    // face draws the labels or the PNG cannot be encoded; a write error passes unchanged.
    std::optional<std::string> renderAnnotatedScreenshot(const std::string& originalPath,
                                                         const ElementDetectionResult& detectionResult,
                                                         const std::optional<std::string>& annotatedPath);
    // The PNG of that annotation of `screenshot`, the bytes of the screenshot at `originalPath`
    // (which only names it in errors); nothing when no element is enabled. Throws as above.
    std::optional<platform::Bytes> renderAnnotatedPNG(const platform::Bytes& screenshot,
                                                      const std::string& originalPath,
                                                      const ElementDetectionResult& detectionResult);
    // The annotation of `image`, of its size; nothing when no element is enabled.
    std::shared_ptr<const platform::graphics::Image>
    renderAnnotatedImage(const std::shared_ptr<const platform::graphics::Image>& image,
                         const ElementDetectionResult& detectionResult);

    // The box and label outline colour of an element type, with alpha 0.8.
    static platform::graphics::PixelColor boxColor(ElementType type);

private:
    std::optional<platform::graphics::BitmapContext>
    renderAnnotatedBitmap(const std::shared_ptr<const platform::graphics::Image>& image,
                          const ElementDetectionResult& detectionResult);

    ObservationAnnotationLog logger_;
    bool debugMode_;
};

} // namespace tovik::automation
