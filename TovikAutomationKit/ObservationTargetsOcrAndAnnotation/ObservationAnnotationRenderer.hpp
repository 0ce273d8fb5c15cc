#pragma once

#include <optional>
#include <string>

#include "TovikAutomationKit/ElementDetection/ElementDetectionResult.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationAnnotationLog.hpp"

namespace tovik::automation {

// Draws an observation's annotated screenshot: a copy of the raw one with every enabled element
// boxed and labelled with its id. Used on the main thread.
class ObservationAnnotationRenderer {
public:
    // `debugMode` also switches the helpers' notes on.
    explicit ObservationAnnotationRenderer(bool debugMode);

    const ObservationAnnotationLog& logger() const { return logger_; }
    bool debugMode() const { return debugMode_; }

    // The path of the annotated PNG written for the screenshot at `originalPath`. Drawing is not
    // available yet: always refuses with `TovikError.notImplemented`, writing nothing.
    std::optional<std::string> renderAnnotatedScreenshot(const std::string& originalPath,
                                                         const ElementDetectionResult& detectionResult,
                                                         const std::optional<std::string>& annotatedPath);

private:
    ObservationAnnotationLog logger_;
    bool debugMode_;
};

} // namespace tovik::automation
