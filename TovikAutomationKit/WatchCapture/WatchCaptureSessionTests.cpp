#include "TovikAutomationKit/WatchCapture/WatchCaptureSession.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/WatchCapture/VideoFrameSource.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureTesting.hpp"

namespace tovik::automation {
namespace {

// A video source over a decoder that never runs: only its rate and diagnostics are read.
class IdleVideoDecoder final : public VideoFrameDecoding {
public:
    DecodedVideoFrame decodeImage(platform::media::MediaTime) override { return {}; }
    void cancelAllDecoding() override {}
};

class WatchCaptureSessionTest : public ::testing::Test {
protected:
    std::shared_ptr<WatchCaptureSession> makeSession(std::shared_ptr<CaptureFrameSource> source = nullptr) {
        WatchCaptureConfiguration configuration;
        configuration.options.activeFps = 8;
        configuration.outputRoot = dir.path("watch-sessions/one");
        configuration.autoclean = {30, true};
        return WatchCaptureSession::make({service, nullptr, std::move(source), clock}, configuration);
    }

    platform::testing::TempDir dir;
    std::shared_ptr<testing::ScriptedWatchCaptureService> service =
        std::make_shared<testing::ScriptedWatchCaptureService>();
    std::shared_ptr<testing::ManualWatchCaptureClock> clock =
        std::make_shared<testing::ManualWatchCaptureClock>();
};

TEST_F(WatchCaptureSessionTest, ConstructionTakesTheRateAndDiagnosticsOfItsSourceAndTouchesNoFile) {
    const auto live = makeSession();
    EXPECT_EQ(live->videoWriterFPS(), std::optional<double>(8));
    EXPECT_EQ(live->captureSourceDiagnostics(), CaptureFrameSourceDiagnostics(0, std::nullopt, std::nullopt));
    const std::string& id = live->sessionId();
    ASSERT_EQ(id.size(), 36U);
    for (const char c : id)
        EXPECT_FALSE(std::islower(static_cast<unsigned char>(c))) << id;
    EXPECT_NE(makeSession()->sessionId(), id);
    EXPECT_EQ(live->store().outputRoot, dir.path("watch-sessions/one"));
    EXPECT_EQ(live->store().autocleanMinutes, 30);
    EXPECT_TRUE(live->store().managedAutoclean);
    EXPECT_EQ(live->store().sessionId, id);
    EXPECT_FALSE(std::filesystem::exists(dir.path("watch-sessions")));
    EXPECT_EQ(live->samplingEndedAtMonotonicNanoseconds(), std::nullopt);
    EXPECT_EQ(live->lastSampleStartedAtMonotonicNanoseconds(), std::nullopt);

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
    session->requestStop(100);
    session->requestStop(50);
    EXPECT_EQ(session->pendingStopThreshold(), std::optional<std::uint64_t>(100));
    EXPECT_FALSE(session->stopSignal().isRequested());
    // Requested from another thread, before any run: every later wait returns at once.
    platform::Task<void>::start([&] { session->requestStop(); }).value();
    EXPECT_EQ(session->pendingStopThreshold(), std::nullopt);
    session->stopSignal().wait();
    EXPECT_TRUE(session->stopSignal().isRequested());
}

TEST_F(WatchCaptureSessionTest, ARetiredCaptureKeepsTheSessionUntilItEnds) {
    auto session = makeSession();
    const std::weak_ptr<WatchCaptureSession> watcher = session;
    auto release = platform::OneShot<bool>::make();
    auto capture = platform::Task<WatchCaptureSession::CaptureAttemptCompletion>::unstructured([release] {
        release->wait();
        return WatchCaptureSession::CaptureAttemptCompletion{
            WatchCaptureSession::CaptureAttemptResult::stopRequested(), 7};
    });
    session->retireCaptureTask(capture);
    EXPECT_EQ(session->retiringCaptureTaskCount(), 1U);
    session.reset();
    EXPECT_FALSE(watcher.expired());
    release->deliver(true);
    capture.value();
    // The task that waited for it drops its entry and, with it, the last hold on the session.
    while (!watcher.expired()) {
    }
    EXPECT_TRUE(watcher.expired());
}

} // namespace
} // namespace tovik::automation
