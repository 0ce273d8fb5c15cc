/*
 * Turns away a sampling request whose numbers cannot work, before any decoding. The checks run in
 * a fixed order and stop at the first failure, so a request with several bad values reports just
 * the earliest.
 */
#include "TovikAutomationKit/WatchCapture/VideoFrameRequestValidator.hpp"

#include <cmath>

#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// NaN and the infinities fail the first test; zero and negative values fail the second.
bool isPositiveFiniteVideoParameter(double value) {
    return std::isfinite(value) && value > 0;
}

} // namespace

void VideoFrameRequestValidator::validate(std::optional<double> sampleFps,
                                          std::optional<std::int64_t> everyMs,
                                          std::optional<std::int64_t> startMs,
                                          std::optional<std::int64_t> endMs,
                                          std::optional<double> resolutionCap) {
    if (sampleFps && !isPositiveFiniteVideoParameter(*sampleFps))
        throw TovikError::invalidInput("sample-fps must be a positive finite value");
    if (everyMs && *everyMs <= 0)
        throw TovikError::invalidInput("every-ms must be greater than zero");
    if (startMs && *startMs < 0)
        throw TovikError::invalidInput("start-ms must be zero or greater");
    if (endMs && *endMs < 0)
        throw TovikError::invalidInput("end-ms must be zero or greater");
    // An absent start counts as 0, so an end of 0 is refused even on its own. Equal values such as
    // 500 and 500 leave an empty window and are refused too.
    if (endMs && *endMs <= startMs.value_or(0))
        throw TovikError::invalidInput("end-ms must exceed start-ms");
    if (resolutionCap && !isPositiveFiniteVideoParameter(*resolutionCap))
        throw TovikError::invalidInput("resolution-cap must be a positive finite value");
}

} // namespace tovik::automation
