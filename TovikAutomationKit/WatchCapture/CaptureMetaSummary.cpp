/*
 * Flattens a session result into plain fields plus one map from artifact path to digest. The map
 * takes frames first, then the contact sheet, then the video, so on a shared path the earlier
 * source wins.
 */
#include "TovikAutomationKit/WatchCapture/CaptureMetaSummary.hpp"

namespace tovik::automation {

CaptureMetaSummary CaptureMetaSummary::make(const CaptureSessionResult& from) {
    CaptureMetaSummary summary;
    for (const CaptureFrameInfo& frame : from.frames)
        summary.frames.push_back(frame.path);
    summary.contactPath = from.contactSheet.path;
    summary.metadataPath = from.metadataFile;
    summary.diffAlgorithm = from.diffAlgorithm;
    summary.diffScale = from.diffScale;
    summary.contactColumns = from.contactSheet.columns;
    summary.contactRows = from.contactSheet.rows;
    summary.contactThumbSize = from.contactSheet.thumbSize;
    summary.contactSampledIndexes = from.contactSheet.sampledFrameIndexes;
    // `emplace` keeps the first digest of a path named twice.
    for (const CaptureFrameInfo& frame : from.frames) {
        // A frame without a digest is still listed in `frames` but adds no map entry, so a lookup
        // by frame path can miss.
        if (frame.sha256)
            summary.artifactSHA256.emplace(frame.path, *frame.sha256);
    }
    if (from.contactSheet.sha256)
        summary.artifactSHA256.emplace(from.contactSheet.path, *from.contactSheet.sha256);
    if (from.videoArtifactCustody) {
        summary.artifactSHA256.emplace(from.videoArtifactCustody->path, from.videoArtifactCustody->sha256);
    }
    return summary;
}

} // namespace tovik::automation
