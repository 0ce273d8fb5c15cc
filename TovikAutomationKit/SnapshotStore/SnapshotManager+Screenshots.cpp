#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotPublicationBinding.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

namespace tovik::automation {

namespace {

constexpr std::string_view kRawScreenshotName = "raw.png";
constexpr std::string_view kAnnotatedScreenshotName = "annotated.png";

void markCreator(UIAutomationSnapshot& record) {
    if (!record.creatorProcessId)
        record.creatorProcessId = static_cast<std::int32_t>(::getpid());
}

} // namespace

void SnapshotManager::placeScreenshot(const std::string& directoryURL, const std::string& sourcePath,
                                      std::string_view destinationName, std::string_view missingText,
                                      std::string_view copyFailureText) const {
    const auto source = platform::fs::absoluteStandardizedPath(sourcePath);
    // One open of the source that follows no link and never waits for a FIFO's writer; the
    // copy reads that descriptor, so a source that is the snapshot's own file survives.
    platform::fs::UniqueFd sourceFd;
    try {
        sourceFd = platform::fs::openRegularSourceFile(source);
    } catch (const platform::fs::UnsafeFileError&) {
        throw CaptureError::fileIOError("Snapshot artifact is not a regular file: " + source);
    } catch (const platform::PosixError& error) {
        if (error.errorNumber() == ENOENT || error.errorNumber() == ENOTDIR)
            throw CaptureError::fileIOError(std::string(missingText) + source);
        throw CaptureError::fileIOError(std::string(copyFailureText) + error.localizedDescription());
    }
    // Copied through a hidden temporary renamed over the destination: a failed copy leaves the
    // earlier file (which the record still names) in place.
    try {
        const auto directoryFd = platform::fs::openDirectory(directoryURL);
        platform::fs::copyFileAtomicallyAt(sourceFd.get(), source, directoryFd.get(),
                                           std::string(destinationName), platform::fs::RenameMode::replace);
    } catch (const platform::Error& error) {
        throw CaptureError::fileIOError(std::string(copyFailureText) + error.localizedDescription());
    }
}

void SnapshotManager::storeScreenshot(const SnapshotScreenshotRequest& request) {
    platform::MainActor::run([&] {
        const auto directory = requireOwnedSnapshotURL(request.snapshotId);
        SnapshotPublicationBinding::validate(request.snapshotId, std::nullopt,
                                             request.captureCoordinateContext);
        auto record = requireLoadedSnapshot(request.snapshotId, directory);
        postLoadBarrier_();
        markCreator(record);
        placeScreenshot(directory, request.screenshotPath, kRawScreenshotName, "Screenshot missing at ",
                        "Failed to copy screenshot to snapshot storage: ");
        const auto annotated = platform::fs::join(directory, kAnnotatedScreenshotName);
        if (::unlink(annotated.c_str()) != 0 && errno != ENOENT)
            throw platform::PosixError::fromErrno("unlink", annotated);
        request.applyTo(record, platform::fs::join(directory, kRawScreenshotName), now());
        snapshotActor_->saveSnapshot(request.snapshotId, record, directory);
    });
}

void SnapshotManager::storeAnnotatedScreenshot(const std::string& snapshotId,
                                               const std::string& annotatedScreenshotPath) {
    platform::MainActor::run([&] {
        const auto directory = requireOwnedSnapshotURL(snapshotId);
        auto record = requireLoadedSnapshot(snapshotId, directory);
        postLoadBarrier_();
        markCreator(record);
        placeScreenshot(directory, annotatedScreenshotPath, kAnnotatedScreenshotName,
                        "Annotated screenshot missing at ",
                        "Failed to copy annotated screenshot to snapshot storage: ");
        record.annotatedPath = platform::fs::join(directory, kAnnotatedScreenshotName);
        record.lastUpdateTime = now();
        snapshotActor_->saveSnapshot(snapshotId, record, directory);
    });
}

SnapshotMutationLease SnapshotManager::beginSnapshotMutation(const std::string& snapshotId) {
    return platform::MainActor::run(
        [&] { return snapshotActor_->beginMutation(snapshotId, requireOwnedSnapshotURL(snapshotId)); });
}

void SnapshotManager::finishSnapshotMutation(const SnapshotMutationLease& lease,
                                             bool requiresFreshObservation) {
    platform::MainActor::run([&] {
        snapshotActor_->finishMutation(lease, requiresFreshObservation,
                                       requireOwnedSnapshotURL(lease.snapshotId));
    });
}

} // namespace tovik::automation
