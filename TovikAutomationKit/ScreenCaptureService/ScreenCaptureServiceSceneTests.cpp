// The capture service over its live collaborators (the application resolver, the permission
// checker, the window-list engine and the ScreenCaptureKit engine) on the simulated
// desktop's TextEditor scene, whose document window lies on the display of scale 2.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOperator.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyScreenCaptureTesting.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenRecordingPermissionChecker.hpp"
#include "TovikAutomationKit/ScreenCaptureService/SingleShotFrameSource.hpp"
#include "TovikAutomationKit/ScreenCaptureService/TovikApplicationResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {
namespace capture_service_scene {

using namespace std::chrono_literals;
using Policy = ScreenRecordingPermissionProbePolicy;
using Request = platform::sim::Desktop::CaptureRequest;
using Faults = platform::sim::Desktop::ScreenCaptureKitFaults;
using Scope = SelectorResolutionProof::Scope;

// The live evaluation, telling the test which policy each check was asked with.
class PolicyRecordingEvaluator final : public ScreenRecordingPermissionEvaluating {
public:
    // Wraps the evaluator that does the real work; the answers are passed on unchanged, so
    // recording does not alter the outcome of a capture.
    explicit PolicyRecordingEvaluator(std::shared_ptr<ScreenRecordingPermissionEvaluating> live)
        : live_(std::move(live)) {}

    using ScreenRecordingPermissionEvaluating::hasPermission;
    // The policy is recorded before the live check runs, so a check that throws still leaves its
    // entry. Calls the live evaluator makes on itself do not come back through this wrapper, so
    // one outside check gives one entry.
    bool hasPermission(const CategoryLogger& logger, Policy policy) override {
        record(policy);
        return live_->hasPermission(logger, policy);
    }
    bool evaluatePermission(const CategoryLogger& logger, Policy policy) override {
        record(policy);
        return live_->evaluatePermission(logger, policy);
    }
    // Returns a copy taken under the lock, so a test can compare it while another capture may
    // still be adding entries.
    std::vector<Policy> policies() const {
        std::lock_guard guard(mutex_);
        return policies_;
    }

private:
    // Captures started from separate tasks can share one evaluator, hence the lock around the
    // append.
    void record(Policy policy) {
        std::lock_guard guard(mutex_);
        policies_.push_back(policy);
    }

    std::shared_ptr<ScreenRecordingPermissionEvaluating> live_;
    mutable std::mutex mutex_;
    std::vector<Policy> policies_;
};

// The recording mock, opening `announced` once `message` has been logged.
class AnnouncingLoggingService final : public LoggingServiceProtocol {
public:
    AnnouncingLoggingService(std::shared_ptr<MockLoggingService> inner, std::string message)
        : inner_(std::move(inner)), message_(std::move(message)) {}

    protocols::LogLevel minimumLogLevel() const override { return inner_->minimumLogLevel(); }
    void setMinimumLogLevel(protocols::LogLevel level) override { inner_->setMinimumLogLevel(level); }
    // The entry reaches the inner mock before the latch opens, so whoever wakes on the latch finds
    // the message already recorded.
    void log(const LogEntry& entry) override {
        inner_->log(entry);
        // The message is compared first, so other entries leave seen_ untouched. The exchange lets
        // only the first match count down, even if two threads log the message at once.
        if (entry.message == message_ && !seen_.exchange(true))
            announced.countDown();
    }
    std::string startPerformanceMeasurement(std::string operation,
                                            std::optional<std::string> correlationId) override {
        return inner_->startPerformanceMeasurement(std::move(operation), std::move(correlationId));
    }
    // Forwarded straight to the mock, so an entry the mock writes for a finished measurement lands
    // in its own list without passing through log above.
    void endPerformanceMeasurement(const std::string& measurementId, LogEntry::Metadata metadata) override {
        inner_->endPerformanceMeasurement(measurementId, std::move(metadata));
    }

    // Starts at 1 and is counted down once, so it stays open after the first match and a late
    // waiter returns at once.
    platform::Latch announced{1};

private:
    std::shared_ptr<MockLoggingService> inner_;
    std::string message_;
    std::atomic<bool> seen_{false};
};

// Loads the scene, notes which source each capture took its pixels from, and builds live services
// on the simulated desktop. A test calls makeService, runs captures through bound or failure, and
// then reads sources, evaluator and loggedAt to learn which path was taken.
struct ScreenCaptureServiceSceneTest : testing::LegacyCaptureTest {
    ScreenCaptureServiceSceneTest() {
        // The first process of the scene is the editor; at(0) throws if the scene launched
        // nothing, so the fixture fails here rather than in a later check.
        pid =
            platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json")).apply(desktop).at(0);
        window = *desktop.windowID(pid, "document");
        // The hook is installed once for the whole test. It reads duringCapture at each capture,
        // so a test can change the behaviour by assigning that field.
        desktop.setCaptureHook([this](const Request& request) {
            {
                // The lock is released before duringCapture runs. A test may block in that
                // callback, and holding the lock meanwhile would stall the recording of another
                // capture.
                std::lock_guard guard(sourcesLock);
                requestedSources.push_back(request.source);
            }
            if (duringCapture)
                duringCapture(request);
        });
    }

    // The live service with the engine's tool runs on the test's clock and output directory,
    // and the permission checks recorded.
    std::shared_ptr<ScreenCaptureService>
    makeService(std::shared_ptr<LoggingServiceProtocol> logging = nullptr,
                std::shared_ptr<ScreenRecordingPermissionEvaluating> checker = nullptr) {
        // An empty environment gives the default order, legacy before modern, whatever variables
        // the test process has.
        ScreenCaptureService::Dependencies dependencies = ScreenCaptureService::Dependencies::live({});
        // Each call replaces evaluator, so its policies belong to the service built last. Without
        // a checker given, the live one is wrapped.
        evaluator = std::make_shared<PolicyRecordingEvaluator>(checker ? std::move(checker)
                                                                       : dependencies.permissionEvaluator);
        dependencies.permissionEvaluator = evaluator;
        // Only the legacy engine is replaced, to give it the test's clock and output directory;
        // the modern engine stays as the live factory makes it.
        dependencies.makeLegacyOperator =
            [this](const CategoryLogger& logger) -> std::shared_ptr<LegacyScreenCaptureOperating> {
            return std::make_shared<LegacyScreenCaptureOperator>(logger, clock, outputDirectory);
        };
        // A logging service passed in must forward to logs if the test also uses loggedAt, which
        // reads only that mock.
        return std::make_shared<ScreenCaptureService>(logging ? std::move(logging) : logs,
                                                      std::move(dependencies));
    }

    // Runs `work` inside the test's capture gate, without the settle pause.
    template <typename F> auto bound(F work) {
        // The settle override is bound inside the base fixture's gate binding and lasts only for
        // work, so a capture finishes without waiting in real time.
        return LegacyCaptureTest::bound(
            [&] { return Gate::postCaptureSettleOverride().withValue(Gate::SettleTiming::immediate(), work); });
    }
    // Turns the outcome into text that a test can compare: the error's description, or "captured"
    // on success. The picture itself is dropped. An exception that is not a platform::Error passes
    // through and fails the test.
    template <typename F> std::string failure(F work) {
        try {
            bound(work);
        } catch (const platform::Error& error) {
            return error.localizedDescription();
        }
        return "captured";
    }

    // Names the application but gives no window index, leaving the choice of window to the
    // service.
    CaptureResult captureEditor(ScreenCaptureService& service, CaptureScalePreference scale) {
        return bound([&] {
            return service.captureWindow("TextEditor", std::nullopt, CaptureVisualizerMode::none, scale);
        });
    }

    // Which stand-ins were asked for pixels since the last call, in order.
    std::vector<Request::Source> sources() {
        std::lock_guard guard(sourcesLock);
        // The exchange empties the list, so each call reports just the captures made since the one
        // before it.
        return std::exchange(requestedSources, {});
    }

    // The tool's own PNG of the document window.
    platform::Bytes toolPNG() const { return platform::graphics::encodePNG(*desktop.windowRaster(window)); }

    // The position of the first entry with `message` among everything logged; -1 when absent.
    std::int64_t loggedAt(const std::string& message) const {
        const std::vector<LogEntry> entries = logs->loggedEntries();
        // The scan stops at the first match, so two results can be compared to prove the order of
        // two messages.
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].message == message)
                return static_cast<std::int64_t>(i);
        return -1;
    }

    std::int32_t pid = 0;
    std::uint32_t window = 0;
    // Null until makeService has run.
    std::shared_ptr<PolicyRecordingEvaluator> evaluator;
    // Runs on the capturing thread at each capture's hook; set before the capture starts.
    std::function<void(const Request&)> duringCapture;
    // Guards requestedSources, which the hook fills on the capturing thread while the test reads
    // it from its own.
    std::mutex sourcesLock;
    std::vector<Request::Source> requestedSources;
};

// Follows the default path: the window-list engine answers first, yet takes its pixels from a
// ScreenCaptureKit lookup by window id. The result must be tied to the exact window, process and
// bounds.
TEST_F(ScreenCaptureServiceSceneTest, AnApplicationsWindowComesThroughThePrivateLookupPinnedAndProven) {
    const auto service = makeService();
    const CaptureResult result = captureEditor(*service, CaptureScalePreference::native);
    EXPECT_EQ(sources(), std::vector<Request::Source>{Request::Source::screenCaptureKit})
        << "the private lookup alone";
    const auto image = platform::graphics::decodePNG(result.imageData);
    // The window is 640 by 480 points on a display of scale 2, so native scale gives 1280 by 960
    // pixels.
    EXPECT_EQ(image->width(), 1280);
    EXPECT_EQ(image->height(), 960);
    EXPECT_EQ(result.metadata.mode(), CaptureMode::window);
    ASSERT_TRUE(result.metadata.diagnostics().has_value());
    // The engine name tells which operator answered, not where the pixels came from: the source
    // above is ScreenCaptureKit. No fallback reason is set because the first engine tried
    // succeeded.
    EXPECT_EQ(result.metadata.diagnostics()->engine, "CGWindowList");
    EXPECT_EQ(result.metadata.diagnostics()->fallbackReason, std::nullopt);
    // No engine is bound here, so the automatic preference applies and the permission check may
    // use ScreenCaptureKit. A single entry shows that the check ran once for the capture.
    EXPECT_EQ(evaluator->policies(), std::vector<Policy>{Policy::allowScreenCaptureKit});

    ASSERT_TRUE(result.metadata.windowInfo().has_value());
    ASSERT_TRUE(result.metadata.windowInfo()->mutationIdentity.has_value());
    const WindowMutationIdentity identity = *result.metadata.windowInfo()->mutationIdentity;
    EXPECT_EQ(identity.windowID, window);
    EXPECT_EQ(identity.ownerProcessIdentifier, pid);
    // The start identity separates this process from a later one that is given the same pid.
    EXPECT_EQ(identity.ownerProcessStartIdentity, SystemIdentityResolver::processStartIdentity(pid));
    EXPECT_EQ(identity.capturedBounds, platform::Rect(100, 80, 640, 480));

    // The resolver's application proof, now naming the captured window, then one window proof.
    const ServiceApplicationInfo resolved = TovikApplicationResolver().findApplication("TextEditor");
    ASSERT_TRUE(resolved.selectorResolutionProofs.has_value());
    ASSERT_EQ(resolved.selectorResolutionProofs->size(), 1U);
    const auto& proofs = result.metadata.selectorResolutionProofs();
    ASSERT_TRUE(proofs.has_value());
    ASSERT_EQ(proofs->size(), 2U);
    // The application proof is the resolver's own with the captured window filled in, so it is
    // compared with a freshly resolved proof put through the same step.
    EXPECT_EQ((*proofs)[0], resolved.selectorResolutionProofs->at(0).selecting(identity));
    EXPECT_EQ((*proofs)[0].scope, Scope::application);
    EXPECT_EQ((*proofs)[1].scope, Scope::window);
    EXPECT_EQ((*proofs)[1].selectedWindowIdentity, identity);
    EXPECT_EQ(result.metadata.applicationInfo()->processIdentifier, pid);

    const std::int64_t lookup = loggedAt("Capturing window via private ScreenCaptureKit window-id lookup");
    EXPECT_GE(lookup, 0);
    EXPECT_LT(loggedAt("Using legacy CGWindowList API"), lookup);
    // An absent message gives -1 and lookup is at least 0, so this also proves that the completion
    // entry exists.
    EXPECT_LT(lookup, loggedAt("Performance: captureWindow completed"));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ScreenCaptureServiceSceneTest,
       WithoutTheLookupTheImageIsTheToolsPNGAndOnePixelPerPointIsEncodedAgain) {
    platform::testing::ScopedEnv off;
    // Set before the service is built and captures; the scoped object restores the variable when
    // the test ends.
    off.set("TOVIK_USE_PRIVATE_SCK_WINDOW_LOOKUP", "0");
    const auto service = makeService();
    const CaptureResult native = captureEditor(*service, CaptureScalePreference::native);
    // At native scale the tool's file needs no change, so its bytes are handed on without
    // decoding. Equal bytes prove that nothing encoded the picture again.
    EXPECT_EQ(native.imageData, toolPNG()) << "byte for byte";
    EXPECT_EQ(sources(), std::vector<Request::Source>{Request::Source::screencapture});
    // No ScreenCaptureKit call at all also means that the permission check was settled without its
    // content probe.
    EXPECT_EQ(desktop.screenCaptureKitCalls().started, 0);
    EXPECT_EQ(native.metadata.diagnostics()->engine, "CGWindowList");
    EXPECT_EQ(native.metadata.diagnostics()->fallbackReason, std::nullopt);
    EXPECT_TRUE(native.metadata.windowInfo()->mutationIdentity.has_value());

    const CaptureResult logical = captureEditor(*service, CaptureScalePreference::logical1x);
    EXPECT_NE(logical.imageData, toolPNG()) << "drawn smaller and encoded again";
    const auto image = platform::graphics::decodePNG(logical.imageData);
    // One pixel per point turns the 1280 by 960 picture into 640 by 480, half of each side, which
    // is why the bytes cannot equal the tool's.
    EXPECT_EQ(image->width(), 640);
    EXPECT_EQ(image->height(), 480);
    EXPECT_EQ(logical.metadata.diagnostics()->outputScale, 1.0);
    EXPECT_EQ(logical.metadata.diagnostics()->engine, "CGWindowList");
    EXPECT_TRUE(leftovers().empty());
}

// A picture is still useful when the window moves, but its bounds can no longer be vouched for, so
// the identity is left out while the capture succeeds.
TEST_F(ScreenCaptureServiceSceneTest, AWindowMovedDuringTheCaptureStillGivesAPictureButNoIdentity) {
    const auto service = makeService();
    // A shift of one point is enough: the bounds must match exactly for an identity to be given.
    desktop.moveWindowDuringCaptures(window, platform::Point{1, 0}, 1);
    const CaptureResult moved = captureEditor(*service, CaptureScalePreference::native);
    EXPECT_EQ(platform::graphics::decodePNG(moved.imageData)->width(), 1280);
    ASSERT_TRUE(moved.metadata.windowInfo().has_value());
    // The window information itself remains; only the identity that would pin it is missing.
    EXPECT_EQ(moved.metadata.windowInfo()->mutationIdentity, std::nullopt);
    EXPECT_EQ(moved.metadata.diagnostics()->engine, "CGWindowList");
    EXPECT_EQ(moved.metadata.selectorResolutionProofs(),
              TovikApplicationResolver().findApplication("TextEditor").selectorResolutionProofs)
        << "the application's proof alone, naming no window";
}

// Captures the frontmost window twice, first undisturbed and then with another application
// activated in the middle. The second must fail even though its picture was already taken.
TEST_F(ScreenCaptureServiceSceneTest, TheFrontmostWindowIsKeptOnlyWhileItsApplicationStaysFrontmost) {
    const auto service = makeService();
    const auto frontmost = [&] {
        return service->captureFrontmost(CaptureVisualizerMode::none, CaptureScalePreference::native);
    };
    const CaptureResult front = bound(frontmost);
    // The mode stays frontmost although the picture comes from the same window engine as a capture
    // by application name.
    EXPECT_EQ(front.metadata.mode(), CaptureMode::frontmost);
    EXPECT_EQ(front.metadata.applicationInfo()->processIdentifier, pid);
    EXPECT_EQ(front.metadata.windowInfo()->windowID, window);
    EXPECT_EQ(front.metadata.diagnostics()->engine, "CGWindowList");
    EXPECT_EQ(platform::graphics::decodePNG(front.imageData)->width(), 1280);
    // Discards the source recorded by the first capture, so the check further down sees the second
    // one alone.
    sources();

    platform::sim::Desktop::AppSpec notes;
    notes.bundleIdentifier = "com.example.notes";
    notes.name = "Notes";
    notes.windows.push_back({.name = "note", .title = "Note", .frame = platform::Rect(800, 100, 300, 200)});
    const std::int32_t other = desktop.launch(notes);
    // Brings the editor back to the front after the launch, so that the change happens during the
    // capture and not before it.
    desktop.activate(pid);
    ASSERT_EQ(desktop.frontmostPid(), pid);
    // Another application comes to the front while the editor's window is being captured.
    duringCapture = [&](const Request&) { desktop.activate(other); };
    // Clears the first capture's entries; otherwise its completion message would satisfy the last
    // check.
    logs->setLoggedEntries({});
    EXPECT_EQ(failure(frontmost),
              TovikError::commandFailed("Frontmost application changed while its window was being captured")
                  .localizedDescription());
    EXPECT_EQ(sources(), std::vector<Request::Source>{Request::Source::screenCaptureKit})
        << "the picture was taken";
    // The measurement is ended on the failure path too, so the completion entry appears although
    // the capture threw.
    EXPECT_GE(loggedAt("Performance: captureFrontmost completed"), 0);
}

// Binds the modern engine explicitly for a window, a whole display and two areas, and checks how
// global points become pixels and display-local coordinates. With one engine bound, an error
// cannot be hidden by a fallback to the other.
TEST_F(ScreenCaptureServiceSceneTest, TheScreenCaptureKitEngineCapturesTheScenesWindowScreenAndAreas) {
    const auto service = makeService();
    const auto modern = [&](auto work) {
        return bound([&] { return service->withCaptureEngine(CaptureEnginePreference::modern, work); });
    };
    const CaptureResult editor = modern([&] {
        return service->captureWindow("TextEditor", std::nullopt, CaptureVisualizerMode::none,
                                      CaptureScalePreference::native);
    });
    const auto image = platform::graphics::decodePNG(editor.imageData);
    EXPECT_EQ(image->width(), 1280);
    EXPECT_EQ(image->height(), 960);
    EXPECT_EQ(editor.metadata.diagnostics()->engine, "ScreenCaptureKit");
    ASSERT_TRUE(editor.metadata.displayInfo());
    EXPECT_EQ(editor.metadata.displayInfo()->index, 0);
    // The index counts from zero while the name is a separate text: index 0 is named "1" here, and
    // the second display below has index 1 and name "2".
    EXPECT_EQ(editor.metadata.displayInfo()->name, "1");
    EXPECT_EQ(editor.metadata.displayInfo()->scaleFactor, 2);
    ASSERT_TRUE(editor.metadata.windowInfo());
    EXPECT_EQ(editor.metadata.windowInfo()->windowID, window);
    EXPECT_EQ(editor.metadata.windowInfo()->title, "Untitled");
    ASSERT_TRUE(editor.metadata.windowInfo()->mutationIdentity);
    const WindowMutationIdentity identity = *editor.metadata.windowInfo()->mutationIdentity;
    // The whole identity is compared at once, so a difference in the window, process, start
    // identity, bounds or final flag fails the check.
    EXPECT_EQ(identity,
              (WindowMutationIdentity{window, pid, *SystemIdentityResolver::processStartIdentity(pid),
                                      platform::Rect(100, 80, 640, 480), false}));
    const auto& proofs = editor.metadata.selectorResolutionProofs();
    ASSERT_TRUE(proofs);
    ASSERT_EQ(proofs->size(), 2U);
    EXPECT_EQ((*proofs)[0].scope, Scope::application);
    EXPECT_EQ((*proofs)[0].selectedWindowIdentity, identity);
    EXPECT_EQ((*proofs)[1].scope, Scope::window);
    EXPECT_EQ((*proofs)[1].selectedWindowIdentity, identity);
    EXPECT_EQ(sources(), std::vector<Request::Source>{Request::Source::screenCaptureKit});

    const CaptureResult screen = modern([&] {
        return service->captureScreen(std::nullopt, CaptureVisualizerMode::none,
                                      CaptureScalePreference::native);
    });
    const auto display = platform::graphics::decodePNG(screen.imageData);
    // The first display is 1440 by 900 points, and at scale 2 that gives 2880 by 1800 pixels.
    EXPECT_EQ(display->width(), 2880);
    EXPECT_EQ(display->height(), 1800);
    EXPECT_EQ(screen.metadata.displayInfo()->name, "1");
    EXPECT_EQ(screen.metadata.diagnostics()->engine, "ScreenCaptureKit");

    const CaptureResult area = modern([&] {
        return service->captureArea(platform::Rect(1500, 100, 300, 200), CaptureVisualizerMode::none,
                                    CaptureScalePreference::native);
    });
    const auto pixels = platform::graphics::decodePNG(area.imageData);
    // The area lies on the second display, where one point is one pixel, so native scale keeps 300
    // by 200.
    EXPECT_EQ(pixels->width(), 300);
    EXPECT_EQ(pixels->height(), 200);
    EXPECT_EQ(area.metadata.displayInfo()->name, "2");
    EXPECT_EQ(area.metadata.displayInfo()->index, 1);
    const auto screenCaptureKit =
        std::dynamic_pointer_cast<ScreenCaptureKitOperator>(service->modernOperator());
    ASSERT_NE(screenCaptureKit, nullptr);
    // The frame source still holds the request of the latest capture, so it has to be read before
    // another capture is made.
    const auto request =
        std::dynamic_pointer_cast<SingleShotFrameSource>(screenCaptureKit->frameSource())->currentRequest();
    ASSERT_TRUE(request);
    // The source rectangle is relative to its display. The second display begins at x = 1440, so
    // 1500 becomes 1500 - 1440 = 60, while displayBounds keeps the global position.
    EXPECT_EQ(request->sourceRect, platform::Rect(60, 100, 300, 200));
    EXPECT_EQ(request->displayBounds, platform::Rect(1500, 100, 300, 200));

    // This area runs from x = 1400 to 1500, with 40 points on the first display and 60 on the
    // second. Neither display contains it whole, so it is refused rather than cut.
    EXPECT_EQ(failure([&] {
                  service->withCaptureEngine(CaptureEnginePreference::modern, [&] {
                      service->captureArea(platform::Rect(1400, 100, 100, 100), CaptureVisualizerMode::none,
                                           CaptureScalePreference::native);
                  });
              }),
              TovikError::invalidInput("captureArea: The specified area is not within any display bounds")
                  .localizedDescription());
}

// Holds a legacy capture inside its tool run until a modern capture has logged its start, then
// checks that each kept its own engine choice. The start message is logged before the capture gate
// is requested; were it logged inside the gate, the two captures would wait for each other.
TEST_F(ScreenCaptureServiceSceneTest, TwoInterleavedCapturesKeepTheirOwnEngineChoicesThroughTheLiveEngines) {
    const auto announcing = std::make_shared<AnnouncingLoggingService>(logs, "Starting screen capture");
    platform::Latch toolRunning(1);
    std::atomic<bool> otherBegan{false};
    duringCapture = [&](const Request& request) {
        // Only the tool run signals and waits. The modern capture reaches the same hook and has to
        // pass straight through.
        if (request.source != Request::Source::screencapture)
            return;
        toolRunning.countDown();
        // The window-list capture stays inside its tool run until the other capture has begun.
        otherBegan = announcing->announced.wait(platform::Deadline::afterSeconds(60));
    };
    // The announcing logger forwards to logs, so loggedAt works as in the other tests.
    const auto service = makeService(announcing);
    bound([&] {
        // Both tasks use the test's locals by reference, so their values are collected before this
        // block ends.
        auto windowList = platform::Task<CaptureResult>::start([&] {
            return service->withCaptureEngine(CaptureEnginePreference::legacy, [&] {
                CaptureResult picture = service->captureWindow(
                    "TextEditor", std::nullopt, CaptureVisualizerMode::none, CaptureScalePreference::native);
                // The other capture bound its own choice meanwhile; this one still has its own.
                EXPECT_EQ(ScreenCaptureService::captureEnginePreference().get(),
                          CaptureEnginePreference::legacy);
                return picture;
            });
        });
        auto screenCaptureKit = platform::Task<CaptureResult>::start([&] {
            // Starts the second capture only once the first is inside its tool run, which fixes
            // the order of the recorded sources.
            toolRunning.wait();
            return service->withCaptureEngine(CaptureEnginePreference::modern,
                                              [&] { return service->captureScreen(std::nullopt); });
        });
        const CaptureResult picture = windowList.value();
        // The automatic choice would try the private lookup first; the explicit legacy choice
        // returns the tool's bytes.
        EXPECT_EQ(picture.imageData, toolPNG()) << "an explicit classic capture goes to the tool";
        EXPECT_EQ(picture.metadata.diagnostics()->engine, "CGWindowList");
        const CaptureResult screen = screenCaptureKit.value();
        EXPECT_EQ(screen.metadata.diagnostics()->engine, "ScreenCaptureKit");
        EXPECT_EQ(screen.metadata.mode(), CaptureMode::screen);
        // No scale was passed, so the default applies: 1440 pixels wide, not the 2880 of native
        // scale.
        EXPECT_EQ(platform::graphics::decodePNG(screen.imageData)->width(), 1440) << "one pixel per point";
    });
    // Stays false if the wait ran out after 60 seconds, in which case the other results would
    // prove nothing about interleaving.
    EXPECT_TRUE(otherBegan) << "the captures did not interleave";
    // The check runs inside the capture gate, so the capture that entered first is recorded first,
    // each with the policy of its own choice.
    EXPECT_EQ(evaluator->policies(),
              (std::vector<Policy>{Policy::coreGraphicsOnly, Policy::allowScreenCaptureKit}));
    // The classic capture took neither the private lookup nor ScreenCaptureKit; the other one
    // took only ScreenCaptureKit, after the tool.
    EXPECT_EQ(sources(), (std::vector<Request::Source>{Request::Source::screencapture,
                                                       Request::Source::screenCaptureKit}));
    EXPECT_GE(loggedAt("Attempting captureScreen via ScreenCaptureKit"), 0);
    EXPECT_EQ(loggedAt("Attempting captureScreen via CGWindowList"), -1)
        << "the modern capture never tried the window list";
    // Both choices were bound for their own operations only, so the test's own context still has
    // the automatic one.
    EXPECT_EQ(ScreenCaptureService::captureEnginePreference().get(), CaptureEnginePreference::auto_);
}

// Makes the preflight answer no, so the decision falls to the ScreenCaptureKit content probe, and
// counts the probes and pauses for a grant, a transient denial and a lasting one.
TEST_F(ScreenCaptureServiceSceneTest,
       APermissionCheckWithoutAPreflightProbesOnceAndRetriesOnlyATransientDenial) {
    desktop.setScreenRecordingPreflight(false);
    std::vector<std::chrono::nanoseconds> pauses;
    const ScreenRecordingPermissionChecker live;
    // Takes the live checker's own preflight, evidence and probe but replaces the pause with one
    // that only records its length, so a retry costs no real time.
    const auto pausing = std::make_shared<ScreenRecordingPermissionChecker>(
        live.preflight(), live.coreGraphicsEvidence(), live.shareableContentProbe(),
        [&](std::chrono::nanoseconds pause) { pauses.push_back(pause); });
    const auto service = makeService(nullptr, pausing);
    struct Case {
        std::string name;
        Faults faults;
        std::string outcome;
        std::int64_t probes;
        std::size_t pauses;
        std::string logged;
    };
    const std::string denied = TovikError::permissionDeniedScreenRecording().localizedDescription();
    // The last two cases use the same fault, a single denial, and differ only in its text. A
    // second probe would have succeeded in both, so the refusal in the last case proves that no
    // retry was made.
    const std::vector<Case> cases = {
        {"granted", {}, "captured", 1, 0, "Screen recording permission granted (SCShareableContent probe)"},
        {"a transient denial once",
         {.denial = Faults::Denial::once, .denialDescription = "Capture declined by a transient TCC check"},
         "captured",
         2,
         1,
         "Screen recording permission granted (SCShareableContent retry)"},
        {"a denial that says nothing transient",
         {.denial = Faults::Denial::once, .denialDescription = "The user declined screen recording"},
         denied,
         1,
         0,
         "Screen recording permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.setScreenCaptureKitFaults(c.faults);
        // The call counter keeps growing from case to case, so each case compares the difference:
        // 1, then 2, then 1.
        const std::int64_t before = desktop.screenCaptureKitCalls().started;
        pauses.clear();
        logs->setLoggedEntries({});
        // An area comes from the tool alone, so every ScreenCaptureKit call is the probe's.
        EXPECT_EQ(failure([&] { return service->captureArea(platform::Rect(10, 30, 40, 20)); }), c.outcome);
        EXPECT_EQ(desktop.screenCaptureKitCalls().started - before, c.probes);
        // Builds the expected list as a count and a value: one pause gives a single entry of 350
        // ms, and zero gives an empty list.
        EXPECT_EQ(pauses, std::vector<std::chrono::nanoseconds>(c.pauses, 350ms));
        EXPECT_GE(loggedAt(c.logged), 0);
        // Holds for the denied case as well, since a refused permission ends the measurement
        // before the error leaves the pipeline.
        EXPECT_GE(loggedAt("Performance: captureArea completed"), 0);
    }
    EXPECT_TRUE(leftovers().empty());
}

} // namespace capture_service_scene
} // namespace
} // namespace tovik::automation
