#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureFrameSourceDiagnosticsProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureMode.hpp"
#include "TovikAutomationKit/WatchCapture/VideoFrameDecoding.hpp"

namespace tovik::automation {

// Samples a video file at an even rate between a start and an end time, one decoded still per
// sample, each decode held to 5 s. A sample that does not decode is counted and handed on as a
// frame without an image; only a file error, cancellation or a vanished input ends the stream.
// Used by one capture loop, one `nextFrame()` at a time.
class VideoFrameSource final : public CaptureFrameSourceDiagnosticsProviding {
public:
    // An opened video: how long it runs and the decoder of its stills.
    struct Opened {
        platform::media::MediaTime duration;
        std::shared_ptr<VideoFrameDecoding> decoder;
    };
    // Opens the video at a path, its stills fitted into a square of the cap's side when one is
    // given; throws as opening fails.
    using Opener = std::function<Opened(const std::string& path, std::optional<double> resolutionCap)>;

    // The sample times still to come.
    struct Timeline {
        platform::media::MediaTime nextTime;
        // Exclusive.
        platform::media::MediaTime end;
        platform::media::MediaTime interval;
        bool exhausted = false;

        std::optional<platform::media::MediaTime> next();
    };

    // `url` is the input file's path. Validates the parameters, opens the file and lays out the
    // timeline (see `VideoFrameRequestValidator` for the parameter errors).
    VideoFrameSource(const std::string& url, std::optional<double> sampleFps,
                     std::optional<std::int64_t> everyMs, std::optional<std::int64_t> startMs,
                     std::optional<std::int64_t> endMs, std::optional<double> resolutionCap);
    // The same over a given opener and decode-limit clock (tests).
    VideoFrameSource(const std::string& url, std::optional<double> sampleFps,
                     std::optional<std::int64_t> everyMs, std::optional<std::int64_t> startMs,
                     std::optional<std::int64_t> endMs, std::optional<double> resolutionCap,
                     const Opener& opener, std::shared_ptr<const ElementDetectionClock> decodeClock);

    double effectiveFPS() const { return effectiveFPS_; }

    using CaptureFrameSource::nextFrame;
    std::optional<Frame> nextFrame() override;
    CaptureFrameSourceDiagnostics captureDiagnostics() const override;

    // `from` in milliseconds when it is a usable non-zero time, else `fallback`; nothing when
    // the chosen time is no number or its milliseconds do not fit.
    static std::optional<std::int64_t> milliseconds(platform::media::MediaTime from,
                                                    platform::media::MediaTime fallback);
    // Whether `error` is a failure of file input or output, which ends the stream.
    static bool isFileIOError(const std::exception_ptr& error);

private:
    DecodedVideoFrame decodeFrame(platform::media::MediaTime at);

    std::shared_ptr<VideoFrameDecoding> decoder_;
    std::optional<std::string> sourceURL_;
    Timeline timeline_;
    CaptureMode mode_ = CaptureMode::screen;
    std::int64_t decodeFailures_ = 0;
    std::optional<std::string> firstDecodeError_;
    std::optional<std::string> lastDecodeError_;
    std::chrono::nanoseconds decodeTimeout_ = std::chrono::seconds(5);
    double effectiveFPS_ = 0;
    std::shared_ptr<const ElementDetectionClock> decodeClock_;
    // The latest decode task: the decoder serves one decode at a time, so the next decode waits
    // for an abandoned one to return.
    std::optional<platform::Task<void>> latestDecode_;
};

} // namespace tovik::automation
