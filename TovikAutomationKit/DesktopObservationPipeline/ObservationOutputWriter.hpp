#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Core/Url.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationOutputOptions.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationOutputWriteResult.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationSpan.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationAnnotationRenderer.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationOutputFile.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationSnapshotReservation.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureResult.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManagerProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ImageFormat.hpp"

namespace tovik::automation {

// Writes what an observation saw (the raw screenshot, its annotated copy and the snapshot) and
// brackets the observation with a producer-bound snapshot reservation: reserved before capture,
// published after success, cleaned after failure. Every file step is timed. Bound to the main
// domain: every operation enters it, and store calls are awaited there one after another.
//
// Screenshots can show secrets: missing directories are created 0700 and the file is replaced
// atomically at 0600, never through a link at its name. A file takes its name only once the
// answer it belongs to is sure (ObservationOutputPlacement): until then it stands hidden beside
// it, and a failed answer leaves the name and its folders as they were.
class ObservationOutputWriter {
public:
    using StagedFiles = std::vector<std::unique_ptr<ObservationOutputFile>>;

    // Without a store no snapshot is reserved, published, stored or cleaned; files are still
    // written. Dates come from `wallClock`; `homeDirectory` (for "~") and `temporaryDirectory`
    // (for a blank path) default to the user's own, looked up when first needed; `userID` is the
    // user whose file or link at an output name may be replaced.
    ObservationOutputWriter(
        std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
        std::shared_ptr<ObservationAnnotationRenderer> annotationRenderer,
        std::shared_ptr<const platform::WallClock> wallClock = platform::WallClock::system(),
        std::optional<std::string> homeDirectory = std::nullopt,
        std::optional<std::string> temporaryDirectory = std::nullopt,
        std::uint32_t userID = ObservationOutputFile::effectiveUser());

    // A pending snapshot for an observation that saves one without naming its own, when there is
    // a store. Throws `SnapshotError` when the store cannot bind references to their producer,
    // hands out a malformed id or does not keep the reservation (the last two are cleaned first).
    std::optional<ObservationSnapshotReservation>
    reserveSnapshotIfNeeded(const DesktopObservationOutputOptions& options);
    // The raw screenshot (when any output is asked for), the annotated copy and the snapshot, as
    // the options ask; the spans in the order they were timed. The files go to the placement
    // bound for the call, or are placed before it returns when none is. File, encoding,
    // rendering and store errors pass out, and leave no file and no folder made for one.
    DesktopObservationOutputWriteResult write(const CaptureResult& capture,
                                              const std::optional<ElementDetectionResult>& elements,
                                              const DesktopObservationOutputOptions& options);
    // Makes the reserved snapshot the one that later lookups find. Throws `SnapshotError` without
    // a store or when the store no longer owns the snapshot afterwards, and the store's own errors:
    // among them TovikError::timeout when the calling task bounded the wait for the desktop
    // watermark's lock (DesktopMutationWatermarkStore::advanceWaitDeadline) and it ran out.
    void publishReservedSnapshot(const ObservationSnapshotReservation& reservation);
    // Removes the reserved snapshot after a failed observation; nothing without a store.
    void cleanReservedSnapshot(const std::string& snapshotID);

    // Writes `bytes` as every screenshot file is written to the resolved, absolute `path`: the
    // missing folders of `path` made private to the user, the file replaced atomically at 0600,
    // never through a link at its name, and only a file or link of `userID`; a failure leaves
    // the name and its folders as they were.
    static void writeScreenshotFile(const std::string& path, const platform::Bytes& bytes,
                                    std::uint32_t userID = ObservationOutputFile::effectiveUser());

    // The raw path without its last extension, followed by "_annotated.png", whatever the raw
    // file's format.
    static std::string annotatedScreenshotPath(std::string_view rawScreenshotPath);

private:
    std::optional<std::string> writeRawScreenshotIfNeeded(const CaptureResult& capture,
                                                          const DesktopObservationOutputOptions& options,
                                                          StagedFiles& staged);
    std::optional<std::string> writeAnnotatedScreenshot(const std::string& rawPath,
                                                        const ElementDetectionResult& elements, StagedFiles& staged);
    std::optional<std::string> writeSnapshotIfNeeded(const std::optional<std::string>& rawPath,
                                                     const std::optional<std::string>& annotatedPath,
                                                     const CaptureResult& capture,
                                                     const std::optional<ElementDetectionResult>& elements,
                                                     const DesktopObservationOutputOptions& options,
                                                     const StagedFiles& staged);
    platform::Url outputURL(const std::optional<std::string>& path, ImageFormat format) const;
    static platform::Bytes encodedImageData(const CaptureResult& capture, ImageFormat format);
    // The current date as "yyyyMMdd_HHmmss_SSS" in local time.
    std::string timestamp() const;
    static void record(std::vector<ObservationSpan>& into, const std::string& operation,
                       const std::function<void()>& step);

    std::shared_ptr<SnapshotManagerProtocol> snapshotManager_;
    std::shared_ptr<ObservationAnnotationRenderer> annotationRenderer_;
    std::shared_ptr<const platform::WallClock> wallClock_;
    std::optional<std::string> homeDirectory_;
    std::optional<std::string> temporaryDirectory_;
    std::uint32_t userID_;
};

} // namespace tovik::automation
