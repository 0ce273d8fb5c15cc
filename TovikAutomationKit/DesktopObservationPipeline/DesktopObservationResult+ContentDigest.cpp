/*
 * Fills a result with content digests and later hands its bytes back after checking them against
 * those digests. Attesting reads the screenshot files named in `files`, hashes them together with
 * the capture bytes held in memory, and returns a copy that carries the digest. The verifying
 * methods check the bytes as they are at the time of the call, so a screenshot file is read again
 * for each check. Both directions read files through readArtifact, which turns read failures into
 * the verification error type and lets cancellation pass. The requirement argument matters when
 * the result carries no digest at all; a carried digest is checked whatever the caller allows.
 */
#include <utility>

#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationContentVerificationError.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationResult.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationOutputPlacement.hpp"
#include "TovikAutomationKit/SnapshotStore/BoundedArtifactFile.hpp"

namespace tovik::automation {

namespace {

constexpr std::string_view kRawLabel = "raw screenshot";
constexpr std::string_view kAnnotatedLabel = "annotated screenshot";

// A path that is absent gives nullopt without a read. A path that is set but can't be read throws
// instead, so attestation never records a lost file as one that was not named.
std::optional<platform::Bytes> readIfNamed(const std::optional<std::string>& path, std::string_view label) {
    if (!path)
        return std::nullopt;
    return DesktopObservationResult::readArtifact(*path, std::string(label),
                                                  DesktopObservationResult::maximumArtifactBytes);
}

// One screenshot file, read and proven. The order of the refusals is part of the contract: a
// missing digest or digest field comes before a missing path, and a missing path before any
// read, so a receiver learns what the result lacks without touching the disk.
platform::Bytes verifiedArtifact(const DesktopObservationResult& result,
                                 DesktopObservationContentVerificationRequirement requirement,
                                 const std::optional<std::string>& path,
                                 std::optional<std::string> DesktopObservationContentDigest::*digestField,
                                 std::string_view label) {
    std::optional<std::string> expected;
    // A digest that is present but lacks this field is refused even under allowUnsignedLegacy. The
    // legacy allowance covers results with no digest object, not half-filled ones.
    if (result.captureContentDigest) {
        expected = (*result.captureContentDigest).*digestField;
        if (!expected)
            throw DesktopObservationContentVerificationError::missingArtifactDigest(std::string(label));
    } else {
        switch (requirement) {
        case DesktopObservationContentVerificationRequirement::requireDigest:
            throw DesktopObservationContentVerificationError::missingDigest();
        case DesktopObservationContentVerificationRequirement::allowUnsignedLegacy:
            break;
        }
    }
    if (!path)
        throw DesktopObservationContentVerificationError::missingArtifactPath(std::string(label));
    platform::Bytes content =
        DesktopObservationResult::readArtifact(*path, std::string(label), DesktopObservationResult::maximumArtifactBytes);
    // `expected` is empty here just on the legacy path, where the content goes back unchecked.
    if (expected)
        DesktopObservationContentDigest::verify(content, *expected);
    return content;
}

} // namespace

platform::Bytes DesktopObservationResult::readArtifact(const std::string& path, const std::string& label,
                                                       std::int64_t maxBytes) {
    try {
        // A file this answer wrote is read where it waits for its name.
        BoundedArtifactFile file(ObservationOutputPlacement::currentLocation(path), maxBytes);
        return file.read();
    } catch (const platform::CancellationError&) {
        // Cancellation needs its own handler ahead of the catch-all, which would otherwise report
        // a cancelled task as an unreadable file.
        throw;
    } catch (const BoundedArtifactFileError& error) {
        // Exceeding the limit keeps its own error, while the other kinds collapse into
        // unreadableArtifact.
        if (error.kind() == BoundedArtifactFileError::Kind::tooLarge)
            throw DesktopObservationContentVerificationError::artifactTooLarge(label);
        throw DesktopObservationContentVerificationError::unreadableArtifact(label);
    } catch (...) {
        throw DesktopObservationContentVerificationError::unreadableArtifact(label);
    }
}

DesktopObservationResult DesktopObservationResult::attestingCaptureContent() const {
    // Raw is read before annotated, so when both files are bad the error names the raw screenshot.
    const auto raw = readIfNamed(files.rawScreenshotPath, kRawLabel);
    const auto annotated = readIfNamed(files.annotatedScreenshotPath, kAnnotatedLabel);
    return withCaptureContentDigest(raw, annotated);
}

DesktopObservationResult
DesktopObservationResult::withCaptureContentDigest(const std::optional<platform::Bytes>& rawScreenshotData,
                                                   const std::optional<platform::Bytes>& annotatedScreenshotData) const {
    DesktopObservationResult copy = *this;
    // Replaces a digest already carried as a whole; fields of the old one are not merged in.
    copy.captureContentDigest =
        DesktopObservationContentDigest(capture.imageData, rawScreenshotData, annotatedScreenshotData);
    return copy;
}

platform::Bytes
DesktopObservationResult::verifiedCaptureImageData(DesktopObservationContentVerificationRequirement requirement) const {
    if (captureContentDigest) {
        // The check runs on the bytes in memory. A result stripped by withoutImageData after
        // attestation of a non-empty capture therefore fails with a mismatch, since empty bytes
        // hash differently.
        DesktopObservationContentDigest::verify(capture.imageData, captureContentDigest->captureImageSHA256);
        return capture.imageData;
    }
    switch (requirement) {
    case DesktopObservationContentVerificationRequirement::requireDigest:
        throw DesktopObservationContentVerificationError::missingDigest();
    case DesktopObservationContentVerificationRequirement::allowUnsignedLegacy:
        break;
    }
    return capture.imageData;
}

platform::Bytes
DesktopObservationResult::verifiedRawScreenshotData(DesktopObservationContentVerificationRequirement requirement) const {
    return verifiedArtifact(*this, requirement, files.rawScreenshotPath,
                            &DesktopObservationContentDigest::rawScreenshotSHA256, kRawLabel);
}

platform::Bytes DesktopObservationResult::verifiedAnnotatedScreenshotData(
    DesktopObservationContentVerificationRequirement requirement) const {
    return verifiedArtifact(*this, requirement, files.annotatedScreenshotPath,
                            &DesktopObservationContentDigest::annotatedScreenshotSHA256, kAnnotatedLabel);
}

} // namespace tovik::automation
