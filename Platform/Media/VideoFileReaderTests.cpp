/*
 * Runs the video reader against small MP4 files recorded into a temporary directory, and checks
 * frames by presentation time and by colour. Most videos get a grey level that rises each second,
 * so a frame taken from the wrong second shows in its pixels as well as in its time. The
 * cancellation tests read on a second thread or cancel from one, using atomics and one-shots to
 * fix the order of events where it matters. The last test drives a wrapper that can fail or hold
 * reads on request.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Media/FaultInjectingVideoFileReader.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "Platform/Media/VideoFileReaderTesting.hpp"
#include "Platform/Media/VideoTesting.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::media {
namespace {

// A 48 × 32 frame, red on its left half and blue on its right.
std::shared_ptr<const graphics::Image> halvesReaderFrame() {
    // Four bytes a pixel in the order red, green, blue, unused; the 255 in the last place is
    // skipped under `noneSkipLast`.
    Bytes pixels;
    for (std::int64_t y = 0; y < 32; ++y) {
        for (std::int64_t x = 0; x < 48; ++x) {
            pixels.insert(pixels.end(), {static_cast<std::uint8_t>(x < 24 ? 255 : 0), 0,
                                         static_cast<std::uint8_t>(x < 24 ? 0 : 255), 255});
        }
    }
    return graphics::Image::make(48, 32, graphics::ImageAlphaInfo::noneSkipLast, 48 * 4, std::move(pixels));
}

// GoogleTest builds a new fixture for each test, so the fixed file names never meet those of
// another test.
class VideoFileReaderTest : public ::testing::Test {
protected:
    // The tests count on 100 frames, 100 ms apart, with grey 20 in the first second and 20 more in
    // each one after. Each call records the file anew.
    std::string tenSeconds() {
        const std::string path = dir_.path("ten-seconds.mp4");
        testing::recordSecondsOfGrey(path, 32, 10);
        return path;
    }
    testing::TempDir dir_;
};

TEST_F(VideoFileReaderTest, TheImageAtATimeIsTheLastFrameNotAfterItInAnyOrder) {
    const auto reader = VideoFileReader::open(tenSeconds());
    EXPECT_EQ(reader->duration(), MediaTime::make(10, 1));
    EXPECT_EQ(reader->orientation(), 1);
    // A frame covers the 100 ms from its own time: 4.05 s lies in the frame at 4000 ms, 3.99 s
    // still in the one at 3900. Times from 10 s on have no frame of their own and give the last,
    // at 9900.
    struct Row {
        MediaTime at;
        std::int64_t expectedMilliseconds;
    };
    // Forward, back across key frames, within one frame, and past the end.
    for (const Row row :
         {Row{MediaTime::make(405, 100), 4000}, Row{MediaTime::make(399, 100), 3900},
          Row{MediaTime::make(12, 1), 9900}, Row{MediaTime::zero(), 0}, Row{MediaTime::make(9, 1), 9000},
          Row{MediaTime::make(8999, 1000), 8900}, Row{MediaTime::make(10, 1), 9900}}) {
        const auto frame = reader->imageAt(row.at);
        ASSERT_TRUE(frame) << row.at.seconds();
        // Milliseconds times 1e6 are nanoseconds; the comparison allows one microsecond either
        // way.
        EXPECT_NEAR(static_cast<double>(frame->presentationNanoseconds),
                    static_cast<double>(row.expectedMilliseconds) * 1e6, 1e3)
            << row.at.seconds();
        // The integer division picks the second: 3900 ms gives 3 and so grey 80, 9900 gives 9 and
        // so 200. The tolerance of 8 takes up what lossy coding and colour conversion change.
        const int expectedGrey = 20 + static_cast<int>(row.expectedMilliseconds / 1000) * 20;
        EXPECT_NEAR(frame->image->pixel(16, 16).red, expectedGrey, 8) << row.at.seconds();
    }
    // A negative time is turned away before any seek, so it gives no frame rather than the first
    // one.
    EXPECT_FALSE(reader->imageAt(MediaTime::make(-1, 10)));
    EXPECT_FALSE(reader->imageAt(MediaTime::invalid()));
    // Reading everything seeks back to zero first, so the earlier stills do not shorten the
    // result.
    EXPECT_EQ(reader->readAllFrames().size(), 100u);
}

TEST_F(VideoFileReaderTest, AQuarterTurnedTrackComesOutTurnedAndFittedIntoTheMaximumSize) {
    const std::string path = dir_.path("turned.mp4");
    testing::recordVideo(path, 48, 32, 10, 5, [](std::int64_t) { return halvesReaderFrame(); });
    testing::turnVideoQuarterRound(path);
    // The turn comes before the fitting: 48 × 32 becomes 32 × 48, and a maximum of 24 then halves
    // the longer side, giving 16 × 24.
    for (const auto& [maximum, width, height] :
         {std::tuple<std::optional<std::int64_t>, std::int64_t, std::int64_t>{std::nullopt, 32, 48},
          {24, 16, 24}}) {
        const auto reader = VideoFileReader::open(path, maximum);
        EXPECT_EQ(reader->orientation(), 6);
        const auto frame = reader->imageAt(MediaTime::make(2, 10));
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->image->width(), width);
        ASSERT_EQ(frame->image->height(), height);
        // Turned clockwise, the left half is on top.
        const auto top = frame->image->pixel(width / 2, height / 8);
        // For a height of 48 the samples are rows 6 and 41, for 24 rows 3 and 20, well away from
        // the middle, where coding and scaling blend the two colours.
        const auto bottom = frame->image->pixel(width / 2, height - 1 - height / 8);
        EXPECT_GE(top.red, 200);
        EXPECT_LE(top.blue, 60);
        EXPECT_GE(bottom.blue, 200);
        EXPECT_LE(bottom.red, 60);
    }
}

TEST(VideoFileReaderTagTest, OnlyTheThreeTurnsMapToOrientations) {
    EXPECT_EQ(orientationOfImageOrientationTag("rotate-90"), 6);
    EXPECT_EQ(orientationOfImageOrientationTag("rotate-180"), 3);
    EXPECT_EQ(orientationOfImageOrientationTag("rotate-270"), 8);
    // "flip-rotate-90" contains a known turn, so this also shows that the whole tag is compared,
    // not a part of it.
    for (const char* other : {"rotate-0", "flip-rotate-90", "", "rotate-45"})
        EXPECT_EQ(orientationOfImageOrientationTag(other), 1) << other;
}

TEST_F(VideoFileReaderTest, ACancelWithNothingInFlightLeavesTheReaderReading) {
    const auto reader = VideoFileReader::open(tenSeconds());
    // A cancel fails only the read registered at that moment and leaves no mark behind for the
    // next one.
    reader->cancelAll();
    const auto frame = reader->imageAt(MediaTime::make(5, 1));
    ASSERT_TRUE(frame);
    EXPECT_NEAR(static_cast<double>(frame->presentationNanoseconds), 5e9, 1e3);
}

TEST_F(VideoFileReaderTest, CancelsRacingReadsEndEachWithItsOwnFrameOrCancellation) {
    const auto reader = VideoFileReader::open(tenSeconds());
    std::atomic<bool> racing{true};
    // Number of the read under way, counted from 1. Zero is even, so the canceller stays idle
    // until the first read.
    std::atomic<std::int64_t> started{0};
    // One cancel during each odd read, wherever it happens to be.
    auto canceller = Task<void>::detached([&] {
        std::int64_t lastCancelled = 0;
        while (racing) {
            const std::int64_t read = started.load();
            // Remembering the last number keeps it to one cancel for each odd read. The cancel may
            // still land before that read registers or after it ends, so an odd read may well be
            // answered.
            if (read % 2 == 1 && read != lastCancelled) {
                reader->cancelAll();
                lastCancelled = read;
            }
        }
    });
    std::int64_t answered = 0;
    std::int64_t cancelled = 0;
    // Even steps ask for 0, 900, 1800 ms and on, odd ones for 8100, 7200 and down. All are
    // multiples of 900, so each falls exactly on a frame's start.
    for (std::int64_t i = 0; i < 20; ++i) {
        // Back and forth across the key frames.
        const std::int64_t at = (i % 2 == 0 ? i : 19 - i) * 450;
        started = i + 1;
        try {
            const auto frame = reader->imageAt(MediaTime::make(at, 1000));
            ASSERT_TRUE(frame);
            // Never a frame left over from an earlier, cancelled position.
            EXPECT_NEAR(static_cast<double>(frame->presentationNanoseconds),
                        static_cast<double>(at / 100) * 1e8, 1e3)
                << at;
            ++answered;
        } catch (const CancellationError&) {
            ++cancelled;
        }
    }
    // Must come before the wait below, or the canceller would loop for good. The wait itself is
    // needed because the task uses this test's locals by reference.
    racing = false;
    canceller.value();
    EXPECT_EQ(answered + cancelled, 20);
    // The odd numbers from 1 to 19 allow ten cancels, and one cancel ends at most one read.
    EXPECT_LE(cancelled, 10);
    const auto after = reader->imageAt(MediaTime::make(5, 1));
    ASSERT_TRUE(after);
    EXPECT_NEAR(static_cast<double>(after->presentationNanoseconds), 5e9, 1e3);
}

TEST_F(VideoFileReaderTest, ACancelEndsAReadWaitingOnTheDecoderAtOnceAndTheNextReadGoesOn) {
    // The watch holds what it uses: the read's task may drop the last hold of the reader after
    // this test has returned, and its streaming thread decodes on until then.
    const auto holdNextFrame = std::make_shared<std::atomic<bool>>(false);
    const auto held = OneShot<bool>::make();
    const auto release = OneShot<bool>::make();
    const ScopeExit released([&] { release->deliver(true); });
    const auto reader = detail::openVideoFileReaderWatchingFrames(tenSeconds(), [holdNextFrame, held, release] {
        // The exchange clears the flag as it reads it, so a single frame is held and later ones
        // pass straight through.
        if (holdNextFrame->exchange(false)) {
            held->deliver(true);
            release->wait();
        }
    });
    // Set only once the reader is open: opening waits for a first decoded frame, and holding that
    // one would make it time out.
    holdNextFrame->store(true);
    auto read = Task<bool>::detached([reader] { return reader->imageAt(MediaTime::make(5, 1)).has_value(); });
    // The decoded frame is held before the sink: the read has nothing to answer with but waits.
    held->wait();
    reader->cancelAll();
    // Still held: the read ended without waiting for the decoder.
    EXPECT_THROW(read.value(), CancellationError);
    EXPECT_FALSE(release->isDelivered());
    // The next read's flushing seek needs the streaming thread, so the held frame has to go first.
    release->deliver(true);
    const auto after = reader->imageAt(MediaTime::make(7, 1));
    ASSERT_TRUE(after);
    EXPECT_NEAR(static_cast<double>(after->presentationNanoseconds), 7e9, 1e3);
    EXPECT_NEAR(after->image->pixel(16, 16).red, 160, 8);
}

TEST_F(VideoFileReaderTest, FilesThatAreNoVideoFailToOpen) {
    // A missing file fails in the open itself, hence the errno error; the junk below is a regular
    // file and fails only when the pipeline tries to decode it.
    EXPECT_THROW((void)VideoFileReader::open(dir_.path("none.mp4")), PosixError);
    const std::string junk = dir_.path("junk.mp4");
    fs::writeFileAtomically(junk, bytesOf("this is not an MPEG-4 file at all"));
    EXPECT_THROW((void)VideoFileReader::open(junk), MediaError);
}

TEST_F(VideoFileReaderTest, OnlyARegularFileIsOpenedAndNeverWaitedOn) {
    const std::string fifo = dir_.path("fifo.mp4");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Once with a writer holding it open (a blocking open would then return and the read wait),
    // once with none (a blocking open would wait for one).
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // A directory can be opened read-only, so it too gets as far as the file type check and is
    // refused with the same message.
    for (const std::string& path : {fifo, dir_.path()}) {
        try {
            (void)VideoFileReader::open(path);
            ADD_FAILURE() << "opened " << path;
        } catch (const MediaError& error) {
            EXPECT_EQ(error.message(), "The video is not a regular file: " + path);
        }
    }
    ::close(writer);
    EXPECT_THROW((void)VideoFileReader::open(fifo), MediaError);
}

TEST_F(VideoFileReaderTest, LinksInTheCallersPathAreFollowed) {
    const std::string video = tenSeconds();
    ASSERT_EQ(::symlink(video.c_str(), dir_.path("link.mp4").c_str()), 0);
    ASSERT_EQ(::symlink(dir_.path().c_str(), dir_.path("folder").c_str()), 0);
    // The second path goes through a link to the directory and then a link to the file.
    for (const std::string& path : {dir_.path("link.mp4"), dir_.path("folder/link.mp4")}) {
        // The reader is gone after this statement; the frame shares ownership of its image, so its
        // pixels stay readable.
        const auto frame = VideoFileReader::open(path)->imageAt(MediaTime::make(3, 1));
        ASSERT_TRUE(frame) << path;
        EXPECT_NEAR(frame->image->pixel(16, 16).red, 80, 8) << path;
    }
    // The link is made before its target exists, which is allowed. The type check looks at the
    // opened descriptor, so it sees the FIFO and not the link.
    ASSERT_EQ(::symlink(dir_.path("fifo").c_str(), dir_.path("to-fifo.mp4").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir_.path("fifo").c_str(), 0600), 0);
    EXPECT_THROW((void)VideoFileReader::open(dir_.path("to-fifo.mp4")), MediaError);
}

TEST_F(VideoFileReaderTest, TheFaultWrapperHoldsAndFailsReadsUntilToldOtherwise) {
    auto reader = std::make_shared<FaultInjectingVideoFileReader>(VideoFileReader::open(tenSeconds()));
    reader->failNextReads(1, "");
    try {
        (void)reader->imageAt(MediaTime::zero());
        ADD_FAILURE() << "no failure";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.message(), "");
    }
    reader->failNextReadsWithErrno(1, EIO);
    try {
        (void)reader->imageAt(MediaTime::zero());
        ADD_FAILURE() << "no failure";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.errorNumber(), EIO);
    }

    reader->holdNextRead();
    auto held = Task<bool>::detached([reader] { return reader->imageAt(MediaTime::make(1, 1)).has_value(); });
    // Waits until the read is really held; a cancel sent earlier could find nothing to end.
    reader->heldRead()->wait();
    reader->cancelAll();
    EXPECT_THROW(held.value(), CancellationError);

    reader->holdNextRead();
    auto released =
        Task<bool>::detached([reader] { return reader->imageAt(MediaTime::make(1, 1)).has_value(); });
    reader->heldRead()->wait();
    reader->releaseHeldRead();
    EXPECT_TRUE(released.value());
    // Two failed reads, one cancelled and one released: reads that end in an error count as well.
    EXPECT_EQ(reader->reads(), 4);
}

} // namespace
} // namespace platform::media
