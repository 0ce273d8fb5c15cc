#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureArtifactIntegrityError.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureSessionResult.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureVideoArtifactCustody.hpp"

namespace tovik::automation {

// Proves that the artifacts a capture result names are the ones it wrote: each PNG one
// complete image with its recorded digest, the metadata file decoding to the very result, the
// video still the file its writer took custody of. Failures are CaptureArtifactIntegrityError;
// cancellation, checked before every buffer read, every frame and the metadata read, surfaces as
// CancellationError. Nothing on disk is changed.
class CaptureArtifactIntegrityValidator {
public:
    static constexpr std::int64_t maximumPNGBytes = 268435456;
    static constexpr std::int64_t maximumVideoBytes = 4294967296;
    static constexpr std::int64_t maximumMetadataBytes = 16777216;

    // A regular file read whole, with the SHA-256 (lower-case hex) of exactly those bytes.
    struct RetainedFile {
        platform::Bytes bytes;
        std::string sha256;
    };

    static CaptureArtifactIntegrityReceipt validate(const CaptureSessionResult& result);
    // The two halves of `validate`, for a writer that proves what the record names before it
    // writes the record: the frames, the contact sheet and the video; then the metadata file.
    static void validateArtifacts(const CaptureSessionResult& result);
    static CaptureArtifactIntegrityReceipt validateRecord(const CaptureSessionResult& result);

    // Opened without following a final link; refused when it is no regular file within the
    // bound or changes while it is read.
    static RetainedFile retainedRegularFile(const std::string& path, std::int64_t maximumBytes);

    static CaptureVideoArtifactCustody videoCustody(const std::string& path);
    // The custody of the file behind `descriptor` (left open), which must still be the file at
    // `path`, owned by the effective user, with one link, no group or other write permission and
    // 1 byte to 4 GiB; `expectedDevice` and `expectedInode` pin the file a writer created.
    static CaptureVideoArtifactCustody videoCustody(std::int32_t descriptor, const std::string& path,
                                                    std::optional<std::uint64_t> expectedDevice,
                                                    std::optional<std::uint64_t> expectedInode);

private:
    static void validateImages(const CaptureSessionResult& result);
    static void validateVideo(const CaptureSessionResult& result);
    static void validatePNG(const std::string& path, const std::optional<std::string>& expectedSHA256,
                            std::optional<platform::Size> expectedSize);
};

} // namespace tovik::automation
