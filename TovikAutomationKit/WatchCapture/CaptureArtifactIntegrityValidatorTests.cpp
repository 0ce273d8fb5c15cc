/*
 * Exercises the integrity checks on real files in temporary directories. The session fixture
 * starts from a state that validates, and its tests then spoil one thing at a time and compare the
 * exact artifact and reason of the refusal. Because the checks run in a fixed order, a test must
 * keep everything checked earlier intact, often by recording a new digest or rewriting the
 * metadata. Separate tests cover custody of a lone video, reading of single files, cancellation
 * and the cleanup message.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureArtifactIntegrityValidator.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureArtifactTesting.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureSessionResultTesting.hpp"

namespace tovik::automation {
namespace {

using Validator = CaptureArtifactIntegrityValidator;

// The error `work` fails with; a test failure when it succeeds or fails otherwise.
template <typename F> CaptureArtifactIntegrityError integrityRefusal(F&& work) {
    try {
        work();
    } catch (const CaptureArtifactIntegrityError& error) {
        return error;
    }
    // This records the failure without leaving the function, so an error with empty fields is
    // returned, which equals none of the refusals expected here.
    ADD_FAILURE() << "no integrity failure";
    return CaptureArtifactIntegrityError("", "");
}

// A session directory whose frames, contact sheet and metadata are all as the result records.
class CaptureArtifactIntegrityTest : public ::testing::Test {
protected:
    // The order matters: digests and sheet layout go into the result first, and the metadata is
    // written last so that it decodes to exactly that result.
    void SetUp() override {
        result_.emplace(testing::sampleCaptureSessionResult(dir_.path()));
        for (CaptureFrameInfo& frame : result_->frames)
            frame.sha256 = testing::writeSolidCapturePNG(frame.path, 8, 6);
        CaptureContactSheet& sheet = result_->contactSheet;
        sheet.columns = 4;
        sheet.rows = 3;
        sheet.thumbSize = platform::Size{160, 90};
        // 4 columns of 160 and 3 rows of 90 make the 640 × 270 image the validator works out from
        // the sheet.
        sheet.sha256 = testing::writeSolidCapturePNG(sheet.path, 640, 270);
        writeMetadata();
    }

    // Has to be called again after a change to result_ whenever a test wants to get past the
    // metadata comparison. It also refreshes the digest that the receipt is compared with.
    void writeMetadata() {
        metadataDigest_ = testing::writeCaptureFile(
            result_->metadataFile,
            platform::bytesOf(platform::json::encode(*result_, platform::json::CoderOptions::plain())));
    }

    CaptureArtifactIntegrityError refusal() {
        return integrityRefusal([&] { Validator::validate(*result_); });
    }

    platform::testing::TempDir dir_;
    std::optional<CaptureSessionResult> result_;
    std::string metadataDigest_;
};

TEST_F(CaptureArtifactIntegrityTest, AProvenSessionGivesTheMetadataDigest) {
    // The receipt must carry the digest of the file as written, which the helper returned when it
    // stored the metadata.
    EXPECT_EQ(Validator::validate(*result_).metadataSHA256, metadataDigest_);
    const auto retained =
        Validator::retainedRegularFile(result_->metadataFile, Validator::maximumMetadataBytes);
    EXPECT_EQ(retained.sha256, metadataDigest_);
}

TEST_F(CaptureArtifactIntegrityTest, TheArtifactsAreProvenWithoutTheRecordAndTheRecordWithoutThem) {
    // With the metadata gone, the artifact half must still pass, which shows that it does not read
    // the record.
    ASSERT_EQ(::unlink(result_->metadataFile.c_str()), 0);
    Validator::validateArtifacts(*result_);
    const CaptureArtifactIntegrityError missing(result_->metadataFile, "file could not be opened safely");
    EXPECT_EQ(integrityRefusal([&] { Validator::validateRecord(*result_); }), missing);
    // The full validation gets through the images and then fails on the record, giving the same
    // error as the record half alone.
    EXPECT_EQ(refusal(), missing);

    writeMetadata();
    // The new image is 9 pixels wide instead of 8 and its digest is deliberately not recorded, so
    // the result still holds the old one.
    testing::writeSolidCapturePNG(result_->frames[0].path, 9, 6);
    const CaptureArtifactIntegrityError changed(result_->frames[0].path,
                                                "SHA-256 does not match capture custody");
    EXPECT_EQ(integrityRefusal([&] { Validator::validateArtifacts(*result_); }), changed);
    // The record half compares metadata only, so the altered frame does not disturb it.
    EXPECT_EQ(Validator::validateRecord(*result_).metadataSHA256, metadataDigest_);
    EXPECT_EQ(refusal(), changed);
}

TEST_F(CaptureArtifactIntegrityTest, FrameDigestsMustBeCanonicalAndMatch) {
    const std::string path = result_->frames[0].path;
    // The three cases are no digest at all, the right length in upper case, and valid characters
    // but one short of 64.
    for (const std::optional<std::string>& digest :
         {std::optional<std::string>(), std::optional<std::string>(std::string(64, 'A')),
          std::optional<std::string>(std::string(63, 'a'))}) {
        // The metadata file is not rewritten. That has no effect on the outcome, because the
        // images are checked before the record.
        result_->frames[0].sha256 = digest;
        EXPECT_EQ(refusal(), CaptureArtifactIntegrityError(path, "missing canonical SHA-256 custody"));
    }

    // A well-formed digest is put back first, so that the refusals below come from the comparison
    // and not from the format check.
    result_->frames[0].sha256 = testing::writeSolidCapturePNG(path, 8, 6);
    platform::Bytes bytes = platform::graphics::encodePNG(*testing::solidCaptureImage(8, 6, 128, 128, 128));
    // One flipped bit inside the file is enough to change the digest.
    bytes[bytes.size() / 2] ^= 1;
    testing::writeCaptureFile(path, bytes);
    EXPECT_EQ(refusal(), CaptureArtifactIntegrityError(path, "SHA-256 does not match capture custody"));
    EXPECT_EQ(refusal().localizedDescription(),
              "Capture artifact integrity failed for " + path + ": SHA-256 does not match capture custody");
}

TEST_F(CaptureArtifactIntegrityTest, OnlyOneCompletePNGImagePasses) {
    const std::string path = result_->frames[1].path;
    const platform::Bytes png = platform::graphics::encodePNG(*testing::solidCaptureImage(8, 6, 1, 2, 3));

    // Two frames announced by an animation chunk before the image data.
    platform::Bytes animated(png.begin(), png.begin() + 33);
    // The 33 bytes copied above are the 8-byte PNG signature and the 25-byte header chunk, so this
    // chunk lands right behind the header, where a chunk may begin.
    const platform::Bytes actl = {0, 0, 0, 8, 'a', 'c', 'T', 'L', 0, 0, 0, 2, 0, 0, 0, 0};
    animated.insert(animated.end(), actl.begin(), actl.end());
    // A PNG chunk checksum covers the type and the data but not the length, hence the skip of the
    // first 4 bytes.
    const std::uint32_t crc = platform::graphics::pngChunkChecksum(std::span(actl).subspan(4));
    // PNG stores integers with the highest byte first, so the shifts run 24, 16, 8, 0.
    for (int shift = 24; shift >= 0; shift -= 8)
        animated.push_back(static_cast<std::uint8_t>(crc >> shift));
    animated.insert(animated.end(), png.begin() + 33, png.end());

    const platform::Bytes jpeg =
        platform::graphics::encodeJPEG(*testing::solidCaptureImage(8, 6, 1, 2, 3), 0.9);
    // Dropping 20 bytes removes the closing 12-byte IEND chunk and 8 bytes before it.
    const platform::Bytes truncated(png.begin(), png.end() - 20);
    for (const platform::Bytes& bytes : {animated, jpeg, truncated}) {
        // The digest of the spoiled bytes is recorded as the expected one, so the digest check
        // passes and the image check has to refuse the file.
        result_->frames[1].sha256 = testing::writeCaptureFile(path, bytes);
        EXPECT_EQ(refusal(), CaptureArtifactIntegrityError(path, "file is not one complete PNG image"));
    }
}

TEST_F(CaptureArtifactIntegrityTest, TheContactSheetMustMeasureColumnsAndRowsOfThumbnails) {
    // The sheet is one pixel too high, 271 instead of 270, and its new digest is recorded, which
    // leaves the dimensions as the only mismatch.
    result_->contactSheet.sha256 = testing::writeSolidCapturePNG(result_->contactSheet.path, 640, 271);
    EXPECT_EQ(refusal(), CaptureArtifactIntegrityError(result_->contactSheet.path,
                                                       "PNG dimensions do not match the capture result"));
}

TEST_F(CaptureArtifactIntegrityTest, MetadataMustDecodeToTheSameResult) {
    CaptureSessionResult inMemory = *result_;
    // The extra warning exists only in the copy, so the file on disk still decodes properly but to
    // a different result.
    inMemory.warnings.push_back(CaptureWarning{CaptureWarning::Code::lowFps, "Low FPS", std::nullopt});
    EXPECT_EQ(integrityRefusal([&] { Validator::validate(inMemory); }),
              CaptureArtifactIntegrityError(result_->metadataFile,
                                            "metadata does not match the in-memory capture result"));
    // The images are still intact, so validation reaches the metadata and fails while decoding it.
    testing::writeCaptureFile(result_->metadataFile, platform::bytesOf("not json"));
    EXPECT_EQ(refusal(),
              CaptureArtifactIntegrityError(result_->metadataFile, "metadata is not a CaptureSessionResult"));

    CaptureSessionResult empty = *result_;
    empty.frames.clear();
    // With no frame there is no path to name, so the error carries the word frames as its
    // artifact.
    EXPECT_EQ(integrityRefusal([&] { Validator::validate(empty); }),
              CaptureArtifactIntegrityError("frames", "no retained frames"));
}

TEST_F(CaptureArtifactIntegrityTest, VideoCustodyIsCheckedAgainstTheFileOnDisk) {
    const std::string video = dir_.path("video.mp4");
    testing::writeCaptureFile(video, platform::bytesOf("not really a video"));
    // Taken while the file has its first contents; the later steps compare the disk with this
    // record.
    const CaptureVideoArtifactCustody custody = Validator::videoCustody(video);
    const auto status = platform::fs::statusFollowingLinks(video);
    // The text is 18 bytes long, and device and inode are read independently through the path.
    EXPECT_EQ(custody, (CaptureVideoArtifactCustody{
                           video, 18, testing::captureSHA256(platform::bytesOf("not really a video")),
                           status.device, status.inode}));

    result_->videoArtifactCustody = custody;
    // The metadata is rewritten after each change to the result in this test, because the record
    // is compared before the video and would otherwise fail first.
    writeMetadata();
    EXPECT_EQ(refusal(), CaptureArtifactIntegrityError(video, "video custody exists without a video output"));

    result_->videoOut = video;
    writeMetadata();
    EXPECT_EQ(Validator::validate(*result_).metadataSHA256, metadataDigest_);

    // Only the last letter changes case, so the length is still 18 and a comparison of sizes alone
    // would miss it.
    testing::writeCaptureFile(video, platform::bytesOf("not really a videO"));
    EXPECT_EQ(refusal(),
              CaptureArtifactIntegrityError(video, "video does not match writer-authored custody"));

    // The path stays set while the custody goes, the reverse of the first refused case.
    result_->videoArtifactCustody.reset();
    writeMetadata();
    EXPECT_EQ(refusal(), CaptureArtifactIntegrityError(video, "video lacks writer-authored custody"));
}

TEST(CaptureVideoCustodyTest, RefusesFilesTheOwnerDoesNotSolelyControl) {
    platform::testing::TempDir dir;
    const std::string video = dir.path("v.mp4");
    const auto refusedAs = [&](const char* reason) {
        EXPECT_EQ(integrityRefusal([&] { Validator::videoCustody(video); }),
                  CaptureArtifactIntegrityError(video, reason));
    };
    // Nothing has been created at the path yet, so the open itself fails.
    refusedAs("video could not be opened safely");
    // An empty file falls below the minimum of 1 byte.
    testing::writeCaptureFile(video, {});
    refusedAs("video is not a bounded owner-controlled file");
    testing::writeCaptureFile(video, platform::bytesOf("x"));
    // Mode 0620 lets the group write, and that single bit is enough for a refusal.
    ASSERT_EQ(::chmod(video.c_str(), 0620), 0);
    refusedAs("video is not a bounded owner-controlled file");
    ASSERT_EQ(::chmod(video.c_str(), 0600), 0);
    // The hard link raises the link count to 2 while owner, mode and contents stay acceptable.
    ASSERT_EQ(::link(video.c_str(), dir.path("second").c_str()), 0);
    refusedAs("video is not a bounded owner-controlled file");
    // Removing the second name brings the count back to 1, which the accepted case below depends
    // on.
    ASSERT_EQ(::unlink(dir.path("second").c_str()), 0);

    // This descriptor stays open to the end of the test, so it keeps reading the original file
    // after the path has been given to another one.
    const auto fd = platform::fs::openAt(platform::fs::atCurrentDirectory, video, O_RDONLY);
    const auto status = platform::fs::statusOf(fd.get());
    // Both pins match, and the byte count is that of the single x.
    EXPECT_EQ(Validator::videoCustody(fd.get(), video, status.device, status.inode).byteCount, 1);
    // Only the device is pinned, and wrongly; the omitted inode must not soften the refusal.
    EXPECT_EQ(
        integrityRefusal([&] { Validator::videoCustody(fd.get(), video, status.device + 1, std::nullopt); }),
        CaptureArtifactIntegrityError(video, "video inode changed after writer admission"));
    // Moved aside and replaced: the descriptor still reads its file, but the path names another.
    ASSERT_EQ(::rename(video.c_str(), dir.path("moved").c_str()), 0);
    // Contents and length equal those of the moved file, so only the identity of the file behind
    // the path can give the swap away. The moved file still exists, so the two cannot share an
    // inode.
    testing::writeCaptureFile(video, platform::bytesOf("x"));
    EXPECT_EQ(integrityRefusal([&] { Validator::videoCustody(fd.get(), video, std::nullopt, std::nullopt); }),
              CaptureArtifactIntegrityError(video, "video changed while custody was retained"));
}

TEST(CaptureRetainedFileTest, RefusesLinksOtherKindsAndOversizedFiles) {
    platform::testing::TempDir dir;
    const std::string frame = dir.path("keep-0000.png");
    const std::string digest = testing::writeSolidCapturePNG(frame, 4, 4);
    // The link points at a valid image, so the refusal is due to the link itself and not to what
    // it leads to.
    ASSERT_EQ(::symlink(frame.c_str(), dir.path("link.png").c_str()), 0);
    EXPECT_EQ(integrityRefusal([&] { Validator::retainedRegularFile(dir.path("link.png"), 1 << 20); }),
              CaptureArtifactIntegrityError(dir.path("link.png"), "file could not be opened safely"));
    // A directory can be opened for reading, so it is the type check after the open that refuses
    // it.
    EXPECT_EQ(integrityRefusal([&] { Validator::retainedRegularFile(dir.path(), 1 << 20); }),
              CaptureArtifactIntegrityError(dir.path(), "file is not a bounded regular file"));
    // The image is larger than 10 bytes, and its reported size is enough to refuse it before
    // anything is read.
    EXPECT_EQ(integrityRefusal([&] { Validator::retainedRegularFile(frame, 10); }),
              CaptureArtifactIntegrityError(frame, "file is not a bounded regular file"));
    EXPECT_EQ(Validator::retainedRegularFile(frame, 1 << 20).sha256, digest);
}

// Bytes this process has read through read(2) and its kin so far.
std::int64_t integrityBytesReadSoFar() {
    const platform::Bytes io = platform::fs::readFileCapped("/proc/self/io", 4096);
    const std::string text(io.begin(), io.end());
    const auto at = text.find("rchar: ");
    // Skips the 7 characters of the label. A missing label gives -1, which the caller's assertion
    // catches.
    return at == std::string::npos ? -1 : std::stoll(text.substr(at + 7));
}

TEST(CaptureRetainedFileTest, AFileGrowingPastItsBoundIsNotReadOnceTheBoundIsPassed) {
    // A regular file whose status says 0 bytes while its reads yield 8 bytes for every page of
    // the address space, hundreds of gigabytes: a file that outgrows its bound while being read.
    const std::string endless = "/proc/self/pagemap";
    // Confirms that the type check will not be what refuses this file, so that the read bound is
    // really put to the test.
    ASSERT_EQ(platform::fs::statusFollowingLinks(endless).type, platform::fs::FileType::regular);
    const std::int64_t before = integrityBytesReadSoFar();
    ASSERT_GE(before, 0);
    // The reported size of 0 passes the first check against 16. The refusal then comes from the
    // bytes actually delivered, once the first chunk exceeds the limit.
    EXPECT_EQ(integrityRefusal([&] { Validator::retainedRegularFile(endless, 16); }),
              CaptureArtifactIntegrityError(endless, "file exceeds the size limit"));
    // One buffer of a mebibyte decides it; a few more for what else this process read meanwhile.
    EXPECT_LT(integrityBytesReadSoFar() - before, std::int64_t{8} << 20);
}

TEST(CaptureRetainedFileTest, CancellationSurfacesAsCancellationError) {
    platform::testing::TempDir dir;
    const std::string frame = dir.path("keep-0000.png");
    testing::writeSolidCapturePNG(frame, 4, 4);
    // The two latches fix the order: the task body is running, then it is cancelled, and only then
    // may it start to read. Without them the small file could be read before the cancellation
    // arrived.
    platform::Latch started(1);
    platform::Latch cancelled(1);
    auto task = platform::Task<std::string>::detached([&]() -> std::string {
        started.countDown();
        cancelled.wait();
        try {
            Validator::retainedRegularFile(frame, 1 << 20);
        } catch (const platform::CancellationError&) {
            return "cancelled";
        } catch (const CaptureArtifactIntegrityError& error) {
            // Each outcome returns its own text, so a failing test shows whether the read was
            // refused or went through.
            return error.reason();
        }
        return "read";
    });
    started.wait();
    task.cancel();
    cancelled.countDown();
    // Waiting for the value also keeps the latches and the path alive while the task uses them by
    // reference.
    EXPECT_EQ(task.value(), "cancelled");
}

TEST(CaptureArtifactCleanupErrorTest, BuildsItsMessageFromBoundedPiecesWithFallbacks) {
    const auto error = [](std::string text) {
        return std::make_exception_ptr(platform::ErrorObject("d", 1, {{"NSLocalizedDescription", text}}));
    };
    // An empty description, one of only whitespace and an empty path all count as missing, so the
    // three fallback texts appear.
    EXPECT_EQ(CaptureArtifactCleanupError(error(""), error(" \n\t "), "").localizedDescription(),
              "Primary capture error: Capture failed. Incomplete video cleanup failed at <unknown path>: "
              "cleanup failed");
    const CaptureArtifactCleanupError bounded(error(std::string(400, 'p')), error("busy\ndevice"),
                                              "/" + std::string(200, 'v'));
    const std::string message = bounded.localizedDescription();
    // The limits count bytes, and the ellipsis takes 3 in UTF-8: 177 + 3 gives 180 for the error,
    // and 1 + 92 + 3 gives 96 for the path. The line break in the cleanup error becomes a space,
    // which keeps the message on one line.
    EXPECT_EQ(message, "Primary capture error: " + std::string(177, 'p') + "\u2026" +
                           ". Incomplete video cleanup failed at /" + std::string(92, 'v') + "\u2026" +
                           ": busy device");
    EXPECT_LE(message.size(), 512u);
    // The cases above rely on the default kind, video. Naming metadata changes only the phrase in
    // the middle.
    EXPECT_EQ(CaptureArtifactCleanupError(error("denied"), error("busy"), "/out/metadata.json",
                                          CaptureArtifactCleanupError::Artifact::metadata)
                  .localizedDescription(),
              "Primary capture error: denied. Capture metadata cleanup failed at /out/metadata.json: busy");
}

} // namespace
} // namespace tovik::automation
