/*
 * Compares the files a capture left on disk with what its in-memory result says about them, and
 * throws at the first mismatch. Images and metadata are kept whole in memory, because the bytes
 * that were hashed are the ones decoded next, while video is only streamed through the hash. Both
 * routes take the file's status, read it in chunks and then compare the status again, so a digest
 * is handed out only if the file held still meanwhile. The message of the cleanup error is also
 * built here.
 */
#include "TovikAutomationKit/WatchCapture/CaptureArtifactIntegrityValidator.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SHA256.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/UTType.hpp"
#include "Platform/Graphics/ImageSource.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureDiagnosticSanitizer.hpp"

namespace tovik::automation {

namespace {

using platform::fs::FileStatus;
using platform::fs::FileType;

// Upper limit of one read, 1 MiB. Cancellation and the size bounds are looked at once per read, so
// this also sets how far a read can overshoot a bound.
constexpr std::int64_t integrityBufferBytes = 1048576;

// Since this never returns, callers can dereference an optional right after the check that leads
// here.
[[noreturn]] void integrityFailure(const std::string& artifact, const char* reason) {
    throw CaptureArtifactIntegrityError(artifact, reason);
}

// O_NOFOLLOW makes the open fail when the last path component is a symbolic link. O_NONBLOCK keeps
// a FIFO put at the path from hanging the open; the callers' type check turns such a file away
// afterwards. A POSIX error becomes an empty result so that each caller can give its own reason.
std::optional<platform::fs::UniqueFd> integrityOpenReadOnly(const std::string& path) {
    try {
        return platform::fs::openAt(platform::fs::atCurrentDirectory, path,
                                    O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    } catch (const platform::PosixError&) {
        return std::nullopt;
    }
}

// A failed status call gives an empty result, which callers handle like a file of the wrong kind.
std::optional<FileStatus> integrityDescriptorStatus(std::int32_t fd) {
    try {
        return platform::fs::statusOf(fd);
    } catch (const platform::PosixError&) {
        return std::nullopt;
    }
}

std::optional<FileStatus> integrityPathStatus(const std::string& path) {
    try {
        return platform::fs::statusAt(platform::fs::atCurrentDirectory, path);
    } catch (const platform::PosixError&) {
        return std::nullopt;
    }
}

// The file is still the one first seen, unchanged in size and times, and still at its path.
bool integrityFileUnchanged(const FileStatus& first, std::int32_t fd, const std::string& path,
                            std::int64_t byteCount) {
    // Two views are needed: the descriptor shows whether the file that was read has changed, the
    // path whether its name now leads to another file.
    const auto now = integrityDescriptorStatus(fd);
    const auto named = integrityPathStatus(path);
    if (!now || !named || now->type != FileType::regular || named->type != FileType::regular)
        return false;
    // The status change time is compared as well because a writer can set the modification time
    // back, but doing so updates the change time. The byte count catches a read that ended short
    // of, or went beyond, the size first reported.
    return now->device == first.device && now->inode == first.inode && now->size == first.size &&
           now->modificationTime == first.modificationTime &&
           now->statusChangeTime == first.statusChangeTime && named->sameFile(first) &&
           byteCount == first.size;
}

// The outcomes stay apart because callers report them differently: stopped as an exceeded limit,
// failed as an unreadable file. Only ended leads on to the unchanged check.
enum class IntegrityRead { ended, stopped, failed };

// Reads `fd` in one buffer, handing each chunk to `take`, until its end, a read failure, or
// `take` answers false: a file that keeps growing past its bound is not read any further.
template <typename Take>
IntegrityRead integrityReadInChunks(std::int32_t fd, const std::string& path, Take&& take) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(integrityBufferBytes));
    for (;;) {
        // Sits outside the try block and runs before each read, so cancellation leaves as its own
        // exception and is not turned into a failed read.
        platform::checkCancellation();
        std::optional<std::int64_t> count;
        try {
            count = platform::fs::readSome(fd, buffer.data(), integrityBufferBytes, path);
        } catch (const platform::PosixError&) {
            return IntegrityRead::failed;
        }
        if (!count)
            continue; // interrupted: read again
        if (*count == 0)
            return IntegrityRead::ended;
        // The span points into the shared buffer and is overwritten by the next read, so the
        // consumer has to copy or hash it before returning.
        if (!take(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(*count))))
            return IntegrityRead::stopped;
    }
}

// Digests are later compared as plain strings with lower-case hex output, so an upper-case digest
// could never match and is refused here as malformed.
bool isCanonicalSHA256(const std::optional<std::string>& digest) {
    return digest && digest->size() == 64 && std::all_of(digest->begin(), digest->end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The pixel size is written only when every check has passed; on false the caller's value is
// untouched.
bool integrityIsOneCompletePNG(const platform::Bytes& bytes, std::optional<platform::Size>& pixelSize) {
    const auto source = platform::graphics::ImageSource::make(bytes);
    if (!source || source->count() != 1)
        return false;
    if (source->statusAtIndex(0) != platform::graphics::ImageSourceStatus::complete)
        return false;
    const auto identifier = source->type();
    if (!identifier)
        return false;
    // The container type is taken from the decoded source, not from the file name, so a JPEG
    // stored under a .png name is refused.
    const auto type = platform::UTType::make(*identifier);
    const auto png = platform::UTType::make("public.png");
    if (!type || !png || !type->conforms(*png))
        return false;
    const auto properties = source->propertiesAtIndex(0);
    if (!properties)
        return false;
    const platform::Value* width = properties->find(platform::graphics::kCGImagePropertyPixelWidth);
    const platform::Value* height = properties->find(platform::graphics::kCGImagePropertyPixelHeight);
    if (width == nullptr || height == nullptr)
        return false;
    const auto w = width->doubleValue();
    const auto h = height->doubleValue();
    if (!w || !h || !(*w > 0) || !(*h > 0))
        return false;
    // Complete status and plausible properties are not enough; an image must actually be created
    // from the data.
    if (!source->createImageAtIndex(0))
        return false;
    pixelSize = platform::Size{*w, *h};
    return true;
}

} // namespace

std::optional<std::string> CaptureArtifactCleanupError::errorDescription() const {
    // A null exception pointer gives an empty string, which ends in the fallback text below like
    // any other blank description.
    const auto describe = [](const std::exception_ptr& error) {
        return error ? platform::localizedDescriptionOf(error) : std::string();
    };
    // Each piece has its own byte limit so that a long primary error cannot push out the path or
    // the cleanup error. At most 180 + 96 + 160 bytes of pieces join 62 bytes of fixed text, 498
    // in all, which stays under the final limit of 512.
    const std::string primary =
        CaptureDiagnosticSanitizer::sanitize(describe(primaryError_), 180).value_or("Capture failed");
    const std::string path =
        CaptureDiagnosticSanitizer::sanitize(artifactPath_, 96).value_or("<unknown path>");
    const std::string cleanup =
        CaptureDiagnosticSanitizer::sanitize(describe(cleanupError_), 160).value_or("cleanup failed");
    const char* what = ". Incomplete video cleanup failed at ";
    switch (artifact_) {
    case Artifact::video:
        break;
    case Artifact::metadata:
        what = ". Capture metadata cleanup failed at ";
        break;
    }
    return CaptureDiagnosticSanitizer::sanitize(
               "Primary capture error: " + primary + what + path + ": " + cleanup, 512)
        .value_or(std::string());
}

CaptureArtifactIntegrityValidator::RetainedFile
CaptureArtifactIntegrityValidator::retainedRegularFile(const std::string& path, std::int64_t maximumBytes) {
    // All status calls and reads below use this one descriptor, so replacing the path midway
    // cannot mix the contents of two files.
    const auto fd = integrityOpenReadOnly(path);
    if (!fd)
        integrityFailure(path, "file could not be opened safely");
    const auto first = integrityDescriptorStatus(fd->get());
    // The size is checked before the reserve below, so the reported size cannot cause an
    // allocation beyond the caller's bound.
    if (!first || first->type != FileType::regular || first->size < 0 || first->size > maximumBytes) {
        integrityFailure(path, "file is not a bounded regular file");
    }
    RetainedFile retained;
    retained.bytes.reserve(static_cast<std::size_t>(first->size));
    platform::crypto::SHA256 digest;
    const IntegrityRead read = integrityReadInChunks(fd->get(), path, [&](std::span<const std::uint8_t> chunk) {
        // The first status may be outdated if the file grows, so the bound is applied again to the
        // bytes that really arrive. The chunk that would cross it is neither stored nor hashed.
        if (static_cast<std::int64_t>(retained.bytes.size() + chunk.size()) > maximumBytes)
            return false;
        retained.bytes.insert(retained.bytes.end(), chunk.begin(), chunk.end());
        digest.update(chunk);
        return true;
    });
    if (read == IntegrityRead::stopped)
        integrityFailure(path, "file exceeds the size limit");
    if (read == IntegrityRead::failed)
        integrityFailure(path, "file could not be read safely");
    // Must come after the last read, since a change made during reading shows only in a status
    // taken later.
    if (!integrityFileUnchanged(*first, fd->get(), path, static_cast<std::int64_t>(retained.bytes.size()))) {
        integrityFailure(path, "file changed while being retained");
    }
    retained.sha256 = platform::crypto::hexEncode(digest.finalize());
    return retained;
}

void CaptureArtifactIntegrityValidator::validatePNG(const std::string& path,
                                                    const std::optional<std::string>& expectedSHA256,
                                                    std::optional<platform::Size> expectedSize) {
    // Checked before the file is opened, so a frame without a usable digest is refused even if its
    // file is missing.
    if (!isCanonicalSHA256(expectedSHA256))
        integrityFailure(path, "missing canonical SHA-256 custody");
    const RetainedFile file = retainedRegularFile(path, maximumPNGBytes);
    // The digest is compared before decoding, so the image decoder sees only bytes that match the
    // record.
    if (file.sha256 != *expectedSHA256)
        integrityFailure(path, "SHA-256 does not match capture custody");
    std::optional<platform::Size> pixelSize;
    if (!integrityIsOneCompletePNG(file.bytes, pixelSize))
        integrityFailure(path, "file is not one complete PNG image");
    // Dereferencing pixelSize is valid here because the check above returned true only after
    // setting it. The comparison is exact, with no tolerance.
    if (expectedSize &&
        (pixelSize->width != expectedSize->width || pixelSize->height != expectedSize->height)) {
        integrityFailure(path, "PNG dimensions do not match the capture result");
    }
}

CaptureVideoArtifactCustody
CaptureArtifactIntegrityValidator::videoCustody(std::int32_t descriptor, const std::string& path,
                                                std::optional<std::uint64_t> expectedDevice,
                                                std::optional<std::uint64_t> expectedInode) {
    // A writer's descriptor may stand at the end of the file, and the digest has to cover it from
    // the first byte. The offset is not restored afterwards.
    if (::lseek(descriptor, 0, SEEK_SET) != 0)
        integrityFailure(path, "video could not be rewound safely");
    const auto first = integrityDescriptorStatus(descriptor);
    // The mask 022 selects the write bits of group and others: mode 0620 leaves 020 and is
    // refused, mode 0600 leaves 0 and passes. A second hard link is refused because it gives the
    // same contents another name.
    if (!first || first->type != FileType::regular || first->owner != ::geteuid() || first->linkCount != 1 ||
        (first->permissions & 022) != 0 || first->size < 1 || first->size > maximumVideoBytes) {
        integrityFailure(path, "video is not a bounded owner-controlled file");
    }
    // Each pin applies on its own, and one that is left out is not compared.
    if ((expectedDevice && *expectedDevice != first->device) ||
        (expectedInode && *expectedInode != first->inode)) {
        integrityFailure(path, "video inode changed after writer admission");
    }
    platform::crypto::SHA256 digest;
    std::int64_t total = 0;
    const IntegrityRead read = integrityReadInChunks(descriptor, path, [&](std::span<const std::uint8_t> chunk) {
        // Only a running count and the hash state are kept, so memory use stays at one buffer even
        // for a video of 4 GiB.
        total += static_cast<std::int64_t>(chunk.size());
        if (total > maximumVideoBytes)
            return false;
        digest.update(chunk);
        return true;
    });
    if (read == IntegrityRead::stopped)
        integrityFailure(path, "video exceeds the size limit");
    if (read == IntegrityRead::failed)
        integrityFailure(path, "video could not be read safely");
    if (!integrityFileUnchanged(*first, descriptor, path, total)) {
        integrityFailure(path, "video changed while custody was retained");
    }
    // Device and inode come from the first status, which the check above has just matched against
    // both descriptor and path.
    return CaptureVideoArtifactCustody{platform::fs::standardizedPath(path), total,
                                       platform::crypto::hexEncode(digest.finalize()), first->device,
                                       first->inode};
}

CaptureVideoArtifactCustody CaptureArtifactIntegrityValidator::videoCustody(const std::string& path) {
    const auto fd = integrityOpenReadOnly(path);
    if (!fd)
        integrityFailure(path, "video could not be opened safely");
    // Without a writer's record there is nothing to pin. The descriptor stays open until the other
    // overload has finished, then closes with fd.
    return videoCustody(fd->get(), path, std::nullopt, std::nullopt);
}

void CaptureArtifactIntegrityValidator::validateImages(const CaptureSessionResult& result) {
    // An empty frame list would otherwise pass the loop without anything having been checked.
    if (result.frames.empty())
        integrityFailure("frames", "no retained frames");
    for (const CaptureFrameInfo& frame : result.frames) {
        platform::checkCancellation();
        validatePNG(frame.path, frame.sha256, std::nullopt);
    }
    const CaptureContactSheet& sheet = result.contactSheet;
    // The sheet's size follows from its grid: 4 columns and 3 rows of 160 × 90 thumbnails must
    // measure 640 × 270 pixels. Frames get no expected size above.
    validatePNG(sheet.path, sheet.sha256,
                platform::Size{sheet.thumbSize.width * static_cast<double>(sheet.columns),
                               sheet.thumbSize.height * static_cast<double>(sheet.rows)});
}

// Output path and custody record must be both present or both absent. Neither means there is no
// video to check, and one without the other is refused.
void CaptureArtifactIntegrityValidator::validateVideo(const CaptureSessionResult& result) {
    if (result.videoOut) {
        const std::string& videoOut = *result.videoOut;
        if (!result.videoArtifactCustody)
            integrityFailure(videoOut, "video lacks writer-authored custody");
        const auto fd = integrityOpenReadOnly(videoOut);
        if (!fd)
            integrityFailure(videoOut, "video could not be opened safely");
        // Custody is taken again from the file on disk and compared as a whole with the one stored
        // in the result.
        const CaptureVideoArtifactCustody fresh =
            videoCustody(fd->get(), videoOut, std::nullopt, std::nullopt);
        if (!(fresh == *result.videoArtifactCustody)) {
            integrityFailure(videoOut, "video does not match writer-authored custody");
        }
    } else if (result.videoArtifactCustody) {
        integrityFailure(result.videoArtifactCustody->path, "video custody exists without a video output");
    }
}

CaptureArtifactIntegrityReceipt
CaptureArtifactIntegrityValidator::validateRecord(const CaptureSessionResult& result) {
    platform::checkCancellation();
    const RetainedFile metadata = retainedRegularFile(result.metadataFile, maximumMetadataBytes);
    std::optional<CaptureSessionResult> decoded;
    // Only decoding errors are translated; other exceptions pass through unchanged.
    try {
        decoded = platform::json::decode<CaptureSessionResult>(metadata.bytes,
                                                               platform::json::CoderOptions::plain());
    } catch (const platform::json::DecodingError&) {
        integrityFailure(result.metadataFile, "metadata is not a CaptureSessionResult");
    }
    if (!(*decoded == result)) {
        integrityFailure(result.metadataFile, "metadata does not match the in-memory capture result");
    }
    // This digest belongs to the same bytes that were decoded above, not to a second read of the
    // file.
    return CaptureArtifactIntegrityReceipt{metadata.sha256};
}

void CaptureArtifactIntegrityValidator::validateArtifacts(const CaptureSessionResult& result) {
    validateImages(result);
    validateVideo(result);
}

CaptureArtifactIntegrityReceipt
CaptureArtifactIntegrityValidator::validate(const CaptureSessionResult& result) {
    // The order decides which failure is reported when several apply: images, then metadata, then
    // video. It also means a metadata mismatch ends the check before a large video is hashed.
    validateImages(result);
    const CaptureArtifactIntegrityReceipt receipt = validateRecord(result);
    validateVideo(result);
    return receipt;
}

} // namespace tovik::automation
