/*
 * Records frames into a staged file and moves it to the requested path once it is finished and
 * checked. The constructor validates the rate and target, sweeps leftovers and locks a new staging
 * directory; the first append starts the encoder and ties admittedIdentity_ and custodyDescriptor_
 * to the file it made. finish waits for the encoder, validates the file at its staged path,
 * renames it and validates it again at its published path. Abort reads outputWasPublished_ to know
 * which of the two paths to clean, and deletes a file only when its device and inode equal
 * admittedIdentity_.
 */
#include "TovikAutomationKit/WatchCapture/VideoWriter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/Rename.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/StagingFolder.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureArtifactIntegrityError.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureArtifactIntegrityValidator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureDiagnosticSanitizer.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using platform::media::VideoFileWriter;

// Exclusive bound: the last index that still gets a time is 2147483646.
constexpr std::int64_t videoMaximumFrameIndex = std::numeric_limits<std::int32_t>::max();

std::string lowerCaseUUIDText(const platform::UUID& uuid) {
    std::string text = uuid.uuidString();
    // tolower is undefined for negative values other than EOF, so each char goes through unsigned
    // char first.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The rename that fails rather than replace what is at the target.
bool renameWithoutReplacing(const std::string& from, const std::string& to, int* failure = nullptr) {
    try {
        platform::fs::renameAt(platform::fs::atCurrentDirectory, from, platform::fs::atCurrentDirectory, to,
                               platform::fs::RenameMode::noReplace);
        return true;
    } catch (const platform::PosixError& error) {
        // Lets a caller tell a missing source (ENOENT) from a refused rename; failure is left
        // untouched on success.
        if (failure != nullptr)
            *failure = error.errorNumber();
        return false;
    }
}

// Drops the fraction and raises anything below 1 to 1: 29.97 gives 29, while 0.5 and -5 both give
// 1. The range test must come before the cast, because converting an out-of-range double to an
// integer is undefined.
std::int32_t videoFramesPerSecond(double fps) {
    if (!std::isfinite(fps) ||
        std::trunc(fps) > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        throw TovikError::invalidInput("fps must be finite and at most 2147483647");
    }
    const double whole = std::trunc(fps);
    return whole < 1 ? 1 : static_cast<std::int32_t>(whole);
}

// Creation and sweep share this prefix. If it changed, directories left under the former prefix
// would no longer be recognised and would stay on disk.
constexpr std::string_view videoStagingPrefix = ".tovik-video-stage-";

// A name this writer gives its staging directories: the prefix and a lower-case UUID.
bool isVideoStagingName(const std::string& name) {
    if (!name.starts_with(videoStagingPrefix))
        return false;
    const std::string rest = name.substr(videoStagingPrefix.size());
    const auto uuid = platform::UUID::make(rest);
    // The round trip accepts only the exact spelling createStagingDirectory produces, so the same
    // UUID in upper case is rejected. Strictness matters because a matching directory may be swept
    // away together with its contents.
    return uuid && lowerCaseUUIDText(*uuid) == rest;
}

} // namespace

VideoWriter::CustodyDescriptorOpener VideoWriter::defaultCustodyDescriptorOpener() {
    return [](const std::string& path) -> std::int32_t {
        if (path.empty())
            return -1;
        // O_NOFOLLOW makes a symbolic link at the staged name fail to open, and O_NONBLOCK keeps
        // the open from hanging on a FIFO. Read-only access is enough, since the later fchmod
        // depends on owning the file and not on the open mode.
        return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    };
}

VideoWriter::FileWriterFactory VideoWriter::defaultFileWriterFactory() {
    return [](const std::string& path, std::int64_t width, std::int64_t height, std::int32_t fps) {
        return VideoFileWriter::make(path, width, height, fps);
    };
}

VideoWriter::VideoWriter(const std::string& outputPath, std::int64_t width, std::int64_t height, double fps,
                         CustodyDescriptorOpener custodyDescriptorOpener, FileWriterFactory fileWriterFactory,
                         std::shared_ptr<const ElementDetectionClock> clock)
    : custodyDescriptorOpener_(std::move(custodyDescriptorOpener)), clock_(std::move(clock)) {
    // Runs before anything touches the disk, so a bad rate leaves no trace.
    const std::int32_t rate = videoFramesPerSecond(fps);
    publishedPath_ = platform::fs::standardizedPath(outputPath);
    requireAbsent(publishedPath_);
    // Sweeping comes before this writer makes its own directory, so the sweep only meets
    // directories of other writers.
    removeAbandonedStagingDirectories(platform::fs::deletingLastPathComponent(publishedPath_));
    stagingDirectory_ = createStagingDirectory(publishedPath_);
    try {
        writer_ = fileWriterFactory(stagedPath(), width, height, rate);
        if (!writer_)
            throw TovikError::captureFailed("Cannot add video input");
    } catch (...) {
        // A constructor that throws never gets its destructor run, so the new directory has to be
        // removed here.
        removeStagingDirectoryIfEmpty(stagingDirectory_);
        throw;
    }
    frameDuration_ = platform::media::MediaTime::make(1, rate);
}

// The body runs before the members are destroyed, so stagingLock_ is still held while the
// directory is removed. If a recording was neither published nor aborted, its file keeps the
// directory non-empty and both stay until a later sweep.
VideoWriter::~VideoWriter() {
    closeCustodyDescriptor();
    removeStagingDirectoryIfEmpty(stagingDirectory_);
}

std::string VideoWriter::stagedPath() const {
    return platform::fs::join(stagingDirectory_.url, "video.mp4");
}

void VideoWriter::closeCustodyDescriptor() {
    if (custodyDescriptor_ >= 0)
        ::close(custodyDescriptor_);
    custodyDescriptor_ = -1;
}

// Prefers the encoder's own error and uses the fallback text only when the encoder recorded none.
void VideoWriter::rethrowWriterError(const char* fallback) const {
    if (const std::exception_ptr error = writer_->error())
        std::rethrow_exception(error);
    throw TovikError::captureFailed(fallback);
}

// Creates the directory relative to an open descriptor of the parent, trying up to four random
// names. On success the lock moves into stagingLock_, replacing one held before, as happens when
// an abort makes a second directory.
VideoWriter::StagingDirectory VideoWriter::createStagingDirectory(const std::string& beside) {
    const std::string parent = platform::fs::deletingLastPathComponent(beside);
    try {
        // Opened as the folder is swept: a link to the folder is followed.
        const auto parentFd =
            platform::fs::openAt(platform::fs::atCurrentDirectory, parent, O_RDONLY | O_DIRECTORY);
        for (int attempt = 0; attempt < 4; ++attempt) {
            const std::string name = std::string(videoStagingPrefix) + lowerCaseUUIDText(platform::UUID::random());
            std::optional<platform::fs::UniqueFd> lock =
                platform::fs::createLockedStagingFolderAt(parentFd.get(), name);
            if (!lock)
                continue;
            const std::string path = platform::fs::join(parent, name);
            // Judged through the locked descriptor and not by name, so the answer concerns the
            // directory that was locked. Group and other bits must all be clear: 0700 & 077 is 0
            // and passes, 0750 & 077 is 050 and is refused.
            const platform::fs::FileStatus status = platform::fs::statusOf(lock->get(), path);
            if (status.type != platform::fs::FileType::directory || status.owner != ::geteuid() ||
                (status.permissions & 077) != 0) {
                (void)::unlinkat(parentFd.get(), name.c_str(), AT_REMOVEDIR);
                throw TovikError::fileIOError("Video staging directory is not owner-private: " + path);
            }
            stagingLock_ = std::move(*lock);
            return StagingDirectory{path, OutputIdentity{status.device, status.inode}};
        }
    } catch (const platform::PosixError&) {
        throw TovikError::fileIOError("Video staging directory could not be created: " + parent);
    }
    throw TovikError::fileIOError("Video staging directory name could not be reserved: " + parent);
}

void VideoWriter::removeAbandonedStagingDirectories(const std::string& parent) noexcept {
    try {
        // Opened as the staging directory is made there: a link to the folder is followed.
        const auto parentFd =
            platform::fs::openAt(platform::fs::atCurrentDirectory, parent, O_RDONLY | O_DIRECTORY);
        platform::fs::removeAbandonedStagingFolders(parentFd.get(), isVideoStagingName,
                                                    static_cast<std::uint32_t>(::geteuid()));
    } catch (...) {
        // A folder that cannot be opened keeps whatever it holds.
    }
}

// Uses lstat, so even a dangling link counts as an existing output. This is an early refusal only;
// a file that appears during recording is caught by the non-replacing rename at publication.
void VideoWriter::requireAbsent(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0)
        throw TovikError::fileIOError("Video output already exists: " + path);
    // Only ENOENT proves absence. Other errors, such as a denied search permission, leave the
    // question open and are refused.
    if (errno != ENOENT)
        throw TovikError::fileIOError("Video output could not be inspected safely: " + path);
}

// Does not follow links, so a symbolic link fails the regular-file test instead of yielding its
// target's identity.
VideoWriter::OutputIdentity VideoWriter::identity(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        throw platform::PosixError(errno != 0 ? errno : EIO, "lstat", path);
    // Anything but a regular file is no video this writer made.
    if (!S_ISREG(status.st_mode))
        throw platform::PosixError(EINVAL, "lstat", path);
    return OutputIdentity{static_cast<std::uint64_t>(status.st_dev),
                          static_cast<std::uint64_t>(status.st_ino)};
}

// Returns true when nothing is left to remove, including for an empty url or a directory already
// gone. Returns false when the path now holds something else or rmdir refuses, as it does for a
// directory with contents.
bool VideoWriter::removeStagingDirectoryIfEmpty(const StagingDirectory& directory) {
    if (directory.url.empty())
        return true;
    struct stat status {};
    if (::lstat(directory.url.c_str(), &status) != 0)
        return errno == ENOENT;
    // Device and inode must match those recorded at creation, so a directory put at the same path
    // by someone else is left alone.
    if (!S_ISDIR(status.st_mode) || static_cast<std::uint64_t>(status.st_dev) != directory.identity.device ||
        static_cast<std::uint64_t>(status.st_ino) != directory.identity.inode) {
        return false;
    }
    return ::rmdir(directory.url.c_str()) == 0 || errno == ENOENT;
}

// A missing file can arrive as a PosixError or as a platform error with a domain and code, so both
// forms are recognised.
bool VideoWriter::isMissingOutputError(const std::exception_ptr& error) {
    if (const auto* posix = platform::errorAs<platform::PosixError>(error))
        return posix->errorNumber() == ENOENT;
    if (const auto* other = platform::errorAs<platform::Error>(error)) {
        return (other->domain() == platform::NSCocoaErrorDomain && other->code() == 4) ||
               (other->domain() == platform::NSPOSIXErrorDomain && other->code() == ENOENT);
    }
    return false;
}

// Does its work only while the encoder is unstarted. The file's identity is read after
// startWriting because the file must exist by then.
void VideoWriter::startIfNeeded() {
    if (writer_->status() != VideoFileWriter::Status::unknown)
        return;
    if (!writer_->startWriting())
        rethrowWriterError("Failed to start video writer");
    const std::string staged = stagedPath();
    admittedIdentity_ = identity(staged);

    // The descriptor belongs to this writer from here on: it is either kept in custodyDescriptor_
    // or closed below. An empty opener yields -1 and so fails the binding.
    const std::int32_t fd = custodyDescriptorOpener_ ? custodyDescriptorOpener_(staged) : -1;
    struct stat status {};
    // The path was inspected and opened in two steps, so the descriptor must show the same device
    // and inode as the path did. fchmod stands last so that only a file already proven to match
    // has its mode changed.
    const bool bound = fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                       static_cast<std::uint64_t>(status.st_dev) == admittedIdentity_->device &&
                       static_cast<std::uint64_t>(status.st_ino) == admittedIdentity_->inode &&
                       ::fchmod(fd, 0600) == 0;
    if (bound) {
        custodyDescriptor_ = fd;
        return;
    }
    if (fd >= 0)
        ::close(fd);
    writer_->cancelWriting();
    const auto primary = std::make_exception_ptr(
        TovikError::fileIOError("Video writer output could not be bound to a regular file"));
    try {
        abortAndRemovePartialOutput();
    } catch (...) {
        // Keeps both errors when cleanup fails too, so the binding failure is not hidden by the
        // later one.
        throw CaptureArtifactCleanupError(primary, std::current_exception(), staged);
    }
    std::rethrow_exception(primary);
}

void VideoWriter::append(const platform::graphics::Image& image) {
    startIfNeeded();
    // Taken after startIfNeeded, so starting the encoder does not use up the two seconds allowed
    // for this frame.
    const auto deadline = ElementDetectionClock::instantAfter(clock_->now(), 2.0);
    // Polls every 5 ms, about 400 times at most before the timeout. Cancellation and a stopped
    // encoder are tested before the deadline, so they are reported as themselves and not as a
    // timeout.
    while (!writer_->isReadyForMoreMediaData()) {
        platform::checkCancellation();
        const auto status = writer_->status();
        if (status == VideoFileWriter::Status::failed || status == VideoFileWriter::Status::cancelled) {
            rethrowWriterError("Video writer stopped accepting frames");
        }
        const auto now = clock_->now();
        if (now >= deadline)
            throw TovikError::captureTimeout();
        clock_->sleepUntil(now + std::chrono::milliseconds(5));
    }
    const auto at = presentationTime(frameDuration_, frameIndex_);
    if (!at)
        throw TovikError::captureFailed("Failed to append a video frame");
    if (!writer_->append(image, *at))
        rethrowWriterError("Failed to append a video frame");
    // Advances only after the frame was accepted, so a failed append leaves no gap in the
    // timeline.
    ++frameIndex_;
}

std::optional<platform::media::MediaTime>
VideoWriter::presentationTime(platform::media::MediaTime frameDuration, std::int64_t frameIndex) {
    if (frameIndex < 0 || frameIndex >= videoMaximumFrameIndex)
        return std::nullopt;
    // At 30 frames per second the duration is 1/30 s, so index 45 is shown at 45/30 = 1.5 s.
    const auto time = frameDuration * frameIndex;
    if (!time.isNumeric())
        return std::nullopt;
    return time;
}

CaptureVideoArtifactCustody VideoWriter::finish(const std::function<void()>& beforeCustodyValidation,
                                                const std::function<void()>& afterPublication) {
    platform::checkCancellation();
    // A writer that never started has no file to finish, and none is touched.
    if (writer_->status() == VideoFileWriter::Status::unknown)
        throw TovikError::captureFailed("Failed to finalize video");
    if (writer_->status() != VideoFileWriter::Status::completed) {
        auto finished = platform::OneShot<bool>::make();
        // The callback holds its own copy of the one-shot, so it can still deliver after a
        // cancelled wait has left this function.
        writer_->finishWriting([finished] { finished->deliver(true); });
        try {
            // There is no time limit here; the wait ends by delivery or by cancellation.
            finished->waitForDelivery(platform::Deadline::never());
        } catch (const platform::CancellationError&) {
            writer_->cancelWriting();
            throw;
        }
        platform::checkCancellation();
    }
    // The callback says only that the encoder has ended, not that it succeeded; the status decides
    // that.
    if (writer_->status() != VideoFileWriter::Status::completed)
        rethrowWriterError("Failed to finalize video");
    if (finalCustody_)
        return *finalCustody_;
    // Also reached when finish is called again after a failed validation or publication, because
    // the descriptor was closed then.
    if (custodyDescriptor_ < 0 || !admittedIdentity_) {
        throw TovikError::fileIOError("Video writer output custody is unavailable");
    }

    try {
        if (beforeCustodyValidation)
            beforeCustodyValidation();
        platform::checkCancellation();
        // The result is dropped on purpose: this pass keeps a bad file from being published, and
        // the custody returned must name the published path.
        CaptureArtifactIntegrityValidator::videoCustody(custodyDescriptor_, stagedPath(),
                                                        admittedIdentity_->device, admittedIdentity_->inode);
        try {
            publishStagedOutput();
        } catch (...) {
            const std::exception_ptr publication = std::current_exception();
            try {
                // Handles both halves of a failed publication: a refused rename leaves the file
                // staged, while a staging directory that could not be removed means it is already
                // published.
                abortAndRemovePartialOutput();
            } catch (...) {
                throw CaptureArtifactCleanupError(publication, std::current_exception(), stagedPath());
            }
            throw;
        }
        if (afterPublication)
            afterPublication();
        platform::checkCancellation();
        // Checks again through the same descriptor, now against the published path. If this,
        // afterPublication or the cancellation check throws, the video stays published until the
        // caller runs abortAndRemovePartialOutput.
        finalCustody_ = CaptureArtifactIntegrityValidator::videoCustody(
            custodyDescriptor_, publishedPath_, admittedIdentity_->device, admittedIdentity_->inode);
    } catch (...) {
        closeCustodyDescriptor();
        throw;
    }
    closeCustodyDescriptor();
    return *finalCustody_;
}

void VideoWriter::publishStagedOutput() {
    if (!renameWithoutReplacing(stagedPath(), publishedPath_)) {
        throw TovikError::fileIOError(
            "Video output could not be published without replacing an existing file: " + publishedPath_);
    }
    // Must be set before the directory removal that may throw; otherwise the abort that follows
    // would look for the file at its staged path.
    outputWasPublished_ = true;
    if (!removeStagingDirectoryIfEmpty(stagingDirectory_)) {
        throw TovikError::fileIOError("Video staging directory could not be removed safely: " +
                                      stagingDirectory_.url);
    }
}

void VideoWriter::abortAndRemovePartialOutput() {
    const auto status = writer_->status();
    if (status == VideoFileWriter::Status::writing || status == VideoFileWriter::Status::unknown) {
        writer_->cancelWriting();
    }
    closeCustodyDescriptor();
    if (admittedIdentity_ && outputWasPublished_) {
        // The published video goes by way of a staging directory of its own, locked as the
        // recording's was: a kill before its removal leaves it to the next writer's sweep, never
        // beside the caller's path. Without one (no room, no descriptor) it is set aside there.
        try {
            stagingDirectory_ = createStagingDirectory(publishedPath_);
        } catch (...) {
            stagingDirectory_ = StagingDirectory{};
        }
    }
    const StagingDirectory staging = stagingDirectory_;
    // Runs on every way out, exceptions included. It removes only an empty directory, so a file
    // that could not be deleted is kept.
    const auto removeStaging = platform::ScopeExit([staging] { removeStagingDirectoryIfEmpty(staging); });
    // No admitted identity means there is no file this writer can prove to be its own, so none is
    // deleted.
    if (!admittedIdentity_)
        return;

    const std::string source = outputWasPublished_ ? publishedPath_ : stagedPath();
    // For example, a staged video.mp4 becomes .video.mp4.<UUID>.failed; the random part keeps
    // repeated aborts from colliding.
    const std::string quarantineName =
        "." + platform::fs::lastPathComponent(source) + "." + platform::UUID::random().uuidString() + ".failed";
    const std::string quarantine =
        platform::fs::join(staging.url.empty() ? platform::fs::deletingLastPathComponent(source) : staging.url,
                           quarantineName);
    int failure = 0;
    // The file is moved first and checked afterwards, so the check and the unlink both use the
    // quarantine name, and a new file appearing at the source path cannot be deleted by mistake.
    if (!renameWithoutReplacing(source, quarantine, &failure)) {
        // Nothing at the source means there is nothing left to remove, which counts as success; a
        // repeated abort ends here.
        if (failure == ENOENT)
            return;
        throw TovikError::fileIOError("Failed to quarantine incomplete video output at " + source);
    }
    std::optional<OutputIdentity> quarantined;
    try {
        quarantined = identity(quarantine);
    } catch (const platform::Error&) {
        quarantined.reset();
    }
    // An unreadable identity is treated like a wrong one: the file is moved back, again without
    // replacing anything, and the abort fails.
    if (!quarantined || *quarantined != *admittedIdentity_) {
        renameWithoutReplacing(quarantine, source);
        throw TovikError::fileIOError("Incomplete video output identity changed before cleanup at " + source);
    }
    if (::unlink(quarantine.c_str()) != 0) {
        const auto error = std::make_exception_ptr(platform::PosixError::fromErrno("unlink", quarantine));
        if (isMissingOutputError(error))
            return;
        // Puts the file back under its known name, so the path in the error is where to look for
        // it.
        renameWithoutReplacing(quarantine, source);
        const std::string reason =
            CaptureDiagnosticSanitizer::sanitize(platform::localizedDescriptionOf(error), 512)
                .value_or("unknown error");
        throw TovikError::fileIOError("Failed to remove incomplete video output at " + source + ": " +
                                      reason);
    }
}

} // namespace tovik::automation
