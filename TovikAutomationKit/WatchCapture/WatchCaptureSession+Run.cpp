#include <algorithm>
#include <exception>
#include <string>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureArtifactIntegrityError.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureArtifactIntegrityValidator.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureDiagnosticSanitizer.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureNoValidFramesError.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureArtifactWriter.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureResultBuilder.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureSession.hpp"

namespace tovik::automation {

void WatchCaptureSession::performFinalArtifactValidation(const std::function<void()>& validation) {
    // A child task, so the validator's cancellation checks see the caller's cancellation.
    platform::Task<void>::start([validation] { validation(); }).value();
    platform::checkCancellation();
}

CaptureSessionResult WatchCaptureSession::run() {
    return platform::MainActor::run([this]() -> CaptureSessionResult {
        try {
            const ValidatedTiming validated = validateTiming();
            store_.prepareOutputRoot();
            if (auto warning = store_.performAutoclean())
                warnings_.push_back(std::move(*warning));
            const std::uint64_t start = clock_->nowNanoseconds();
            const SessionTiming timing{start,
                                       WatchCaptureMonotonicClock::saturatingSum(start, validated.durationNs),
                                       validated.durationNs,
                                       validated.heartbeatNs,
                                       validated.idleIntervalNs,
                                       validated.activeIntervalNs};
            const SamplingMetrics sampling = captureFrames(timing);
            samplingEndedAtMonotonicNanoseconds_ = clock_->nowNanoseconds();
            platform::checkCancellation();
            const CaptureFrameSourceDiagnostics diagnostics = captureSourceDiagnostics();
            if (frames_.empty())
                throw CaptureNoValidFramesError(
                    sourceKind_, std::max<std::int64_t>(framesDropped_, 0),
                    std::max<std::int64_t>(diagnostics.decodeFailures(), 0),
                    CaptureDiagnosticSanitizer::sanitize(diagnostics.firstDecodeError(), 512),
                    CaptureDiagnosticSanitizer::sanitize(diagnostics.lastDecodeError(), 512),
                    CaptureDiagnosticSanitizer::sanitize(lastCaptureErrorDescription_, 512));
            std::optional<CaptureVideoArtifactCustody> custody;
            if (videoWriter_)
                custody = videoWriter_->finish([] {}, [] {});
            const CaptureContactSheet contactSheet = WatchCaptureArtifactWriter::buildContactSheet(
                frames_, outputRoot_, 6, platform::Size{200, 200});
            const auto totalDurationMs = static_cast<std::int64_t>(
                WatchCaptureMonotonicClock::flooredDifference(clock_->nowNanoseconds(), start) / 1'000'000);
            const std::string metadataURL = outputRoot_ + "/metadata.json";
            WatchCaptureResultBuilder builder;
            builder.sourceKind = sourceKind_;
            builder.videoIn = videoIn_;
            if (videoWriter_)
                builder.videoOut = videoWriter_->publishedPath();
            builder.videoArtifactCustody = custody;
            builder.scope = scope_;
            builder.options = options_;
            builder.videoOptions = videoOptions_;
            builder.diffScale = "w256";
            WatchCaptureResultBuilder::Input input;
            input.frames = frames_;
            input.contactSheet = contactSheet;
            input.metadataURL = metadataURL;
            input.totalDurationMs = totalDurationMs;
            input.sampling = sampling;
            input.returnedFrameAttempts = frameAttempts_;
            input.totalBytes = totalBytes_;
            input.warnings = warnings_;
            input.sourceDiagnostics = diagnostics;
            CaptureSessionResult result = builder.build(input);
            platform::fs::writeFileAtomically(
                metadataURL,
                platform::bytesOf(platform::json::encode(result, platform::json::CoderOptions::plain())));
            performFinalArtifactValidation([result, validation = finalArtifactValidation_] {
                if (validation)
                    validation(result);
                else
                    CaptureArtifactIntegrityValidator::validate(result);
            });
            return result;
        } catch (...) {
            const std::exception_ptr failure = platform::normalizeError(std::current_exception());
            if (auto writer = std::move(videoWriter_)) {
                videoWriter_.reset();
                try {
                    writer->abortAndRemovePartialOutput();
                } catch (...) {
                    throw CaptureArtifactCleanupError(
                        failure, platform::normalizeError(std::current_exception()), writer->publishedPath());
                }
            }
            std::rethrow_exception(failure);
        }
    });
}

} // namespace tovik::automation
