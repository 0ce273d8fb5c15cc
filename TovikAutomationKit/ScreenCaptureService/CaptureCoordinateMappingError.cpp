/*
 * Maps each kind of mapping failure to one fixed sentence; the two kinds that blame the stored
 * reference rather than the point also ask for a fresh snapshot.
 */
#include "TovikAutomationKit/ScreenCaptureService/CaptureCoordinateMappingError.hpp"

namespace tovik::automation {

std::optional<std::string> CaptureCoordinateMappingError::errorDescription() const {
    switch (kind_) {
    case Kind::invalidCoordinate:
        return "Coordinates must contain finite numbers.";
    case Kind::missingLogicalBounds:
        return "The coordinate reference has no logical capture bounds. Capture a fresh snapshot.";
    case Kind::invalidDeliveredImageSize:
        return "The coordinate reference has an invalid delivered image size. Capture a fresh snapshot.";
    case Kind::imagePointOutOfBounds:
        return "Image-pixel coordinates are outside the delivered image bounds.";
    case Kind::normalizedPointOutOfBounds:
        return "Normalized coordinates must be between 0 and 1 inclusive.";
    }
    // Reached only if kind_ holds a value outside the enumeration. With no default label above, a
    // compiler can warn when a newly added case has no sentence.
    return std::nullopt;
}

} // namespace tovik::automation
