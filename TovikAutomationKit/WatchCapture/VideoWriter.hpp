#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "Platform/Media/VideoFileWriter.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureVideoArtifactCustody.hpp"

namespace tovik::automation {

// Writes the frames of a watch capture as one H.264 MPEG-4 file at a path the caller chose,
// without ever writing that path directly: the video is encoded in a private staging directory
// beside it, bound at its first frame to the exact file created (device and inode) through a
// descriptor held for the whole recording, validated through it, and moved into place by a
// rename that replaces nothing. An abort removes only the file this writer created, proven by
// its identity; nothing else at the path is ever overwritten or deleted.
//
// The writer holds a `flock` on its staging directory for as long as it lives, so a staging
// directory nobody holds is one a writer left when its process was killed: each new writer
// removes those of its user beside its own path before it makes its own. An abort after the
// publication parks the published video in a new staging directory before removing it.
//
// Calling order: construct; `append` once per frame; then `finish` or
// `abortAndRemovePartialOutput`. Used by one task at a time.
class VideoWriter {
public:
    // A file's identity, with the full 64-bit device number.
    struct OutputIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        friend bool operator==(const OutputIdentity&, const OutputIdentity&) = default;
    };

    struct StagingDirectory {
        std::string url;
        OutputIdentity identity;
    };

    // Opens the staged file for custody; -1 on failure.
    using CustodyDescriptorOpener = std::function<std::int32_t(const std::string& path)>;
    // Makes the encoder over the staged file (the platform's H.264 writer by default).
    using FileWriterFactory = std::function<std::shared_ptr<platform::media::VideoFileWriter>(
        const std::string& path, std::int64_t width, std::int64_t height, std::int32_t framesPerSecond)>;

    // The opener used unless one is given: read-only, no-follow, non-blocking, close-on-exec.
    static CustodyDescriptorOpener defaultCustodyDescriptorOpener();
    static FileWriterFactory defaultFileWriterFactory();

    // Throws TovikError.invalidInput for a rate that is not finite or whose whole part exceeds
    // 2,147,483,647, and fileIOError when something exists at `outputPath`, before anything is
    // created. The frame rate's whole part (at least 1) is the encoded rate.
    VideoWriter(const std::string& outputPath, std::int64_t width, std::int64_t height, double fps,
                CustodyDescriptorOpener custodyDescriptorOpener = defaultCustodyDescriptorOpener(),
                FileWriterFactory fileWriterFactory = defaultFileWriterFactory(),
                std::shared_ptr<const ElementDetectionClock> clock = ElementDetectionClock::continuous());
    // Closes a held descriptor and removes the staging directory when it is empty.
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Starts the writer on the first call, waits up to 2 s of the clock for the encoder to take
    // more (TovikError.captureTimeout), and queues the frame.
    void append(const platform::graphics::Image& image);

    // Ends the video, validates it through the held descriptor, publishes it and returns its
    // custody; a finished writer returns the same custody again. Cancelling the caller cancels
    // writing.
    CaptureVideoArtifactCustody finish(const std::function<void()>& beforeCustodyValidation = {},
                                       const std::function<void()>& afterPublication = {});

    // Removes the admitted output (staged or published) after proving it is the file created
    // here, then the empty staging directory.
    void abortAndRemovePartialOutput();

    void startIfNeeded();

    // When the frame of `frameIndex` is shown: nothing from index 2,147,483,647 on, or when the
    // time does not fit.
    static std::optional<platform::media::MediaTime>
    presentationTime(platform::media::MediaTime frameDuration, std::int64_t frameIndex);

    const std::string& publishedPath() const { return publishedPath_; }
    const StagingDirectory& stagingDirectory() const { return stagingDirectory_; }
    std::string stagedPath() const;
    platform::media::MediaTime frameDuration() const { return frameDuration_; }
    std::int64_t frameIndex() const { return frameIndex_; }

private:
    void publishStagedOutput();
    void closeCustodyDescriptor();
    [[noreturn]] void rethrowWriterError(const char* fallback) const;

    // Makes the staging directory and takes its lock.
    StagingDirectory createStagingDirectory(const std::string& beside);
    // Removes, with what they hold, the staging directories in `parent` of this user that no
    // living writer holds. Never fails: what cannot be judged or removed stays.
    static void removeAbandonedStagingDirectories(const std::string& parent) noexcept;
    static void requireAbsent(const std::string& path);
    static OutputIdentity identity(const std::string& path);
    static bool removeStagingDirectoryIfEmpty(const StagingDirectory& directory);
    static bool isMissingOutputError(const std::exception_ptr& error);

    std::shared_ptr<platform::media::VideoFileWriter> writer_;
    platform::media::MediaTime frameDuration_;
    std::int64_t frameIndex_ = 0;
    std::string publishedPath_;
    StagingDirectory stagingDirectory_;
    CustodyDescriptorOpener custodyDescriptorOpener_;
    std::int32_t custodyDescriptor_ = -1;
    std::optional<OutputIdentity> admittedIdentity_;
    bool outputWasPublished_ = false;
    std::optional<CaptureVideoArtifactCustody> finalCustody_;
    std::shared_ptr<const ElementDetectionClock> clock_;
    // The staging directory's own descriptor, locked for the writer's whole life; released only
    // after the directory is gone.
    platform::fs::UniqueFd stagingLock_;
};

} // namespace tovik::automation
