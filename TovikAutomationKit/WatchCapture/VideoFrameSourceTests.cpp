/*
 * Checks the sampling rules, the handling of failures and the decode limit. Most tests pair a
 * scripted decoder with a clock moved by hand, so that timeouts and overlapping decodes happen in
 * a fixed order without real waiting. The last ones run the real decoder over recorded videos,
 * with a reader whose reads can be held or failed. Tests that block inside `nextFrame()` run it in
 * a task and wait for signals from the decoder, reader or clock before going on.
 */
#include "TovikAutomationKit/WatchCapture/VideoFrameSource.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Media/FaultInjectingVideoFileReader.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "Platform/Media/VideoFileWriter.hpp"
#include "Platform/Media/VideoTesting.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureArtifactTesting.hpp"
#include "TovikAutomationKit/WatchCapture/VideoFrameDecoder.hpp"
#include "TovikAutomationKit/WatchCapture/VideoFrameRequestValidator.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using platform::media::MediaTime;

// Decodes from a script, one step per call; records the times asked for. A held step waits until
// the test releases it or, when it gives way to cancellation, until `cancelAllDecoding`.
class ScriptedVideoDecoder final : public VideoFrameDecoding {
public:
    // What one call of `decodeImage` does; the defaults describe an immediate success.
    struct Step {
        // When set, the call throws a `MediaError` with this text.
        std::optional<std::string> error;
        // Looked at before `error`, so it wins when both are set.
        bool posixError = false;
        bool held = false;
        // False stands for a decode that cancellation cannot wake; just `releaseAll` lets it go
        // on.
        bool yieldsToCancel = true;
        // No number: the frame reports the time asked for.
        MediaTime actualTime = MediaTime::invalid();
    };

    void script(Step step) {
        std::lock_guard guard(lock_);
        steps_.push_back(step);
    }

    // Takes the next step, or the default one when the script has run out, so unscripted calls
    // succeed. The lock covers the bookkeeping but not the wait, because `cancelAllDecoding` and
    // `releaseAll` need the same lock to open the gate.
    DecodedVideoFrame decodeImage(MediaTime time) override {
        Step step;
        std::shared_ptr<platform::OneShot<bool>> gate;
        std::shared_ptr<platform::OneShot<bool>> started;
        {
            std::lock_guard guard(lock_);
            requested_.push_back(time);
            // The time was just added, so size minus one is the number of this call, counted from
            // 0.
            started = startedSignal(requested_.size() - 1);
            if (!steps_.empty()) {
                step = steps_.front();
                steps_.pop_front();
            }
            if (step.held) {
                gate = platform::OneShot<bool>::make();
                // Listed under the same lock and before the start signal is given. A test that
                // wakes from `waitUntilStarted` can therefore count on finding the gate in place
                // for a cancel or a release.
                held_.push_back({gate, step.yieldsToCancel});
            }
        }
        started->deliverIfFirst(true);
        // The gate delivers false for a cancellation and true for a release. A released step goes
        // on to its scripted error or frame.
        if (gate && !gate->wait())
            throw platform::media::MediaError("decode cancelled");
        if (step.posixError)
            throw platform::PosixError(5, "read", "/video.mp4");
        if (step.error)
            throw platform::media::MediaError(*step.error);
        return {testing::solidCaptureImage(8, 6, 1, 2, 3),
                step.actualTime.isNumeric() ? step.actualTime : time};
    }

    void cancelAllDecoding() override {
        // Gates are collected under the lock and opened after it is dropped, so a woken decode
        // does not run into a lock still held here.
        std::vector<std::shared_ptr<platform::OneShot<bool>>> yielding;
        {
            std::lock_guard guard(lock_);
            ++cancels_;
            // Gates that do not yield stay in the list, still closed, for a later `releaseAll`.
            std::erase_if(held_, [&](const Held& held) {
                if (!held.yieldsToCancel)
                    return false;
                yielding.push_back(held.gate);
                return true;
            });
        }
        for (const auto& gate : yielding)
            gate->deliverIfFirst(false);
    }

    // Lets every held decode finish as scripted.
    void releaseAll() {
        // The swap empties the list in one move, so a gate is handed to one release and a second
        // call finds nothing to do.
        std::vector<Held> held;
        {
            std::lock_guard guard(lock_);
            held.swap(held_);
        }
        for (const auto& entry : held)
            entry.gate->deliverIfFirst(true);
    }

    // Waits until decode number `index` (from 0) has begun.
    void waitUntilStarted(std::size_t index) {
        // The signal is created on demand, so it does not matter whether the test or the decode
        // gets here first; the wait happens outside the lock that the decode needs in order to
        // begin.
        std::shared_ptr<platform::OneShot<bool>> started;
        {
            std::lock_guard guard(lock_);
            started = startedSignal(index);
        }
        started->wait();
    }

    std::vector<MediaTime> requested() const {
        std::lock_guard guard(lock_);
        return requested_;
    }
    // Counts the calls to `cancelAllDecoding`, including those that woke no decode.
    std::int64_t cancels() const {
        std::lock_guard guard(lock_);
        return cancels_;
    }

private:
    struct Held {
        std::shared_ptr<platform::OneShot<bool>> gate;
        bool yieldsToCancel;
    };

    // The caller must hold `lock_`. Fills the list up to `index`, so asking for signal 2 on an
    // empty list creates signals 0, 1 and 2.
    std::shared_ptr<platform::OneShot<bool>> startedSignal(std::size_t index) {
        while (started_.size() <= index)
            started_.push_back(platform::OneShot<bool>::make());
        return started_[index];
    }

    mutable std::mutex lock_;
    std::deque<Step> steps_;
    std::vector<MediaTime> requested_;
    std::vector<Held> held_;
    std::vector<std::shared_ptr<platform::OneShot<bool>>> started_;
    std::int64_t cancels_ = 0;
};

// The constructor's defaults let a row leave out trailing values: `{30.0, 2500}` sets the rate and
// the step and leaves start, end and cap absent.
struct VideoSourceParameters {
    VideoSourceParameters(std::optional<double> sampleFps_ = {}, std::optional<std::int64_t> everyMs_ = {},
                          std::optional<std::int64_t> startMs_ = {}, std::optional<std::int64_t> endMs_ = {},
                          std::optional<double> resolutionCap_ = {})
        : sampleFps(sampleFps_), everyMs(everyMs_), startMs(startMs_), endMs(endMs_),
          resolutionCap(resolutionCap_) {}

    std::optional<double> sampleFps;
    std::optional<std::int64_t> everyMs;
    std::optional<std::int64_t> startMs;
    std::optional<std::int64_t> endMs;
    std::optional<double> resolutionCap;
};

// Supplies sources that share one scripted decoder and one manual clock, so a test can script,
// hold and inspect decodes from outside the source.
class VideoFrameSourceTest : public ::testing::Test {
protected:
    // Opens any gate a test left closed, so that a decode task still waiting on it can finish.
    void TearDown() override { decoder->releaseAll(); }

    VideoFrameSource makeSource(const VideoSourceParameters& parameters,
                                MediaTime duration = MediaTime::make(10, 1), std::string path = {}) {
        // The input must exist although the scripted decoder does not read it. After a failed
        // decode the source checks that the path is readable, and a missing file would turn
        // scripted failures into file errors.
        if (path.empty()) {
            path = dir.path("input.mp4");
            testing::writeCaptureFile(path, platform::Bytes{1});
        }
        const auto scripted = decoder;
        return VideoFrameSource(
            path, parameters.sampleFps, parameters.everyMs, parameters.startMs, parameters.endMs,
            parameters.resolutionCap,
            [scripted, duration](const std::string&, std::optional<double>) {
                // Path and cap are ignored; the duration comes from the test, which allows zero
                // and invalid lengths without a matching video.
                return VideoFrameSource::Opened{duration, scripted};
            },
            clock);
    }

    // The milliseconds of every frame until the source runs dry (at most `limit`).
    static std::vector<std::int64_t> drain(VideoFrameSource& source, std::size_t limit = 1000) {
        std::vector<std::int64_t> stamps;
        // The limit keeps a source that fails to end from looping forever.
        while (stamps.size() < limit) {
            const auto frame = source.nextFrame();
            if (!frame)
                break;
            // A frame without a time shows up as -1, which none of the expected lists contain.
            stamps.push_back(frame->metadata.videoTimestampMs().value_or(-1));
        }
        return stamps;
    }

    platform::testing::TempDir dir;
    std::shared_ptr<ScriptedVideoDecoder> decoder = std::make_shared<ScriptedVideoDecoder>();
    // The decode limit is measured on this clock, so it runs out when a test advances it and not
    // because a machine is slow.
    std::shared_ptr<ManualDetectionClock> clock = std::make_shared<ManualDetectionClock>();
};

// Work that does not throw yields a text of its own, so a missing error fails the comparison
// instead of passing unnoticed.
std::string errorTextOf(const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        return platform::localizedDescriptionOf(std::current_exception());
    }
    return "succeeded";
}

TEST(VideoFrameRequestValidatorTest, ChecksTheParametersInOrder) {
    // Rows with two bad values pin the order of the checks: a step of 0 with a start of -1 must
    // report the step, and an end of 0 with a cap of 0.0 must report the end.
    const struct {
        VideoSourceParameters parameters;
        std::string expected;
    } rows[] = {
        {{0.0, 100, std::nullopt, std::nullopt, std::nullopt}, "sample-fps must be a positive finite value"},
        {{std::nan(""), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         "sample-fps must be a positive finite value"},
        {{std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         "sample-fps must be a positive finite value"},
        {{std::nullopt, 0, -1, std::nullopt, std::nullopt}, "every-ms must be greater than zero"},
        {{std::nullopt, std::nullopt, -1, -1, std::nullopt}, "start-ms must be zero or greater"},
        {{std::nullopt, std::nullopt, std::nullopt, -1, 0.0}, "end-ms must be zero or greater"},
        {{std::nullopt, std::nullopt, std::nullopt, 0, 0.0}, "end-ms must exceed start-ms"},
        {{std::nullopt, std::nullopt, 500, 500, std::nullopt}, "end-ms must exceed start-ms"},
        {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, -2.0},
         "resolution-cap must be a positive finite value"},
        {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nan("")},
         "resolution-cap must be a positive finite value"},
    };
    for (const auto& row : rows) {
        const auto& p = row.parameters;
        EXPECT_EQ(errorTextOf([&] {
                      VideoFrameRequestValidator::validate(p.sampleFps, p.everyMs, p.startMs, p.endMs,
                                                           p.resolutionCap);
                  }),
                  TovikError::invalidInput(row.expected).localizedDescription());
    }
    // Sits right at the limits: the shortest window possible, from 0 to 1 ms, with a start of
    // zero.
    EXPECT_NO_THROW(VideoFrameRequestValidator::validate(30.0, 5, 0, 1, 1.0));
    // With nothing given there is nothing to refuse; the defaults are filled in later by the
    // source.
    EXPECT_NO_THROW(VideoFrameRequestValidator::validate(std::nullopt, std::nullopt, std::nullopt,
                                                         std::nullopt, std::nullopt));
}

TEST_F(VideoFrameSourceTest, TheRateAndStepFollowEveryMsOrTheClampedSampleRate) {
    // The videos last 10 s. A rate of 1000 is clamped to 240, a step of 4167 microseconds, so the
    // third sample at 8.334 ms is stamped 8. A rate of 0.05 is raised to 0.1, whose 10 s step
    // reaches the end after one frame. A step of 1 ms keeps its stamps 1 ms apart although the
    // reported rate is 240.
    const struct {
        VideoSourceParameters parameters;
        double fps;
        std::vector<std::int64_t> firstStamps;
    } rows[] = {
        {{}, 2.0, {0, 500, 1000}},
        {{std::nullopt, 1}, 240.0, {0, 1, 2}},
        {{std::nullopt, 100000}, 0.1, {0}},
        {{1000.0}, 240.0, {0, 4, 8}},
        {{0.05}, 0.1, {0}},
        // every-ms wins over the sample rate.
        {{30.0, 2500}, 0.4, {0, 2500, 5000}},
        {{std::nullopt, 4000}, 0.25, {0, 4000, 8000}},
        {{std::nullopt, 5000}, 0.2, {0, 5000}},
        {{std::nullopt, 4000, 1000, 6000}, 0.25, {1000, 5000}},
        // An end past the video is cut to its duration.
        {{std::nullopt, 3000, std::nullopt, 99999}, 1000.0 / 3000.0, {0, 3000, 6000, 9000}},
    };
    for (const auto& row : rows) {
        VideoFrameSource source = makeSource(row.parameters);
        EXPECT_DOUBLE_EQ(source.effectiveFPS(), row.fps);
        auto stamps = drain(source, row.firstStamps.size() + 1);
        if (stamps.size() > row.firstStamps.size())
            stamps.resize(row.firstStamps.size());
        EXPECT_EQ(stamps, row.firstStamps) << row.fps;
    }
    // The default rate covers the whole video and never samples its end.
    VideoFrameSource whole = makeSource({});
    const auto stamps = drain(whole);
    // Samples every 500 ms from 0 up to, but not including, 10000 ms make 20, the last at 9500.
    ASSERT_EQ(stamps.size(), 20U);
    EXPECT_EQ(stamps.back(), 9500);
    // Asking again after the end must still give nothing.
    EXPECT_FALSE(whole.nextFrame().has_value());
}

TEST_F(VideoFrameSourceTest, TheVideoMustHaveADurationThatTheWindowLiesWithin) {
    // A length of zero is a number and fails the second half of the duration check; the invalid
    // time in the next case fails the first half.
    EXPECT_EQ(errorTextOf([&] { makeSource({}, MediaTime::zero()); }),
              TovikError::captureFailed("Video has no duration").localizedDescription());
    EXPECT_EQ(errorTextOf([&] { makeSource({}, MediaTime::invalid()); }),
              TovikError::captureFailed("Video has no duration").localizedDescription());
    EXPECT_EQ(
        errorTextOf([&] {
            // A start equal to the 10 s length is already too late, because the end is exclusive
            // and no sample would be left.
            makeSource({std::nullopt, std::nullopt, 10000});
        }),
        TovikError::invalidInput("start-ms must be before the end of the video").localizedDescription());
    // Parameters are checked before the file is opened.
    EXPECT_EQ(errorTextOf([&] {
                  // The opener would throw a text of its own, so seeing the parameter's message
                  // proves that it was not called.
                  VideoFrameSource(
                      dir.path("missing.mp4"), 0.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      [](const std::string&, std::optional<double>) -> VideoFrameSource::Opened {
                          throw platform::media::MediaError("opened");
                      },
                      ElementDetectionClock::continuous());
              }),
              TovikError::invalidInput("sample-fps must be a positive finite value").localizedDescription());
    // An opening failure passes on unchanged.
    EXPECT_EQ(errorTextOf([&] {
                  VideoFrameSource(
                      dir.path("missing.mp4"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt,
                      [](const std::string&, std::optional<double>) -> VideoFrameSource::Opened {
                          throw platform::media::MediaError("no moov atom");
                      },
                      ElementDetectionClock::continuous());
              }),
              "no moov atom");
}

TEST_F(VideoFrameSourceTest, FailedDecodesAreCountedAndTheStreamGoesOn) {
    decoder->script({"bad\n frame"});
    decoder->script({std::nullopt, false, false, true, MediaTime::zero()});
    decoder->script({""});
    decoder->script({"worse"});
    // One sample a second puts the four scripted steps at 0, 1000, 2000 and 3000 ms.
    VideoFrameSource source = makeSource({std::nullopt, 1000});
    const auto first = source.nextFrame();
    ASSERT_TRUE(first.has_value());
    // The sample that failed still arrives as a frame, with no image and a size of 0 by 0, but
    // with its time.
    EXPECT_EQ(first->cgImage, nullptr);
    EXPECT_EQ(first->metadata.size(), (platform::Size{0, 0}));
    EXPECT_EQ(first->metadata.videoTimestampMs(), std::optional<std::int64_t>(0));
    // A frame reported at time zero takes the time asked for.
    const auto second = source.nextFrame();
    ASSERT_NE(second->cgImage, nullptr);
    EXPECT_EQ(second->metadata.size(), (platform::Size{8, 6}));
    EXPECT_EQ(second->metadata.videoTimestampMs(), std::optional<std::int64_t>(1000));
    EXPECT_EQ(second->metadata.mode(), CaptureMode::screen);
    // The line break in the scripted error has been folded away with its space, so the message
    // stays on one line. The successful second frame has left the count at 1.
    EXPECT_EQ(source.captureDiagnostics(), CaptureFrameSourceDiagnostics(1, "bad frame", "bad frame"));
    EXPECT_EQ(source.nextFrame()->metadata.videoTimestampMs(), std::optional<std::int64_t>(2000));
    EXPECT_EQ(source.captureDiagnostics(),
              CaptureFrameSourceDiagnostics(2, "bad frame", "Video frame decode failed"));
    source.nextFrame();
    // The first message is still that of the first failure, while the last one has moved on.
    EXPECT_EQ(source.captureDiagnostics(), CaptureFrameSourceDiagnostics(3, "bad frame", "worse"));
    // These decodes returned with errors of their own, so the source had nothing in flight to call
    // off.
    EXPECT_EQ(decoder->cancels(), 0);
}

TEST_F(VideoFrameSourceTest, AHeldDecodeTimesOutAndTheNextWaitsForItToReturnWithinItsOwnLimit) {
    // The first decode ignores the cancellation, as a pull that cannot be woken would.
    decoder->script({std::nullopt, false, true, false});
    VideoFrameSource source = makeSource({std::nullopt, 1000});
    const auto start = clock->now();
    // Run in a task because the call blocks until the clock is advanced further down.
    auto first =
        platform::Task<std::optional<CaptureFrameSource::Frame>>::start([&] { return source.nextFrame(); });
    decoder->waitUntilStarted(0);
    // Waiting for the timer here shows that the limit is exactly 5 s from the call, and that the
    // timer is asleep before time moves.
    clock->waitForSleeperAt(start + std::chrono::seconds(5));
    clock->advance(std::chrono::seconds(5));
    const auto timedOut = first.value();
    ASSERT_TRUE(timedOut.has_value());
    EXPECT_EQ(timedOut->cgImage, nullptr);
    // A timeout is treated like any failed decode: the frame is empty and keeps the time asked
    // for.
    EXPECT_EQ(timedOut->metadata.videoTimestampMs(), std::optional<std::int64_t>(0));
    EXPECT_EQ(source.captureDiagnostics(),
              CaptureFrameSourceDiagnostics(1, "Screen capture timed out", "Screen capture timed out"));
    // The source did ask for cancellation, even though this step ignores it and stays held.
    EXPECT_EQ(decoder->cancels(), 1);

    // The next call moves on to the next time, but its decode starts only once the abandoned
    // one has returned; its late frame is dropped.
    auto second =
        platform::Task<std::optional<CaptureFrameSource::Frame>>::start([&] { return source.nextFrame(); });
    // The second limit ends at 10 s: 5 s have passed and a fresh 5 s starts with the second call,
    // although its decode is still waiting behind the first.
    clock->waitForSleeperAt(start + std::chrono::seconds(10));
    // Still one request while the second timer already sleeps, so the new decode has not
    // overlapped the abandoned one.
    EXPECT_EQ(decoder->requested().size(), 1U);
    // Lets the first decode return, which in turn lets the second one start. No time passes on the
    // clock, so the second stays within its limit.
    decoder->releaseAll();
    const auto next = second.value();
    ASSERT_TRUE(next.has_value());
    ASSERT_NE(next->cgImage, nullptr);
    EXPECT_EQ(next->metadata.videoTimestampMs(), std::optional<std::int64_t>(1000));
    // Both times appear once and in order: the timed-out sample was not repeated.
    EXPECT_EQ(decoder->requested(),
              (std::vector<MediaTime>{MediaTime::make(0, 1000), MediaTime::make(1000, 1000)}));
    // The late return of the first decode adds no second failure.
    EXPECT_EQ(source.captureDiagnostics().decodeFailures(), 1);
}

TEST_F(VideoFrameSourceTest, CancellationEndsTheDecodeUncounted) {
    decoder->script({std::nullopt, false, true, true});
    VideoFrameSource source = makeSource({});
    auto task =
        platform::Task<std::optional<CaptureFrameSource::Frame>>::start([&] { return source.nextFrame(); });
    // Cancelling after the decode has begun makes sure that the cancellation meets a decode in
    // flight, and not the check made before one starts.
    decoder->waitUntilStarted(0);
    task.cancel();
    EXPECT_THROW(task.value(), platform::CancellationError);
    // This step yields, so the source's one cancel call is what opens its gate; the test releases
    // nothing itself.
    EXPECT_EQ(decoder->cancels(), 1);
    // A cancellation leaves `nextFrame()` before the counter is touched.
    EXPECT_EQ(source.captureDiagnostics().decodeFailures(), 0);
}

TEST_F(VideoFrameSourceTest, FileErrorsAndAVanishedInputEndTheStream) {
    const std::string path = dir.path("clip.mp4");
    testing::writeCaptureFile(path, platform::Bytes{1});
    // Three steps: a good frame, a POSIX error while the file is still there, and a plain decode
    // error that falls after the file is removed.
    decoder->script({});
    decoder->script({std::nullopt, true});
    decoder->script({"bad frame"});
    VideoFrameSource source = makeSource({}, MediaTime::make(10, 1), path);
    EXPECT_NE(source.nextFrame()->cgImage, nullptr);
    // The original error type reaches the caller, because a file error is rethrown and not wrapped
    // or turned into an empty frame.
    EXPECT_THROW(source.nextFrame(), platform::PosixError);
    // The decoder keeps its own descriptor, so the loss shows after the next failed decode.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    // The scripted error alone would give an empty frame; it is the missing file that turns it
    // into the end of the stream.
    EXPECT_EQ(errorTextOf([&] { source.nextFrame(); }),
              TovikError::fileIOError("Video input became unreadable: " + path).localizedDescription());
    // Neither of the two errors that were thrown counts as a failed decode.
    EXPECT_EQ(source.captureDiagnostics().decodeFailures(), 0);
}

TEST(VideoFrameSourceRulesTest, MillisecondsAndFileErrors) {
    // 1/2000 s is half a millisecond and rounds to 1, its negative to -1. A zero time gives way to
    // the fallback of 7 s. The largest int64 in seconds no longer fits once multiplied by 1000, so
    // nothing is returned.
    const struct {
        MediaTime from;
        MediaTime fallback;
        std::optional<std::int64_t> expected;
    } rows[] = {
        {MediaTime::make(1, 2000), MediaTime::zero(), 1},
        {MediaTime::make(-1, 2000), MediaTime::zero(), -1},
        {MediaTime::make(4, 1), MediaTime::make(7, 1), 4000},
        {MediaTime::zero(), MediaTime::make(7, 1), 7000},
        {MediaTime::invalid(), MediaTime::make(3, 1000), 3},
        {MediaTime::invalid(), MediaTime::invalid(), std::nullopt},
        {MediaTime::make(std::numeric_limits<std::int64_t>::max(), 1), MediaTime::zero(), std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(VideoFrameSource::milliseconds(row.from, row.fallback), row.expected);

    // The Cocoa codes 255 and 264 lie just outside the accepted range on either side, and 260 lies
    // inside it. A timeout and a plain media error must stay false, or one bad frame would end the
    // stream.
    const struct {
        std::exception_ptr error;
        bool expected;
    } errors[] = {
        {std::make_exception_ptr(TovikError::fileIOError("disk")), true},
        {std::make_exception_ptr(TovikError::captureTimeout()), false},
        {std::make_exception_ptr(CaptureError::fileIOError("disk")), true},
        {std::make_exception_ptr(platform::PosixError(5, "read", "/x")), true},
        {std::make_exception_ptr(platform::ErrorObject(std::string(platform::NSPOSIXErrorDomain), 2)), true},
        {std::make_exception_ptr(platform::ErrorObject(std::string(platform::NSCocoaErrorDomain), 260)),
         true},
        {std::make_exception_ptr(platform::ErrorObject(std::string(platform::NSCocoaErrorDomain), 264)),
         false},
        {std::make_exception_ptr(platform::ErrorObject(std::string(platform::NSCocoaErrorDomain), 255)),
         false},
        {std::make_exception_ptr(platform::media::MediaError("bad frame")), false},
    };
    for (const auto& row : errors)
        EXPECT_EQ(VideoFrameSource::isFileIOError(row.error), row.expected)
            << platform::localizedDescriptionOf(row.error);
}

TEST(VideoFrameSourceFileTest, ARealVideoIsSampledEveryFourSecondsAndCapped) {
    platform::testing::TempDir dir;
    const std::string path = dir.path("ten-seconds.mp4");
    platform::testing::recordSecondsOfGrey(path, 32, 10);

    // The decode limit's clock stands still: no decode can time out.
    VideoFrameSource source(path, std::nullopt, 4000, std::nullopt, std::nullopt, 16.0,
                            VideoFrameDecoder::open, std::make_shared<ManualDetectionClock>());
    // A step of 4000 ms is 1000 / 4000 frames a second.
    EXPECT_DOUBLE_EQ(source.effectiveFPS(), 0.25);
    std::vector<std::int64_t> stamps;
    while (const auto frame = source.nextFrame()) {
        ASSERT_NE(frame->cgImage, nullptr);
        // The cap of 16 reaches the real decoder, which scales the stills down to that square.
        EXPECT_EQ(frame->metadata.size(), (platform::Size{16, 16}));
        stamps.push_back(frame->metadata.videoTimestampMs().value_or(-1));
    }
    // The next sample would fall at 12 s, past the end of the 10 s video.
    EXPECT_EQ(stamps, (std::vector<std::int64_t>{0, 4000, 8000}));
    EXPECT_EQ(source.captureDiagnostics().decodeFailures(), 0);
}

// The real decoder over a recorded video whose reads the test can hold or fail.
class VideoFrameDecoderFileTest : public ::testing::Test {
protected:
    // Keeps the reader in the fixture as well as in the decoder, so a test can hold or fail reads
    // after the source is built. `reader` is null until then, and each new source replaces it.
    VideoFrameSource makeSource(const std::string& path, std::optional<std::int64_t> everyMs,
                                std::optional<double> resolutionCap = {}) {
        return VideoFrameSource(
            path, std::nullopt, everyMs, std::nullopt, std::nullopt, resolutionCap,
            [this](const std::string& at, std::optional<double> cap) {
                // Wraps the real reader, so reads that are not held or failed go through to the
                // recorded file. The cap is turned into whole pixels here because this path does
                // not go through `VideoFrameDecoder::open`.
                reader = std::make_shared<platform::media::FaultInjectingVideoFileReader>(
                    platform::media::VideoFileReader::open(at, VideoFrameDecoder::maximumSize(cap)));
                return VideoFrameDecoder::opened(reader);
            },
            clock);
    }
    std::string greySeconds(std::int64_t seconds) {
        const std::string path = dir.path("grey.mp4");
        platform::testing::recordSecondsOfGrey(path, 32, seconds);
        return path;
    }

    platform::testing::TempDir dir;
    std::shared_ptr<platform::media::FaultInjectingVideoFileReader> reader;
    std::shared_ptr<ManualDetectionClock> clock = std::make_shared<ManualDetectionClock>();
};

TEST_F(VideoFrameDecoderFileTest, ATimedOutReadIsCancelledInTheReaderSoTheNextDecodeGoesOn) {
    VideoFrameSource source = makeSource(greySeconds(4), 1000);
    // Set after the source has been opened, so the read that is held belongs to the first decode
    // and not to the opening.
    reader->holdNextRead();
    const auto start = clock->now();
    auto first =
        platform::Task<std::optional<CaptureFrameSource::Frame>>::start([&] { return source.nextFrame(); });
    // Makes sure the decode is stuck inside a read before the limit runs out; otherwise the
    // timeout might strike before the reader is involved.
    reader->heldRead()->wait();
    clock->waitForSleeperAt(start + std::chrono::seconds(5));
    clock->advance(std::chrono::seconds(5));
    const auto timedOut = first.value();
    ASSERT_TRUE(timedOut.has_value());
    EXPECT_EQ(timedOut->cgImage, nullptr);
    // Nobody releases the held read: only the reader's cancel lets the next decode start.
    const auto next = source.nextFrame();
    ASSERT_TRUE(next.has_value());
    ASSERT_NE(next->cgImage, nullptr);
    // The stream has moved on to the second sample; the one that timed out at 0 is not read again.
    EXPECT_EQ(next->metadata.videoTimestampMs(), std::optional<std::int64_t>(1000));
    // Looks at the picture itself, so a frame that is present but wrongly decoded does not pass.
    // The margin leaves room for small shifts in the colour.
    EXPECT_NEAR(next->cgImage->pixel(16, 16).red, 40, 8);

    // A read that fails without an error number is an ordinary decode failure: it gives an empty
    // frame and the count goes to 2.
    reader->failNextReads(1, "");
    const auto failed = source.nextFrame();
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->cgImage, nullptr);
    EXPECT_EQ(source.captureDiagnostics(),
              CaptureFrameSourceDiagnostics(2, "Screen capture timed out", "Video frame decode failed"));
    // The same failure with an error number arrives as a `PosixError`, which counts as a file
    // error and is thrown to the caller.
    reader->failNextReadsWithErrno(1, EIO);
    EXPECT_THROW(source.nextFrame(), platform::PosixError);
}

TEST_F(VideoFrameDecoderFileTest, AQuarterTurnedVideoGivesFramesWithTheirSidesSwapped) {
    const std::string path = dir.path("turned.mp4");
    // Recorded wider than high, 48 by 32, so that swapped sides can be told from unswapped ones.
    platform::testing::recordVideo(
        path, 48, 32, 10, 10, [](std::int64_t) { return testing::solidCaptureImage(48, 32, 200, 200, 200); });
    platform::testing::turnVideoQuarterRound(path);
    // Turned, the video measures 32 by 48. A cap of 24.5 allows a side of 24 whole pixels, so the
    // height is halved to 24 and the width follows to 16, which shows that the fitting keeps the
    // proportions.
    for (const auto& [cap, size] :
         {std::pair<std::optional<double>, platform::Size>{std::nullopt, {32, 48}}, {24.5, {16, 24}}}) {
        VideoFrameSource source = makeSource(path, 500, cap);
        const auto frame = source.nextFrame();
        ASSERT_TRUE(frame.has_value());
        ASSERT_NE(frame->cgImage, nullptr);
        EXPECT_EQ(frame->metadata.size(), size);
    }
}

} // namespace
} // namespace tovik::automation
