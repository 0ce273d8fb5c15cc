#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Platform/Core/Concurrency/DetachedThread.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Media/GStreamerRuntimeTesting.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "Platform/Media/VideoFileWriter.hpp"
#include "Platform/Media/VideoTesting.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::media {
namespace {

using graphics::Image;
using graphics::PixelColor;

std::shared_ptr<const Image>
mediaTestImage(std::int64_t width, std::int64_t height,
               const std::function<PixelColor(std::int64_t, std::int64_t)>& colour) {
    Bytes pixels;
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            const PixelColor c = colour(x, y);
            pixels.insert(pixels.end(), {c.red, c.green, c.blue, 255});
        }
    }
    return Image::make(width, height, graphics::ImageAlphaInfo::premultipliedLast, width * 4,
                       std::move(pixels));
}

bool nearColour(PixelColor actual, PixelColor expected) {
    return std::abs(int{actual.red} - int{expected.red}) <= 8 &&
           std::abs(int{actual.green} - int{expected.green}) <= 8 &&
           std::abs(int{actual.blue} - int{expected.blue}) <= 8;
}

// Records `count` copies of `image` at `fps` and waits for the file to be complete.
void recordMediaFrames(const std::string& path, const std::shared_ptr<const Image>& image, std::int64_t count,
                       std::int32_t fps) {
    testing::recordVideo(path, image->width(), image->height(), fps, count,
                         [&](std::int64_t) { return image; });
}

TEST(VideoFileWriterTest, RedFramesDecodeAsRedAtTheirPresentationTimes) {
    testing::TempDir dir;
    const std::string path = dir.path("video.mp4");
    recordMediaFrames(path,
                      mediaTestImage(64, 48,
                                     [](auto, auto) {
                                         return PixelColor{255, 0, 0, 255};
                                     }),
                      30, 29);
    EXPECT_EQ(fs::statusFollowingLinks(path).permissions, 0600u);

    const auto frames = VideoFileReader::open(path)->readAllFrames();
    ASSERT_EQ(frames.size(), 30u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].image->width(), 64);
        EXPECT_EQ(frames[i].image->height(), 48);
        EXPECT_TRUE(nearColour(frames[i].image->pixel(32, 24), PixelColor{255, 0, 0, 255}));
        EXPECT_NEAR(static_cast<double>(frames[i].presentationNanoseconds), static_cast<double>(i) * 1e9 / 29,
                    1e3);
    }
}

TEST(VideoFileWriterTest, SmallAndOddSizesAreRaisedRepeatingTheLastColumnAndRow) {
    struct Row {
        std::int64_t width;
        std::int64_t height;
        std::int64_t decodedWidth;
        std::int64_t decodedHeight;
    };
    for (const Row row : {Row{3, 3, 16, 16}, Row{65, 49, 66, 50}}) {
        SCOPED_TRACE(row.width);
        testing::TempDir dir;
        const std::string path = dir.path("odd.mp4");
        // Blue everywhere but a green last column and a red last row.
        const auto image = mediaTestImage(row.width, row.height, [&](std::int64_t x, std::int64_t y) {
            if (y == row.height - 1)
                return PixelColor{255, 0, 0, 255};
            if (x == row.width - 1)
                return PixelColor{0, 255, 0, 255};
            return PixelColor{0, 0, 255, 255};
        });
        recordMediaFrames(path, image, 3, 10);
        const auto frames = VideoFileReader::open(path)->readAllFrames();
        ASSERT_EQ(frames.size(), 3u);
        const auto& decoded = *frames[0].image;
        EXPECT_EQ(decoded.width(), row.decodedWidth);
        EXPECT_EQ(decoded.height(), row.decodedHeight);
        if (row.width > 8) {
            EXPECT_TRUE(nearColour(decoded.pixel(4, 4), PixelColor{0, 0, 255, 255}));
        }
        EXPECT_TRUE(nearColour(decoded.pixel(decoded.width() - 1, 0), PixelColor{0, 255, 0, 255}));
        EXPECT_TRUE(nearColour(decoded.pixel(0, decoded.height() - 1), PixelColor{255, 0, 0, 255}));
    }
}

TEST(VideoFileWriterTest, StatusCallsWhileFinishingLeaveTheEndOfTheStreamToTheFinish) {
    testing::TempDir dir;
    const std::string path = dir.path("watched.mp4");
    const auto image = mediaTestImage(32, 32, [](auto, auto) { return PixelColor{0, 0, 255, 255}; });
    const auto writer = VideoFileWriter::make(path, 32, 32, 10);
    ASSERT_TRUE(writer->startWriting());
    for (std::int64_t i = 0; i < 5; ++i)
        ASSERT_TRUE(writer->append(*image, MediaTime::make(i, 10)));
    auto done = OneShot<bool>::make();
    writer->finishWriting([done] { done->deliver(true); });
    // Asked over and over while the end of the stream travels to the bus and after it is there.
    while (!done->isDelivered()) {
        const auto status = writer->status();
        ASSERT_TRUE(status == VideoFileWriter::Status::writing || status == VideoFileWriter::Status::completed)
            << rawValue(status);
    }
    EXPECT_EQ(writer->status(), VideoFileWriter::Status::completed);
    EXPECT_EQ(VideoFileReader::open(path)->readAllFrames().size(), 5u);
}

// A writer taking `count` blue 32 × 32 frames at 10 fps, started.
std::shared_ptr<VideoFileWriter> writingBlueFrames(const std::string& path, std::int64_t count) {
    const auto image = mediaTestImage(32, 32, [](auto, auto) { return PixelColor{0, 0, 255, 255}; });
    auto writer = VideoFileWriter::make(path, 32, 32, 10);
    EXPECT_TRUE(writer->startWriting());
    for (std::int64_t i = 0; i < count; ++i)
        EXPECT_TRUE(writer->append(*image, MediaTime::make(i, 10)));
    return writer;
}

// Two finishes at once start one waiter between them, and each completion runs once; the second
// finish finds the first one's waiter in place (or the file complete).
TEST(VideoFileWriterTest, TwoFinishesAtOnceStartOneWaiterAndEachCompletionRunsOnce) {
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        testing::TempDir dir;
        const std::string path = dir.path("raced.mp4");
        auto writer = writingBlueFrames(path, 3);
        auto go = std::make_shared<Latch>(1);
        auto completions = std::make_shared<Latch>(2);
        auto waitersStarted = std::make_shared<std::atomic<std::int64_t>>(0);
        const auto finish = [&writer, go, completions, waitersStarted] {
            // Counts the threads this finish starts, failing none.
            platform::detail::ScopedThreadStartFailure counting([](std::int64_t) { return false; });
            go->wait();
            writer->finishWriting([completions] { completions->countDown(); });
            *waitersStarted += counting.attempts();
        };
        Thread first(finish);
        Thread second(finish);
        go->countDown();
        first.join();
        second.join();
        ASSERT_TRUE(completions->wait(Deadline::afterSeconds(30)));
        EXPECT_EQ(waitersStarted->load(), 1);
        EXPECT_EQ(writer->status(), VideoFileWriter::Status::completed);
        writer.reset();
        EXPECT_EQ(VideoFileReader::open(path)->readAllFrames().size(), 3u);
    }
}

// A writer whose last reference its own completion drops ends on the waiter's thread, which
// cannot wait for itself; the file is complete.
TEST(VideoFileWriterTest, AWriterReleasedFromItsOwnCompletionEndsOnTheWaitersThread) {
    testing::TempDir dir;
    const std::string path = dir.path("released.mp4");
    auto writer = writingBlueFrames(path, 3);
    const std::weak_ptr<VideoFileWriter> watched = writer;
    auto holder = std::make_shared<std::shared_ptr<VideoFileWriter>>(writer);
    auto letGo = std::make_shared<Latch>(1);
    auto released = OneShot<bool>::make();
    writer->finishWriting([holder, letGo, released] {
        letGo->wait();
        const bool completed = (*holder)->status() == VideoFileWriter::Status::completed;
        holder->reset(); // the last reference
        released->deliver(completed);
    });
    writer.reset();
    letGo->countDown();
    EXPECT_EQ(released->wait(Deadline::afterSeconds(30)), std::optional<bool>(true));
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(VideoFileReader::open(path)->readAllFrames().size(), 3u);
}

// A completion that throws on the waiter's thread ends nothing but itself: the process goes on
// and the file is complete.
TEST(VideoFileWriterTest, ACompletionThatThrowsOnTheWaitersThreadEndsOnlyItself) {
    testing::TempDir dir;
    const std::string path = dir.path("thrown.mp4");
    auto writer = writingBlueFrames(path, 3);
    auto done = OneShot<bool>::make();
    writer->finishWriting([done] {
        done->deliver(true);
        throw MediaError("the caller's completion failed");
    });
    ASSERT_EQ(done->wait(Deadline::afterSeconds(30)), std::optional<bool>(true));
    writer.reset(); // joins the waiter, past its completion's throw
    EXPECT_EQ(VideoFileReader::open(path)->readAllFrames().size(), 3u);
}

// A finish that finds no thread to wait for the end fails before it ends the stream: the writer
// is still writing, takes more frames, and finishes once a thread is to be had.
TEST(VideoFileWriterTest, AFinishWithoutAThreadToWaitLeavesTheWriterWriting) {
    testing::TempDir dir;
    const std::string path = dir.path("unfinished.mp4");
    const auto writer = writingBlueFrames(path, 3);
    {
        platform::detail::ScopedThreadStartFailure threadless;
        bool completed = false;
        EXPECT_THROW(writer->finishWriting([&completed] { completed = true; }), PosixError);
        EXPECT_FALSE(completed);
    }
    EXPECT_EQ(writer->status(), VideoFileWriter::Status::writing);
    const auto image = mediaTestImage(32, 32, [](auto, auto) { return PixelColor{0, 0, 255, 255}; });
    EXPECT_TRUE(writer->append(*image, MediaTime::make(3, 10)));
    auto done = OneShot<bool>::make();
    writer->finishWriting([done] { done->deliver(true); });
    EXPECT_EQ(done->wait(Deadline::afterSeconds(30)), std::optional<bool>(true));
    EXPECT_EQ(writer->status(), VideoFileWriter::Status::completed);
    EXPECT_EQ(VideoFileReader::open(path)->readAllFrames().size(), 4u);
}

// An append and a finish without memory at any step: each allocation the caller's thread makes
// in them is refused once in turn, in a child process of the test's own. The process lives; the
// append either takes its frame or refuses it (by false or by the want of memory); a finish that
// failed leaves the writer writing and a second one ends; a file said to be complete holds every
// frame taken, and only those; and a writer made afterwards records in full.
TEST(VideoFileWriterTest, AnAppendAndAFinishWithoutMemoryAtAnyStepLeaveNoFileCompleteThatIsNot) {
    using testing::AllocationRefusal;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::TempDir dir;
    const auto sweep = [&dir] {
        std::string complaints;
        std::int64_t refused = 0;
        const auto image = mediaTestImage(32, 32, [](auto, auto) { return PixelColor{0, 0, 255, 255}; });
        for (std::int64_t ordinal = 1; ordinal <= 2000 && complaints.empty(); ++ordinal) {
            const std::string step = "allocation " + std::to_string(ordinal) + ": ";
            const std::string path = dir.path("swept-" + std::to_string(ordinal) + ".mp4");
            auto writer = VideoFileWriter::make(path, 32, 32, 10);
            if (!writer->startWriting() || !writer->append(*image, MediaTime::make(0, 10))) {
                complaints += step + "the writer did not start\n";
                break;
            }
            std::int64_t taken = 1;
            auto done = OneShot<bool>::make();
            bool finishing = false;
            AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
            try {
                taken += writer->append(*image, MediaTime::make(1, 10)) ? 1 : 0;
            } catch (const std::bad_alloc&) {
            }
            try {
                writer->finishWriting([done] { done->deliver(true); });
                finishing = true;
            } catch (const std::bad_alloc&) {
            } catch (const PosixError&) {
            }
            const bool unmet = AllocationRefusal::lift();
            if (!finishing) {
                if (writer->status() != VideoFileWriter::Status::writing)
                    complaints += step + "a failed finish left the writer " + std::string(rawValue(writer->status())) + "\n";
                writer->finishWriting([done] { done->deliver(true); });
            }
            if (done->wait(Deadline::afterSeconds(60)) != std::optional<bool>(true)) {
                complaints += step + "the finish never ended\n";
                break;
            }
            const auto status = writer->status();
            writer.reset();
            if (status == VideoFileWriter::Status::completed) {
                const auto frames = static_cast<std::int64_t>(VideoFileReader::open(path)->readAllFrames().size());
                if (frames != taken)
                    complaints += step + "complete with " + std::to_string(frames) + " frames of " +
                                  std::to_string(taken) + " taken\n";
            } else if (status != VideoFileWriter::Status::failed) {
                complaints += step + "the writer ended " + std::string(rawValue(status)) + "\n";
            }
            if (unmet)
                break;
            ++refused;
        }
        const std::string control = dir.path("control.mp4");
        try {
            recordMediaFrames(control, image, 3, 10);
            if (VideoFileReader::open(control)->readAllFrames().size() != 3U)
                complaints += "the control video lost frames\n";
        } catch (const std::exception& error) {
            complaints += std::string("the control video failed: ") + error.what() + "\n";
        }
        testing::endSweepWithVerdict(complaints, refused, "every file told truly");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every file told truly");
}

// A pipeline error (the file may not grow past its first byte, so the muxer's first write fails)
// ends nothing but the writing: the finish ends, the writer reports itself failed, never
// complete, and keeps a failure, and a writer made afterwards records in full. In a child process
// of the test's own, which alone has the file size limit; nothing is recorded in it before, so
// the pipeline's threads are new ones.
TEST(VideoFileWriterTest, AnErrorPostedByThePipelineFailsTheWriterAndEndsNothingElse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::TempDir dir;
    const auto probe = [&dir] {
        std::string complaints;
        const auto image = mediaTestImage(32, 32, [](auto, auto) { return PixelColor{0, 0, 255, 255}; });
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limited{1, RLIM_INFINITY};
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limited);
        const auto writer = VideoFileWriter::make(dir.path("cut.mp4"), 32, 32, 10);
        if (!writer->startWriting())
            complaints += "the writer did not start\n";
        for (std::int64_t i = 0; i < 3; ++i)
            (void)writer->append(*image, MediaTime::make(i, 10));
        auto done = OneShot<bool>::make();
        writer->finishWriting([done] { done->deliver(true); });
        const bool ended = done->wait(Deadline::afterSeconds(60)) == std::optional<bool>(true);
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        if (!ended)
            complaints += "the finish never ended\n";
        if (writer->status() != VideoFileWriter::Status::failed || !writer->error())
            complaints += "the writer ended " + std::string(rawValue(writer->status())) + "\n";
        const std::string control = dir.path("control.mp4");
        try {
            recordMediaFrames(control, image, 3, 10);
        } catch (const std::exception& error) {
            complaints += std::string("the control video failed: ") + error.what() + "\n";
        }
        testing::endWithVerdict(complaints, "only the writing failed\n");
    };
    EXPECT_EXIT(probe(), ::testing::ExitedWithCode(0), "only the writing failed");
}

// What the pipeline's handlers keep of a posted error, which they run inside GStreamer's own C
// code on its threads: with each allocation of its description refused in turn, the want of
// memory is the error kept and nothing is thrown; with none refused, the element and its message.
TEST(VideoFileWriterTest, APostedErrorWithoutMemoryToDescribeItIsKeptAsTheWantOfMemory) {
    using testing::AllocationRefusal;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [] {
        std::string complaints;
        std::int64_t refused = 0;
        const detail::PostedErrorMessage message("sink", "no space left");
        const auto described = [](const std::exception_ptr& posted) -> std::string {
            try {
                std::rethrow_exception(posted);
            } catch (const std::bad_alloc&) {
                return "the want of memory";
            } catch (const MediaError& media) {
                return media.what();
            } catch (...) {
                return "another error";
            }
        };
        for (std::int64_t ordinal = 1; ordinal <= 100 && complaints.empty(); ++ordinal) {
            AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
            const std::exception_ptr posted = message.kept();
            const bool unmet = AllocationRefusal::lift();
            const std::string kept = posted ? described(posted) : "nothing";
            const std::string expected = unmet ? "sink: no space left" : "the want of memory";
            if (kept != expected)
                complaints += "allocation " + std::to_string(ordinal) + ": kept " + kept + ", not " + expected + "\n";
            if (unmet)
                break;
            ++refused;
        }
        testing::endSweepWithVerdict(complaints, refused, "every error kept");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every error kept");
}

TEST(MediaTimeTest, SumsAreExactOrNotNumeric) {
    EXPECT_EQ(MediaTime::make(1, 3) + MediaTime::make(1, 6), MediaTime::make(1, 2));
    EXPECT_EQ((MediaTime::make(1, 29) * 29).seconds(), 1.0);
    EXPECT_FALSE(
        (MediaTime::make(std::numeric_limits<std::int64_t>::max(), 1) + MediaTime::make(1, 1)).isNumeric());
    EXPECT_FALSE((MediaTime::invalid() + MediaTime::zero()).isNumeric());
    EXPECT_LT(MediaTime::make(1, 3), MediaTime::make(34, 100));
    EXPECT_LT(MediaTime::make(1000, 1), MediaTime::invalid());
    EXPECT_FALSE(MediaTime::make(1, 0).isNumeric());
}

} // namespace
} // namespace platform::media
