// What can fail after an observation's screenshot bytes exist, in the order an inspect meets it,
// and so what a screenshot must wait for before it takes the name the caller gave it:
//  1. encoding (JPEG), the hidden file's folder, its create, write and sync (a full disk);
//  2. the annotated copy: decoding, drawing, encoding, its own hidden file;
//  3. the snapshot's copy of the screenshot and of its annotation in the host's store (a full
//     disk, a link at `tovik-see`), and the detection result stored beside it;
//  4. the evidence policy's refusal, cancellation, and the answer's claim against its deadline
//     (a caller already told it timed out never gets the file);
//  5. the publication of the snapshot: the desktop watermark's records and their lock;
//  6. the observation service's own reply, the content digest over the files, the bridge's
//     check of the reply against the request;
//  7. the signed receipt and its archive (a full disk), and the encoding of the reply;
//  8. allocation and thread starts at any step before, and a throw before any release.
// So every file is written under a hidden name (ObservationOutputFile) and handed to the
// placement the answer's owner bound (ObservationOutputPlacement): the observation service
// places once the snapshot is published and the answer claimed, the bridge once the reply is
// signed and encoded. Any exit before that removes the hidden file and the folders made for it.
// Who else could have written at the name meanwhile is looked at again when the file moves: a
// file or link of the user is replaced, anything else refused as it was before writing.

#include "TovikAutomationKit/DesktopObservationPipeline/ObservationOutputWriter.hpp"

#include <cerrno>
#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationResult.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationOutputPathResolver.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationOutputPlacement.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureCoordinateContext.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotScreenshotRequest.hpp"
#include "TovikFoundation/SharedVocabulary/SnapshotReference.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

constexpr double kObservationJPEGQuality = 0.92;

// Where a store reads the file named `path` now: a store that copies it reads the hidden file it
// stands in until placed; one that keeps the name finds the file there once it is placed.
std::string storedSource(const std::string& path, const ObservationOutputWriter::StagedFiles& staged,
                         const SnapshotManagerProtocol& store) {
    if (!store.copiesScreenshotArtifactsIntoStorage())
        return path;
    for (const auto& file : staged)
        if (file->path() == path)
            return file->stagedPath();
    return path;
}

// Either the value or, when absent, the fallback, field by field.
template <typename T> std::optional<T> either(const std::optional<T>& first, const std::optional<T>& second) {
    return first ? first : second;
}

} // namespace

ObservationOutputWriter::ObservationOutputWriter(
    std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
    std::shared_ptr<ObservationAnnotationRenderer> annotationRenderer,
    std::shared_ptr<const platform::WallClock> wallClock, std::optional<std::string> homeDirectory,
    std::optional<std::string> temporaryDirectory, std::uint32_t userID)
    : snapshotManager_(std::move(snapshotManager)), annotationRenderer_(std::move(annotationRenderer)),
      wallClock_(std::move(wallClock)), homeDirectory_(std::move(homeDirectory)),
      temporaryDirectory_(std::move(temporaryDirectory)), userID_(userID) {}

std::string ObservationOutputWriter::timestamp() const {
    const std::int64_t milliseconds = wallClock_->now().millisecondsSince1970Floor().value_or(0);
    std::int64_t seconds = milliseconds / 1000;
    std::int64_t fraction = milliseconds % 1000;
    if (fraction < 0) {
        fraction += 1000;
        --seconds;
    }
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (::localtime_r(&time, &local) == nullptr)
        local = std::tm{};
    return fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}_{:03}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, fraction);
}

platform::Url ObservationOutputWriter::outputURL(const std::optional<std::string>& path,
                                                 ImageFormat format) const {
    const std::string extension = format == ImageFormat::jpg ? "jpg" : "png";
    return ObservationOutputPathResolver::resolve(
        path, format, [&] { return "tovik-observation-" + timestamp() + "." + extension; }, false,
        homeDirectory_, temporaryDirectory_);
}

platform::Bytes ObservationOutputWriter::encodedImageData(const CaptureResult& capture, ImageFormat format) {
    switch (format) {
    case ImageFormat::png:
        return capture.imageData;
    case ImageFormat::jpg:
        break;
    }
    try {
        if (const auto image = capture.decodedImage())
            return platform::graphics::encodeJPEG(*image, kObservationJPEGQuality);
    } catch (const platform::Error&) {
        // Reported below as the conversion's failure.
    }
    throw TovikError::captureFailed("Failed to convert screenshot to JPEG");
}

void ObservationOutputWriter::record(std::vector<ObservationSpan>& into, const std::string& operation,
                                     const std::function<void()>& step) {
    const auto started = platform::ContinuousClock::now();
    step();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(platform::ContinuousClock::now() - started);
    into.push_back(ObservationSpan{operation, static_cast<double>(elapsed.count()) / 1e6, {}});
}

std::optional<std::string>
ObservationOutputWriter::writeRawScreenshotIfNeeded(const CaptureResult& capture,
                                                    const DesktopObservationOutputOptions& options,
                                                    StagedFiles& staged) {
    if (!options.saveRawScreenshot && !options.saveAnnotatedScreenshot && !options.saveSnapshot)
        return std::nullopt;
    // A file call would end the path at the NUL and write somewhere else.
    if (options.path && options.path->find('\0') != std::string::npos)
        throw platform::PosixError(EINVAL, "open");
    const std::string target = outputURL(options.path, options.format).path();
    staged.push_back(ObservationOutputFile::stage(target, encodedImageData(capture, options.format), userID_));
    return target;
}

std::optional<std::string> ObservationOutputWriter::writeAnnotatedScreenshot(const std::string& rawPath,
                                                                          const ElementDetectionResult& elements,
                                                                          StagedFiles& staged) {
    // The raw screenshot is read where it stands now: hidden while it is this write's own.
    std::string source = rawPath;
    for (const auto& file : staged)
        if (file->path() == rawPath)
            source = file->stagedPath();
    platform::Bytes screenshot;
    try {
        screenshot = platform::fs::readFileCapped(source, DesktopObservationResult::maximumArtifactBytes);
    } catch (const platform::Error&) {
        // Told by the renderer as a screenshot that does not load, naming the raw file.
    }
    const auto png = annotationRenderer_->renderAnnotatedPNG(screenshot, rawPath, elements);
    if (!png)
        return std::nullopt;
    const std::string target = annotatedScreenshotPath(rawPath);
    staged.push_back(ObservationOutputFile::stage(target, *png, userID_));
    return target;
}

void ObservationOutputWriter::writeScreenshotFile(const std::string& path, const platform::Bytes& bytes,
                                                  std::uint32_t userID) {
    ObservationOutputFile::stage(path, bytes, userID)->place();
}

std::optional<std::string> ObservationOutputWriter::writeSnapshotIfNeeded(
    const std::optional<std::string>& rawPath, const std::optional<std::string>& annotatedPath,
    const CaptureResult& capture, const std::optional<ElementDetectionResult>& elements,
    const DesktopObservationOutputOptions& options, const StagedFiles& staged) {
    if (!options.saveSnapshot || !snapshotManager_ || !rawPath)
        return std::nullopt;
    const std::optional<std::string> snapshotID =
        options.snapshotID ? options.snapshotID
                           : (elements ? std::optional<std::string>(elements->snapshotId) : std::nullopt);
    if (!snapshotID)
        return std::nullopt;

    const WindowContext context =
        elements && elements->metadata.windowContext ? *elements->metadata.windowContext : WindowContext();
    const std::optional<ServiceApplicationInfo>& application = capture.metadata.applicationInfo();
    const std::optional<ServiceWindowInfo>& window = capture.metadata.windowInfo();
    SnapshotScreenshotRequest request;
    request.snapshotId = *snapshotID;
    request.screenshotPath = storedSource(*rawPath, staged, *snapshotManager_);
    request.applicationBundleId =
        either(context.applicationBundleId, application ? application->bundleIdentifier : std::nullopt);
    request.applicationProcessId =
        either(context.applicationProcessId,
               application ? std::optional<std::int32_t>(application->processIdentifier) : std::nullopt);
    request.applicationName = either(
        context.applicationName, application ? std::optional<std::string>(application->name) : std::nullopt);
    request.windowTitle =
        either(context.windowTitle, window ? std::optional<std::string>(window->title) : std::nullopt);
    request.windowBounds =
        either(context.windowBounds, window ? std::optional<platform::Rect>(window->bounds) : std::nullopt);
    request.windowID =
        either(context.windowID, window ? std::optional<std::int64_t>(window->windowID) : std::nullopt);
    request.windowMutationIdentity =
        either(context.windowMutationIdentity, window ? window->mutationIdentity : std::nullopt);
    request.captureCoordinateContext = CaptureCoordinateContext(capture.metadata, *snapshotID);
    snapshotManager_->storeScreenshot(request);

    if (elements) {
        ElementDetectionResult stored = *elements;
        stored.snapshotId = *snapshotID;
        stored.screenshotPath = *rawPath;
        snapshotManager_->storeDetectionResult(*snapshotID, stored);
    }
    if (annotatedPath)
        snapshotManager_->storeAnnotatedScreenshot(*snapshotID, storedSource(*annotatedPath, staged, *snapshotManager_));
    return snapshotID;
}

DesktopObservationOutputWriteResult
ObservationOutputWriter::write(const CaptureResult& capture,
                               const std::optional<ElementDetectionResult>& elements,
                               const DesktopObservationOutputOptions& options) {
    return platform::MainActor::run([&] {
        std::vector<ObservationSpan> spans;
        // Removed, each with the folders made for it, on any throw before they are handed on.
        StagedFiles staged;
        const platform::ScopeExit removeUnplaced([&staged]() noexcept { ObservationOutputFile::discardAll(staged); });
        std::optional<std::string> rawPath;
        record(spans, "output.raw.write", [&] { rawPath = writeRawScreenshotIfNeeded(capture, options, staged); });
        if (!rawPath)
            rawPath = capture.savedPath;

        std::optional<std::string> annotatedPath;
        if (options.saveAnnotatedScreenshot) {
            record(spans, "annotation.render", [&] {
                if (rawPath && elements)
                    annotatedPath = writeAnnotatedScreenshot(*rawPath, *elements, staged);
            });
        }

        std::optional<std::string> published;
        if (options.saveSnapshot) {
            record(spans, "snapshot.write", [&] {
                published = writeSnapshotIfNeeded(rawPath, annotatedPath, capture, elements, options, staged);
            });
        }

        // Whoever gives the answer places the files once it is sure; without one, the write is
        // the whole answer.
        if (const auto placement = ObservationOutputPlacement::current()) {
            for (auto& file : staged)
                placement->hold(std::move(file));
        } else {
            for (const auto& file : staged)
                file->place();
        }
        return DesktopObservationOutputWriteResult{DesktopObservationFiles{rawPath, annotatedPath, published},
                                                   std::move(spans)};
    });
}

std::optional<ObservationSnapshotReservation>
ObservationOutputWriter::reserveSnapshotIfNeeded(const DesktopObservationOutputOptions& options) {
    return platform::MainActor::run([&]() -> std::optional<ObservationSnapshotReservation> {
        if (!options.saveSnapshot || options.snapshotID || !snapshotManager_)
            return std::nullopt;
        if (!snapshotManager_->supportsProducerBoundSnapshotReferences() ||
            !snapshotManager_->supportsImplicitLatestSnapshotInvalidation())
            throw SnapshotError::storageError(
                "This snapshot manager cannot reserve a producer-bound observation until publication");
        const platform::Date observationStartedAt = wallClock_->now();
        const std::string snapshotID = snapshotManager_->createSnapshot(observationStartedAt);
        const auto cleaningAfterRefusal = [&] {
            try {
                snapshotManager_->cleanSnapshot(snapshotID);
            } catch (const platform::Error&) {
                // The refusal below is what the caller needs to know.
            }
        };
        if (!SnapshotReference::make(snapshotID)) {
            cleaningAfterRefusal();
            throw SnapshotError::invalidSnapshotReference(snapshotID);
        }
        if (!snapshotManager_->ownsSnapshot(snapshotID)) {
            cleaningAfterRefusal();
            throw SnapshotError::storageError(
                "The snapshot manager did not retain ownership of its observation reservation");
        }
        return ObservationSnapshotReservation{snapshotID, observationStartedAt};
    });
}

void ObservationOutputWriter::publishReservedSnapshot(const ObservationSnapshotReservation& reservation) {
    platform::MainActor::run([&] {
        if (!snapshotManager_)
            throw SnapshotError::storageError(
                "The snapshot manager disappeared before observation publication");
        (void)snapshotManager_->invalidateImplicitLatestSnapshot(reservation.observationStartedAt,
                                                                 reservation.snapshotID, wallClock_->now());
        if (!snapshotManager_->ownsSnapshot(reservation.snapshotID))
            throw SnapshotError::snapshotNotFound();
    });
}

void ObservationOutputWriter::cleanReservedSnapshot(const std::string& snapshotID) {
    platform::MainActor::run([&] {
        if (snapshotManager_)
            snapshotManager_->cleanSnapshot(snapshotID);
    });
}

} // namespace tovik::automation
