#pragma once

#include <cstdint>
#include <optional>

namespace tovik::automation {

// The checks of a video sampling request, usable before any file is opened.
class VideoFrameRequestValidator {
public:
    VideoFrameRequestValidator() = delete;

    // An absent parameter passes its own check; the first failure throws TovikError.invalidInput.
    static void validate(std::optional<double> sampleFps, std::optional<std::int64_t> everyMs,
                         std::optional<std::int64_t> startMs, std::optional<std::int64_t> endMs,
                         std::optional<double> resolutionCap);
};

} // namespace tovik::automation
