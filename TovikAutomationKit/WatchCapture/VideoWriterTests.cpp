/*
 * Runs a VideoWriter against real temporary directories and checks what is on disk after success,
 * refusal, cancellation, timeout or a killed process. A writer stages its file in a hidden folder
 * beside the output path, and finish moves the result to the caller's path. Encoder behaviour is
 * swapped through the file-writer factory, either with a wrapper that fails on request or with a
 * writer that encodes nothing. Time limits are driven by a manual clock, and a process's death by
 * a forked child.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Media/FaultInjectingVideoFileWriter.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/KilledAtSystemCall.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureArtifactIntegrityValidator.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureArtifactTesting.hpp"
#include "TovikAutomationKit/WatchCapture/VideoWriter.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using platform::media::FaultInjectingVideoFileWriter;
using platform::media::VideoFileWriter;

// The names are sorted because directory order is unspecified, which lets tests compare whole
// listings as vectors. Hidden names are included, and the staging checks rely on that.
std::vector<std::string> videoDirectoryNames(const std::string& path) {
    const auto fd = platform::fs::openDirectory(path);
    auto names = platform::fs::listDirectory(fd.get(), path);
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the work and hands back the error's description, so that a test can compare the exact text.
// Work that ends without throwing records a test failure here but does not stop the test. An
// exception outside platform::Error passes through to the caller.
template <typename F> std::string videoFailure(F&& work) {
    try {
        work();
    } catch (const platform::Error& error) {
        return error.localizedDescription();
    }
    ADD_FAILURE() << "no failure";
    return {};
}

// Builds writers over the real encoder wrapped for faults, keeping the last wrapper.
struct FaultyVideoFactory {
    // Shared with the VideoWriter under test, so a fault set here after construction reaches the
    // encoder in use. It is null until the factory runs, which happens inside the VideoWriter
    // constructor, and each further writer replaces it.
    std::shared_ptr<FaultInjectingVideoFileWriter> last;
    VideoWriter::FileWriterFactory factory() {
        // The lambda keeps a pointer to this object, so the factory object has to outlive the
        // calls. The tests declare it before the writer for that reason.
        return [this](const std::string& path, std::int64_t width, std::int64_t height, std::int32_t fps) {
            last = std::make_shared<FaultInjectingVideoFileWriter>(
                VideoFileWriter::make(path, width, height, fps));
            return last;
        };
    }
};

class VideoWriterTest : public ::testing::Test {
protected:
    std::string output() const { return dir_.path("video.mp4"); }
    // The image has the same 64 by 48 size that the tests here give to their writers.
    std::shared_ptr<const platform::graphics::Image> red_ = testing::solidCaptureImage(64, 48, 255, 0, 0);
    platform::testing::TempDir dir_;
};

TEST_F(VideoWriterTest, RefusesAnOccupiedOutputPathAndBadRatesBeforeCreatingAnything) {
    platform::fs::writeFileAtomically(dir_.path("file.mp4"), platform::bytesOf("mine"));
    platform::fs::createDirectories(dir_.path("dir.mp4"), 0700);
    // The link's target does not exist, so a check that follows links would see a free path. The
    // writer has to notice the link itself.
    ASSERT_EQ(::symlink(dir_.path("nowhere").c_str(), dir_.path("dangling.mp4").c_str()), 0);
    const auto before = videoDirectoryNames(dir_.path());
    for (const char* name : {"file.mp4", "dir.mp4", "dangling.mp4"}) {
        EXPECT_EQ(videoFailure([&] { VideoWriter(dir_.path(name), 64, 48, 10); }),
                  "File I/O error: Video output already exists: " + dir_.path(name));
    }
    // The last rate is one above the largest signed 32-bit integer, the type in which the
    // file-writer factory takes its rate.
    for (const double fps : {std::nan(""), std::numeric_limits<double>::infinity(), 2147483648.0}) {
        EXPECT_EQ(videoFailure([&] { VideoWriter(output(), 64, 48, fps); }),
                  "Invalid input: fps must be finite and at most 2147483647");
    }
    // An unchanged listing shows that the refused constructors left no staging folder behind.
    EXPECT_EQ(videoDirectoryNames(dir_.path()), before);
}

TEST_F(VideoWriterTest, StagesInAnOwnerPrivateDirectoryRemovedWhenDroppedUnused) {
    {
        // A rate of 0.5 gives a frame duration of 1/1, so a rate below one frame per second is
        // raised to one and does not become a zero timescale.
        VideoWriter writer(output(), 64, 48, 0.5);
        EXPECT_EQ(writer.frameDuration(), platform::media::MediaTime::make(1, 1));
        const auto names = videoDirectoryNames(dir_.path());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].rfind(".tovik-video-stage-", 0), 0u);
        // The prefix is 19 characters long, so what remains is the UUID: 32 hex digits and 4
        // hyphens make 36.
        const std::string uuid = names[0].substr(19);
        EXPECT_EQ(uuid.size(), 36u);
        // Lower case is part of the name's contract, since the sweep leaves upper-case names
        // alone.
        EXPECT_EQ(uuid.find_first_of("ABCDEF"), std::string::npos);
        const auto status = platform::fs::statusAt(platform::fs::atCurrentDirectory, dir_.path(names[0]));
        EXPECT_EQ(status.type, platform::fs::FileType::directory);
        EXPECT_EQ(status.permissions, 0700u);
        // The constructor makes only the folder. The encoder's file first appears when the first
        // append starts writing.
        EXPECT_TRUE(videoDirectoryNames(dir_.path(names[0])).empty());
        // Never started: nothing to finish, and nothing is touched.
        EXPECT_EQ(videoFailure([&] { writer.finish(); }), "Capture failed: Failed to finalize video");
    }
    // Leaving the scope ran the writer's destructor, which removes the unused folder without any
    // call to abort.
    EXPECT_TRUE(videoDirectoryNames(dir_.path()).empty());
}

// Makes its file when writing starts and takes every frame without encoding it: the writer of a
// capture whose staging is all that matters, usable in a forked child.
class FileOnlyVideoFileWriter final : public VideoFileWriter {
public:
    explicit FileOnlyVideoFileWriter(std::string path) : path_(std::move(path)) {}
    // Has the shape of the file-writer factory, so its address can be passed as one. Size and rate
    // are ignored because no frame is encoded.
    static std::shared_ptr<VideoFileWriter> make(const std::string& path, std::int64_t, std::int64_t,
                                                 std::int32_t) {
        return std::make_shared<FileOnlyVideoFileWriter>(path);
    }
    const std::string& outputPath() const override { return path_; }
    Status status() const override { return status_; }
    std::exception_ptr error() const override { return nullptr; }
    bool startWriting() override {
        // The file has to exist once writing starts, because the VideoWriter binds to a regular
        // file at that point and fails the append if it cannot.
        const auto file = platform::fs::createFileExclusive(platform::fs::atCurrentDirectory, path_);
        platform::fs::writeAllBytes(file.get(), platform::bytesOf("staged frames"), path_);
        status_ = Status::writing;
        return true;
    }
    bool isReadyForMoreMediaData() const override { return true; }
    bool append(const platform::graphics::Image&, platform::media::MediaTime) override { return true; }
    // Completion runs at once on the calling thread. The status is set first, so a completion that
    // reads it already sees the finished state.
    void finishWriting(std::function<void()> completion) override {
        status_ = Status::completed;
        completion();
    }
    void cancelWriting() override { status_ = Status::cancelled; }

private:
    std::string path_;
    Status status_ = Status::unknown;
};

// Selects by prefix alone, so plain files, links and malformed names that begin like a staging
// folder are counted too. The counts in the sweep test include them.
std::vector<std::string> stagingNames(const std::string& directory) {
    std::vector<std::string> names;
    for (const std::string& name : videoDirectoryNames(directory))
        if (name.starts_with(".tovik-video-stage-"))
            names.push_back(name);
    return names;
}

TEST_F(VideoWriterTest, ANewWriterRemovesOnlyTheStagingFoldersOfItsUserThatNoLivingWriterHolds) {
    // A living writer with a frame staged, beside what earlier writers may have left.
    VideoWriter living(dir_.path("living.mp4"), 64, 48, 10);
    // The first append starts the encoder, so the living folder holds a file while the other
    // writer sweeps.
    living.append(*red_);
    const std::vector<std::string> livingStage = stagingNames(dir_.path());
    ASSERT_EQ(livingStage.size(), 1u);
    const std::string uuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    const auto stage = [&](const std::string& name, std::uint32_t mode) {
        platform::fs::createDirectories(dir_.path(name), mode);
        // The mode given at creation is narrowed by the process's umask, which could turn 0750
        // into 0700. The explicit chmod makes the mode exact, and the sweep decides by it.
        ASSERT_EQ(::chmod(dir_.path(name).c_str(), mode), 0);
        platform::fs::writeFileAtomically(dir_.path(name + "/video.mp4"), platform::bytesOf("partial"));
    };
    const std::string abandoned = ".tovik-video-stage-" + uuid;
    stage(abandoned, 0700);
    platform::fs::writeFileAtomically(dir_.path(abandoned + "/.video.mp4." + uuid + ".failed"),
                                      platform::bytesOf("quarantined"));
    // With a nested directory inside, removing the folder takes more than unlinking its files.
    platform::fs::createDirectories(dir_.path(abandoned + "/nested"), 0700);
    // From here on each entry misses one condition for removal: an upper-case UUID, no UUID at
    // all, access for the group, a plain file, and a link to a folder. All of them have to
    // survive.
    stage(".tovik-video-stage-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", 0700);
    stage(".tovik-video-stage-not-a-uuid", 0700);
    stage(".tovik-video-stage-1f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", 0750);
    platform::fs::writeFileAtomically(dir_.path(".tovik-video-stage-2f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"),
                                      platform::bytesOf("a file"));
    stage("elsewhere", 0700);
    // The link points at a private folder with a video in it. A sweep that followed the link would
    // empty that folder, which the later look into elsewhere would reveal.
    ASSERT_EQ(::symlink(dir_.path("elsewhere").c_str(),
                        dir_.path(".tovik-video-stage-3f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0").c_str()),
              0);

    std::vector<std::string> kept = videoDirectoryNames(dir_.path());
    kept.erase(std::find(kept.begin(), kept.end(), abandoned));
    // Seven names carry the prefix at this point: the living folder, the abandoned one and five
    // near misses. Without the abandoned one, six are expected to stay.
    const std::size_t keptStages = stagingNames(dir_.path()).size() - 1;
    {
        // Construction alone performs the sweep; no frame is appended to this writer. Its own
        // folder makes the count seven again.
        VideoWriter next(dir_.path("next.mp4"), 64, 48, 10);
        EXPECT_EQ(stagingNames(dir_.path()).size(), keptStages + 1)
            << "the new writer's own folder joins them";
    }
    // The second writer has been dropped and took its own folder along, so just the abandoned
    // folder is missing from the earlier listing.
    EXPECT_EQ(videoDirectoryNames(dir_.path()), kept);
    EXPECT_EQ(videoDirectoryNames(dir_.path("elsewhere")), std::vector<std::string>{"video.mp4"});
    // The living writer goes on undisturbed.
    living.append(*red_);
    const CaptureVideoArtifactCustody custody = living.finish();
    EXPECT_EQ(custody, CaptureArtifactIntegrityValidator::videoCustody(dir_.path("living.mp4")));
    const std::vector<std::string> stages = stagingNames(dir_.path());
    EXPECT_EQ(std::find(stages.begin(), stages.end(), livingStage[0]), stages.end());
    // Finishing removed the living writer's folder as well, which leaves the five near misses.
    EXPECT_EQ(stages.size(), keptStages - 1);
}

TEST_F(VideoWriterTest, AKilledCapturesStagingFolderIsRemovedByTheNextCaptureAndALiveOnesIsNot) {
    const VideoWriter::FileWriterFactory fileOnly = &FileOnlyVideoFileWriter::make;
    // The writer lives in another process, so that it can be killed without unwinding. Locals
    // captured by reference are the child's own copies after the fork, while the temporary
    // directory on disk is shared.
    platform::testing::ForkedChild capture([&](platform::testing::ChildChannel& channel) {
        VideoWriter writer(dir_.path("killed.mp4"), 64, 48, 10, VideoWriter::defaultCustodyDescriptorOpener(),
                           fileOnly);
        writer.append(*red_);
        // Tells the parent that a frame is staged. Without this signal the parent could list the
        // directory before the folder exists.
        channel.send('s');
        // Staging until it is killed.
        channel.receive();
    });
    ASSERT_EQ(capture.receive(), 's');
    const std::vector<std::string> staged = stagingNames(dir_.path());
    ASSERT_EQ(staged.size(), 1u);
    ASSERT_EQ(videoDirectoryNames(dir_.path(staged[0])), std::vector<std::string>{"video.mp4"});
    {
        // This constructor sweeps while the child is alive and holds its folder, so that folder
        // has to be passed over.
        VideoWriter beside(dir_.path("beside.mp4"), 64, 48, 10, VideoWriter::defaultCustodyDescriptorOpener(),
                           fileOnly);
        EXPECT_EQ(stagingNames(dir_.path()).size(), 2u) << "the living capture's folder stays";
    }
    EXPECT_EQ(stagingNames(dir_.path()), staged);

    // SIGKILL cannot be caught, so no destructor runs in the child and its folder stays on disk.
    ASSERT_EQ(::kill(capture.pid(), SIGKILL), 0);
    // The result of -1 marks an end by signal. Waiting also makes sure that the process is gone,
    // and its hold on the folder with it, before the next writer sweeps.
    EXPECT_EQ(capture.wait(), -1);
    EXPECT_EQ(stagingNames(dir_.path()), staged) << "a kill removes nothing itself";
    VideoWriter next(dir_.path("next.mp4"), 64, 48, 10, VideoWriter::defaultCustodyDescriptorOpener(),
                     fileOnly);
    const std::vector<std::string> after = stagingNames(dir_.path());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0], staged[0]) << "only the new writer's own folder is left";
    EXPECT_FALSE(platform::fs::itemExists(dir_.path("killed.mp4")));
}

// A published video that a failure after its publication removes is parked in the writer's
// locked staging folder before it goes: a capture killed between the two leaves nothing beside
// the caller's path, and the next capture's sweep removes the folder with the video in it.
TEST_F(VideoWriterTest, APublishedVideoKilledOnItsWayOutIsLeftOnlyInTheStagingFolderTheNextCaptureRemoves) {
    const VideoWriter::FileWriterFactory fileOnly = &FileOnlyVideoFileWriter::make;
    platform::testing::ForkedChild capture([&](platform::testing::ChildChannel&) {
        VideoWriter writer(dir_.path("killed.mp4"), 64, 48, 10, VideoWriter::defaultCustodyDescriptorOpener(),
                           fileOnly);
        // The first append and the finish run undisturbed, so the video is at the caller's path
        // before the removal starts.
        writer.append(*red_);
        (void)writer.finish();
        // A failure after the publication (the record could not be written, say): the video goes.
        platform::testing::endAtTheFirstOf(platform::testing::firstUnlink());
        // The kill was armed after finish returned, so an unlink made while publishing cannot
        // trigger it. If this abort made no unlink, the child would leave through _exit and the
        // parent's check for -1 would fail.
        writer.abortAndRemovePartialOutput();
        ::_exit(0);
    });
    EXPECT_EQ(capture.wait(), -1) << "killed at the video's removal";
    EXPECT_FALSE(platform::fs::itemExists(dir_.path("killed.mp4")));
    const std::vector<std::string> staged = stagingNames(dir_.path());
    ASSERT_EQ(staged.size(), 1u);
    // The single staging folder is the directory's whole content, so no parked copy lies next to
    // the output path.
    EXPECT_EQ(videoDirectoryNames(dir_.path()), staged) << "nothing else beside the caller's path";
    const std::vector<std::string> parked = videoDirectoryNames(dir_.path(staged[0]));
    ASSERT_EQ(parked.size(), 1u);
    // The parked name is a dot, the output's file name, a middle part and the ending .failed. The
    // middle part is not checked.
    EXPECT_TRUE(parked[0].starts_with(".killed.mp4.") && parked[0].ends_with(".failed")) << parked[0];

    VideoWriter next(dir_.path("next.mp4"), 64, 48, 10, VideoWriter::defaultCustodyDescriptorOpener(), fileOnly);
    const std::vector<std::string> after = stagingNames(dir_.path());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0], staged[0]) << "the killed capture's folder went with its video";
}

TEST_F(VideoWriterTest, PublishesAPrivateVideoWhoseCustodyTheValidatorConfirms) {
    VideoWriter writer(output(), 64, 48, 29.97);
    // The fraction of the rate is cut off, not rounded: 29.97 becomes 29, where rounding would
    // give 30.
    EXPECT_EQ(writer.frameDuration(), platform::media::MediaTime::make(1, 29));
    for (int i = 0; i < 30; ++i)
        writer.append(*red_);
    const CaptureVideoArtifactCustody custody = writer.finish();
    // A successful finish has already removed the staging folder, although the writer is still
    // alive.
    EXPECT_EQ(videoDirectoryNames(dir_.path()), std::vector<std::string>{"video.mp4"});
    EXPECT_EQ(platform::fs::statusFollowingLinks(output()).permissions, 0600u);
    // The validator works from the published path alone, so equality shows that the writer's
    // record describes the file really on disk.
    EXPECT_EQ(custody, CaptureArtifactIntegrityValidator::videoCustody(output()));
    EXPECT_EQ(custody.path, output());
    // A second finish returns the same record and does not fail or publish again.
    EXPECT_EQ(writer.finish(), custody);

    const auto frames = platform::media::VideoFileReader::open(output())->readAllFrames();
    ASSERT_EQ(frames.size(), 30u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto c = frames[i].image->pixel(10, 10);
        // Video encoding is lossy, so each channel may be off by up to 8 from pure red.
        EXPECT_GE(c.red, 247);
        EXPECT_LE(c.green, 8);
        EXPECT_LE(c.blue, 8);
        // Frame i is due at i/29 of a second; frame 29, the last, falls at exactly 1,000,000,000
        // ns. The tolerance of 1000 ns absorbs timescale rounding.
        EXPECT_NEAR(static_cast<double>(frames[i].presentationNanoseconds), static_cast<double>(i) * 1e9 / 29,
                    1e3);
    }
}

TEST_F(VideoWriterTest, NeverReplacesAFileThatAppearsAtTheOutputPath) {
    VideoWriter writer(output(), 64, 48, 10);
    writer.append(*red_);
    // The file appears after the constructor found the path free, so the collision can be caught
    // only when finish publishes.
    platform::fs::writeFileAtomically(output(), platform::bytesOf("someone else's"));
    EXPECT_EQ(videoFailure([&] { writer.finish(); }),
              "File I/O error: Video output could not be published without replacing an existing file: " +
                  output());
    EXPECT_EQ(platform::stringOf(platform::fs::readFileCapped(output(), 1024)), "someone else's");
    // The failed publication has cleared its staging folder too, without an abort.
    EXPECT_EQ(videoDirectoryNames(dir_.path()), std::vector<std::string>{"video.mp4"});
}

TEST_F(VideoWriterTest, AnAbortRemovesOnlyTheFileItCreated) {
    {
        VideoWriter writer(output(), 64, 48, 10);
        writer.append(*red_);
        // The second argument runs after the video is published, so its exception leaves a
        // complete file at the output path. That file stays until the abort below.
        EXPECT_THROW(writer.finish({}, [] { throw TovikError::captureFailed("later step"); }), TovikError);
        EXPECT_TRUE(platform::fs::itemExists(output()));
        writer.abortAndRemovePartialOutput();
        EXPECT_TRUE(videoDirectoryNames(dir_.path()).empty());
        // Gone already: nothing more to remove.
        writer.abortAndRemovePartialOutput();
    }
    {
        VideoWriter writer(output(), 64, 48, 10);
        writer.append(*red_);
        const auto replace = [&] {
            // Moving the published file away and writing another in its place keeps the path but
            // changes the file behind it. The abort has to compare identity, not just the name.
            ASSERT_EQ(::rename(output().c_str(), dir_.path("moved.mp4").c_str()), 0);
            platform::fs::writeFileAtomically(output(), platform::bytesOf("replacement"));
            throw TovikError::captureFailed("later step");
        };
        EXPECT_THROW(writer.finish({}, replace), TovikError);
        EXPECT_EQ(videoFailure([&] { writer.abortAndRemovePartialOutput(); }),
                  "File I/O error: Incomplete video output identity changed before cleanup at " + output());
        EXPECT_EQ(platform::stringOf(platform::fs::readFileCapped(output(), 1024)), "replacement");
        // The abort touches neither file: the replacement is not the writer's, and the moved video
        // is no longer at its path.
        EXPECT_EQ(videoDirectoryNames(dir_.path()), (std::vector<std::string>{"moved.mp4", "video.mp4"}));
    }
}

TEST_F(VideoWriterTest, AnInputBusyPastTwoSecondsOfTheClockTimesOut) {
    FaultyVideoFactory faults;
    const auto clock = std::make_shared<ManualDetectionClock>();
    VideoWriter writer(output(), 64, 48, 10, VideoWriter::defaultCustodyDescriptorOpener(), faults.factory(),
                       clock);
    writer.append(*red_);
    // Set after the first append, so one frame is accepted and only the second has to wait.
    faults.last->setBusy(true);
    // The append blocks on the manual clock, so it runs in a task of its own while the test moves
    // the time.
    auto task =
        platform::Task<std::string>::detached([&] { return videoFailure([&] { writer.append(*red_); }); });
    // The clock moves only when advanced, so this reading equals the start of the append however
    // the two threads are scheduled.
    const auto start = clock->now();
    // The append polls every 5 ms. Waiting for its sleeper first ensures that the advance is not
    // made before the append has read its start time.
    clock->waitForSleeperAt(start + std::chrono::milliseconds(5));
    clock->advance(std::chrono::milliseconds(1999));
    // Still busy just before the deadline: one more sleep, after which the deadline has passed.
    clock->waitForSleeperAt(start + std::chrono::milliseconds(2004));
    // The time is now 2004 ms after the start, past the limit of 2000 ms.
    clock->advance(std::chrono::milliseconds(5));
    EXPECT_EQ(task.value(), "Screen capture timed out");
    // The index still counts one frame, so an append that timed out is not counted.
    EXPECT_EQ(writer.frameIndex(), 1);
    writer.abortAndRemovePartialOutput();
    EXPECT_TRUE(videoDirectoryNames(dir_.path()).empty());
}

TEST_F(VideoWriterTest, WriterFaultsSurfaceWithTheirOwnErrorOrTheFixedText) {
    FaultyVideoFactory faults;
    const auto clock = std::make_shared<ManualDetectionClock>();
    VideoWriter writer(output(), 64, 48, 10, VideoWriter::defaultCustodyDescriptorOpener(), faults.factory(),
                       clock);
    writer.append(*red_);
    faults.last->refuseAppend();
    EXPECT_EQ(videoFailure([&] { writer.append(*red_); }), "Capture failed: Failed to append a video frame");
    // A busy input sends the append into its wait, where the encoder's status is checked. Nobody
    // advances the clock in this test, so the failed status has to be noticed without a sleep
    // running out.
    faults.last->setBusy(true);
    faults.last->forceStatus(VideoFileWriter::Status::failed);
    EXPECT_EQ(videoFailure([&] { writer.append(*red_); }),
              "Capture failed: Video writer stopped accepting frames");
    // This time the encoder carries an error of its own, whose text takes the place of the fixed
    // message.
    faults.last->forceStatus(VideoFileWriter::Status::cancelled,
                             std::make_exception_ptr(TovikError::captureFailed("encoder gone")));
    EXPECT_EQ(videoFailure([&] { writer.append(*red_); }), "Capture failed: encoder gone");
    writer.abortAndRemovePartialOutput();

    FaultyVideoFactory refusing;
    VideoWriter unstarted(dir_.path("other.mp4"), 64, 48, 10, VideoWriter::defaultCustodyDescriptorOpener(),
                          refusing.factory(), clock);
    // The encoder is made in the constructor but started by the first append, so a refusal can
    // still be set in between.
    refusing.last->refuseStart();
    EXPECT_EQ(videoFailure([&] { unstarted.append(*red_); }), "Capture failed: Failed to start video writer");
}

TEST_F(VideoWriterTest, AFinishRefusedOrCancelledPublishesNothingAndLeavesTheFileToTheAbort) {
    const auto clock = std::make_shared<ManualDetectionClock>();
    const struct {
        std::exception_ptr error;
        std::string expected;
    } refusals[] = {
        {nullptr, "Capture failed: Failed to finalize video"},
        {std::make_exception_ptr(TovikError::captureFailed("encoder refused")),
         "Capture failed: encoder refused"},
    };
    // Both rounds use the same output path, which works because each abort leaves the directory
    // empty.
    for (const auto& refusal : refusals) {
        FaultyVideoFactory faults;
        VideoWriter writer(output(), 64, 48, 10, VideoWriter::defaultCustodyDescriptorOpener(),
                           faults.factory(), clock);
        writer.append(*red_);
        faults.last->refuseFinish(refusal.error);
        EXPECT_EQ(videoFailure([&] { writer.finish(); }), refusal.expected);
        EXPECT_FALSE(platform::fs::itemExists(output()));
        writer.abortAndRemovePartialOutput();
        EXPECT_TRUE(videoDirectoryNames(dir_.path()).empty());
    }

    FaultyVideoFactory faults;
    VideoWriter writer(output(), 64, 48, 10, VideoWriter::defaultCustodyDescriptorOpener(), faults.factory(),
                       clock);
    writer.append(*red_);
    // Holding the completion back keeps finish waiting, so the cancellation has something to
    // interrupt.
    faults.last->holdFinish();
    auto finishing = platform::Task<void>::detached([&] { (void)writer.finish(); });
    // Without this wait the cancel could arrive before the encoder was asked to finish, and the
    // test would take another path.
    faults.last->finishRequested()->wait();
    finishing.cancel();
    EXPECT_THROW(finishing.value(), platform::CancellationError);
    // The cancellation is passed on to the encoder and does not merely end the wait.
    EXPECT_TRUE(faults.last->wasCancelled());
    EXPECT_FALSE(platform::fs::itemExists(output()));
    writer.abortAndRemovePartialOutput();
    EXPECT_TRUE(videoDirectoryNames(dir_.path()).empty());
}

TEST(VideoWriterFrameTimeTest, TheFrameIndexStopsBelowTwoToTheThirtyOne) {
    using platform::media::MediaTime;
    const MediaTime tenth = MediaTime::make(1, 10);
    EXPECT_EQ(VideoWriter::presentationTime(tenth, 0), MediaTime::zero());
    // The highest index with a time is 2147483646; with tenths as the unit, the index itself
    // becomes the numerator.
    EXPECT_EQ(VideoWriter::presentationTime(tenth, 2147483646), MediaTime::make(2147483646, 10));
    // The 2,147,483,648th frame and beyond have no time, so their append fails.
    EXPECT_EQ(VideoWriter::presentationTime(tenth, 2147483647), std::nullopt);
    // The largest 64-bit index is refused in the same way and does not wrap round to a small time.
    EXPECT_EQ(VideoWriter::presentationTime(tenth, std::numeric_limits<std::int64_t>::max()), std::nullopt);
    EXPECT_EQ(VideoWriter::presentationTime(MediaTime::invalid(), 1), std::nullopt);
}

TEST_F(VideoWriterTest, AnUnboundOutputIsRemovedAndReported) {
    // The opener returns -1, as a failed open does, so the writer gets no descriptor for the file
    // the encoder has just created.
    VideoWriter writer(output(), 64, 48, 10, [](const std::string&) { return -1; });
    EXPECT_EQ(videoFailure([&] { writer.append(*red_); }),
              "File I/O error: Video writer output could not be bound to a regular file");
    // The failing append cleans up by itself: no abort is called and the writer is still alive.
    EXPECT_TRUE(videoDirectoryNames(dir_.path()).empty());
}

} // namespace
} // namespace tovik::automation
