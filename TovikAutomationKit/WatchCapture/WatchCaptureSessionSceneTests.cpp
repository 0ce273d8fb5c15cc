// Watch capture sessions over the live capture service (the window-list engine under `auto`) on
// the simulated desktop's TextEditor scene: "Untitled" 640 × 480 at (100, 80) on the 1440 × 900
// display of scale 2, with a 1920 × 1080 display to its right. The session's clock is manual.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Graphics/ImageSource.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyScreenCaptureOperator.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyScreenCaptureTesting.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureService.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenService.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureArtifactIntegrityValidator.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureSession.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

constexpr std::uint64_t kMillisecond = 1'000'000;

// Runs sessions against the real capture service, with the desktop simulated and time moved by
// hand. Two clocks are in play: the inherited `clock` drives the window-list engine, while
// `sessionClock` drives the sampling loop and is the one the tests step.
class WatchCaptureSceneTest : public testing::LegacyCaptureTest {
protected:
    WatchCaptureSceneTest() {
        pid =
            platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json")).apply(desktop).at(0);
        untitled = *desktop.windowID(pid, "document");
        generation = *SystemIdentityResolver::processStartIdentity(pid);
        // Counts the capture requests that reach the desktop, which lets a test show that a
        // refused scope captured nothing. The counter is atomic because sessions run in tasks of
        // their own.
        desktop.setCaptureHook([this](const platform::sim::Desktop::CaptureRequest&) { ++captures; });
    }

    // The live service, its window-list engine on the test's clock and output directory.
    std::shared_ptr<ScreenCaptureService> liveService() {
        ScreenCaptureService::Dependencies dependencies = ScreenCaptureService::Dependencies::live({});
        // Only the factory of the window-list engine is replaced; the other dependencies stay as
        // the live service sets them.
        dependencies.makeLegacyOperator =
            [this](const CategoryLogger& logger) -> std::shared_ptr<LegacyScreenCaptureOperating> {
            return std::make_shared<LegacyScreenCaptureOperator>(logger, clock, outputDirectory);
        };
        return std::make_shared<ScreenCaptureService>(logs, std::move(dependencies));
    }

    std::shared_ptr<WatchCaptureSession> makeSession(const CaptureScope& scope,
                                                     const std::string& name = "one") {
        // These values fix the instants the tests step through: 8 frames a second is a wait of 125
        // ms while active, 2 a second is 500 ms while idle, the heartbeat falls due 1000 ms after
        // a kept frame, and sampling ends at 2000 ms.
        WatchCaptureConfiguration configuration;
        configuration.scope = scope;
        configuration.options.duration = 2;
        configuration.options.idleFps = 2;
        configuration.options.activeFps = 8;
        configuration.options.changeThresholdPercent = 5;
        configuration.options.heartbeatSeconds = 1;
        configuration.options.quietMsToIdle = 500;
        configuration.options.maxFrames = 100;
        // A second session within one test needs another name, since `prepareOutputRoot` refuses a
        // directory that already holds kept frames.
        configuration.outputRoot = outputRoot(name);
        configuration.autoclean = {30, true};
        configuration.videoOut = videoPath(name);
        return WatchCaptureSession::make(
            {liveService(), std::make_shared<ScreenService>(), nullptr, sessionClock, {}}, configuration);
    }

    // Runs the session in a task bound to the test's capture gate, without the settle pause.
    platform::Task<CaptureSessionResult> start(const std::shared_ptr<WatchCaptureSession>& session) {
        // The task's closure shares ownership of the session, so a caller may pass a temporary and
        // keep only the task. The gate and the settle timing are bound inside the task, around
        // `run` itself.
        return platform::Task<CaptureSessionResult>::start([this, session] {
            return bound([&] {
                return Gate::postCaptureSettleOverride().withValue(Gate::SettleTiming::immediate(),
                                                                   [&] { return session->run(); });
            });
        });
    }

    // Lets the sampling loop's wait towards `ms` run out.
    void advanceToWaitAt(std::uint64_t ms) {
        // The clock may move only once the loop is asleep towards `ms`; advancing earlier would
        // let the loop compute its next wait from a later time. `advance` takes a step, not an
        // instant: from 250 to 375 it gets 125 ms. `ms` must not lie before the clock's reading,
        // because the unsigned subtraction would wrap.
        sessionClock->waitForSleeperAt(ms * kMillisecond);
        sessionClock->advance(ms * kMillisecond - sessionClock->nowNanoseconds());
    }

    // Moves the window through the accessibility backend. "AXPosition" takes an absolute origin,
    // so the current one is read first and the offsets are added to it.
    void moveUntitled(double dx, double dy) {
        const platform::Point origin = desktop.windowFrame(untitled)->origin;
        ASSERT_EQ(
            desktop.backends().ax->setAttributeValue(*desktop.windowElement(untitled), "AXPosition",
                                                     platform::Value::box(platform::ValueBox::point(
                                                         platform::Point{origin.x + dx, origin.y + dy}))),
            platform::ax::error::success);
    }

    // The bounds are the scene's starting ones, written out rather than read from the desktop.
    // After `moveUntitled` this identity therefore no longer matches the window, which the
    // pinned-window test relies on.
    WindowMutationIdentity untitledIdentity() const {
        return WindowMutationIdentity{untitled, pid, generation, platform::Rect(100, 80, 640, 480), false};
    }

    std::string outputRoot(const std::string& name = "one") const {
        return directory.path("watch-sessions/" + name);
    }
    std::string videoPath(const std::string& name = "one") const { return directory.path(name + ".mp4"); }
    // Anything the video writer left beside the video path.
    std::vector<std::string> videoLeftovers() const {
        // The output directories and lock files are expected beside the video and are dropped from
        // the list. What remains is the finished video, or whatever a failed run left behind,
        // listed by name.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory.path()))
            names.push_back(entry.path().filename().string());
        std::erase_if(names, [](const std::string& name) {
            return name == "output" || name == "watch-sessions" || name.ends_with(".lock");
        });
        return names;
    }

    std::int32_t pid = 0;
    std::uint32_t untitled = 0;
    std::uint64_t generation = 0;
    std::atomic<int> captures{0};
    std::shared_ptr<testing::ManualWatchCaptureClock> sessionClock =
        std::make_shared<testing::ManualWatchCaptureClock>();
};

// Waits for the run to end and returns its error text. A run that unexpectedly succeeds gives
// "succeeded", which differs from the expected messages and so shows up in the comparison.
std::string failureOf(const platform::Task<CaptureSessionResult>& run) {
    try {
        run.value();
    } catch (...) {
        return platform::localizedDescriptionOf(std::current_exception());
    }
    return "succeeded";
}

TEST_F(WatchCaptureSceneTest, AScreenSessionKeepsTheFirstFrameTheMoveAndAHeartbeatAndProvesItsArtifacts) {
    const auto session = makeSession(CaptureScope{});
    auto run = start(session);
    // Active after the first frame; three still samples 125 ms apart, the move before the
    // fourth, quiet 500 ms after it, then idle until the heartbeat is due at 1375 ms.
    for (const std::uint64_t at : {125, 250, 375, 500, 625, 750, 875, 1375, 1875}) {
        // The instants follow from the configuration: the motion frame kept at 375 sets the
        // heartbeat for 1375, and 500 quiet milliseconds after it the loop turns idle at 875, so
        // the next waits end at 1375 and 1875. With the sample at 0 that makes ten.
        if (at == 375) {
            // The loop sleeps towards 375 only after the sample at 250 is done, so the move falls
            // between the third and fourth samples. The window must not move before this wait
            // returns, or the third sample could see it.
            sessionClock->waitForSleeperAt(at * kMillisecond);
            moveUntitled(50, 50);
        }
        advanceToWaitAt(at);
    }
    // The last wait runs towards the deadline, as each of the ten attempts' own timers did.
    sessionClock->waitForSleepRequests(2000 * kMillisecond, 11);
    // The attempts' timers also aim at 2000 ms, so a sleeper there would not prove that the loop
    // had reached its last wait. The count of eleven does: ten timers and the loop itself.
    sessionClock->advance(2000 * kMillisecond - sessionClock->nowNanoseconds());
    const CaptureSessionResult result = run.value();

    ASSERT_EQ(result.frames.size(), 3U);
    const struct {
        const char* file;
        std::int64_t index;
        std::int64_t timestampMs;
        CaptureFrameInfo::Reason reason;
    } kept[] = {{"keep-0001.png", 0, 0, CaptureFrameInfo::Reason::first},
                {"keep-0002.png", 3, 375, CaptureFrameInfo::Reason::motion},
                {"keep-0003.png", 8, 1375, CaptureFrameInfo::Reason::heartbeat}};
    // `index` counts samples from zero, while the file number counts kept frames from one. The
    // sample at 375 is the fourth, hence index 3 in "keep-0002.png", and the one at 1375 is the
    // ninth, hence index 8 in "keep-0003.png".
    for (std::size_t i = 0; i < 3; ++i) {
        const CaptureFrameInfo& frame = result.frames[i];
        EXPECT_EQ(frame.file, kept[i].file);
        EXPECT_EQ(frame.index, kept[i].index) << frame.file;
        EXPECT_EQ(frame.timestampMs, kept[i].timestampMs) << frame.file;
        EXPECT_EQ(frame.reason, kept[i].reason) << frame.file;
        // Hashes the bytes on disk, so the recorded digest must match the file and not merely the
        // image in memory.
        EXPECT_EQ(frame.sha256, testing::captureSHA256(platform::fs::readFileCapped(frame.path, 1 << 26)));
    }
    // The threshold is 5 percent. The move exceeds it, while the heartbeat frame stays below it
    // and is kept for the time elapsed alone.
    EXPECT_GE(result.frames[1].changePercent, 5);
    EXPECT_LT(result.frames[2].changePercent, 5);
    EXPECT_EQ(result.stats.framesSampled(), 10);
    // Each sample is either kept or filtered: 10 is 3 kept and 7 filtered.
    EXPECT_EQ(result.stats.framesSampled(), result.stats.framesKept() + result.stats.framesDiffFiltered());
    EXPECT_EQ(captures.load(), 10);

    const auto sheet = platform::graphics::ImageSource::make(
        platform::fs::readFileCapped(outputRoot() + "/contact.png", 1 << 26));
    ASSERT_TRUE(sheet && sheet->count() == 1);
    const auto sheetImage = sheet->createImageAtIndex(0);
    ASSERT_NE(sheetImage, nullptr);
    EXPECT_EQ(sheetImage->width(), 1200);
    EXPECT_EQ(sheetImage->height(), 200);

    // The metadata the final validation proved is the result itself, video custody included.
    EXPECT_EQ(platform::json::decode<CaptureSessionResult>(
                  platform::fs::readFileCapped(result.metadataFile, 1 << 24),
                  platform::json::CoderOptions::plain()),
              result);
    EXPECT_EQ(result.videoOut, std::optional<std::string>(videoPath()));
    ASSERT_TRUE(result.videoArtifactCustody.has_value());
    EXPECT_EQ(*result.videoArtifactCustody, CaptureArtifactIntegrityValidator::videoCustody(videoPath()));
    struct stat status {};
    ASSERT_EQ(::stat(videoPath().c_str(), &status), 0);
    // The mask drops the file type and keeps the permission bits, so only the owner may read and
    // write the video.
    EXPECT_EQ(status.st_mode & 07777, 0600U);
    EXPECT_EQ(videoLeftovers(), std::vector<std::string>{"one.mp4"});
}

TEST_F(WatchCaptureSceneTest, APinnedWindowThatMovesFailsItsNextSampleAndKeepsTheFramesWritten) {
    CaptureScope scope;
    scope.kind = CaptureScope::Kind::window;
    scope.windowId = untitled;
    scope.windowMutationIdentity = untitledIdentity();
    auto run = start(makeSession(scope));
    // By now the sample at 0 has been kept and the loop is asleep. Moving the window here lets one
    // capture succeed and makes the next sample find x = 150 where the identity says 100.
    sessionClock->waitForSleeperAt(125 * kMillisecond);
    moveUntitled(50, 0);
    sessionClock->advance(125 * kMillisecond);
    EXPECT_EQ(failureOf(run),
              TovikError::windowNotFound("live capture window changed identity before frame capture")
                  .localizedDescription());
    // Still one: the identity is checked before the second sample asks the desktop for pixels.
    EXPECT_EQ(captures.load(), 1);
    // A failed run withdraws its video, but the frames already written stay.
    EXPECT_TRUE(std::filesystem::exists(outputRoot() + "/keep-0001.png"));
    // The partial video is gone, and with it its staging directory.
    EXPECT_TRUE(videoLeftovers().empty());

    // An identity of another window is refused before anything is captured.
    CaptureScope other = scope;
    // Only the identity's window changes. `windowId` still names the original one, so the two
    // disagree.
    other.windowMutationIdentity->windowID = untitled + 1000;
    EXPECT_EQ(failureOf(start(makeSession(other, "two"))),
              TovikError::windowNotFound(
                  "live window capture requires an exact process-generation and bounds receipt")
                  .localizedDescription());
    // The count is unchanged from the first session, so the refusal came before a capture.
    EXPECT_EQ(captures.load(), 1);
}

TEST_F(WatchCaptureSceneTest, ARegionIsClippedToTheScreensOrRefusedWhenItMissesThemAll) {
    CaptureScope scope;
    scope.kind = CaptureScope::Kind::region;
    // The right-hand display ends at x = 3360.
    scope.region = platform::Rect(3200, 100, 300, 200);
    // The displays span 1440 + 1920 = 3360 points, while the region runs from 3200 to 3500, so its
    // last 140 points lie off screen.
    const auto session = makeSession(scope);
    // No sample has started yet, so the threshold of 0 stays pending instead of stopping the
    // session at once. The first sample satisfies it, and the run ends with one frame without the
    // clock being advanced.
    session->requestStop(0);
    const CaptureSessionResult result = start(session).value();
    ASSERT_EQ(result.frames.size(), 1U);
    // The region's own warning comes first, before those the result derives.
    ASSERT_FALSE(result.warnings.empty());
    EXPECT_EQ(result.warnings[0].message, "Region adjusted to visible area");
    // Clipped to the display's right edge: 160 of the 300 points, one pixel a point.
    const auto frame =
        platform::graphics::ImageSource::make(platform::fs::readFileCapped(result.frames[0].path, 1 << 26));
    ASSERT_TRUE(frame && frame->count() == 1);
    const auto image = frame->createImageAtIndex(0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 160);
    EXPECT_EQ(image->height(), 200);

    // Spans x from -500 to -300, left of both displays, so clipping leaves nothing to capture.
    scope.region = platform::Rect(-500, 100, 200, 200);
    // The first session has already captured, so the refusal is measured against the count at this
    // point and not against zero.
    const int before = captures.load();
    EXPECT_EQ(failureOf(start(makeSession(scope, "two"))),
              TovikError::invalidInput("Region lies outside all screens").localizedDescription());
    EXPECT_EQ(captures.load(), before);
}

} // namespace
} // namespace tovik::automation
