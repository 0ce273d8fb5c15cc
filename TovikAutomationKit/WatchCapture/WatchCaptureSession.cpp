/*
 * Builds a capture session and lets other threads stop it, query it or hand it an abandoned
 * capture to see out. The mutable loop state touched here is reached only inside
 * `platform::MainActor::run`, so a stop request and a sample's recorded start are compared without
 * a race. An immediate stop raises the shared stop signal directly. A stop with a threshold raises
 * it only if the last sample started late enough, and otherwise leaves the threshold pending.
 */
#include "TovikAutomationKit/WatchCapture/WatchCaptureSession.hpp"

#include <algorithm>
#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureFrameSourceDiagnosticsProviding.hpp"
#include "TovikAutomationKit/WatchCapture/VideoFrameSource.hpp"

namespace tovik::automation {

namespace {

std::optional<double> sessionVideoWriterFPS(const std::shared_ptr<CaptureFrameSource>& frameSource,
                                            const CaptureOptions& options) {
    // A video source's own rate wins over the options. With no frame source the cast yields null,
    // so a live session takes `activeFps`.
    if (const auto* video = dynamic_cast<const VideoFrameSource*>(frameSource.get()))
        return video->effectiveFPS();
    return options.activeFps;
}

} // namespace

std::shared_ptr<WatchCaptureSession> WatchCaptureSession::make(WatchCaptureDependencies dependencies,
                                                               WatchCaptureConfiguration configuration) {
    // The constructor is private, so `std::make_shared` cannot reach it. Ownership by
    // `std::shared_ptr` is what makes `shared_from_this` work in `retireCaptureTask`.
    return std::shared_ptr<WatchCaptureSession>(
        new WatchCaptureSession(std::move(dependencies), std::move(configuration)));
}

// Members are initialised in the order the class declares them. `frameSource_` and `options_` are
// declared before `videoWriterFPS_`, which is computed from them, and moving them below it would
// make it read unset members.
WatchCaptureSession::WatchCaptureSession(WatchCaptureDependencies dependencies,
                                         WatchCaptureConfiguration configuration)
    : frameProvider_(dependencies.screenCapture, dependencies.frameSource, configuration.scope,
                     configuration.options, WatchCaptureRegionValidator{dependencies.screenService}),
      scope_(configuration.scope), options_(configuration.options), outputRoot_(configuration.outputRoot),
      frameSource_(dependencies.frameSource), sourceKind_(configuration.sourceKind),
      videoIn_(std::move(configuration.videoIn)), videoOut_(std::move(configuration.videoOut)),
      keepAllFrames_(configuration.keepAllFrames), videoOptions_(std::move(configuration.videoOptions)),
      clock_(std::move(dependencies.clock)), videoWriterFPS_(sessionVideoWriterFPS(frameSource_, options_)),
      videoFileWriterFactory_(dependencies.videoFileWriterFactory
                                  ? std::move(dependencies.videoFileWriterFactory)
                                  : VideoWriter::defaultFileWriterFactory()),
      sessionId_(platform::UUID::random().uuidString()) {
    // `store_` is declared before `sessionId_`, so it is filled here, once the id exists.
    store_.outputRoot = outputRoot_;
    store_.autocleanMinutes = configuration.autoclean.minutes;
    store_.managedAutoclean = configuration.autoclean.managed;
    store_.sessionId = sessionId_;
}

void WatchCaptureSession::requestStop() {
    platform::MainActor::run([this] {
        // An immediate stop replaces a pending one, so `pendingStopThreshold` reads none
        // afterwards.
        stopAfterSampleStartedAtNanoseconds_.reset();
        stopSignal_->request();
    });
}

void WatchCaptureSession::requestStop(std::uint64_t afterSampleStartedAtOrAfter) {
    platform::MainActor::run([this, afterSampleStartedAtOrAfter] {
        // The threshold only moves later: with 500 pending, a request for 300 leaves 500.
        const std::uint64_t threshold =
            std::max(afterSampleStartedAtOrAfter, stopAfterSampleStartedAtNanoseconds_.value_or(0));
        stopAfterSampleStartedAtNanoseconds_ = threshold;
        // A sample that started at 500 already satisfies a threshold of 400, so no other is
        // awaited. Before the first sample even a threshold of 0 stays pending.
        if (lastSampleStartedAtMonotonicNanoseconds_ &&
            *lastSampleStartedAtMonotonicNanoseconds_ >= threshold) {
            stopAfterSampleStartedAtNanoseconds_.reset();
            stopSignal_->request();
        }
    });
}

CaptureFrameSourceDiagnostics WatchCaptureSession::captureSourceDiagnostics() const {
    return platform::MainActor::run([this] {
        if (const auto* providing =
                dynamic_cast<const CaptureFrameSourceDiagnosticsProviding*>(frameSource_.get()))
            return providing->captureDiagnostics();
        return CaptureFrameSourceDiagnostics(0, std::nullopt, std::nullopt);
    });
}

std::optional<std::uint64_t> WatchCaptureSession::samplingEndedAtMonotonicNanoseconds() const {
    return platform::MainActor::run([this] { return samplingEndedAtMonotonicNanoseconds_; });
}

std::optional<std::uint64_t> WatchCaptureSession::lastSampleStartedAtMonotonicNanoseconds() const {
    return platform::MainActor::run([this] { return lastSampleStartedAtMonotonicNanoseconds_; });
}

std::optional<std::uint64_t> WatchCaptureSession::pendingStopThreshold() const {
    return platform::MainActor::run([this] { return stopAfterSampleStartedAtNanoseconds_; });
}

std::size_t WatchCaptureSession::retiringCaptureTaskCount() const {
    return platform::MainActor::run([this] { return retiringCaptureTasks_.size(); });
}

void WatchCaptureSession::retireCaptureTask(platform::Task<CaptureAttemptCompletion> task) {
    platform::MainActor::run([&] {
        const platform::UUID id = platform::UUID::random();
        // The entry goes in before the waiting task starts. Were the erase to run first, the entry
        // would stay for good, and `captureFrameOrStop` fails while a capture is retiring.
        retiringCaptureTasks_.emplace(id, task);
        platform::Task<void>::unstructured([session = shared_from_this(), task, id] {
            try {
                // Waits for the capture and rethrows its failure, which is swallowed so that the
                // erase below also runs for a failed capture.
                task.value();
            } catch (...) {
                // Only its end matters here.
            }
            platform::MainActor::run([&] { session->retiringCaptureTasks_.erase(id); });
        });
    });
}

} // namespace tovik::automation
