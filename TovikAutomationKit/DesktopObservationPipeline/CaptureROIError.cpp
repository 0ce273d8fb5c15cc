/*
 * Turns stable codes into region errors and region errors into messages for the user.
 */
#include "TovikAutomationKit/DesktopObservationPipeline/CaptureROIError.hpp"

namespace tovik::automation {

// The constructor is private, so text from outside becomes an error only through this lookup:
// "out_of_bounds" gives the `outOfBounds` case, while "Out_Of_Bounds" gives nothing.
std::optional<CaptureROIError> CaptureROIError::make(std::string_view code) {
    if (const auto kind = platform::fromRawValue<Kind>(code))
        return CaptureROIError(*kind);
    return std::nullopt;
}

std::optional<std::string> CaptureROIError::errorDescription() const {
    // Has no default branch, so a compiler that checks enum switches can point out a newly added
    // case that lacks a message.
    switch (kind_) {
    case Kind::invalidFormat:
        return "ROI must be x,y,width,height in window-local logical points.";
    case Kind::invalidBounds:
        return "ROI coordinates must be finite, nonnegative, and have positive width and height.";
    case Kind::exactWindowRequired:
        return "ROI capture requires an exact window ID; automatic, title, index, screen, and area targets are "
               "refused.";
    case Kind::missingExactWindowReceipt:
        return "ROI capture requires a generation-pinned exact-window receipt. Capture the exact window again.";
    case Kind::outOfBounds:
        return "ROI extends outside the captured exact window.";
    case Kind::invalidSourceImage:
        return "ROI capture could not decode or crop the source window image.";
    case Kind::unsupportedScale:
        return "ROI capture requires a finite uniform output scale between 0.25x and 4x.";
    case Kind::outputTooLarge:
        return "ROI output exceeds the 8192-pixel or 64-megapixel safety limit.";
    case Kind::hostDidNotApplyROI:
        return "The selected Tovik host did not apply the requested ROI. Update or relaunch the host.";
    }
    // Reached only by a value outside the enumeration, since each listed case returns above.
    return std::nullopt;
}

} // namespace tovik::automation
