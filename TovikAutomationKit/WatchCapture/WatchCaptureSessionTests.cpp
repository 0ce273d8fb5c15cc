/*
 * Drives a watch capture session from construction to its final record, with a scripted capture
 * service, a clock that moves when a test advances it, and real files in a temporary directory.
 * The fixture builds sessions from a base configuration that each test adjusts. Single parts come
 * first: saving frames, racing one capture against a stop or deadline, checking the timing, and
 * the sampling loop. Whole runs follow, where a seam at the final steps injects failures and
 * cancels to show that the record and the video it names stand or fall together. Tests that call
 * saveFrame or the sampling loop directly must create the output directory themselves when they
 * expect files, since run normally prepares it.
 */
#include "TovikAutomationKit/WatchCapture/WatchCaptureSession.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Graphics/ImageSource.hpp"
#include "Platform/Media/FaultInjectingVideoFileWriter.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "Platform/Media/VideoTesting.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureArtifactIntegrityError.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureArtifactIntegrityValidator.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureCadenceValidationError.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureNoValidFramesError.hpp"
#include "TovikAutomationKit/WatchCapture/VideoFrameDecoder.hpp"
#include "TovikAutomationKit/WatchCapture/VideoFrameSource.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureAttemptContinuation.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureTesting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// Gives the tests a way into the session's own state. The replaced validation and the step seam
// are installed before run is called, since the run reads them near its end.
struct WatchCaptureSessionTesting {
    static std::vector<CaptureFrameInfo>& frames(WatchCaptureSession& session) { return session.frames_; }
    static void replaceFinalArtifactValidation(WatchCaptureSession& session,
                                               std::function<void(const CaptureSessionResult&)> validation) {
        session.finalArtifactValidation_ = std::move(validation);
    }
    using FinalStep = WatchCaptureSession::FinalStep;
    static void stepInto(WatchCaptureSession& session, std::function<void(FinalStep)> seam) {
        session.finalStepSeam_ = std::move(seam);
    }
};

namespace {

// A video source over a decoder that never runs: only its rate and diagnostics are read.
class IdleVideoDecoder final : public VideoFrameDecoding {
public:
    // Answers an empty frame, which is enough for a test that never samples the video.
    DecodedVideoFrame decodeImage(platform::media::MediaTime) override { return {}; }
    void cancelAllDecoding() override {}
};

// Returns the message of whatever was thrown, so a test can compare text without naming the
// exception type. The word for success differs from the expected messages, so a missing error
// fails the comparison.
std::string errorTextOf(const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        return platform::localizedDescriptionOf(std::current_exception());
    }
    return "succeeded";
}

// A frame and a stop both come back as "answered"; the callers of this helper care about the error
// text alone.
std::string errorTextOfAttempt(WatchCaptureSession& session, std::uint64_t deadlineNs) {
    try {
        session.captureFrameOrStop(deadlineNs);
    } catch (...) {
        return platform::localizedDescriptionOf(std::current_exception());
    }
    return "answered";
}

class WatchCaptureSessionTest : public ::testing::Test {
protected:
    // Without a source the session captures through the scripted service. The adjustment runs
    // last, so a test can override any of the defaults set here, including the output directory.
    std::shared_ptr<WatchCaptureSession>
    makeSession(std::shared_ptr<CaptureFrameSource> source = nullptr,
                const std::function<void(WatchCaptureConfiguration&)>& adjust = {}) {
        WatchCaptureConfiguration configuration;
        configuration.options.activeFps = 8;
        configuration.outputRoot = dir.path("watch-sessions/one");
        configuration.autoclean = {30, true};
        if (adjust)
            adjust(configuration);
        return WatchCaptureSession::make({service, nullptr, std::move(source), clock, videoFactory},
                                         configuration);
    }

    // A ten-second session over the scripted images at two samples a second.
    std::shared_ptr<WatchCaptureSession>
    scriptedSession(std::vector<std::shared_ptr<const platform::graphics::Image>> images,
                    const std::function<void(WatchCaptureConfiguration&)>& adjust = {});

    // Declared first and therefore destroyed last, after the other members of this fixture.
    platform::testing::TempDir dir;
    // It also answers captures nobody scripted, which the attempt tests rely on when they want a
    // plain frame.
    std::shared_ptr<testing::ScriptedWatchCaptureService> service =
        std::make_shared<testing::ScriptedWatchCaptureService>();
    // Starts at zero and stands still until a test advances it, so deadlines and pauses are exact
    // numbers instead of real delays.
    std::shared_ptr<testing::ManualWatchCaptureClock> clock =
        std::make_shared<testing::ManualWatchCaptureClock>();
    // Left empty unless a test wants its own writer. It is handed over inside makeSession, so it
    // has to be set before the session is made.
    VideoWriter::FileWriterFactory videoFactory;
};

TEST_F(WatchCaptureSessionTest, ConstructionTakesTheRateAndDiagnosticsOfItsSourceAndTouchesNoFile) {
    const auto live = makeSession();
    // A live session takes the active rate for its video, here the 8 from the base configuration.
    EXPECT_EQ(live->videoWriterFPS(), std::optional<double>(8));
    EXPECT_EQ(live->captureSourceDiagnostics(), CaptureFrameSourceDiagnostics(0, std::nullopt, std::nullopt));
    const std::string& id = live->sessionId();
    // The length of a UUID in text form. The loop looks for lower-case letters only, so digits and
    // hyphens pass.
    ASSERT_EQ(id.size(), 36U);
    for (const char c : id)
        EXPECT_FALSE(std::islower(static_cast<unsigned char>(c))) << id;
    EXPECT_NE(makeSession()->sessionId(), id);
    EXPECT_EQ(live->store().outputRoot, dir.path("watch-sessions/one"));
    EXPECT_EQ(live->store().autocleanMinutes, 30);
    EXPECT_TRUE(live->store().managedAutoclean);
    EXPECT_EQ(live->store().sessionId, id);
    // Not even the parent folder exists yet: directories are made by the run, not by construction.
    EXPECT_FALSE(std::filesystem::exists(dir.path("watch-sessions")));
    EXPECT_EQ(live->samplingEndedAtMonotonicNanoseconds(), std::nullopt);
    EXPECT_EQ(live->lastSampleStartedAtMonotonicNanoseconds(), std::nullopt);

    // One sample every 4000 ms is 1000 / 4000 = 0.25 frames a second, and that rate replaces the
    // configured active rate of 8. The opener passed in stands for real decoding, so in.mp4 need
    // not exist.
    const auto video = std::make_shared<VideoFrameSource>(
        dir.path("in.mp4"), std::nullopt, 4000, std::nullopt, std::nullopt, std::nullopt,
        [](const std::string&, std::optional<double>) {
            return VideoFrameSource::Opened{platform::media::MediaTime::make(10, 1),
                                            std::make_shared<IdleVideoDecoder>()};
        },
        ElementDetectionClock::continuous());
    const auto fromVideo = makeSession(video);
    EXPECT_EQ(fromVideo->videoWriterFPS(), std::optional<double>(0.25));
    EXPECT_EQ(fromVideo->captureSourceDiagnostics(), video->captureDiagnostics());
    EXPECT_EQ(fromVideo->frameProvider().frameSource, video);
}

TEST_F(WatchCaptureSessionTest, StopRequestsAreOneShotAndTheLatestConditionalThresholdWins) {
    const auto session = makeSession();
    // The second threshold is lower than the first on purpose: the next check would show 50 if the
    // latest won by order alone.
    session->requestStop(100);
    session->requestStop(50);
    EXPECT_EQ(session->pendingStopThreshold(), std::optional<std::uint64_t>(100));
    EXPECT_FALSE(session->stopSignal().isRequested());
    // Requested from another thread, before any run: every later wait returns at once.
    platform::Task<void>::start([&] { session->requestStop(); }).value();
    // The unconditional request replaces the conditional one, so no threshold is left pending
    // beside it.
    EXPECT_EQ(session->pendingStopThreshold(), std::nullopt);
    session->stopSignal().wait();
    EXPECT_TRUE(session->stopSignal().isRequested());
}

TEST_F(WatchCaptureSessionTest, ARetiredCaptureKeepsTheSessionUntilItEnds) {
    auto session = makeSession();
    const std::weak_ptr<WatchCaptureSession> watcher = session;
    auto release = platform::OneShot<bool>::make();
    // Stands for a capture that outlives its attempt: it blocks until the test releases it, and
    // holds its own reference to the signal.
    auto capture = platform::Task<WatchCaptureSession::CaptureAttemptCompletion>::unstructured([release] {
        release->wait();
        return WatchCaptureSession::CaptureAttemptCompletion{
            WatchCaptureSession::CaptureAttemptResult::stopRequested(), 7};
    });
    session->retireCaptureTask(capture);
    EXPECT_EQ(session->retiringCaptureTaskCount(), 1U);
    // The test gives up its only strong reference while the capture still runs. The session must
    // survive, because the retirement has yet to remove its entry from it.
    session.reset();
    EXPECT_FALSE(watcher.expired());
    release->deliver(true);
    // This proves that the capture has ended, not that the task watching it has cleaned up, so the
    // loop polls for that. A hold that is never dropped would show as a test that does not finish.
    capture.value();
    // The task that waited for it drops its entry and, with it, the last hold on the session.
    while (!watcher.expired()) {
    }
    EXPECT_TRUE(watcher.expired());
}

TEST(WatchCaptureSessionSizingTest, TheVideoSizeFitsTheCapWithoutEverRoundingToEven) {
    const struct {
        platform::Size size;
        // No value, zero and a negative value mean the same: the size is not capped.
        std::optional<std::int64_t> maximum;
        WatchCaptureSession::VideoSize expected;
    } rows[] = {
        {{2560, 1600}, 1280, {1280, 800}},  {{2560, 1600}, std::nullopt, {2560, 1600}},
        {{2560, 1600}, 0, {2560, 1600}},    {{2560, 1600}, -5, {2560, 1600}},
        {{2560, 1600}, 2560, {2560, 1600}}, {{2560.7, 1600.2}, 4000, {2560, 1600}},
        {{1001, 500}, 500, {500, 250}},     {{1000, 3}, 10, {10, 1}},
    };
    // For 1001 x 500 with a cap of 500 the height is 500 * 500 / 1001 = 249.75, which rounds to
    // 250. For 1000 x 3 with a cap of 10 it is 0.03, which is raised to 1 so that no side
    // vanishes. An uncapped 2560.7 is cut down to 2560, not rounded up.
    for (const auto& row : rows)
        EXPECT_EQ(WatchCaptureSession::scaledVideoSize(row.size, row.maximum), row.expected)
            << row.size.width << " " << row.maximum.value_or(-1);
}

TEST_F(WatchCaptureSessionTest, KeptFramesAreNumberedByTheKeptCountAndRecordTheirBoxesDigestAndEngine) {
    // saveFrame writes into an existing directory and does not create it; the run would have
    // prepared it.
    std::filesystem::create_directories(dir.path("watch-sessions/one"));
    const auto session = makeSession();
    const auto image = testing::solidCaptureImage(20, 10, 200, 10, 10);
    WatchCaptureSession::FrameSaveContext context{
        WatchCaptureFrame{image,
                          testing::watchCaptureResult(20, 10).metadata.withDiagnostics(CaptureDiagnostics{}),
                          std::nullopt},
        7,
        1500,
        12.5,
        CaptureFrameInfo::Reason::motion,
        std::vector<platform::Rect>{{{1, 1}, {4, 4}}}};
    // The sample index is 7, yet the file is number 1: the name counts the frames kept so far,
    // while the index is recorded as given.
    const CaptureFrameInfo first = session->saveFrame(image, context);
    EXPECT_EQ(first.file, "keep-0001.png");
    EXPECT_EQ(first.path, dir.path("watch-sessions/one/keep-0001.png"));
    EXPECT_EQ(first.index, 7);
    EXPECT_EQ(first.timestampMs, 1500);
    EXPECT_EQ(first.changePercent, 12.5);
    EXPECT_EQ(first.reason, CaptureFrameInfo::Reason::motion);
    // Highlighting is off: the file has no outlines, the record still lists the boxes.
    EXPECT_EQ(first.motionBoxes, context.motionBoxes);
    const platform::Bytes written = platform::fs::readFileCapped(first.path, 1 << 24);
    EXPECT_EQ(first.sha256, testing::captureSHA256(written));
    // Encoding the same image again gives the same digest, so the recorded value covers exactly
    // the bytes of the PNG file.
    EXPECT_EQ(first.sha256, testing::captureSHA256(platform::graphics::encodePNG(*image)));
    EXPECT_EQ(session->totalBytes(), static_cast<std::int64_t>(written.size()));
    EXPECT_EQ(session->videoWriter(), nullptr);
    EXPECT_FALSE(first.captureEngine.has_value());

    // saveFrame returns the record without adding it to the list. Without this push the next frame
    // would be numbered 0001 again.
    WatchCaptureSessionTesting::frames(*session).push_back(first);
    context.index = 3;
    // An empty list of boxes is recorded as no boxes, so readers of the record meet one form of
    // "none".
    context.motionBoxes = std::vector<platform::Rect>{};
    CaptureDiagnostics legacy;
    legacy.engine = "legacy";
    context.capture.metadata = context.capture.metadata.withDiagnostics(legacy);
    // The index is now lower than before, which has no effect on the number in the file name.
    const CaptureFrameInfo second = session->saveFrame(image, context);
    EXPECT_EQ(second.file, "keep-0002.png");
    EXPECT_FALSE(second.motionBoxes.has_value());
    EXPECT_EQ(second.captureEngine, std::optional<std::string>("legacy"));
    // Both saves encoded the same image, so the total is exactly twice the size of one file.
    EXPECT_EQ(session->totalBytes(), static_cast<std::int64_t>(2 * written.size()));

    // A failed write names the frame and counts nothing.
    const auto elsewhere = makeSession(nullptr, [&](WatchCaptureConfiguration& configuration) {
        configuration.outputRoot = dir.path("missing");
    });
    // The byte total feeds the size cap, so it may grow only once a file has really been written.
    EXPECT_THROW(elsewhere->saveFrame(image, context), TovikError);
    EXPECT_EQ(elsewhere->totalBytes(), 0);
}

TEST_F(WatchCaptureSessionTest, TheFirstKeptFrameMakesTheVideoWriterSizedByTheCap) {
    std::filesystem::create_directories(dir.path("watch-sessions/one"));
    const std::string videoPath = dir.path("out.mp4");
    const auto session = makeSession(nullptr, [&](WatchCaptureConfiguration& configuration) {
        configuration.videoOut = videoPath;
        // The fraction is dropped, giving a cap of 32. The 80 x 40 image is then scaled by 32 / 80
        // = 0.4 to 32 x 16.
        configuration.options.resolutionCap = 32.9;
    });
    const auto image = testing::solidCaptureImage(80, 40, 10, 200, 10);
    WatchCaptureSession::FrameSaveContext context{
        WatchCaptureFrame{image, testing::watchCaptureResult(80, 40).metadata, std::nullopt},
        0,
        0,
        100,
        CaptureFrameInfo::Reason::first,
        std::nullopt};
    session->saveFrame(image, context);
    const auto writer = session->videoWriter();
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->frameIndex(), 1);
    // The writer is made once and reused: the pointer stays the same and its frame count goes from
    // 1 to 2.
    session->saveFrame(image, context);
    EXPECT_EQ(session->videoWriter(), writer);
    EXPECT_EQ(writer->frameIndex(), 2);
    // The frames lie in a staging directory beside the path until the writer finishes, so the
    // video can be opened only after this call.
    const auto custody = writer->finish();
    const auto frames = platform::media::VideoFileReader::open(videoPath)->readAllFrames();
    ASSERT_EQ(frames.size(), 2U);
    // The cap truncated to 32: 32 x 16.
    EXPECT_EQ(frames[0].image->width(), 32);
    EXPECT_EQ(frames[0].image->height(), 16);
    // A SHA-256 digest written in hexadecimal has 64 digits.
    EXPECT_EQ(custody.sha256.size(), 64U);
}

// Scripts captures that hold until the test releases them (every one in teardown).
class WatchCaptureAttemptTest : public WatchCaptureSessionTest {
protected:
    // Opens any gate a test left closed, or its capture would wait for good. A gate may have been
    // opened already, so the delivery must tolerate being the second one.
    void TearDown() override {
        for (const auto& gate : gates)
            gate->deliverIfFirst(true);
    }

    // A capture that signals its start, holds, then advances the clock by `advanceBy` and answers.
    std::shared_ptr<platform::OneShot<bool>> scriptHeldCapture(std::uint64_t advanceBy = 0) {
        auto gate = platform::OneShot<bool>::make();
        auto started = platform::OneShot<bool>::make();
        // Gates and start signals are added in pairs, so the same position in both lists belongs
        // to the same scripted capture.
        gates.push_back(gate);
        // The script holds its own references to the signals and the clock, because a retired
        // capture can still be running when the test body has ended.
        service->script([gate, started, clock = clock, advanceBy] {
            // Signalled before holding, so a test that has seen it knows the capture is in flight
            // and has not answered.
            started->deliverIfFirst(true);
            gate->wait();
            if (advanceBy > 0)
                clock->advance(advanceBy);
            // The clock has already moved by now, so the capture ends exactly `advanceBy` after
            // the gate opened, and a test can place it on either side of a deadline.
            return testing::watchCaptureResult(4, 4);
        });
        startedSignals.push_back(started);
        return gate;
    }

    static bool isStop(const WatchCaptureSession::CaptureAttemptResult& result) {
        return result.is<WatchCaptureSession::CaptureAttemptResult::StopRequested>();
    }

    std::vector<std::shared_ptr<platform::OneShot<bool>>> gates;
    std::vector<std::shared_ptr<platform::OneShot<bool>>> startedSignals;
};

TEST_F(WatchCaptureAttemptTest, AStopOrAPassedDeadlineAnswersAtOnceAndAFrameInTimeIsReturned) {
    const auto session = makeSession();
    // The clock also reads 0, so a deadline equal to the current time counts as passed and no
    // capture is begun.
    EXPECT_TRUE(isStop(session->captureFrameOrStop(0)));
    const auto frame = session->captureFrameOrStop(1'000'000);
    ASSERT_TRUE(frame.is<WatchCaptureSession::CaptureAttemptResult::Frame>());
    EXPECT_TRUE(frame.as<WatchCaptureSession::CaptureAttemptResult::Frame>()->frame.has_value());
    EXPECT_EQ(session->retiringCaptureTaskCount(), 0U);
    session->requestStop();
    EXPECT_TRUE(isStop(session->captureFrameOrStop(1'000'000)));
    // Of the three attempts, only the middle one reached the service; the passed deadline and the
    // earlier stop answered before any capture was made.
    EXPECT_EQ(service->calls.size(), 1U);
}

TEST_F(WatchCaptureAttemptTest, ACaptureFailureBeforeTheDeadlineIsThrownAndNotRetired) {
    const auto session = makeSession();
    service->fail(std::make_exception_ptr(TovikError::captureFailed("denied")));
    EXPECT_THROW(session->captureFrameOrStop(1'000'000), TovikError);
    // The capture has ended by itself, so there is nothing left to wait for and the next attempt
    // would not be blocked.
    EXPECT_EQ(session->retiringCaptureTaskCount(), 0U);
}

TEST_F(WatchCaptureAttemptTest, ACaptureFinishingAtTheDeadlineIsTooLateAndOneNanosecondEarlierIsNot) {
    const auto session = makeSession();
    // The clock goes from 0 to 999, one nanosecond short of the deadline of 1000.
    scriptHeldCapture(999);
    auto early = platform::Task<WatchCaptureSession::CaptureAttemptResult>::start(
        [&] { return session->captureFrameOrStop(1000); });
    startedSignals[0]->wait();
    gates[0]->deliver(true);
    EXPECT_FALSE(isStop(early.value()));

    // The clock goes on from 999 to 1000, which equals the deadline and is therefore late,
    // although a frame was produced.
    scriptHeldCapture(1);
    auto late = platform::Task<WatchCaptureSession::CaptureAttemptResult>::start(
        [&] { return session->captureFrameOrStop(1000); });
    startedSignals[1]->wait();
    gates[1]->deliver(true);
    EXPECT_TRUE(isStop(late.value()));
}

TEST_F(WatchCaptureAttemptTest, ACaptureThatNeverReturnsIsRetiredAtTheDeadlineAndBlocksTheNextAttempt) {
    const auto session = makeSession();
    scriptHeldCapture();
    auto attempt = platform::Task<WatchCaptureSession::CaptureAttemptResult>::start(
        [&] { return session->captureFrameOrStop(2'000'000'000); });
    startedSignals[0]->wait();
    // The attempt must already be waiting for its deadline on the clock. Then the advance below is
    // what wakes it, whatever the order in which the threads were started.
    clock->waitForSleeperAt(2'000'000'000);
    clock->advance(2'000'000'000);
    EXPECT_TRUE(isStop(attempt.value()));
    EXPECT_EQ(session->retiringCaptureTaskCount(), 1U);
    // The clock reads 2 s and this deadline lies at 4 s, so the refusal comes from the retired
    // capture alone. Two captures are never in flight for one session here.
    EXPECT_EQ(errorTextOfAttempt(*session, 4'000'000'000),
              TovikError::captureFailed("A previous capture request is still retiring after cancellation")
                  .localizedDescription());
    // Opening the gate ends the old capture, but its entry is removed on another thread, so the
    // test polls the count before it tries again.
    gates[0]->deliver(true);
    while (session->retiringCaptureTaskCount() != 0) {
    }
    EXPECT_FALSE(isStop(session->captureFrameOrStop(4'000'000'000)));
}

TEST_F(WatchCaptureAttemptTest, AStopDuringACaptureAnswersWithoutWaitingAndCancellingTheCallerSurfaces) {
    const auto session = makeSession();
    scriptHeldCapture();
    auto attempt = platform::Task<WatchCaptureSession::CaptureAttemptResult>::start(
        [&] { return session->captureFrameOrStop(2'000'000'000); });
    startedSignals[0]->wait();
    // The clock has not moved and the capture is still held, so the stop is the one event that can
    // end the attempt.
    platform::Task<void>::start([&] { session->requestStop(); }).value();
    EXPECT_TRUE(isStop(attempt.value()));
    EXPECT_EQ(session->retiringCaptureTaskCount(), 1U);
    gates[0]->deliver(true);
    while (session->retiringCaptureTaskCount() != 0) {
    }

    const auto other = makeSession();
    scriptHeldCapture();
    auto cancelled = platform::Task<WatchCaptureSession::CaptureAttemptResult>::start(
        [&] { return other->captureFrameOrStop(2'000'000'000); });
    startedSignals[1]->wait();
    cancelled.cancel();
    // Cancelling the caller has to surface as a cancellation and not as an ordinary stop, or a
    // cancelled run would go on to write its results.
    EXPECT_THROW(cancelled.value(), platform::CancellationError);
    // The capture is still held at its gate, so it is retired here just as after a stop. The
    // teardown releases it.
    EXPECT_EQ(other->retiringCaptureTaskCount(), 1U);
}

TEST(WatchCaptureAttemptContinuationTest, TheFirstReportWinsAndAnEarlyReportIsReturnedAtOnce) {
    WatchCaptureAttemptContinuation continuation;
    // Both reports arrive before anyone waits. The first must be stored for the later wait, and
    // the second dropped, even though it carries an error.
    continuation.resume(WatchCaptureSession::CaptureAttemptRaceResult::stop(
        WatchCaptureSession::CaptureAttemptResult::stopRequested()));
    continuation.resume(WatchCaptureSession::CaptureAttemptRaceResult::deadline(
        std::make_exception_ptr(platform::CancellationError())));
    EXPECT_TRUE(continuation.wait().is<WatchCaptureSession::CaptureAttemptRaceResult::Stop>());
    // Waiting again gives the same answer: the stored report is not used up.
    EXPECT_TRUE(continuation.wait().is<WatchCaptureSession::CaptureAttemptRaceResult::Stop>());

    WatchCaptureAttemptContinuation later;
    // The task may begin to wait before or after the report below; either order must deliver it.
    auto waiter = platform::Task<bool>::start(
        [&] { return later.wait().is<WatchCaptureSession::CaptureAttemptRaceResult::Deadline>(); });
    later.resume(WatchCaptureSession::CaptureAttemptRaceResult::deadline(
        WatchCaptureSession::CaptureAttemptResult::stopRequested()));
    EXPECT_TRUE(waiter.value());
}

TEST_F(WatchCaptureSessionTest, TimingIsCheckedInOrderAndRatesOnlyForLiveSessions) {
    // Starts from a valid timing and applies one change, so the message can be traced to that
    // change. The adjustment comes after the base values and so wins over them.
    const auto timingError = [&](const std::function<void(WatchCaptureConfiguration&)>& adjust) {
        try {
            makeSession(nullptr, [&](WatchCaptureConfiguration& configuration) {
                configuration.options.duration = 2;
                configuration.options.idleFps = 2;
                adjust(configuration);
            })->validateTiming();
        } catch (...) {
            return platform::localizedDescriptionOf(std::current_exception());
        }
        return std::string("valid");
    };
    const auto invalid = [](const std::string& text) {
        return TovikError::invalidInput(text).localizedDescription();
    };
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(timingError([](auto& c) { c.options.duration = 0; }),
              invalid("Capture duration must be greater than zero"));
    EXPECT_EQ(timingError([&](auto& c) { c.options.duration = inf; }),
              invalid("Capture duration must be finite"));
    // 2e10 seconds are 2e19 nanoseconds, more than the roughly 1.8e19 that an unsigned 64-bit
    // count can hold. The heartbeat below has the same limit.
    EXPECT_EQ(timingError([](auto& c) { c.options.duration = 2e10; }),
              invalid("Capture duration is too large"));
    EXPECT_EQ(timingError([&](auto& c) { c.options.heartbeatSeconds = inf; }),
              invalid("Heartbeat interval must be finite"));
    EXPECT_EQ(timingError([](auto& c) { c.options.heartbeatSeconds = 2e10; }),
              invalid("Heartbeat interval is too large"));
    EXPECT_EQ(timingError([](auto& c) { c.options.idleFps = 0.05; }),
              CaptureCadenceValidationError::outOfRange("Idle", 0.05, 0.1, 5).localizedDescription());
    // Each rate is acceptable by itself; the error is about the active rate being lower than the
    // idle one.
    EXPECT_EQ(timingError([](auto& c) {
                  c.options.idleFps = 3;
                  c.options.activeFps = 2;
              }),
              CaptureCadenceValidationError::activeBelowIdle(2, 3).localizedDescription());
    // A video session skips the range check on its rates, but a rate of zero still has no interval
    // between samples and must be refused.
    EXPECT_EQ(timingError([](auto& c) {
                  c.sourceKind = CaptureSessionResult::Source::video;
                  c.options.activeFps = 0;
              }),
              invalid("Capture FPS cannot be represented as a sampling interval"));

    // The idle rate of 0.05 was refused for the live session above and is accepted here, where the
    // source sets its own cadence.
    const auto video = makeSession(nullptr, [](WatchCaptureConfiguration& c) {
                           c.sourceKind = CaptureSessionResult::Source::video;
                           c.options.duration = 2;
                           c.options.idleFps = 0.05;
                           c.options.activeFps = 3;
                       })->validateTiming();
    EXPECT_EQ(video.durationNs, 2'000'000'000U);
    // With the heartbeat left at its default, the interval is the largest value, one that elapsed
    // time cannot reach.
    EXPECT_EQ(video.heartbeatNs, std::numeric_limits<std::uint64_t>::max());
    // One second divided by 0.05 is 20 seconds. For the active rate of 3 the result is
    // 333,333,333.33, of which the fraction is dropped.
    EXPECT_EQ(video.idleIntervalNs, 20'000'000'000U);
    EXPECT_EQ(video.activeIntervalNs, 333'333'333U);
    EXPECT_EQ(WatchCaptureSession::cadenceNanoseconds(2), 500'000'000U);
}

// Serves the given images in order (null: a sample without an image), then nothing; `forever`
// repeats the last one.
class ScriptedImageSource final : public CaptureFrameSource {
public:
    // Repeating needs at least one image: with an empty list there is no last image to repeat.
    ScriptedImageSource(std::vector<std::shared_ptr<const platform::graphics::Image>> images,
                        bool forever = false)
        : images_(std::move(images)), forever_(forever) {}
    using CaptureFrameSource::nextFrame;
    std::optional<Frame> nextFrame() override {
        if (next_ >= images_.size() && !forever_)
            return std::nullopt;
        // The position keeps counting past the end, and clamping it to the last image is what
        // repeats that image.
        const auto& image = images_[std::min(next_, images_.size() - 1)];
        ++next_;
        // The outer value is present even for a null image. That is how a sample without a picture
        // differs from the end of the source.
        return Frame{image, testing::watchCaptureResult(0, 0).metadata};
    }

private:
    std::vector<std::shared_ptr<const platform::graphics::Image>> images_;
    bool forever_;
    std::size_t next_ = 0;
};

// Defined down here because it creates a ScriptedImageSource, which has to be a complete type by
// then.
std::shared_ptr<WatchCaptureSession>
WatchCaptureSessionTest::scriptedSession(std::vector<std::shared_ptr<const platform::graphics::Image>> images,
                                         const std::function<void(WatchCaptureConfiguration&)>& adjust) {
    return makeSession(std::make_shared<ScriptedImageSource>(std::move(images)),
                       [&](WatchCaptureConfiguration& c) {
                           c.options.duration = 10;
                           c.options.idleFps = 2;
                           c.options.maxFrames = 100;
                           if (adjust)
                               adjust(c);
                       });
}

// Builds the timing that captureFrames expects without going through run. The manual clock starts
// at 0, so the length of the session and the moment it ends are the same number.
WatchCaptureSession::SessionTiming timingOf(WatchCaptureSession& session) {
    const auto validated = session.validateTiming();
    return {0,
            validated.durationNs,
            validated.durationNs,
            validated.heartbeatNs,
            validated.idleIntervalNs,
            validated.activeIntervalNs};
}

TEST_F(WatchCaptureSessionTest, StillSamplesAreFilteredAndAMotionFrameIsComparedWithTheLastKeptOne) {
    std::filesystem::create_directories(dir.path("watch-sessions/one"));
    const auto dark = testing::solidCaptureImage(32, 32, 0, 0, 0);
    const auto light = testing::solidCaptureImage(32, 32, 255, 255, 255);
    const auto session = makeSession(
        std::make_shared<ScriptedImageSource>(
            std::vector<std::shared_ptr<const platform::graphics::Image>>{dark, dark, light, light, light}),
        [](WatchCaptureConfiguration& c) {
            c.options.duration = 10;
            c.options.idleFps = 2;
            c.options.changeThresholdPercent = 5;
            c.options.maxFrames = 100;
        });
    // Nobody advances the clock here, so a session over a source must sample without waiting for
    // time to pass; a wait would never return.
    const auto metrics = session->captureFrames(timingOf(*session));
    // Five images plus the final request that finds the source empty. That last request counts as
    // an attempt but not as a sample.
    EXPECT_EQ(metrics.captureAttempts, 6);
    EXPECT_EQ(metrics.framesSampled, 5);
    // The second dark image and the last two light ones. Each matches the last kept frame, not
    // merely the one sampled before it.
    EXPECT_EQ(metrics.framesDiffFiltered, 3);
    ASSERT_EQ(session->frames().size(), 2U);
    // A sample ends up either kept or filtered, so the two must add up to the number sampled: 2 +
    // 3 = 5.
    EXPECT_EQ(metrics.framesSampled,
              static_cast<std::int64_t>(session->frames().size()) + metrics.framesDiffFiltered);
    EXPECT_EQ(session->frames()[0].file, "keep-0001.png");
    EXPECT_EQ(session->frames()[0].reason, CaptureFrameInfo::Reason::first);
    EXPECT_EQ(session->frames()[1].file, "keep-0002.png");
    // The index is the position among the samples, counted from 0, while the file number counts
    // kept frames from 1.
    EXPECT_EQ(session->frames()[1].index, 2);
    EXPECT_EQ(session->frames()[1].reason, CaptureFrameInfo::Reason::motion);
    // From black to white, each pixel differs, which is the largest possible change.
    EXPECT_EQ(session->frames()[1].changePercent, 100);
    EXPECT_EQ(session->framesDropped(), 3);
    EXPECT_EQ(session->frameAttempts(), 5);
}

TEST_F(WatchCaptureSessionTest, CapsEndSamplingWithTheirWarningAndAVideoStopsAfter32UndecodableSamples) {
    std::filesystem::create_directories(dir.path("watch-sessions/one"));
    const auto image = testing::solidCaptureImage(16, 16, 9, 9, 9);
    const auto capped =
        makeSession(std::make_shared<ScriptedImageSource>(
                        std::vector<std::shared_ptr<const platform::graphics::Image>>{image}, true),
                    [](WatchCaptureConfiguration& c) {
                        c.options.duration = 10;
                        c.options.idleFps = 2;
                        c.options.maxFrames = 3;
                        c.keepAllFrames = true;
                    });
    capped->captureFrames(timingOf(*capped));
    ASSERT_EQ(capped->frames().size(), 3U);
    // The image never changes, yet it is kept because keeping everything is on. Such a frame is
    // still labelled as motion, with a change of 0 showing what was measured.
    EXPECT_EQ(capped->frames()[1].reason, CaptureFrameInfo::Reason::motion);
    EXPECT_EQ(capped->frames()[1].changePercent, 0);
    ASSERT_EQ(capped->warnings().size(), 1U);
    EXPECT_EQ(capped->warnings()[0].message, "Stopped after reaching max-frames cap");

    const auto sized =
        makeSession(std::make_shared<ScriptedImageSource>(
                        std::vector<std::shared_ptr<const platform::graphics::Image>>{image}, true),
                    [](WatchCaptureConfiguration& c) {
                        c.options.duration = 10;
                        c.options.idleFps = 2;
                        c.options.maxFrames = 100;
                        // A size limit of zero is reached before anything is written, so the loop
                        // ends ahead of its first attempt.
                        c.options.maxMegabytes = 0;
                    });
    const auto none = sized->captureFrames(timingOf(*sized));
    EXPECT_EQ(none.captureAttempts, 0);
    ASSERT_EQ(sized->warnings().size(), 1U);
    EXPECT_EQ(sized->warnings()[0].code, CaptureWarning::Code::sizeCap);

    const auto undecodable =
        makeSession(std::make_shared<ScriptedImageSource>(
                        std::vector<std::shared_ptr<const platform::graphics::Image>>{nullptr}, true),
                    [](WatchCaptureConfiguration& c) {
                        c.sourceKind = CaptureSessionResult::Source::video;
                        c.options.duration = 10;
                        c.options.idleFps = 2;
                        // Set far above 32, so that the frame cap cannot be what ends this
                        // session.
                        c.options.maxFrames = 1000;
                    });
    const auto metrics = undecodable->captureFrames(timingOf(*undecodable));
    EXPECT_EQ(metrics.captureAttempts, 32);
    // A sample without an image is not a failed capture, since nothing was thrown. This is why the
    // warning below reports a count of 0 even after 32 fruitless attempts.
    EXPECT_EQ(metrics.captureFailures, 0);
    ASSERT_EQ(undecodable->warnings().size(), 1U);
    EXPECT_EQ(undecodable->warnings()[0].code, CaptureWarning::Code::videoDecodeFailure);
    EXPECT_EQ(undecodable->warnings()[0].details, (std::map<std::string, std::string>{{"count", "0"}}));
}

TEST_F(WatchCaptureSessionTest, TransientRefusalsPauseAndRetryAndTheFourthInARowEndsTheRun) {
    std::filesystem::create_directories(dir.path("watch-sessions/one"));
    // A ScreenCaptureKit refusal of the kind the session treats as passing. Its own description is
    // what the warning and the last error should show.
    const auto refusal = std::make_exception_ptr(platform::ErrorObject(
        std::string(platform::sck::kSCStreamErrorDomain), platform::sck::kSCStreamErrorUserDeclined,
        {{"NSLocalizedDescription", "transient TCC"}}));
    for (int i = 0; i < 3; ++i)
        service->fail(refusal);
    // The good capture between the two groups restarts the count. Without that, the first refusal
    // after it would already be the fourth.
    service->answer(testing::watchCaptureResult(16, 16));
    for (int i = 0; i < 4; ++i)
        service->fail(refusal);
    const auto session = makeSession(nullptr, [](WatchCaptureConfiguration& c) {
        c.options.duration = 10;
        c.options.idleFps = 2;
        c.options.activeFps = 8;
        c.options.changeThresholdPercent = 5;
        c.options.maxFrames = 100;
    });
    // The loop sleeps on the manual clock, so it runs in a task of its own while the test moves
    // time forward.
    auto run = platform::Task<WatchCaptureSession::SamplingMetrics>::start(
        [&] { return session->captureFrames(timingOf(*session)); });
    // Three pauses of 350 ms, the active interval after the first frame, three more pauses.
    for (const std::uint64_t step : {350'000'000ULL, 350'000'000ULL, 350'000'000ULL, 125'000'000ULL,
                                     350'000'000ULL, 350'000'000ULL, 350'000'000ULL}) {
        // Waits until the loop sleeps until exactly this moment, so a pause of another length
        // leaves the test waiting. The first frame falls at 3 * 350 = 1050 ms, the next attempt at
        // 1175 ms after the 1 / 8 s active interval, and the last one at 2225 ms.
        clock->waitForSleeperAt(clock->nowNanoseconds() + step);
        clock->advance(step);
    }
    // The fourth refusal is handed on unchanged, not wrapped in a new error.
    EXPECT_EQ(errorTextOf([&] { run.value(); }), platform::localizedDescriptionOf(refusal));
    ASSERT_EQ(session->frames().size(), 1U);
    // Six refusals were retried, but they share one warning.
    ASSERT_EQ(session->warnings().size(), 1U);
    EXPECT_EQ(session->warnings()[0].code, CaptureWarning::Code::transientCaptureFailure);
    EXPECT_EQ(session->warnings()[0].details,
              (std::map<std::string, std::string>{{"error", "transient TCC"}}));
    EXPECT_EQ(session->lastCaptureErrorDescription(), std::optional<std::string>("transient TCC"));
    // Seven captures failed in total; the one that ended the run is not counted as dropped. With
    // the one good capture, the service was called eight times.
    EXPECT_EQ(session->framesDropped(), 6);
    EXPECT_EQ(service->calls.size(), 8U);
}

TEST_F(WatchCaptureSessionTest, ARunWritesProvenArtifactsWhoseMetadataIsTheResult) {
    const auto dark = testing::solidCaptureImage(32, 32, 0, 0, 0);
    const auto light = testing::solidCaptureImage(32, 32, 255, 255, 255);
    const auto session = makeSession(
        std::make_shared<ScriptedImageSource>(
            std::vector<std::shared_ptr<const platform::graphics::Image>>{dark, dark, light, light}),
        [&](WatchCaptureConfiguration& c) {
            c.options.duration = 10;
            c.options.idleFps = 2;
            c.options.changeThresholdPercent = 5;
            c.options.maxFrames = 100;
            c.videoOut = dir.path("never-written.mp4");
            c.keepAllFrames = false;
        });
    const CaptureSessionResult result = session->run();
    ASSERT_EQ(result.frames.size(), 2U);
    EXPECT_EQ(result.metadataFile, dir.path("watch-sessions/one/metadata.json"));
    // Reading the file back must give exactly the returned value, so nothing may be changed in the
    // result after its record has been written.
    EXPECT_EQ(platform::json::decode<CaptureSessionResult>(
                  platform::fs::readFileCapped(result.metadataFile, 1 << 24),
                  platform::json::CoderOptions::plain()),
              result);
    EXPECT_EQ(result.contactSheet.columns, 6);
    EXPECT_EQ(result.diffScale, "w256");
    // The counts in the result keep the same balance as the sampling loop: a sample is either kept
    // or filtered.
    EXPECT_EQ(result.stats.framesSampled(), result.stats.framesKept() + result.stats.framesDiffFiltered());
    EXPECT_TRUE(session->samplingEndedAtMonotonicNanoseconds().has_value());
    // A video was asked for, so the first kept frame made one and it was published.
    ASSERT_TRUE(result.videoOut.has_value());
    EXPECT_TRUE(result.videoArtifactCustody.has_value());
    EXPECT_TRUE(std::filesystem::exists(*result.videoOut));
}

// What the video writer left beside a video path: the video or its staging directory.
std::vector<std::string> videoEntriesBeside(const std::string& videoPath) {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(videoPath).parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".mp4") || name.starts_with(".tovik-video-stage-"))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(WatchCaptureSessionTest, CancellingARunWhoseFinalValidationIsHeldSurfacesCancellation) {
    const auto session = scriptedSession({testing::solidCaptureImage(32, 32, 0, 0, 0)});
    const auto validating = platform::OneShot<std::string>::make();
    const auto never = platform::OneShot<bool>::make();
    const auto ended = platform::OneShot<std::string>::make();
    // The lambda copies the shared signals and so does not depend on the locals of the test while
    // it runs inside the validation.
    WatchCaptureSessionTesting::replaceFinalArtifactValidation(*session, [=](const CaptureSessionResult& result) {
        validating->deliver(result.metadataFile);
        try {
            // Held until its task is cancelled.
            never->waitForDelivery(platform::Deadline::never());
            // Reached only if the wait ended without a cancel, which nobody in this test brings
            // about; the final check would then show the difference.
            ended->deliver("released");
        } catch (const platform::CancellationError&) {
            ended->deliver("cancelled");
            // Rethrown so that the validation ends as a cancelled one and does not look as if it
            // had succeeded.
            throw;
        }
    });
    auto run = platform::Task<CaptureSessionResult>::start([session] { return session->run(); });
    // The run proves what its record will name before it writes the record.
    EXPECT_EQ(validating->wait(), dir.path("watch-sessions/one/metadata.json"));
    EXPECT_FALSE(std::filesystem::exists(dir.path("watch-sessions/one/metadata.json")));
    run.cancel();
    EXPECT_THROW(run.value(), platform::CancellationError);
    // The run alone throwing would not be enough: this shows that the cancel reached the held
    // validation and ended it.
    EXPECT_EQ(ended->wait(), "cancelled");
    EXPECT_FALSE(std::filesystem::exists(dir.path("watch-sessions/one/metadata.json")));
}

TEST_F(WatchCaptureSessionTest, ACancelOrFailureAfterTheVideoIsPublishedLeavesNoRecordOfWhatIsGone) {
    using Step = WatchCaptureSessionTesting::FinalStep;
    const auto dark = testing::solidCaptureImage(32, 32, 0, 0, 0);
    const auto light = testing::solidCaptureImage(32, 32, 255, 255, 255);
    const TovikError failure = TovikError::fileIOError("No space left on device");
    // Only a cancel after the last proof comes too late to undo anything: the run has its result.
    const struct {
        // The steps are listed in the order in which a run reaches them. Each is tried once with
        // an error thrown from the seam and once with a cancel.
        Step step;
        bool cancelling;
        bool completes;
    } cases[] = {
        {Step::videoPublished, false, false},      {Step::videoPublished, true, false},
        {Step::contactSheetWritten, false, false}, {Step::contactSheetWritten, true, false},
        {Step::artifactsValidated, false, false},  {Step::artifactsValidated, true, false},
        {Step::recordWritten, false, false},       {Step::recordWritten, true, false},
        {Step::recordValidated, false, false},     {Step::recordValidated, true, true},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(platform::rawValue(c.step)) + (c.cancelling ? ", cancelled" : ", failing"));
        // Each case gets fresh folders: a run refuses a directory that holds earlier artifacts,
        // and the video folder is later compared as a whole.
        const std::string root = "watch-sessions/run-" + std::to_string(++index);
        const std::string video = dir.path("videos-" + std::to_string(index) + "/out.mp4");
        std::filesystem::create_directories(dir.path("videos-" + std::to_string(index)));
        const auto session = scriptedSession({dark, light}, [&](WatchCaptureConfiguration& cfg) {
            cfg.outputRoot = dir.path(root);
            cfg.options.changeThresholdPercent = 5;
            cfg.videoOut = video;
        });
        const auto reached = platform::OneShot<bool>::make();
        const auto proceed = platform::OneShot<bool>::make();
        // The captured locals belong to this pass of the loop. They live long enough because the
        // run is awaited before the pass ends.
        WatchCaptureSessionTesting::stepInto(*session, [&, step = c.step](Step at) {
            if (at != step)
                return;
            if (!c.cancelling)
                throw failure;
            // The test cancels only after this signal, so the cancel falls into the chosen step
            // and not somewhere earlier in the run.
            reached->deliver(true);
            // Held until the test has cancelled the run; the run's own checks meet the cancel.
            try {
                // The cancellation caught here is swallowed on purpose. Were it passed on, the
                // case would prove that the seam throws and not that the run notices the cancel by
                // itself.
                proceed->waitForDelivery(platform::Deadline::never());
            } catch (const platform::CancellationError&) {
            }
        });
        auto run = platform::Task<CaptureSessionResult>::start([session] { return session->run(); });
        if (c.cancelling) {
            reached->wait();
            run.cancel();
            // Comes after the cancel, so whichever way the wait ends, the run goes on with the
            // cancel already in place.
            proceed->deliver(true);
        }
        std::string outcome = "completed";
        try {
            run.value();
        } catch (const platform::CancellationError&) {
            outcome = "cancelled";
        } catch (const TovikError& error) {
            outcome = error.localizedDescription();
        }
        EXPECT_EQ(outcome,
                  c.completes ? "completed" : (c.cancelling ? "cancelled" : failure.localizedDescription()));
        const std::string metadata = dir.path(root + "/metadata.json");
        // The record and the video must agree: both are present after a completed run, and both
        // are gone otherwise, even when the record had already been written and proven.
        EXPECT_EQ(std::filesystem::exists(metadata), c.completes);
        EXPECT_EQ(std::filesystem::exists(video), c.completes);
        if (c.completes) {
            // The record stands with everything it names.
            CaptureArtifactIntegrityValidator::validate(platform::json::decode<CaptureSessionResult>(
                platform::fs::readFileCapped(metadata, 1 << 24), platform::json::CoderOptions::plain()));
        }
        // Compares the whole list, so a leftover staging directory fails the case just as a
        // leftover video does.
        EXPECT_EQ(videoEntriesBeside(video),
                  c.completes ? std::vector<std::string>{"out.mp4"} : std::vector<std::string>{});
        // The frames written stay either way.
        EXPECT_TRUE(std::filesystem::exists(dir.path(root + "/keep-0001.png")));
    }
}

TEST_F(WatchCaptureSessionTest, ARecordThatCannotBeRemovedAfterAFailureKeepsTheVideoItNames) {
    const std::string video = dir.path("kept.mp4");
    const std::string root = dir.path("watch-sessions/one");
    const auto session = scriptedSession({testing::solidCaptureImage(32, 32, 0, 0, 0)},
                                         [&](WatchCaptureConfiguration& cfg) { cfg.videoOut = video; });
    // Once the record is written, its folder is moved away and a file takes the folder's name:
    // the record can be neither proven nor removed where it was written.
    WatchCaptureSessionTesting::stepInto(*session, [&](WatchCaptureSessionTesting::FinalStep step) {
        if (step != WatchCaptureSessionTesting::FinalStep::recordWritten)
            return;
        // After the swap the path of the record leads through a plain file. Validation cannot read
        // it there, and the cleanup cannot delete it, while the real record still exists in the
        // moved folder.
        std::filesystem::rename(root, root + ".moved");
        testing::writeCaptureFile(root, platform::bytesOf("not a folder"));
    });
    try {
        session->run();
        FAIL() << "ran";
    } catch (const CaptureArtifactCleanupError& error) {
        // The cleanup error names the artifact that could not be removed and carries the failure
        // that made the cleanup necessary, so neither of them is lost.
        EXPECT_EQ(error.artifact(), CaptureArtifactCleanupError::Artifact::metadata);
        EXPECT_EQ(error.artifactPath(), root + "/metadata.json");
        EXPECT_NE(platform::errorAs<CaptureArtifactIntegrityError>(error.primaryError()), nullptr);
    }
    EXPECT_TRUE(std::filesystem::exists(root + ".moved/metadata.json"));
    // The moved record still describes the video on disk, digest included. Deleting the video
    // would have left a record naming something that no longer exists.
    EXPECT_EQ(CaptureArtifactIntegrityValidator::videoCustody(video),
              *platform::json::decode<CaptureSessionResult>(
                   platform::fs::readFileCapped(root + ".moved/metadata.json", 1 << 24),
                   platform::json::CoderOptions::plain())
                   .videoArtifactCustody);
    // The session has let go of the writer, so nothing later can finish or discard the video
    // through it.
    EXPECT_EQ(session->videoWriter(), nullptr);
}

TEST_F(WatchCaptureSessionTest, ARunWithoutKeptFramesFailsWithoutWritingMetadata) {
    const auto session = makeSession(std::make_shared<ScriptedImageSource>(
                                         std::vector<std::shared_ptr<const platform::graphics::Image>>{}),
                                     [](WatchCaptureConfiguration& c) {
                                         c.options.duration = 10;
                                         c.options.idleFps = 2;
                                         c.options.maxFrames = 100;
                                     });
    // The stop precedes the run, and the source is empty as well, so no frame can be kept.
    session->requestStop();
    EXPECT_THROW(session->run(), CaptureNoValidFramesError);
    EXPECT_FALSE(std::filesystem::exists(dir.path("watch-sessions/one/metadata.json")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("watch-sessions/one/contact.png")));
    // The run prepares its directory before sampling, and the failure leaves it in place without a
    // record or contact sheet.
    EXPECT_TRUE(std::filesystem::exists(dir.path("watch-sessions/one")));
}

TEST_F(WatchCaptureSessionTest, ARefusedVideoFrameEndsTheRunAndRemovesThePartialVideo) {
    // Wraps a real writer, so staging and cleanup work on actual files and only the append is made
    // to fail. It is assigned before the session is made, because the session is given the factory
    // at that point.
    videoFactory = [](const std::string& path, std::int64_t width, std::int64_t height, std::int32_t fps) {
        auto writer = std::make_shared<platform::media::FaultInjectingVideoFileWriter>(
            platform::media::VideoFileWriter::make(path, width, height, fps));
        writer->refuseAppend();
        return writer;
    };
    const auto image = testing::solidCaptureImage(32, 32, 40, 40, 40);
    const auto session =
        makeSession(std::make_shared<ScriptedImageSource>(
                        std::vector<std::shared_ptr<const platform::graphics::Image>>{image}),
                    [&](WatchCaptureConfiguration& c) {
                        c.options.duration = 10;
                        c.options.idleFps = 2;
                        c.options.maxFrames = 100;
                        c.videoOut = dir.path("refused.mp4");
                    });
    // The refusal ends the run with its own message, which also shows that removing the partial
    // video did not fail.
    EXPECT_EQ(errorTextOf([&] { session->run(); }),
              TovikError::captureFailed("Failed to append a video frame").localizedDescription());
    EXPECT_TRUE(videoEntriesBeside(dir.path("refused.mp4")).empty());
    // The frame is appended before its file is written, so no file names a frame the video lacks.
    EXPECT_FALSE(std::filesystem::exists(dir.path("watch-sessions/one/keep-0001.png")));
    EXPECT_EQ(session->videoWriter(), nullptr);
}

TEST_F(WatchCaptureSessionTest, AFailedRunWhoseVideoCleanupFailsReportsBothAndRemovesNothingItDidNotMake) {
    const std::string video = dir.path("cleanup.mp4");
    // The first capture succeeds, so a video is staged by the time the scripted second capture
    // runs.
    service->answer(testing::watchCaptureResult(16, 16));
    // Before the second capture fails, someone puts another file where the staged video was.
    service->script([&]() -> CaptureResult {
        const auto names = videoEntriesBeside(video);
        EXPECT_EQ(names.size(), 1U);
        const std::string staged = dir.path(names.at(0)) + "/video.mp4";
        // The path stays occupied, but by a different file. Cleanup has to compare the identity of
        // the file it made, because the name alone would lead it to delete the wrong one.
        std::filesystem::rename(staged, dir.path("original.video"));
        testing::writeCaptureFile(staged, platform::bytesOf("someone else's"));
        throw TovikError::captureFailed("denied");
    });
    const auto session = makeSession(nullptr, [&](WatchCaptureConfiguration& c) {
        c.options.duration = 10;
        c.options.idleFps = 2;
        c.options.changeThresholdPercent = 5;
        c.options.maxFrames = 100;
        c.videoOut = video;
    });
    auto run = platform::Task<void>::start([&] { session->run(); });
    // The second capture is due one active interval after the first frame: 1 / 8 s is 125 ms.
    clock->waitForSleeperAt(125'000'000);
    clock->advance(125'000'000);
    try {
        run.value();
        FAIL() << "ran";
    } catch (const CaptureArtifactCleanupError& error) {
        // The capture error stays the primary one; the failed cleanup is reported beside it and
        // does not take its place.
        EXPECT_EQ(platform::localizedDescriptionOf(error.primaryError()),
                  TovikError::captureFailed("denied").localizedDescription());
        // Finding the text at position 0 means the message starts with it. What follows contains a
        // path that differs from run to run.
        EXPECT_EQ(
            platform::localizedDescriptionOf(error.cleanupError())
                .rfind("File I/O error: Incomplete video output identity changed before cleanup at ", 0),
            0U);
        // The reported path is the one the caller asked for, not the staging path where the
        // mismatch was found.
        EXPECT_EQ(error.artifactPath(), video);
        EXPECT_EQ(
            error.localizedDescription().rfind(
                "Primary capture error: Capture failed: denied. Incomplete video cleanup failed at ", 0),
            0U);
    }
    // Neither file was removed: not the one put there, not the one moved away.
    EXPECT_TRUE(std::filesystem::exists(dir.path("original.video")));
    // The staging directory remains too, since it still holds the file the session did not make.
    const auto names = videoEntriesBeside(video);
    ASSERT_EQ(names.size(), 1U);
    EXPECT_EQ(platform::stringOf(platform::fs::readFileCapped(dir.path(names[0]) + "/video.mp4", 1024)),
              "someone else's");
}

TEST_F(WatchCaptureSessionTest, AStopDuringAWaitEndsItAtOnce) {
    const auto session = makeSession(nullptr, [](WatchCaptureConfiguration& c) {
        c.options.duration = 10;
        c.options.idleFps = 2;
        c.options.changeThresholdPercent = 5;
        c.options.maxFrames = 100;
    });
    auto run = platform::Task<CaptureSessionResult>::start([&] { return session->run(); });
    // Makes sure the run is inside its wait after the first frame, so the stop interrupts a sleep
    // and not a capture.
    clock->waitForSleeperAt(125'000'000);
    platform::Task<void>::start([&] { session->requestStop(); }).value();
    const CaptureSessionResult result = run.value();
    EXPECT_EQ(result.frames.size(), 1U);
    // Time never moved, so the wait was cut short by the stop and did not run out. The end of
    // sampling is therefore recorded at 0 as well.
    EXPECT_EQ(clock->nowNanoseconds(), 0U);
    EXPECT_EQ(session->samplingEndedAtMonotonicNanoseconds(), std::optional<std::uint64_t>(0));
    EXPECT_EQ(service->calls.size(), 1U);
}

TEST_F(WatchCaptureSessionTest, AVideoSessionKeepingAllFramesKeepsOnePerSampleUntilTheSourceEnds) {
    const std::string input = dir.path("ten-seconds.mp4");
    platform::testing::recordSecondsOfGrey(input, 32, 10);
    // The decode limit's clock stands still: no decode can time out.
    const auto video = std::make_shared<VideoFrameSource>(input, std::nullopt, 4000, std::nullopt,
                                                          std::nullopt, std::nullopt, VideoFrameDecoder::open,
                                                          std::make_shared<ManualDetectionClock>());
    const auto session = makeSession(video, [&](WatchCaptureConfiguration& c) {
        c.sourceKind = CaptureSessionResult::Source::video;
        c.videoIn = input;
        // Longer than the ten seconds of video, so the session ends because the source runs out
        // and not because its time is up.
        c.options.duration = 60;
        c.options.idleFps = 2;
        c.options.maxFrames = 100;
        c.keepAllFrames = true;
    });
    const CaptureSessionResult result = session->run();
    std::vector<std::int64_t> stamps;
    for (const CaptureFrameInfo& frame : result.frames)
        stamps.push_back(frame.timestampMs);
    // One sample every 4000 ms fits three times into ten seconds; the next would fall at 12000,
    // past the end.
    EXPECT_EQ(stamps, (std::vector<std::int64_t>{0, 4000, 8000}));
    ASSERT_EQ(result.frames.size(), 3U);
    EXPECT_EQ(result.frames[0].reason, CaptureFrameInfo::Reason::first);
    EXPECT_EQ(result.frames[2].reason, CaptureFrameInfo::Reason::motion);
    // The third second of the video is a lighter grey than the first.
    const auto third =
        platform::graphics::ImageSource::make(platform::fs::readFileCapped(result.frames[2].path, 1 << 20));
    ASSERT_TRUE(third && third->count() == 1);
    // Video coding is lossy, so the grey is compared with a tolerance of 8.
    EXPECT_NEAR(third->createImageAtIndex(0)->pixel(16, 16).red, 180, 8);
    // Three frames are far below the cap of 100. A cap warning would mean that the end of the
    // source was mistaken for a limit.
    for (const CaptureWarning& warning : result.warnings)
        EXPECT_NE(warning.code, CaptureWarning::Code::frameCap);
    EXPECT_EQ(result.stats.framesSampled(), 3);
}

// Every still fails to decode with "bad frame".
class BadFrameVideoDecoder final : public VideoFrameDecoding {
public:
    DecodedVideoFrame decodeImage(platform::media::MediaTime) override {
        // Thrown on each request, so the first error text kept by the source is the same whichever
        // sample it came from.
        throw platform::media::MediaError("bad frame");
    }
    void cancelAllDecoding() override {}
};

TEST_F(WatchCaptureSessionTest, AVideoWhoseSamplesAllFailReportsItsDecodeFailures) {
    // The input stays readable, so the failures are decode failures.
    testing::writeCaptureFile(dir.path("in.mp4"), platform::Bytes{1});
    // Three seconds sampled every 1000 ms give samples at 0, 1 and 2 seconds, hence the 3 failures
    // in the message. The opener ignores the single byte in the file and supplies the length
    // itself.
    const auto video = std::make_shared<VideoFrameSource>(
        dir.path("in.mp4"), std::nullopt, 1000, std::nullopt, std::nullopt, std::nullopt,
        [](const std::string&, std::optional<double>) {
            return VideoFrameSource::Opened{platform::media::MediaTime::make(3, 1),
                                            std::make_shared<BadFrameVideoDecoder>()};
        },
        ElementDetectionClock::continuous());
    const auto session = makeSession(video, [](WatchCaptureConfiguration& c) {
        c.sourceKind = CaptureSessionResult::Source::video;
        c.options.duration = 10;
        c.options.idleFps = 2;
        c.options.maxFrames = 100;
        c.keepAllFrames = true;
    });
    try {
        session->run();
        FAIL() << "ran";
    } catch (const CaptureNoValidFramesError& error) {
        // The final error carries the count and the first cause, so a caller learns why there are
        // no frames without reading the warnings.
        EXPECT_EQ(error.localizedDescription(), "Video capture produced no decodable frames after 3 decode "
                                                "failure(s). First decode error: bad frame");
    }
}

TEST(WatchCaptureFinalValidationTest, AHeldValidationIsCancelledWithItsCallerAndAFailureSurfaces) {
    auto held = platform::Task<void>::start([] {
        // The sleep is far longer than a test should take, so the test ends soon only if the
        // cancel reaches the work inside the validation.
        WatchCaptureSession::performFinalArtifactValidation(
            [] { platform::taskSleep(std::chrono::hours(1)); });
    });
    held.cancel();
    EXPECT_THROW(held.value(), platform::CancellationError);
    // A failed validation must reach the caller with its type intact, or the run would go on to
    // use artifacts that were not proven.
    EXPECT_THROW(WatchCaptureSession::performFinalArtifactValidation(
                     [] { throw TovikError::fileIOError("digest changed"); }),
                 TovikError);
}

} // namespace
} // namespace tovik::automation
