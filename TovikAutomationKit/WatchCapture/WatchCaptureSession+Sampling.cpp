/*
 * Turns the capture options into nanosecond timing and runs the loop that decides which frames are
 * kept. Each pass of captureFrames checks for a stop, the duration and the caps, takes one sample,
 * compares it with the sample before, saves or drops it, and waits for the next. The same
 * comparison moves the loop between a slow idle and a faster active cadence. Counters of one run
 * live in a local SessionState, while kept frames, warnings and totals are session members that
 * run() reads afterwards. A stop request or the deadline cuts a wait short.
 */
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenCaptureKitTransientError.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureCadence.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureDiagnosticSanitizer.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureSession.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// Stands for "no limit" below: a heartbeat of this length does not fall due in practice, and a
// wait without a deadline uses it as its upper bound.
constexpr std::uint64_t kSamplingLargestValue = std::numeric_limits<std::uint64_t>::max();
// 2^64: the first value an unsigned 64-bit count cannot hold.
constexpr double kSamplingUInt64Bound = 18446744073709551616.0;
constexpr std::uint8_t kSamplingDeltaThreshold = 18;
constexpr double kSamplingLumaWidth = 256;
// Undecodable samples in a row at which a video source is given up. The warning text in
// recordDecodeFailure spells the number out, so the two must change together.
constexpr std::int64_t kSamplingDecodeFailureLimit = 32;
// Transient failures in a row that are tolerated; with 3, the fourth is rethrown.
constexpr std::int64_t kSamplingTransientFailureLimit = 3;

std::uint64_t samplingSum(std::uint64_t a, std::uint64_t b) {
    return WatchCaptureMonotonicClock::saturatingSum(a, b);
}

std::uint64_t samplingSince(std::uint64_t later, std::uint64_t earlier) {
    return WatchCaptureMonotonicClock::flooredDifference(later, earlier);
}

// The comparison of a sample, against the last compared or the last kept one.
WatchFrameDiffer::DiffInput samplingDiffInput(const CaptureOptions& options,
                                              const std::optional<WatchFrameDiffer::LumaBuffer>& previous,
                                              const WatchFrameDiffer::LumaBuffer& current,
                                              const platform::graphics::Image& image) {
    WatchFrameDiffer::DiffInput input;
    input.strategy = options.diffStrategy;
    input.diffBudgetMs = options.diffBudgetMs;
    input.previous = previous;
    input.current = current;
    input.deltaThreshold = kSamplingDeltaThreshold;
    input.originalSize =
        platform::Size{static_cast<double>(image.width()), static_cast<double>(image.height())};
    return input;
}

} // namespace

// Working state of one captureFrames call, built fresh each time. The counters overlap on purpose:
// captureAttempts grows before the capture, frameAttempts only when a frame came back, even an
// undecodable one, and framesSampled only when that frame has an image.
struct WatchCaptureSession::SessionState {
    std::uint64_t lastKeptNs = 0;
    std::uint64_t lastActivityNs = 0;
    bool activeMode = false;
    // Buffer of the last compared sample, kept or dropped. The next field holds the buffer of the
    // last saved sample, so the two differ as soon as a sample is dropped.
    std::optional<WatchFrameDiffer::LumaBuffer> lastDiffBuffer;
    std::optional<WatchFrameDiffer::LumaBuffer> lastKeptDiffBuffer;
    std::optional<std::int64_t> lastKeptFrameIndex;
    // Number of the next decoded sample. It also grows for dropped samples, so kept indexes may
    // have gaps: with samples 1 and 2 dropped, the saved frames are 0 and 3.
    std::int64_t frameIndex = 0;
    std::int64_t frameAttempts = 0;
    std::int64_t captureAttempts = 0;
    std::int64_t framesSampled = 0;
    std::int64_t captureFailures = 0;
    std::int64_t framesDiffFiltered = 0;
    // Sum of the intervals asked for, not of the time slept; the pair with the interval count
    // describes the requested cadence.
    std::uint64_t requestedCadenceDurationNs = 0;
    std::int64_t requestedCadenceIntervals = 0;
    std::int64_t consecutiveDecodeFailures = 0;
    std::int64_t consecutiveTransientCaptureFailures = 0;
    bool transientCaptureWarningEmitted = false;
};

// Converts seconds to whole nanoseconds and cuts off any fraction: 1.5 becomes 1,500,000,000. The
// name goes into the error text, so pass wording a user can read.
std::uint64_t WatchCaptureSession::nanoseconds(double seconds, const std::string& name, bool allowZero) {
    if (!std::isfinite(seconds))
        throw TovikError::invalidInput(name + " must be finite");
    if (seconds < 0 || (seconds == 0 && !allowZero))
        throw TovikError::invalidInput(name + " must be greater than zero");
    const double ns = seconds * 1'000'000'000.0;
    // Converting a double of 2^64 or more to an unsigned 64-bit integer is undefined behaviour, so
    // the bound itself must be refused as well.
    if (!std::isfinite(ns) || ns >= kSamplingUInt64Bound)
        throw TovikError::invalidInput(name + " is too large");
    return static_cast<std::uint64_t>(ns);
}

std::uint64_t WatchCaptureSession::cadenceNanoseconds(double fps) {
    // At 4 fps the interval is 250,000,000 ns. Zero fps gives infinity, a negative rate a negative
    // interval, and NaN stays NaN, so the test below catches all three without a separate check of
    // fps.
    const double interval = 1'000'000'000.0 / fps;
    if (!std::isfinite(interval) || interval <= 0 || interval >= kSamplingUInt64Bound)
        throw TovikError::invalidInput("Capture FPS cannot be represented as a sampling interval");
    return static_cast<std::uint64_t>(interval);
}

WatchCaptureSession::ValidatedTiming WatchCaptureSession::validateTiming() const {
    return platform::MainActor::run([this] {
        // Only live capture has its pair of rates checked here; for video the conversions below
        // are the only test of them.
        if (sourceKind_ == CaptureSessionResult::Source::live)
            CaptureCadence::validated(options_.idleFps, options_.activeFps);
        ValidatedTiming timing;
        timing.durationNs = nanoseconds(options_.duration, "Capture duration", false);
        // Zero, a negative number or NaN fails this comparison and switches heartbeats off, while
        // infinity passes it and is then refused as not finite.
        timing.heartbeatNs = options_.heartbeatSeconds > 0
                                 ? nanoseconds(options_.heartbeatSeconds, "Heartbeat interval", false)
                                 : kSamplingLargestValue;
        timing.idleIntervalNs = cadenceNanoseconds(options_.idleFps);
        timing.activeIntervalNs = cadenceNanoseconds(options_.activeFps);
        return timing;
    });
}

// Video counts the frames its source returned, live capture the frames kept. With a cap of 100, a
// video stops after 100 returned frames even if only 5 were saved. A true result adds a warning,
// so the caller must end sampling on it or the warning is repeated.
bool WatchCaptureSession::hitFrameCap(std::int64_t videoFrameAttempts) {
    const bool video = sourceKind_ == CaptureSessionResult::Source::video;
    const std::int64_t count = video ? videoFrameAttempts : static_cast<std::int64_t>(frames_.size());
    if (count < options_.maxFrames)
        return false;
    warnings_.push_back(CaptureWarning{CaptureWarning::Code::frameCap,
                                       video ? "Stopped after reaching max-frames video sampling cap"
                                             : "Stopped after reaching max-frames cap",
                                       std::nullopt});
    return true;
}

bool WatchCaptureSession::hitSizeCap() {
    if (!options_.maxMegabytes)
        return false;
    // Integer division drops the unfinished megabyte: a cap of 5 is reached at 5,242,880 bytes,
    // not at 5,242,879. The test runs between saves, so the last file may carry the total past the
    // cap.
    if (totalBytes_ / 1'048'576 < *options_.maxMegabytes)
        return false;
    warnings_.push_back(
        CaptureWarning{CaptureWarning::Code::sizeCap, "Stopped after reaching max-mb cap", std::nullopt});
    return true;
}

// Returns true when sampling should end. A live source does not end here however many samples
// fail, and counts them as capture failures too; a video ends at the limit of failures in a row,
// since one decoded frame sets the count back to zero.
bool WatchCaptureSession::recordDecodeFailure(SessionState& state) {
    framesDropped_ += 1;
    if (sourceKind_ == CaptureSessionResult::Source::live) {
        state.captureFailures += 1;
        state.consecutiveDecodeFailures += 1;
        return false;
    }
    state.consecutiveDecodeFailures += 1;
    if (state.consecutiveDecodeFailures < kSamplingDecodeFailureLimit)
        return false;
    const CaptureFrameSourceDiagnostics diagnostics = captureSourceDiagnostics();
    std::map<std::string, std::string> details{{"count", std::to_string(diagnostics.decodeFailures())}};
    if (diagnostics.firstDecodeError())
        details["first_error"] = *diagnostics.firstDecodeError();
    if (diagnostics.lastDecodeError())
        details["last_error"] = *diagnostics.lastDecodeError();
    warnings_.push_back(CaptureWarning{CaptureWarning::Code::videoDecodeFailure,
                                       "Stopped video sampling after 32 consecutive undecodable samples",
                                       details});
    return true;
}

// Expects an error that already has a retry delay. The first three failures in a row are recorded
// as dropped frames, and the fourth is rethrown before it changes the drop count or the last
// description. The count returns to zero in captureFrames once an attempt comes back without
// throwing.
void WatchCaptureSession::recordTransientCaptureFailure(const std::exception_ptr& error,
                                                        SessionState& state) {
    state.captureFailures += 1;
    state.consecutiveTransientCaptureFailures += 1;
    if (state.consecutiveTransientCaptureFailures > kSamplingTransientFailureLimit)
        std::rethrow_exception(error);
    const std::string description =
        CaptureDiagnosticSanitizer::sanitize(platform::localizedDescriptionOf(error), 512)
            .value_or("Transient ScreenCaptureKit capture failure");
    lastCaptureErrorDescription_ = description;
    framesDropped_ += 1;
    // One warning covers the whole run and keeps the error that raised it, while
    // lastCaptureErrorDescription_ moves on to the latest error for the report on a session
    // without frames.
    if (!state.transientCaptureWarningEmitted) {
        state.transientCaptureWarningEmitted = true;
        warnings_.push_back(
            CaptureWarning{CaptureWarning::Code::transientCaptureFailure,
                           "Dropped a frame after a transient ScreenCaptureKit capture failure",
                           std::map<std::string, std::string>{{"error", description}}});
    }
}

// Compares the image with `previous`, which is empty for the first sample, and hands the new
// buffer back so that the caller can reuse it for later comparisons without converting the image
// again. Each downgraded comparison here adds its own warning.
WatchCaptureSession::DiffComputation
WatchCaptureSession::computeDiff(const platform::graphics::Image& cgImage,
                                 const std::optional<WatchFrameDiffer::LumaBuffer>& previous) {
    WatchFrameDiffer::LumaBuffer buffer = WatchFrameDiffer::makeLumaBuffer(cgImage, kSamplingLumaWidth);
    const WatchFrameDiffer::DiffResult result =
        WatchFrameDiffer::computeChange(samplingDiffInput(options_, previous, buffer, cgImage));
    if (result.downgraded)
        warnings_.push_back(CaptureWarning{CaptureWarning::Code::diffDowngraded,
                                           "Diff downgraded to fast due to budget", std::nullopt});
    return {result.changePercent, result.motionBoxes, std::move(buffer),
            result.changePercent >= options_.changeThresholdPercent};
}

// Waits until `since` plus `ns`, not for `ns` from now, so time already spent on the sample
// counts. With an interval of 250 ms and 100 ms of work the wait is 150 ms; after 300 ms of work
// it returns at once. The deadline can only shorten the wait.
void WatchCaptureSession::sleep(std::uint64_t ns, std::uint64_t since,
                                std::optional<std::uint64_t> deadlineNs) {
    // A session with a frame source does not wait at all and samples as fast as the source
    // delivers.
    if (frameSource_)
        return;
    if (stopSignal_->isRequested())
        return;
    const std::uint64_t target = std::min(deadlineNs.value_or(kSamplingLargestValue), samplingSum(since, ns));
    const std::uint64_t now = clock_->nowNanoseconds();
    // Also protects the unsigned subtraction `target - now` below, which would wrap to an enormous
    // wait.
    if (now >= target)
        return;
    platform::checkCancellation();
    // Whichever child ends first reports (a null error for an ordinary end).
    const auto first = platform::OneShot<std::exception_ptr>::make();
    auto sleeper = platform::Task<void>::start([clock = clock_, first, wait = target - now] {
        try {
            clock->sleep(wait);
            first->deliverIfFirst(nullptr);
        } catch (...) {
            first->deliverIfFirst(platform::normalizeError(std::current_exception()));
        }
    });
    auto stopper = platform::Task<void>::start([signal = stopSignal_, first] {
        signal->wait();
        first->deliverIfFirst(nullptr);
    });
    // The children are cancelled with the caller, so one of them always reports.
    const std::exception_ptr failure = first->wait();
    // The slower child is still waiting, perhaps for a stop that is not coming, so both are
    // cancelled. The value() calls then let both end before this function returns.
    sleeper.cancel();
    stopper.cancel();
    sleeper.value();
    stopper.value();
    if (failure)
        std::rethrow_exception(failure);
    // A cancelled wait for the stop signal can end without an error, so cancellation has to be
    // looked for once more.
    platform::checkCancellation();
}

// Returns its metrics on a stop request, at the end of the duration, at a cap, when the source has
// no more frames, or after too many undecodable video samples. Errors without a retry delay, and a
// fourth transient failure in a row, leave as exceptions.
WatchCaptureSession::SamplingMetrics WatchCaptureSession::captureFrames(const SessionTiming& timing) {
    return platform::MainActor::run([&] {
        SessionState state;
        state.lastKeptNs = timing.startNs;
        state.lastActivityNs = timing.startNs;
        const auto finish = [&] {
            return SamplingMetrics{samplingSince(clock_->nowNanoseconds(), timing.startNs),
                                   state.captureAttempts,
                                   state.framesSampled,
                                   state.captureFailures,
                                   state.framesDiffFiltered,
                                   state.requestedCadenceDurationNs,
                                   state.requestedCadenceIntervals};
        };
        // The frame cap is tested first and ends the test when reached, so one call adds at most
        // one cap warning.
        const auto capsReached = [&] { return hitFrameCap(state.frameAttempts) || hitSizeCap(); };
        const auto currentInterval = [&] {
            return state.activeMode ? timing.activeIntervalNs : timing.idleIntervalNs;
        };
        const auto waitInterval = [&](std::uint64_t interval, std::uint64_t since) {
            state.requestedCadenceDurationNs = samplingSum(state.requestedCadenceDurationNs, interval);
            state.requestedCadenceIntervals += 1;
            sleep(interval, since, timing.deadlineNs);
        };
        // A saturated product of the quiet time stays "never quiet" rather than wrapping.
        const std::uint64_t quietNs =
            platform::checkedMultiply(
                static_cast<std::uint64_t>(std::max<std::int64_t>(options_.quietMsToIdle, 0)),
                std::uint64_t{1'000'000})
                .value_or(kSamplingLargestValue);

        for (;;) {
            // Read once per pass and used again below as the timestamp of frames without a video
            // time, which therefore marks the start of the pass rather than the moment of saving.
            const std::uint64_t elapsed = samplingSince(clock_->nowNanoseconds(), timing.startNs);
            if (stopSignal_->isRequested() || elapsed >= timing.durationNs)
                return finish();
            if (capsReached())
                return finish();

            const std::uint64_t sampleStart = clock_->nowNanoseconds();
            state.captureAttempts += 1;
            std::optional<CaptureAttemptResult> attempt;
            try {
                attempt = captureFrameOrStop(timing.deadlineNs);
            } catch (...) {
                const std::exception_ptr error = platform::normalizeError(std::current_exception());
                const auto delay = ScreenCaptureKitTransientError::retryDelayNanoseconds(error);
                // Only an error that comes with a retry delay is retried; any other leaves the
                // loop unchanged.
                if (!delay)
                    throw;
                recordTransientCaptureFailure(error, state);
                // The cadence counts the normal interval; the retry waits its own delay.
                state.requestedCadenceDurationNs =
                    samplingSum(state.requestedCadenceDurationNs, currentInterval());
                state.requestedCadenceIntervals += 1;
                // Counted from now, since counting from the start of the sample would let the time
                // of the failed attempt use up the delay.
                sleep(*delay, clock_->nowNanoseconds(), timing.deadlineNs);
                continue;
            }
            state.consecutiveTransientCaptureFailures = 0;
            // A result other than a frame ends sampling normally. So does a frame result without a
            // frame, but its warning is recorded first.
            const auto* framed = attempt->as<CaptureAttemptResult::Frame>();
            if (!framed)
                return finish();
            if (framed->warning)
                warnings_.push_back(*framed->warning);
            if (!framed->frame)
                return finish();
            const WatchCaptureFrame& frame = *framed->frame;
            state.frameAttempts += 1;
            frameAttempts_ = state.frameAttempts;

            // An undecodable sample uses up a frame attempt but no frame index, and it does not
            // touch the buffers for comparison.
            if (!frame.cgImage) {
                if (recordDecodeFailure(state))
                    return finish();
                if (capsReached())
                    return finish();
                waitInterval(currentInterval(), sampleStart);
                continue;
            }
            state.consecutiveDecodeFailures = 0;
            state.framesSampled += 1;
            lastSampleStartedAtMonotonicNanoseconds_ = sampleStart;
            // Works once: the first sample begun at or after the set time asks for the stop. That
            // sample is still compared and saved as usual, the wait after it is skipped, and the
            // next pass ends the run.
            if (stopAfterSampleStartedAtNanoseconds_ &&
                sampleStart >= *stopAfterSampleStartedAtNanoseconds_) {
                stopAfterSampleStartedAtNanoseconds_.reset();
                stopSignal_->request();
            }
            const std::int64_t timestampMs =
                frame.metadata.videoTimestampMs().value_or(static_cast<std::int64_t>(elapsed / 1'000'000));

            // This mode skips the comparison, so every decoded frame is saved with a change of 0
            // and without boxes. Active mode is not switched on here, so the idle interval applies
            // throughout.
            if (keepAllFrames_) {
                const auto reason =
                    frames_.empty() ? CaptureFrameInfo::Reason::first : CaptureFrameInfo::Reason::motion;
                frames_.push_back(saveFrame(frame.cgImage,
                                            {frame, state.frameIndex, timestampMs, 0, reason, std::nullopt}));
                state.frameIndex += 1;
                if (capsReached())
                    return finish();
                waitInterval(currentInterval(), sampleStart);
                continue;
            }

            DiffComputation diff = computeDiff(*frame.cgImage, state.lastDiffBuffer);
            // Replaced even when the sample is dropped below, so change is measured from one
            // sample to the next and a slow drift may stay under the threshold until a heartbeat
            // saves a frame.
            state.lastDiffBuffer = diff.buffer;
            const std::uint64_t now = clock_->nowNanoseconds();
            const double change = diff.changePercent;
            const double threshold = options_.changeThresholdPercent;
            std::uint64_t nextInterval = timing.idleIntervalNs;
            // Going active takes the full threshold, going idle takes less than half of it plus
            // the quiet time, which stops the cadence from flickering. With a threshold of 4, a
            // change of 4 starts active mode, 3 keeps it without renewing the activity time, and 1
            // ends it once the quiet time has passed.
            if (state.activeMode) {
                nextInterval = timing.activeIntervalNs;
                if (change >= threshold) {
                    state.lastActivityNs = now;
                } else if (change < threshold / 2) {
                    // If the clock reads earlier than the last activity, the subtraction would
                    // wrap to a huge quiet time, so that case counts as no time passed.
                    const bool quiet =
                        now >= state.lastActivityNs ? now - state.lastActivityNs >= quietNs : quietNs == 0;
                    if (quiet) {
                        state.activeMode = false;
                        nextInterval = timing.idleIntervalNs;
                    }
                }
            } else if (change >= threshold) {
                state.lastActivityNs = now;
                state.activeMode = true;
                nextInterval = timing.activeIntervalNs;
            }

            // The order sets the reason: the first sample is kept whatever its change, and motion
            // wins over a heartbeat that falls due on the same sample.
            std::optional<CaptureFrameInfo::Reason> reason;
            if (state.frameIndex == 0)
                reason = CaptureFrameInfo::Reason::first;
            else if (diff.meetsThreshold)
                reason = CaptureFrameInfo::Reason::motion;
            else if (now >= state.lastKeptNs ? now - state.lastKeptNs >= timing.heartbeatNs
                                             : timing.heartbeatNs == 0)
                reason = CaptureFrameInfo::Reason::heartbeat;
            if (!reason) {
                framesDropped_ += 1;
                state.framesDiffFiltered += 1;
                // Dropped samples must advance the index too, because the gap it leaves tells the
                // code below that the last compared and the last kept sample differ.
                state.frameIndex += 1;
                if (capsReached())
                    return finish();
                waitInterval(nextInterval, sampleStart);
                continue;
            }

            double keptChange = diff.changePercent;
            std::optional<std::vector<platform::Rect>> keptBoxes = diff.motionBoxes;
            // The change found so far is against the last compared sample. If samples were dropped
            // since the last kept one, it is measured again so that the saved numbers describe the
            // step between two saved frames. With frame 4 kept and 5 dropped, frame 6 is compared
            // again with 4; frame 5, kept directly after 4, needs no second comparison. The reason
            // stays even if the new change is below the threshold.
            if (state.lastKeptDiffBuffer && state.lastKeptFrameIndex != state.frameIndex - 1) {
                const auto againstKept = WatchFrameDiffer::computeChange(
                    samplingDiffInput(options_, state.lastKeptDiffBuffer, diff.buffer, *frame.cgImage));
                keptChange = againstKept.changePercent;
                keptBoxes = againstKept.motionBoxes;
            }
            frames_.push_back(saveFrame(
                frame.cgImage, {frame, state.frameIndex, timestampMs, keptChange, *reason, keptBoxes}));
            // Uses the time of the comparison, so the time spent on saving counts toward the next
            // heartbeat.
            state.lastKeptNs = now;
            state.lastKeptDiffBuffer = diff.buffer;
            state.lastKeptFrameIndex = state.frameIndex;
            state.frameIndex += 1;
            // Checked right after the save so that a cap just reached ends the run without another
            // wait.
            if (capsReached())
                return finish();
            waitInterval(nextInterval, sampleStart);
        }
    });
}

} // namespace tovik::automation
