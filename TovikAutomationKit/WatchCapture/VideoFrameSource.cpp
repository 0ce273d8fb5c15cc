/*
 * Turns a sampling request into a walk over sample times and decodes one still for each.
 * Construction checks the parameters, opens the video and builds the timeline; every `nextFrame()`
 * then takes the next time and hands it to `decodeFrame()`. There the decode runs against a timer,
 * both reporting to one shared continuation, and the first report decides the outcome. An ordinary
 * decode failure updates the counters and yields an empty frame, while cancellation and file
 * errors are thrown to the caller.
 */
#include "TovikAutomationKit/WatchCapture/VideoFrameSource.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureDiagnosticSanitizer.hpp"
#include "TovikAutomationKit/WatchCapture/VideoDecodeContinuation.hpp"
#include "TovikAutomationKit/WatchCapture/VideoFrameDecoder.hpp"
#include "TovikAutomationKit/WatchCapture/VideoFrameRequestValidator.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

using platform::media::MediaTime;

// Once `exhausted` is set it stays set, so calls after the end keep returning nothing.
std::optional<MediaTime> VideoFrameSource::Timeline::next() {
    if (exhausted)
        return std::nullopt;
    if (!(nextTime < end)) {
        exhausted = true;
        return std::nullopt;
    }
    // The following time is worked out before the current one is given out. If the sum is no
    // number or does not move forward, the walk ends here, since it would otherwise repeat the
    // same time forever.
    const MediaTime candidate = nextTime + interval;
    if (!candidate.isNumeric() || !(candidate > nextTime)) {
        exhausted = true;
        return std::nullopt;
    }
    const MediaTime current = nextTime;
    // Cut to `end` so that the next call meets the exclusive bound. With an end of 10 s and a step
    // of 3 s the times are 0, 3, 6 and 9; then 12 becomes 10 and the walk stops.
    nextTime = std::min(end, candidate);
    return current;
}

VideoFrameSource::VideoFrameSource(const std::string& url, std::optional<double> sampleFps,
                                   std::optional<std::int64_t> everyMs, std::optional<std::int64_t> startMs,
                                   std::optional<std::int64_t> endMs, std::optional<double> resolutionCap)
    : VideoFrameSource(url, sampleFps, everyMs, startMs, endMs, resolutionCap, VideoFrameDecoder::open,
                       ElementDetectionClock::continuous()) {}

VideoFrameSource::VideoFrameSource(const std::string& url, std::optional<double> sampleFps,
                                   std::optional<std::int64_t> everyMs, std::optional<std::int64_t> startMs,
                                   std::optional<std::int64_t> endMs, std::optional<double> resolutionCap,
                                   const Opener& opener,
                                   std::shared_ptr<const ElementDetectionClock> decodeClock)
    : sourceURL_(url), decodeClock_(std::move(decodeClock)) {
    // Comes before the opener so that a bad parameter costs no file access. The division by
    // `everyMs` below also relies on it being above zero.
    VideoFrameRequestValidator::validate(sampleFps, everyMs, startMs, endMs, resolutionCap);
    Opened opened = opener(url, resolutionCap);
    const MediaTime duration = opened.duration;
    // Written as a negated comparison so that a NaN length is refused along with zero and negative
    // ones.
    if (!duration.isNumeric() || !(duration.seconds() > 0))
        throw TovikError::captureFailed("Video has no duration");
    const MediaTime start = MediaTime::make(startMs.value_or(0), 1000);
    if (!(start < duration))
        throw TovikError::invalidInput("start-ms must be before the end of the video");
    // A requested end past the video is cut back: 99999 ms over a 10 s video ends at 10 s.
    const MediaTime end = endMs ? std::min(MediaTime::make(*endMs, 1000), duration) : duration;
    if (!(end > start))
        throw TovikError::captureFailed("end-ms must exceed start-ms");
    MediaTime interval;
    if (everyMs) {
        // The step is kept as asked; only the rate the writer is told is bounded.
        interval = MediaTime::make(*everyMs, 1000);
        // A step of 1 ms would be 1000 frames a second and is reported as 240; a step of 100000 ms
        // would be 0.01 and is reported as 0.1.
        effectiveFPS_ = std::clamp(1000.0 / static_cast<double>(*everyMs), 0.1, 240.0);
    } else {
        // Without a rate or a step the video is sampled twice a second. Here the clamp also shapes
        // the step, unlike in the branch above.
        const double rate = std::clamp(sampleFps.value_or(2.0), 0.1, 240.0);
        effectiveFPS_ = rate;
        // The step is held in whole microseconds: at 240 frames a second it is 4166.67, rounded to
        // 4167.
        interval = MediaTime::make(static_cast<std::int64_t>(std::llround(1'000'000.0 / rate)), 1'000'000);
    }
    timeline_ = Timeline{start, end, interval, false};
    decoder_ = std::move(opened.decoder);
}

std::optional<std::int64_t> VideoFrameSource::milliseconds(MediaTime from, MediaTime fallback) {
    // A time of exactly zero counts as not reported, so a frame that claims zero is stamped with
    // the fallback.
    const bool usable = from.isNumeric() && std::isfinite(from.seconds()) && from.seconds() != 0;
    const MediaTime chosen = usable ? from : fallback;
    if (!chosen.isNumeric())
        return std::nullopt;
    // Halves round away from zero: 0.5 ms becomes 1 and -0.5 ms becomes -1.
    const double value = std::round(chosen.seconds() * 1000.0);
    // 2^63: the first value an int64 cannot hold.
    constexpr double int64Bound = 9223372036854775808.0;
    // The upper bound is excluded but -2^63 is allowed, because that value does fit. Converting a
    // double outside the range would be undefined behaviour, so the test must come before the
    // cast.
    if (!std::isfinite(value) || value >= int64Bound || value < -int64Bound)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

bool VideoFrameSource::isFileIOError(const std::exception_ptr& error) {
    const std::exception_ptr normalized = platform::normalizeError(error);
    // The kind of a `TovikError` settles the answer here; a capture timeout returns false without
    // reaching the checks below.
    if (const auto* tovik = platform::errorAs<TovikError>(normalized))
        return tovik->is<TovikError::FileIOError>();
    if (const auto* capture = platform::errorAs<CaptureError>(normalized))
        return capture->is<CaptureError::FileWriteError>() || capture->is<CaptureError::FileIOError>();
    if (platform::errorAs<platform::PosixError>(normalized))
        return true;
    if (const auto* other = platform::errorAs<platform::Error>(normalized)) {
        // Any code in the POSIX domain counts, whereas the Cocoa domain counts just for 256 to
        // 263: 260 is a file error, 264 is not.
        if (other->domain() == platform::NSPOSIXErrorDomain)
            return true;
        // The Cocoa file-read codes.
        return other->domain() == platform::NSCocoaErrorDomain && other->code() >= 256 &&
               other->code() <= 263;
    }
    return false;
}

DecodedVideoFrame VideoFrameSource::decodeFrame(MediaTime at) {
    // Shared with both tasks because either may still run after this call has returned or thrown.
    auto continuation = std::make_shared<VideoDecodeContinuation>();
    // Fixed before the decode task starts, so time spent waiting for an earlier decode uses up
    // part of the same limit.
    const ElementDetectionClock::Instant deadline = ElementDetectionClock::instantAfter(
        decodeClock_->now(), std::chrono::duration<double>(decodeTimeout_).count());
    // The decode co-owns the decoder and waits for an abandoned one before it, inside its own
    // limit, so a released source never frees what a running decode uses.
    platform::Task<void> decode =
        platform::Task<void>::start([decoder = decoder_, previous = latestDecode_, continuation, at] {
            if (previous)
                previous->value();
            try {
                continuation->resume(decoder->decodeImage(at));
            } catch (...) {
                continuation->resume(std::current_exception());
            }
        });
    // Stored before the wait, so the next call finds this decode even when this one ends in a
    // throw.
    latestDecode_ = decode;
    platform::Task<void> timer = platform::Task<void>::start([clock = decodeClock_, continuation, deadline] {
        try {
            clock->sleepUntil(deadline);
            continuation->resume(std::make_exception_ptr(TovikError::captureTimeout()));
        } catch (...) {
            // A sleep that fails is reported as well, so the waiter is not left without an answer
            // from the timer.
            continuation->resume(std::current_exception());
        }
    });
    try {
        DecodedVideoFrame frame = continuation->wait();
        // A caller cancelled just as the frame arrived gets the cancellation instead; the throw
        // passes through the handler below.
        platform::checkCancellation();
        decode.cancel();
        timer.cancel();
        return frame;
    } catch (...) {
        const std::exception_ptr error = platform::normalizeError(std::current_exception());
        const auto* tovik = platform::errorAs<TovikError>(error);
        // Only on a timeout or a cancellation can a decode still be running with nobody waiting
        // for it. After an error of its own the decode has already returned, so there is nothing
        // to stop.
        if (platform::errorAs<platform::CancellationError>(error) ||
            (tovik && tovik->is<TovikError::CaptureTimeout>()))
            decoder_->cancelAllDecoding();
        decode.cancel();
        timer.cancel();
        std::rethrow_exception(error);
    }
}

std::optional<CaptureFrameSource::Frame> VideoFrameSource::nextFrame() {
    return platform::MainActor::run([this]() -> std::optional<Frame> {
        // The time is used up before the decode begins, so a sample that fails is not tried again;
        // the next call moves on.
        const std::optional<MediaTime> time = timeline_.next();
        if (!time)
            return std::nullopt;
        try {
            platform::checkCancellation();
            DecodedVideoFrame decoded = decodeFrame(*time);
            platform::checkCancellation();
            // Read before the image is moved into the frame below. A decoder that returns no image
            // gives a size of 0 by 0.
            const platform::Size size{static_cast<double>(decoded.image ? decoded.image->width() : 0),
                                      static_cast<double>(decoded.image ? decoded.image->height() : 0)};
            return Frame{std::move(decoded.image),
                         CaptureMetadata(size, mode_, milliseconds(decoded.actualTime, *time), std::nullopt,
                                         std::nullopt, std::nullopt, platform::WallClock::system()->now())};
        } catch (const platform::CancellationError&) {
            throw;
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            // An error that surfaces while the caller is being cancelled leaves as a cancellation
            // and is not counted as a failed sample.
            platform::checkCancellation();
            // An unlinked input stays readable through the decoder's descriptor, so its loss
            // shows only here, after a decode failed.
            if (sourceURL_ && !platform::fs::isReadableFile(*sourceURL_))
                throw TovikError::fileIOError("Video input became unreadable: " + *sourceURL_);
            // Tested before the counters change, so an error that ends the stream does not appear
            // in the diagnostics.
            if (isFileIOError(error))
                std::rethrow_exception(error);
            const std::string message =
                CaptureDiagnosticSanitizer::sanitize(platform::localizedDescriptionOf(error), 512)
                    .value_or("Video frame decode failed");
            ++decodeFailures_;
            // The first message is kept for good, while the last one is replaced on each failure.
            if (!firstDecodeError_)
                firstDecodeError_ = message;
            lastDecodeError_ = message;
            // The empty frame keeps its place in the sequence; with no decoded frame to ask, it
            // carries the requested time.
            return Frame{nullptr, CaptureMetadata(platform::Size{0, 0}, mode_, milliseconds(*time, *time),
                                                  std::nullopt, std::nullopt, std::nullopt,
                                                  platform::WallClock::system()->now())};
        }
    });
}

CaptureFrameSourceDiagnostics VideoFrameSource::captureDiagnostics() const {
    return CaptureFrameSourceDiagnostics(decodeFailures_, firstDecodeError_, lastDecodeError_);
}

} // namespace tovik::automation
