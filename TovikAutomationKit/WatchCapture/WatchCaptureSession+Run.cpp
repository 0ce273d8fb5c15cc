/*
 * Runs one capture session from timing checks to the finished metadata.json. run() prepares the
 * output folder, samples frames, finishes the video, builds the contact sheet and validates what
 * the record will name before it writes the record as the last file. A failure after that point,
 * or at an earlier step, reaches one catch block that removes the record first and the video
 * second, then rethrows the original error. When a cleanup step fails too, the caller gets a
 * cleanup error that carries both failures. Kept frame files are not removed here.
 */
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureArtifactIntegrityError.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureArtifactIntegrityValidator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureDiagnosticSanitizer.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureNoValidFramesError.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureArtifactWriter.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureResultBuilder.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureSession.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// Removes the capture record at `path` while it holds exactly `written`, the bytes this run wrote
// there; what holds anything else (another writer's file, a link) is not this run's and stays.
void removeWrittenCaptureRecord(const std::string& path, const platform::Bytes& written) {
    const std::string name = platform::fs::lastPathComponent(path);
    platform::fs::UniqueFd parent;
    platform::fs::UniqueFd record;
    try {
        // Opened as the record was written: a link to the output folder is followed.
        parent = platform::fs::openAt(platform::fs::atCurrentDirectory,
                                      platform::fs::deletingLastPathComponent(path), O_RDONLY | O_DIRECTORY);
        // O_NOFOLLOW makes a link at the record's name fail with ELOOP instead of opening its
        // target, and O_NONBLOCK keeps the open from hanging on a FIFO placed there. Opening
        // relative to `parent` ties all later steps to one folder, even if its path is renamed
        // meanwhile.
        record = platform::fs::openAt(parent.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    } catch (const platform::PosixError& error) {
        // With ENOENT there is nothing at the name, and with ELOOP it holds a link, so in both
        // cases this run has nothing to remove.
        if (error.errorNumber() == ENOENT || error.errorNumber() == ELOOP)
            return;
        throw;
    }
    // Taken from the open descriptor, so type, size and identity belong to the very file whose
    // bytes are read next.
    const platform::fs::FileStatus status = platform::fs::statusOf(record.get(), path);
    if (status.type != platform::fs::FileType::regular ||
        status.size != static_cast<std::int64_t>(written.size()))
        return;
    // The size matched already, which spares reading a file of another length, but only equal
    // bytes show that this run wrote it.
    if (platform::fs::readOpenFileCapped(record.get(), status.size, path) != written)
        return;
    if (platform::fs::removeIfSameFile(parent.get(), name, status))
        return;
    // A false result is not yet a failure, because the name may have vanished or passed to another
    // file in between. Only when the same file still stands there does the function throw.
    try {
        if (!platform::fs::statusAt(parent.get(), name).sameFile(status))
            return;
    } catch (const platform::PosixError& error) {
        if (error.errorNumber() == ENOENT)
            return;
        throw;
    }
    throw TovikError::fileIOError("Capture metadata could not be removed: " + path);
}

} // namespace

// Waits for the validation to end. The check after it turns a cancellation that the validation did
// not notice into an error, so run() does not go on to its next step on a cancelled task.
void WatchCaptureSession::performFinalArtifactValidation(const std::function<void()>& validation) {
    // A child task, so the validator's cancellation checks see the caller's cancellation.
    platform::Task<void>::start([validation] { validation(); }).value();
    platform::checkCancellation();
}

CaptureSessionResult WatchCaptureSession::run() {
    return platform::MainActor::run([this]() -> CaptureSessionResult {
        const std::string metadataURL = outputRoot_ + "/metadata.json";
        // The bytes of the record once its write began: a write that fails after its rename
        // leaves them at the name all the same.
        std::optional<platform::Bytes> writtenRecord;
        try {
            // Comes before the folder is prepared, so unusable options fail without touching the
            // output.
            const ValidatedTiming validated = validateTiming();
            store_.prepareOutputRoot();
            if (auto warning = store_.performAutoclean())
                warnings_.push_back(std::move(*warning));
            // The clock is read after preparation and autoclean, so their time does not eat into
            // the capture duration. The deadline saturates: a huge duration gives the largest
            // value instead of wrapping to a moment in the past.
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
            // Tested before the video is finished, so a session that kept no frame ends with an
            // error that holds the drop and decode counts, and writes no contact sheet or record.
            if (frames_.empty())
                throw CaptureNoValidFramesError(
                    sourceKind_, std::max<std::int64_t>(framesDropped_, 0),
                    std::max<std::int64_t>(diagnostics.decodeFailures(), 0),
                    CaptureDiagnosticSanitizer::sanitize(diagnostics.firstDecodeError(), 512),
                    CaptureDiagnosticSanitizer::sanitize(diagnostics.lastDecodeError(), 512),
                    CaptureDiagnosticSanitizer::sanitize(lastCaptureErrorDescription_, 512));
            std::optional<CaptureVideoArtifactCustody> custody;
            if (videoWriter_)
                custody = videoWriter_->finish([] {}, [this] { finalStep(FinalStep::videoPublished); });
            const CaptureContactSheet contactSheet = WatchCaptureArtifactWriter::buildContactSheet(
                frames_, outputRoot_, 6, platform::Size{200, 200});
            finalStep(FinalStep::contactSheetWritten);
            // Covers sampling, video finishing and the contact sheet, cut to whole milliseconds:
            // 1,999,999 ns is reported as 1.
            const auto totalDurationMs = static_cast<std::int64_t>(
                WatchCaptureMonotonicClock::flooredDifference(clock_->nowNanoseconds(), start) / 1'000'000);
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
            // Everything the record names is proven where it stands before the record exists.
            performFinalArtifactValidation([result, validation = finalArtifactValidation_] {
                // A validation set on the session replaces the built-in artifact check; it does
                // not run in addition to it.
                if (validation)
                    validation(result);
                else
                    CaptureArtifactIntegrityValidator::validateArtifacts(result);
            });
            finalStep(FinalStep::artifactsValidated);
            platform::checkCancellation();
            // Assigned only once encoding has succeeded. If encoding throws, the optional stays
            // empty and the catch block leaves metadata.json alone.
            writtenRecord =
                platform::bytesOf(platform::json::encode(result, platform::json::CoderOptions::plain()));
            platform::fs::writeFileAtomically(metadataURL, *writtenRecord);
            finalStep(FinalStep::recordWritten);
            // Checks the record after it was written; a failure here leads to the catch block,
            // which takes the record away again.
            performFinalArtifactValidation(
                [result] { CaptureArtifactIntegrityValidator::validateRecord(result); });
            finalStep(FinalStep::recordValidated);
            return result;
        } catch (...) {
            // Stored now because std::current_exception() inside the nested handlers below names
            // the cleanup error, not this one.
            const std::exception_ptr failure = platform::normalizeError(std::current_exception());
            // The record goes before the video, so no record is left naming a video that cleanup
            // has already removed.
            if (writtenRecord) {
                try {
                    removeWrittenCaptureRecord(metadataURL, *writtenRecord);
                } catch (...) {
                    // The record stays, and so does the video it names.
                    videoWriter_.reset();
                    throw CaptureArtifactCleanupError(
                        failure, platform::normalizeError(std::current_exception()), metadataURL,
                        CaptureArtifactCleanupError::Artifact::metadata);
                }
            }
            // Moving the writer out leaves the session without one whether the abort succeeds or
            // throws, while the local pointer still supplies the path for the error.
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
