#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenCaptureServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenServiceProtocol.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureFrameInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureFrameSource.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureFrameSourceDiagnostics.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureOptions.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureScope.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureSessionResult.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureVideoOptionsSnapshot.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureWarning.hpp"
#include "TovikAutomationKit/WatchCapture/VideoWriter.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureFrameProvider.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureMonotonicClock.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureSessionStore.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureStopSignal.hpp"
#include "TovikAutomationKit/WatchCapture/WatchFrameDiffer.hpp"

namespace tovik::automation {

// How old sibling sessions are cleaned.
struct WatchAutocleanConfig {
    std::int64_t minutes = 0;
    bool managed = false;
};

// What a session captures with; nothing has a default.
struct WatchCaptureDependencies {
    std::shared_ptr<ScreenCaptureServiceProtocol> screenCapture;
    // Validates capture regions; may be absent.
    std::shared_ptr<const ScreenServiceProtocol> screenService;
    // Supplies the frames in place of live capture; may be absent.
    std::shared_ptr<CaptureFrameSource> frameSource;
    std::shared_ptr<const WatchCaptureMonotonicClock> clock;
    // Makes the encoder of a requested video; the platform's H.264 writer when empty.
    VideoWriter::FileWriterFactory videoFileWriterFactory;
};

struct WatchCaptureConfiguration {
    CaptureScope scope;
    CaptureOptions options;
    // The output directory's path.
    std::string outputRoot;
    WatchAutocleanConfig autoclean;
    CaptureSessionResult::Source sourceKind = CaptureSessionResult::Source::live;
    std::optional<std::string> videoIn;
    std::optional<std::string> videoOut;
    bool keepAllFrames = false;
    std::optional<CaptureVideoOptionsSnapshot> videoOptions;
};

// One watch capture: samples its scope over a bounded time and keeps the frames that changed.
// Bound to the main domain; held by `std::shared_ptr` (retired captures keep it alive). It lives
// with the video library, whose writer and video source it uses.
class WatchCaptureSession : public std::enable_shared_from_this<WatchCaptureSession> {
public:
    // The outcome of one capture attempt.
    class CaptureAttemptResult {
    public:
        struct Frame {
            // Absent: the frame source is exhausted.
            std::optional<WatchCaptureFrame> frame;
            std::optional<CaptureWarning> warning;
        };
        // Sampling must end.
        struct StopRequested {};

        static CaptureAttemptResult frame(std::optional<WatchCaptureFrame> frame,
                                          std::optional<CaptureWarning> warning) {
            return CaptureAttemptResult(Frame{std::move(frame), std::move(warning)});
        }
        static CaptureAttemptResult stopRequested() { return CaptureAttemptResult(StopRequested{}); }

        PLATFORM_PAYLOAD_ACCESSORS_WITHOUT_EQUALITY(CaptureAttemptResult, Frame, StopRequested)
    };

    struct CaptureAttemptCompletion {
        // The attempt's result, or its failure.
        std::variant<CaptureAttemptResult, std::exception_ptr> result;
        std::uint64_t finishedAtNs = 0;
    };

    // Which of an attempt's three tasks reported first, with what.
    class CaptureAttemptRaceResult {
    public:
        struct Capture {
            CaptureAttemptCompletion completion;
        };
        struct Stop {
            std::variant<CaptureAttemptResult, std::exception_ptr> result;
        };
        struct Deadline {
            std::variant<CaptureAttemptResult, std::exception_ptr> result;
        };

        static CaptureAttemptRaceResult capture(CaptureAttemptCompletion completion) {
            return CaptureAttemptRaceResult(Capture{std::move(completion)});
        }
        static CaptureAttemptRaceResult stop(std::variant<CaptureAttemptResult, std::exception_ptr> result) {
            return CaptureAttemptRaceResult(Stop{std::move(result)});
        }
        static CaptureAttemptRaceResult
        deadline(std::variant<CaptureAttemptResult, std::exception_ptr> result) {
            return CaptureAttemptRaceResult(Deadline{std::move(result)});
        }

        PLATFORM_PAYLOAD_ACCESSORS_WITHOUT_EQUALITY(CaptureAttemptRaceResult, Capture, Stop, Deadline)
    };

    // Touches no file and never fails.
    [[nodiscard]] static std::shared_ptr<WatchCaptureSession> make(WatchCaptureDependencies dependencies,
                                                                   WatchCaptureConfiguration configuration);

    // Ends sampling as soon as possible; any thread.
    void requestStop();
    // Ends sampling once a sample has started at or after `afterSampleStartedAtOrAfter` (a clock
    // reading); of several, the latest instant wins. Any thread.
    void requestStop(std::uint64_t afterSampleStartedAtOrAfter);

    // The frame source's decode failures when it counts them; none otherwise.
    CaptureFrameSourceDiagnostics captureSourceDiagnostics() const;

    std::optional<std::uint64_t> samplingEndedAtMonotonicNanoseconds() const;
    std::optional<std::uint64_t> lastSampleStartedAtMonotonicNanoseconds() const;

    const std::string& sessionId() const { return sessionId_; }
    std::optional<double> videoWriterFPS() const { return videoWriterFPS_; }
    std::optional<std::uint64_t> pendingStopThreshold() const;
    WatchCaptureStopSignal& stopSignal() { return *stopSignal_; }
    const WatchCaptureFrameProvider& frameProvider() const { return frameProvider_; }
    const WatchCaptureSessionStore& store() const { return store_; }
    std::size_t retiringCaptureTaskCount() const;

    // One frame from the provider, unless a stop is requested or `deadlineNs` (a clock reading)
    // comes first: then `stopRequested`, and a capture still running is retired. Fails while an
    // earlier capture is still retiring.
    CaptureAttemptResult captureFrameOrStop(std::uint64_t deadlineNs);

    // Keeps an abandoned capture until it ends; the task that waits for it holds the session.
    void retireCaptureTask(platform::Task<CaptureAttemptCompletion> task);

    // What the loop knows of a frame it keeps.
    struct FrameSaveContext {
        WatchCaptureFrame capture;
        // As the loop counts frames.
        std::int64_t index = 0;
        std::int64_t timestampMs = 0;
        double changePercent = 0;
        CaptureFrameInfo::Reason reason = CaptureFrameInfo::Reason::first;
        std::optional<std::vector<platform::Rect>> motionBoxes;
    };

    // Appends the image to the video when one is asked for, then writes it as the next
    // "keep-%04d.png" (numbered by the kept frames) and counts its bytes. The record is not
    // added to the kept frames: the caller does that.
    CaptureFrameInfo saveFrame(const std::shared_ptr<const platform::graphics::Image>& cgImage,
                               const FrameSaveContext& context);
    // Makes the video writer for the first kept frame, sized from it and the resolution cap.
    void prepareVideoWriterIfNeeded(const platform::graphics::Image& image);
    // `size` fitted so that its longest side is at most `maxDimension` (none: as it is).
    struct VideoSize {
        std::int64_t width = 0;
        std::int64_t height = 0;
        friend bool operator==(const VideoSize&, const VideoSize&) = default;
    };
    static VideoSize scaledVideoSize(platform::Size size, std::optional<std::int64_t> maxDimension);

    // The timing fields of the options in nanoseconds.
    struct ValidatedTiming {
        std::uint64_t durationNs = 0;
        // The largest value when the heartbeat is off.
        std::uint64_t heartbeatNs = 0;
        std::uint64_t idleIntervalNs = 0;
        std::uint64_t activeIntervalNs = 0;
    };
    struct SessionTiming {
        std::uint64_t startNs = 0;
        std::uint64_t deadlineNs = 0;
        std::uint64_t durationNs = 0;
        std::uint64_t heartbeatNs = 0;
        std::uint64_t idleIntervalNs = 0;
        std::uint64_t activeIntervalNs = 0;
    };
    struct SamplingMetrics {
        std::uint64_t durationNs = 0;
        std::int64_t captureAttempts = 0;
        std::int64_t framesSampled = 0;
        std::int64_t captureFailures = 0;
        std::int64_t framesDiffFiltered = 0;
        std::uint64_t requestedCadenceDurationNs = 0;
        std::int64_t requestedCadenceIntervals = 0;
        friend bool operator==(const SamplingMetrics&, const SamplingMetrics&) = default;
    };
    struct DiffComputation {
        double changePercent = 0;
        std::optional<std::vector<platform::Rect>> motionBoxes;
        WatchFrameDiffer::LumaBuffer buffer;
        bool meetsThreshold = false;
    };

    // The whole capture: checks the timing, prepares the output directory, samples, finishes
    // the video and writes the contact sheet, proves them where they stand, and only then writes
    // "metadata.json" and proves it before returning: the record names only what stands. Any
    // failure removes a record it wrote (only while its name holds the very bytes written), then
    // the video; when the record cannot be removed, the video stays with it. Called once.
    CaptureSessionResult run();
    // Runs `validation` as a child task with a thread of its own, cancelled with the caller; the
    // platform has no task priorities, so it runs at the ordinary one.
    static void performFinalArtifactValidation(const std::function<void()>& validation);

    // Checks the rates (live sessions only), the duration and the heartbeat.
    ValidatedTiming validateTiming() const;
    // Samples until a stop, the deadline, the end of the source, a cap or a run of undecodable
    // video samples; a capture failure that is not transient (or the fourth transient one in a
    // row) and a failed save end it with their error.
    SamplingMetrics captureFrames(const SessionTiming& timing);

    static std::uint64_t nanoseconds(double seconds, const std::string& name, bool allowZero);
    static std::uint64_t cadenceNanoseconds(double fps);

    const std::vector<CaptureFrameInfo>& frames() const { return frames_; }
    const std::vector<CaptureWarning>& warnings() const { return warnings_; }
    std::int64_t framesDropped() const { return framesDropped_; }
    std::int64_t frameAttempts() const { return frameAttempts_; }
    const std::optional<std::string>& lastCaptureErrorDescription() const {
        return lastCaptureErrorDescription_;
    }
    const std::shared_ptr<VideoWriter>& videoWriter() const { return videoWriter_; }
    std::int64_t totalBytes() const { return totalBytes_; }

private:
    // Reaches the loop's state for tests of the parts built on it.
    friend struct WatchCaptureSessionTesting;

    WatchCaptureSession(WatchCaptureDependencies dependencies, WatchCaptureConfiguration configuration);

    struct SessionState;
    bool hitFrameCap(std::int64_t videoFrameAttempts);
    bool hitSizeCap();
    bool recordDecodeFailure(SessionState& state);
    void recordTransientCaptureFailure(const std::exception_ptr& error, SessionState& state);
    DiffComputation computeDiff(const platform::graphics::Image& cgImage,
                                const std::optional<WatchFrameDiffer::LumaBuffer>& previous);
    void sleep(std::uint64_t ns, std::uint64_t since, std::optional<std::uint64_t> deadlineNs);

    std::map<platform::UUID, platform::Task<CaptureAttemptCompletion>> retiringCaptureTasks_;
    WatchCaptureFrameProvider frameProvider_;
    CaptureScope scope_;
    CaptureOptions options_;
    std::string outputRoot_;
    WatchCaptureSessionStore store_;
    std::shared_ptr<CaptureFrameSource> frameSource_;
    CaptureSessionResult::Source sourceKind_;
    std::optional<std::string> videoIn_;
    std::optional<std::string> videoOut_;
    bool keepAllFrames_;
    std::optional<CaptureVideoOptionsSnapshot> videoOptions_;
    std::shared_ptr<const WatchCaptureMonotonicClock> clock_;
    std::optional<double> videoWriterFPS_;
    VideoWriter::FileWriterFactory videoFileWriterFactory_;
    std::string sessionId_;
    std::shared_ptr<VideoWriter> videoWriter_;
    std::vector<CaptureFrameInfo> frames_;
    std::vector<CaptureWarning> warnings_;
    std::int64_t framesDropped_ = 0;
    std::int64_t frameAttempts_ = 0;
    std::int64_t totalBytes_ = 0;
    std::optional<std::string> lastCaptureErrorDescription_;
    std::optional<std::uint64_t> samplingEndedAtMonotonicNanoseconds_;
    std::optional<std::uint64_t> lastSampleStartedAtMonotonicNanoseconds_;
    std::optional<std::uint64_t> stopAfterSampleStartedAtNanoseconds_;
    // Shared with the stop task of an attempt, which holds no session.
    std::shared_ptr<WatchCaptureStopSignal> stopSignal_ = std::make_shared<WatchCaptureStopSignal>();
    // What proves the artifacts a result names before `run` writes its record: the integrity
    // validator when empty (tests put one in its place that holds there).
    std::function<void(const CaptureSessionResult&)> finalArtifactValidation_;
    // The steps of `run` once a video may stand, where tests step in: runs as each ends, and what
    // it throws, the run threw there.
#define TOVIK_WATCH_CAPTURE_FINAL_STEPS(X)                                                                   \
    X(videoPublished, "videoPublished")                                                                      \
    X(contactSheetWritten, "contactSheetWritten") X(artifactsValidated, "artifactsValidated")                \
        X(recordWritten, "recordWritten") X(recordValidated, "recordValidated")
    PLATFORM_NESTED_ENUM(FinalStep, TOVIK_WATCH_CAPTURE_FINAL_STEPS)
#undef TOVIK_WATCH_CAPTURE_FINAL_STEPS
    std::function<void(FinalStep)> finalStepSeam_;
    void finalStep(FinalStep step) const {
        if (finalStepSeam_)
            finalStepSeam_(step);
    }
};

} // namespace tovik::automation
