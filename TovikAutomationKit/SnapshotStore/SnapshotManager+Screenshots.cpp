/*
 * Copies raw and annotated images into a snapshot's directory while keeping its record in step,
 * and begins and finishes mutation leases. Both store methods load the record, edit a copy, open
 * the directory and hand both versions to publishScreenshot. That routine stages the image under a
 * temporary name and then orders the rename and the record save so that a saved record names a
 * file that stands. File failures on the way are reported as CaptureError with a prefix chosen by
 * the caller.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Core/Files/Rename.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotPublicationBinding.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

namespace tovik::automation {

namespace {

constexpr std::string_view kRawScreenshotName = "raw.png";
constexpr std::string_view kAnnotatedScreenshotName = "annotated.png";

// Fills only an empty field, so a record created by another process keeps that process as its
// creator.
void markCreator(UIAutomationSnapshot& record) {
    if (!record.creatorProcessId)
        record.creatorProcessId = static_cast<std::int32_t>(::getpid());
}

// Only ENOENT means that the name is free. Other failures are rethrown, since taking them for
// absence would send the caller down the first-screenshot path.
bool screenshotEntryExists(const platform::fs::UniqueFd& directory, const std::string& name) {
    try {
        (void)platform::fs::statusAt(directory.get(), name);
        return true;
    } catch (const platform::PosixError& error) {
        if (error.errorNumber() == ENOENT)
            return false;
        throw;
    }
}

platform::fs::UniqueFd openSnapshotDirectory(const std::string& directory, std::string_view copyFailureText) {
    try {
        return platform::fs::openDirectory(directory);
    } catch (const platform::Error& error) {
        throw CaptureError::fileIOError(std::string(copyFailureText) + error.localizedDescription());
    }
}

} // namespace

// Called just before the step it names. Several calls sit inside the try blocks of that step, so a
// platform error thrown by the seam takes the same path as a real failure there.
void SnapshotManager::screenshotStep(ScreenshotStep step) const {
    if (screenshotStepSeam_)
        screenshotStepSeam_(step);
}

std::string SnapshotManager::stageScreenshot(const platform::fs::UniqueFd& directory,
                                             const std::string& sourcePath, std::string_view destinationName,
                                             std::string_view missingText,
                                             std::string_view copyFailureText) const {
    // One absolute form serves both the open and the messages, so an error shows the path that was
    // tried.
    const auto source = platform::fs::absoluteStandardizedPath(sourcePath);
    // One open of the source that follows no link and never waits for a FIFO's writer; the
    // copy reads that descriptor, so a source that is the snapshot's own file survives.
    platform::fs::UniqueFd sourceFd;
    try {
        sourceFd = platform::fs::openRegularSourceFile(source);
    } catch (const platform::fs::UnsafeFileError&) {
        throw CaptureError::fileIOError("Snapshot artifact is not a regular file: " + source);
    } catch (const platform::PosixError& error) {
        // ENOTDIR counts as missing too: a parent of the path is not a directory, so no such file
        // can exist there.
        if (error.errorNumber() == ENOENT || error.errorNumber() == ENOTDIR)
            throw CaptureError::fileIOError(std::string(missingText) + source);
        throw CaptureError::fileIOError(std::string(copyFailureText) + error.localizedDescription());
    }
    try {
        screenshotStep(ScreenshotStep::copying);
        // Attempts run from 0 to 8, so up to nine names are tried. When the ninth is refused, the
        // EEXIST error is thrown and the handler below turns it into a CaptureError.
        for (int attempt = 0;; ++attempt) {
            std::string staged = platform::fs::hiddenTemporaryName(
                destinationName, platform::fs::nameLimitOf(directory.get()));
            // A false result leads to another name. The noReplace mode keeps a colliding name from
            // overwriting a file that another writer has staged.
            if (platform::fs::copyFileAtomicallyAt(sourceFd.get(), source, directory.get(), staged,
                                                   platform::fs::RenameMode::noReplace))
                return staged;
            if (attempt >= 8)
                throw platform::PosixError(EEXIST, "rename", staged);
        }
    } catch (const platform::Error& error) {
        throw CaptureError::fileIOError(std::string(copyFailureText) + error.localizedDescription());
    }
}

void SnapshotManager::publishScreenshot(const std::string& snapshotId, const std::string& directoryURL,
                                        const platform::fs::UniqueFd& directory,
                                        const std::string& sourcePath, std::string_view destinationName,
                                        std::string_view missingText, std::string_view copyFailureText,
                                        const UIAutomationSnapshot& loaded,
                                        const UIAutomationSnapshot& updated) {
    // Staged before anything visible changes: if the copy fails, the earlier image and the record
    // are as they were.
    const std::string staged =
        stageScreenshot(directory, sourcePath, destinationName, missingText, copyFailureText);
    const std::string destination(destinationName);
    bool placed = false;
    // Once placed is true the staged name has been renamed away and there is nothing to unlink. On
    // the other exits, by return or exception, the temporary file is removed.
    const auto removeStaged = platform::ScopeExit([&] {
        if (!placed)
            ::unlinkat(directory.get(), staged.c_str(), 0);
    });
    const auto copyFailure = [&](const platform::Error& error) {
        return CaptureError::fileIOError(std::string(copyFailureText) + error.localizedDescription());
    };
    platform::fs::FileStatus stagedFile;
    try {
        // Taken before the rename, this status identifies the file later, when it may have to be
        // removed under its final name.
        stagedFile = platform::fs::statusAt(directory.get(), staged);
        // Nothing there yet (a first screenshot): placed first, so the record saved next names a
        // file that stands; a failed save takes it away again.
        if (!screenshotEntryExists(directory, destination)) {
            screenshotStep(ScreenshotStep::placing);
            try {
                platform::fs::renameAt(directory.get(), staged, directory.get(), destination,
                                       platform::fs::RenameMode::noReplace);
                placed = true;
            } catch (const platform::PosixError& error) {
                // Another store placed one meanwhile: it is replaced after the save, as any.
                if (error.errorNumber() != EEXIST)
                    throw;
            }
        }
    } catch (const platform::Error& error) {
        throw copyFailure(error);
    }
    // Errors of the save pass on unchanged; only failures of staging and placing get the copy
    // prefix.
    try {
        screenshotStep(ScreenshotStep::savingRecord);
        snapshotActor_->saveSnapshot(snapshotId, updated, directoryURL);
    } catch (...) {
        // Removes the file only if it is still the one placed by this call. Another store may have
        // replaced it under the same name since, and that newer file has to stay.
        if (placed)
            (void)platform::fs::removeIfSameFile(directory.get(), destination, stagedFile);
        throw;
    }
    if (placed)
        return;
    // The earlier file stayed until now, named by the earlier record; a kill from here on leaves
    // the new record naming it, a file that stands.
    try {
        screenshotStep(ScreenshotStep::placing);
        platform::fs::renameAt(directory.get(), staged, directory.get(), destination,
                               platform::fs::RenameMode::replace);
        placed = true;
    } catch (const platform::Error& error) {
        // The saved record already describes the new image, which did not arrive, so the record as
        // loaded is written back.
        try {
            screenshotStep(ScreenshotStep::restoringRecord);
            snapshotActor_->saveSnapshot(snapshotId, loaded, directoryURL);
        } catch (const platform::Error& restoring) {
            // The new record names the earlier file, which still stands.
            logger_.error("Snapshot record could not be restored after a failed screenshot placement: {}",
                          restoring.localizedDescription());
        }
        // The placement error is the one reported, even when restoring the record failed as well.
        throw copyFailure(error);
    }
}

void SnapshotManager::storeScreenshot(const SnapshotScreenshotRequest& request) {
    platform::MainActor::run([&] {
        const auto directory = requireOwnedSnapshotURL(request.snapshotId);
        // Checked before the load, so a request with a refused context leaves record and files
        // untouched.
        SnapshotPublicationBinding::validate(request.snapshotId, std::nullopt,
                                             request.captureCoordinateContext);
        const auto loaded = requireLoadedSnapshot(request.snapshotId, directory);
        postLoadBarrier_();
        // The loaded record is kept unedited, because publishScreenshot writes it back when the
        // final rename fails.
        auto record = loaded;
        markCreator(record);
        request.applyTo(record, platform::fs::join(directory, kRawScreenshotName), now());
        // The open descriptor is used for staging, placing and removing, so these steps act on one
        // directory even if its path changes meanwhile.
        const auto directoryFd =
            openSnapshotDirectory(directory, "Failed to copy screenshot to snapshot storage: ");
        publishScreenshot(request.snapshotId, directory, directoryFd, request.screenshotPath,
                          kRawScreenshotName, "Screenshot missing at ",
                          "Failed to copy screenshot to snapshot storage: ", loaded, record);
        // The record no longer names the earlier annotation; one left behind goes with the
        // snapshot's directory.
        try {
            screenshotStep(ScreenshotStep::removingAnnotation);
            const std::string annotated(kAnnotatedScreenshotName);
            // ENOENT is the normal case of a snapshot without an annotation. Other failures are
            // only logged, since the new screenshot and its record are already in place.
            if (::unlinkat(directoryFd.get(), annotated.c_str(), 0) != 0 && errno != ENOENT)
                throw platform::PosixError::fromErrno("unlink", platform::fs::join(directory, annotated));
        } catch (const platform::Error& error) {
            logger_.error("Earlier annotated screenshot could not be removed: {}",
                          error.localizedDescription());
        }
    });
}

void SnapshotManager::storeAnnotatedScreenshot(const std::string& snapshotId,
                                               const std::string& annotatedScreenshotPath) {
    platform::MainActor::run([&] {
        const auto directory = requireOwnedSnapshotURL(snapshotId);
        const auto loaded = requireLoadedSnapshot(snapshotId, directory);
        postLoadBarrier_();
        auto record = loaded;
        markCreator(record);
        // Names the final file, not the staged one; publishScreenshot sees to it that something
        // stands under that name before the record is saved.
        record.annotatedPath = platform::fs::join(directory, kAnnotatedScreenshotName);
        record.lastUpdateTime = now();
        const auto directoryFd =
            openSnapshotDirectory(directory, "Failed to copy annotated screenshot to snapshot storage: ");
        publishScreenshot(snapshotId, directory, directoryFd, annotatedScreenshotPath,
                          kAnnotatedScreenshotName, "Annotated screenshot missing at ",
                          "Failed to copy annotated screenshot to snapshot storage: ", loaded, record);
    });
}

SnapshotMutationLease SnapshotManager::beginSnapshotMutation(const std::string& snapshotId) {
    // The directory is resolved before beginMutation is entered, so an unknown snapshot throws
    // without a lease being begun.
    return platform::MainActor::run(
        [&] { return snapshotActor_->beginMutation(snapshotId, requireOwnedSnapshotURL(snapshotId)); });
}

void SnapshotManager::finishSnapshotMutation(const SnapshotMutationLease& lease,
                                             bool requiresFreshObservation) {
    platform::MainActor::run([&] {
        // The directory is looked up again from the id in the lease, so finishing throws
        // snapshotNotFound if the snapshot was removed in between.
        snapshotActor_->finishMutation(lease, requiresFreshObservation,
                                       requireOwnedSnapshotURL(lease.snapshotId));
    });
}

} // namespace tovik::automation
