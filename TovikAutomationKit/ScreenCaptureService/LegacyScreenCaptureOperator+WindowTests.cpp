/*
 * Runs the legacy operator's window capture against a simulated desktop and checks the pixels,
 * metadata, proofs, errors and log entries that come out. A capture first tries the private
 * ScreenCaptureKit lookup and, where that is off or fails with an answer, goes on to the
 * screencapture tool; a lookup that hangs ends the attempt instead. The fixture records which of
 * the two was asked for pixels through a hook on the desktop, so a test can tell the routes apart
 * even when the images agree. Scenes must be applied before an application record is made, since
 * the record reads the process's start identity by pid.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ScreenCaptureKitBackend.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Sim/SimCaptureTestScene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/PNGDataTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetachedApplicationMetadataTesting.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyScreenCaptureOperator.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyScreenCaptureTesting.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureEngineContext.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using platform::Rect;
using platform::sim::Desktop;
using platform::sim::testing::CaptureScene;
using Faults = Desktop::ScreenCaptureKitFaults;
using Fault = Desktop::ScreencaptureFault;
using Request = Desktop::CaptureRequest;

// Installs a hook that notes the source of each pixel request and wraps the operator's two
// captureWindow overloads. The hook holds a pointer to this fixture, and a test that installs its
// own hook takes over the slot, so sources() then has nothing new to report.
struct LegacyWindowCaptureTest : testing::LegacyCaptureTest {
    LegacyWindowCaptureTest() {
        desktop.setCaptureHook([this](const Request& request) {
            // The hook may run on whichever thread makes the request, while the test thread reads
            // the list, so both sides take the lock.
            std::lock_guard guard(requestsLock);
            requests.push_back(request.source);
        });
    }

    // Which stand-ins were asked for pixels, in order.
    std::vector<Request::Source> sources() {
        std::lock_guard guard(requestsLock);
        // Reading also empties the list, so each check covers just the requests made since the
        // previous call. Two expectations in a row on the same capture would find the second list
        // empty.
        return std::exchange(requests, {});
    }

    // The application as the capture service resolves it, with an application proof of its own.
    static ServiceApplicationInfo application(std::int32_t pid, const std::string& name) {
        // Builds a record whose proof stands for one exact-name match among one candidate.
        // Captures by application are expected to extend this proof, and captures by window id to
        // carry none.
        ServiceApplicationInfo app;
        app.processIdentifier = pid;
        app.processStartIdentity = SystemIdentityResolver::processStartIdentity(pid);
        app.name = name;
        SelectorResolutionProof proof;
        proof.normalizedSelector = name;
        proof.matchKind = SelectorResolutionProof::MatchKind::exactName;
        proof.matchPrecedence = 3;
        // The proof needs a number where the record has an optional, so a process without a start
        // identity gets 0 here while the record itself stays empty.
        proof.selectedProcessIdentity = {pid, app.processStartIdentity.value_or(0)};
        proof.candidateSetSHA256 = "digest";
        proof.candidateCount = 1;
        proof.winningCandidateCount = 1;
        app.selectorResolutionProofs = std::vector<SelectorResolutionProof>{proof};
        return app;
    }

    // An empty index asks the operator to choose the window itself; a number picks that position
    // in the application's list. The fixed "corr" is the correlation id that log entries are later
    // checked against.
    CaptureResult capture(const ServiceApplicationInfo& app, std::optional<std::int64_t> index,
                          CaptureScalePreference scale = CaptureScalePreference::native) {
        return bound([&] { return engine.captureWindow(app, index, "corr", CaptureVisualizerMode::none, scale); });
    }
    CaptureResult captureByID(std::uint32_t windowID, CaptureScalePreference scale = CaptureScalePreference::native) {
        return bound([&] { return engine.captureWindow(windowID, "corr", CaptureVisualizerMode::none, scale); });
    }
    // Gives the message of the capture error that the work throws, for comparison with the
    // expected text. The work runs inside bound, like the captures above.
    template <typename F> std::string failure(F work) {
        return captureFailure([&] { bound(work); });
    }

    // Guards requests, which the capture hook fills and sources() drains.
    std::mutex requestsLock;
    std::vector<Request::Source> requests;
};

// The simulated ScreenCaptureKit, telling the test when a single-window lookup has reached it.
class LookupAnnouncingBackend final : public platform::sck::Backend {
public:
    // Shares ownership of the wrapped backend, so it stays alive even after the backend set it
    // came from has been replaced.
    explicit LookupAnnouncingBackend(std::shared_ptr<platform::sck::Backend> inner) : inner_(std::move(inner)) {}

    platform::Latch& lookupArrived() { return lookupArrived_; }

    void getCurrentShareableContent(ContentHandler completionHandler) override {
        inner_->getCurrentShareableContent(std::move(completionHandler));
    }
    void getShareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly,
                             ContentHandler completionHandler) override {
        inner_->getShareableContent(excludingDesktopWindows, onScreenWindowsOnly, std::move(completionHandler));
    }
    bool hasPrivateWindowLookup() override { return inner_->hasPrivateWindowLookup(); }
    // The call is passed on before the latch opens. A test woken by the latch can therefore count
    // on the inner backend having received the lookup, which is what makes giving up on it an
    // abandoned call rather than one that never began.
    void fetchWindowForWindowID(std::uint32_t windowID, WindowHandler completionHandler) override {
        inner_->fetchWindowForWindowID(windowID, std::move(completionHandler));
        // The latch starts at one and later lookups pass through here too, such as the capture
        // made once the quarantine is over. The check leaves the latch alone when it is already
        // open.
        if (lookupArrived_.remaining() > 0) lookupArrived_.countDown();
    }
    platform::sck::SCContentFilter makeDisplayFilter(const platform::sck::SCDisplay& display,
                                                     std::vector<std::uint32_t> excludingWindows) override {
        return inner_->makeDisplayFilter(display, std::move(excludingWindows));
    }
    platform::sck::SCContentFilter makeDesktopIndependentWindowFilter(const platform::sck::SCWindow& window) override {
        return inner_->makeDesktopIndependentWindowFilter(window);
    }
    void captureImage(const platform::sck::SCContentFilter& contentFilter,
                      const platform::sck::SCStreamConfiguration& configuration,
                      ImageHandler completionHandler) override {
        inner_->captureImage(contentFilter, configuration, std::move(completionHandler));
    }

private:
    std::shared_ptr<platform::sck::Backend> inner_;
    // One count, because a test waits for the first lookup alone.
    platform::Latch lookupArrived_{1};
};

// A window capture answers, beside its bytes, the image they decode to (the window is opaque), so
// that a reader may take it in place of decoding them.
void expectTheImageTheBytesDecodeTo(const CaptureResult& result) {
    EXPECT_TRUE(testing::decodesTo(result.imageData, result.image));
}

// Loads a scene with one application whose document window is 640x480 points at (100, 80) on a
// display of scale 2, so a native capture is 1280x960 pixels. The constructor's order matters:
// applying the scene yields the pid, and both the window id and the application record are looked
// up from it.
struct TextEditorCaptureTest : LegacyWindowCaptureTest {
    TextEditorCaptureTest() {
        pid = platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json")).apply(desktop).at(0);
        // "document" is the window's name inside the scene, not its title, which is "Untitled".
        window = *desktop.windowID(pid, "document");
        app = application(pid, "TextEditor");
    }
    std::int32_t pid = 0;
    std::uint32_t window = 0;
    ServiceApplicationInfo app;
};

// Follows one capture by the private lookup through everything it reports, then repeats it at one
// pixel per point. The sizes come from the 640x480 point frame: times 2 gives 1280x960, times 1
// gives 640x480.
TEST_F(TextEditorCaptureTest, AWindowIsPinnedCapturedAtItsExactSizeAndProven) {
    const CaptureResult result = capture(app, std::nullopt);
    EXPECT_EQ(sources(), std::vector<Request::Source>{Request::Source::screenCaptureKit}) << "the private lookup alone";
    EXPECT_EQ(desktop.screenCaptureKitCalls().started, 2) << "the lookup and one screenshot";
    // The size is read from the encoded bytes, not from the metadata, so that a wrong claim in the
    // metadata could not hide a wrong image.
    const auto image = platform::graphics::decodePNG(result.imageData);
    EXPECT_EQ(image->width(), 1280);
    EXPECT_EQ(image->height(), 960);
    expectTheImageTheBytesDecodeTo(result);

    const CaptureMetadata& metadata = result.metadata;
    EXPECT_EQ(metadata.mode(), CaptureMode::window);
    EXPECT_EQ(metadata.size(), platform::Size(1280, 960));
    EXPECT_EQ(metadata.applicationInfo()->processIdentifier, pid);
    // ASSERT rather than EXPECT, as the next line dereferences the optional and the test must stop
    // if it is empty.
    ASSERT_TRUE(metadata.windowInfo().has_value());
    const ServiceWindowInfo& record = *metadata.windowInfo();
    EXPECT_EQ(record.windowID, window);
    EXPECT_EQ(record.title, "Untitled");
    EXPECT_EQ(record.bounds, Rect(100, 80, 640, 480));
    EXPECT_TRUE(record.isMainWindow);
    EXPECT_EQ(record.alpha, 1.0);
    EXPECT_EQ(record.index, 0);
    EXPECT_TRUE(record.isOnScreen);
    EXPECT_FALSE(record.isOffScreen);
    ASSERT_TRUE(record.mutationIdentity.has_value());
    // Copied out because the proofs below must name this very identity: window id, owner pid, the
    // owner's start identity and the bounds at capture time.
    const WindowMutationIdentity identity = *record.mutationIdentity;
    EXPECT_EQ(identity.windowID, window);
    EXPECT_EQ(identity.ownerProcessIdentifier, pid);
    EXPECT_EQ(identity.ownerProcessStartIdentity, *app.processStartIdentity);
    EXPECT_EQ(identity.capturedBounds, Rect(100, 80, 640, 480));
    EXPECT_EQ(metadata.displayInfo()->index, 0);
    EXPECT_EQ(metadata.displayInfo()->name, std::nullopt);
    // The display record carries the window's own frame as its bounds, not the extent of the whole
    // display.
    EXPECT_EQ(metadata.displayInfo()->bounds, Rect(100, 80, 640, 480));
    EXPECT_EQ(metadata.displayInfo()->scaleFactor, 2.0);
    EXPECT_EQ(metadata.diagnostics()->nativeScale, 2.0);
    EXPECT_EQ(metadata.diagnostics()->scaleSource, "screenBackingScaleFactor");
    EXPECT_EQ(metadata.diagnostics()->finalPixelSize, platform::Size(1280, 960));
    EXPECT_EQ(metadata.diagnostics()->engine, std::nullopt);

    // The application's proof names the captured window; the window proof follows it.
    const auto& proofs = metadata.selectorResolutionProofs();
    ASSERT_TRUE(proofs.has_value());
    ASSERT_EQ(proofs->size(), 2U);
    // The expected proof is made from the one passed in, with just the window identity selected.
    // Comparing whole proofs also checks that the name, digest and candidate counts came through
    // unchanged.
    EXPECT_EQ((*proofs)[0], app.selectorResolutionProofs->at(0).selecting(identity));
    EXPECT_EQ((*proofs)[1].scope, SelectorResolutionProof::Scope::window);
    // A capture without an index records its selector as "automatic"; an explicit index 0 is
    // recorded as "index:0".
    EXPECT_EQ((*proofs)[1].normalizedSelector, "automatic");
    EXPECT_EQ((*proofs)[1].selectedWindowIdentity, identity);

    EXPECT_EQ(logged("Found windows for application (legacy)").at(0).metadata.at("count"),
              LogEntry::MetadataValue(std::int64_t{1})) << "the minimized window is not listed";
    EXPECT_EQ(logged("Capturing window (legacy)").at(0).metadata,
              (LogEntry::Metadata{{"title", "Untitled"}, {"windowID", window}}));
    // This entry holds the window id as text, while the one before it holds the number. The
    // comparison is by typed value, so the two forms can't be swapped.
    EXPECT_EQ(logged("Capturing window via private ScreenCaptureKit window-id lookup").at(0).metadata,
              (LogEntry::Metadata{{"windowID", std::to_string(window)}, {"windowFrame", "(100.0, 80.0, 640.0, 480.0)"}}));
    EXPECT_EQ(logged("Captured window via isolated legacy path").size(), 1U);
    EXPECT_EQ(logged("Screenshot created (legacy)").at(0).metadata,
              (LogEntry::Metadata{{"imageSize", "1280x960"},
                                  {"dataSize", static_cast<std::int64_t>(result.imageData.size())}}));
    // Covers all entries logged up to here, so a step that drops the correlation id shows up with
    // its message.
    for (const LogEntry& entry : logs->loggedEntries()) EXPECT_EQ(entry.correlationId, "corr") << entry.message;

    // At one pixel per point the lookup is asked for that size.
    const CaptureResult logicalCapture = capture(app, std::nullopt, CaptureScalePreference::logical1x);
    const auto logical = platform::graphics::decodePNG(logicalCapture.imageData);
    EXPECT_EQ(logical->width(), 640);
    EXPECT_EQ(logical->height(), 480);
    expectTheImageTheBytesDecodeTo(logicalCapture);
}

// Switches the lookup off through the environment and checks that the tool's file is handed over
// byte for byte at native scale, and encoded anew when the size has to change.
TEST_F(TextEditorCaptureTest, WithoutTheLookupTheToolsBytesAreTheImage) {
    platform::testing::ScopedEnv off;
    off.set("TOVIK_USE_PRIVATE_SCK_WINDOW_LOOKUP", "0");
    // Encoded from the simulated window's raster and used as the reference for the tool's output.
    // Equal bytes are a stronger check than equal pixels, as they show that the native route
    // doesn't encode again.
    const platform::Bytes toolPNG = platform::graphics::encodePNG(*desktop.windowRaster(window));
    const CaptureResult native = capture(app, 0);
    EXPECT_EQ(native.imageData, toolPNG);
    expectTheImageTheBytesDecodeTo(native);
    EXPECT_EQ(sources(), std::vector<Request::Source>{Request::Source::screencapture});
    // Zero calls shows that the lookup was skipped, not tried and abandoned for the tool.
    EXPECT_EQ(desktop.screenCaptureKitCalls().started, 0);
    EXPECT_EQ(logged("Private ScreenCaptureKit window lookup disabled, falling back to system screencapture").at(0).metadata,
              (LogEntry::Metadata{{"windowID", std::to_string(window)}}));
    EXPECT_EQ(native.metadata.selectorResolutionProofs()->back().normalizedSelector, "index:0");

    // The tool delivers 1280x960 whatever scale is wanted, so this capture has to shrink the
    // raster by 2 to reach 640x480. The reported output scale and display scale must then both be
    // 1.0, not the display's native 2.0.
    const CaptureResult logical = capture(app, 0, CaptureScalePreference::logical1x);
    EXPECT_NE(logical.imageData, toolPNG) << "a rescaled image is encoded again";
    const auto image = platform::graphics::decodePNG(logical.imageData);
    EXPECT_EQ(image->width(), 640);
    EXPECT_EQ(image->height(), 480);
    EXPECT_EQ(logical.metadata.diagnostics()->outputScale, 1.0);
    EXPECT_EQ(logical.metadata.displayInfo()->scaleFactor, 1.0);
    expectTheImageTheBytesDecodeTo(logical);
    // Checked after both captures, so neither the untouched nor the rescaled route may leave a
    // temporary file behind.
    EXPECT_TRUE(leftovers().empty());
}

// An identity states that the window was the same before and after the capture. When that can't be
// shown, the image is still returned, but without an identity and without a window proof.
TEST_F(TextEditorCaptureTest, AWindowMovedDuringTheCaptureIsReportedWithoutIdentity) {
    // Takes the place of the fixture's recording hook and shifts the window from x 100 to 101
    // while its pixels are being requested. One point is enough for the bounds before and after to
    // differ.
    desktop.setCaptureHook([this](const Request&) {
        desktop.backends().ax->setAttributeValue(*desktop.windowElement(window), "AXPosition",
                                                 platform::Value::box(platform::ValueBox::point({101, 80})));
    });
    const CaptureResult result = capture(app, std::nullopt);
    EXPECT_EQ(platform::graphics::decodePNG(result.imageData)->width(), 1280);
    EXPECT_EQ(result.metadata.windowInfo()->mutationIdentity, std::nullopt);
    EXPECT_EQ(result.metadata.windowInfo()->bounds, Rect(100, 80, 640, 480)) << "the bounds it was captured with";
    // Equality with the list passed in means that no window proof was added and that the
    // application's proof was not tied to a window.
    EXPECT_EQ(result.metadata.selectorResolutionProofs(), app.selectorResolutionProofs) << "the application's own";

    // An application record without its generation gets no identity either.
    ServiceApplicationInfo unproven = app;
    unproven.processStartIdentity = std::nullopt;
    // Clearing the hook keeps the window still at (101, 80) during this capture. The absent start
    // identity is then the sole reason for the missing mutation identity.
    desktop.setCaptureHook({});
    EXPECT_EQ(capture(unproven, std::nullopt).metadata.windowInfo()->mutationIdentity, std::nullopt);
}

// Choosing the legacy engine rules out ScreenCaptureKit at two levels: the normal capture goes
// straight to the tool, and a direct call of the private route is refused.
TEST_F(TextEditorCaptureTest, ExplicitClassicCaptureNeverTriesTheLookup) {
    // The preference holds while the lambda runs, so both captures have to be made inside it.
    ScreenCaptureEngineContext::captureEnginePreference().withValue(CaptureEnginePreference::legacy, [&] {
        EXPECT_EQ(capture(app, std::nullopt).imageData, platform::graphics::encodePNG(*desktop.windowRaster(window)));
        EXPECT_EQ(failure([&] { return engine.captureWindowWithPrivateScreenCaptureKit(window, "c", CaptureScalePreference::native); }),
                  "Private ScreenCaptureKit window lookup is disabled for explicit classic capture");
    });
    // One entry for two calls: the direct call was refused before it asked for pixels.
    EXPECT_EQ(sources(), std::vector<Request::Source>{Request::Source::screencapture});
    EXPECT_EQ(desktop.screenCaptureKitCalls().started, 0);
}

// Each case makes the lookup finish with a usable answer or error, so nothing is left running and
// the tool may take over. The hanging lookup, where that doesn't hold, has the next test to
// itself.
TEST_F(TextEditorCaptureTest, ALookupFailureFallsBackToTheToolUnlessItMayStillBeRunning) {
    const platform::Bytes toolPNG = platform::graphics::encodePNG(*desktop.windowRaster(window));
    const std::string missing = "Private SCShareableContent lookup did not return window " + std::to_string(window);
    struct Case {
        std::string name;
        Faults faults;
        std::string error;
    };
    // The last case is one row short: 640x480 points at scale 2 call for 1280x960, and 1280x959 is
    // refused even though a picture did arrive.
    const std::vector<Case> cases = {
        {"no private lookup", {.privateLookupAvailable = false},
         "Private SCShareableContent.fetchWindowForWindowID selector is unavailable"},
        {"nothing found", {.privateLookupFindsNothing = true}, missing},
        {"a screenshot of another size", {.screenshotPixelSize = std::pair<std::int64_t, std::int64_t>{1280, 959}},
         "Private ScreenCaptureKit returned 1280x959 for a 1280x960 window capture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the previous case's faults, so each row is tested with its own fault alone.
        desktop.setScreenCaptureKitFaults(c.faults);
        // Emptied per case; otherwise the warnings of earlier rows would add up and the count of
        // one below would fail from the second row on.
        logs->setLoggedEntries({});
        EXPECT_EQ(capture(app, std::nullopt).imageData, toolPNG);
        const auto warned = logged("Private ScreenCaptureKit window capture failed, falling back to system screencapture");
        ASSERT_EQ(warned.size(), 1U);
        EXPECT_EQ(warned[0].level, protocols::LogLevel::warning);
        EXPECT_EQ(warned[0].metadata.at("error").description(), TovikError::captureFailed(c.error).description());
        // Looks at the last request because a case that got as far as a ScreenCaptureKit
        // screenshot can have an entry ahead of the tool's.
        EXPECT_EQ(sources().back(), Request::Source::screencapture);
    }
}

// A lookup that never answers must time out after one second, block further window captures while
// it is outstanding, and let them through again once it returns. The test drives a manual clock,
// so the timeout costs no real second.
TEST_F(TextEditorCaptureTest, AHungLookupEndsTheAttemptAndQuarantinesWithoutTheTool) {
    desktop.setScreenCaptureKitFaults({.completion = Faults::Completion::never});
    // A copy of the current backends in which just ScreenCaptureKit is swapped for the announcing
    // wrapper. The wrapper is built from the copy's own entry first, before that entry is
    // overwritten.
    platform::Backends announcing = desktop.backends();
    const auto lookups = std::make_shared<LookupAnnouncingBackend>(announcing.screenCaptureKit);
    announcing.screenCaptureKit = lookups;
    platform::ScopedBackends announced(announcing);
    // Read before the attempt starts. The manual clock stands still until it is advanced, so the
    // one-second deadline falls exactly at start + 1s.
    const auto start = clock->now();
    // The attempt blocks until its timeout, so it runs in a task of its own and leaves this thread
    // free to move the clock.
    auto attempt = bound([&] {
        return platform::Task<std::string>::start([&] {
            return timeoutMessage([&] {
                engine.captureWindow(app, std::nullopt, "corr", CaptureVisualizerMode::none, CaptureScalePreference::native);
            });
        });
    });
    // The lookup is out (so its abandonment quarantines) and its deadline is set.
    lookups->lookupArrived().wait();
    // The clock may move once the timeout is asleep on it. Advancing earlier would set the
    // deadline a second after the new time, at start + 2s, which the clock never reaches, and the
    // attempt would hang.
    clock->waitForSleeperAt(start + 1s);
    clock->advance(1s);
    EXPECT_EQ(attempt.value(), "Operation 'SCShareableContent.fetchWindowForWindowID' timed out after 1 seconds");

    // While the abandoned lookup is out, no capture of a window goes on to the tool.
    EXPECT_EQ(failure([&] { return capture(app, std::nullopt); }),
              "ScreenCaptureKit is quarantined after an abandoned SCShareableContent.fetchWindowForWindowID call");
    // Covers both attempts: neither the one that timed out nor the one refused by the quarantine
    // asked for pixels.
    EXPECT_TRUE(sources().empty());
    EXPECT_TRUE(logged("Private ScreenCaptureKit window capture failed, falling back to system screencapture").empty());

    // Once it returns, the lookup serves again.
    desktop.setScreenCaptureKitFaults({});
    // Exactly one call is held, which shows that the refused second attempt didn't start a lookup
    // of its own.
    EXPECT_EQ(desktop.completeHeldScreenCaptureKitCalls(), 1);
    // The abandoned call lifts the quarantine when it returns, on a thread of its own.
    const auto guard = platform::Deadline::afterSeconds(60);
    while (coordinator->isQuarantined() && !guard.hasPassed()) platform::taskSleep(1ms);
    // The wait above is bounded, so a quarantine that is never lifted makes this capture fail
    // instead of hanging the test.
    EXPECT_EQ(platform::graphics::decodePNG(capture(app, std::nullopt).imageData)->width(), 1280);
    EXPECT_EQ(sources(), std::vector<Request::Source>{Request::Source::screenCaptureKit});
}

// Refuses captures whose pixels can't be matched to the window exactly. At scale 2 a width of
// 100.25 points would need 200.5 pixels and is turned down, while 100.5 points give 201.
TEST_F(LegacyWindowCaptureTest, OnlyBoundsThatMapToWholePixelsAreCaptured) {
    CaptureScene scene(desktop, 2);
    const auto pid = desktop.launch({.bundleIdentifier = "com.example.narrow", .name = "Narrow",
                                     .windows = {Desktop::WindowSpec{.name = "quarter", .title = "Q",
                                                                     .frame = Rect(10, 10, 100.25, 50)},
                                                 Desktop::WindowSpec{.name = "half", .title = "H",
                                                                     .frame = Rect(300, 300, 100.5, 50)}}});
    const auto app = application(pid, "Narrow");
    EXPECT_EQ(failure([&] { return capture(app, 0); }), "Exact window bounds must map to whole pixels at the capture scale");
    // Must come before the next capture, which records a source of its own.
    EXPECT_TRUE(sources().empty()) << "refused before any raster was asked for";
    EXPECT_EQ(platform::graphics::decodePNG(capture(app, 1).imageData)->width(), 201);

    // A raster one pixel off is refused, and the refusal is logged.
    platform::testing::ScopedEnv off;
    // Sends the rest of the test to the tool, whose simulated fault is set on the next line. "no"
    // turns the lookup off just as "0" does elsewhere.
    off.set("TOVIK_USE_PRIVATE_SCK_WINDOW_LOOKUP", "no");
    desktop.setScreencaptureFault({.kind = Fault::Kind::wrongSize});
    const std::string refusal = "Exact window capture returned 1601x1201 pixels; expected 1600x1200 for the selected "
                                "window. Refusing a raster whose extent cannot be mapped to that window.";
    // The editor window is 800x600 points, so scale 2 expects 1600x1200. The faulty tool returns
    // one pixel more each way, and the whole raster is refused rather than cropped.
    EXPECT_EQ(failure([&] { return captureByID(scene.editorWindow); }), refusal);
    const auto failed = logged("Isolated system screencapture window capture failed");
    ASSERT_EQ(failed.size(), 1U);
    EXPECT_EQ(failed[0].level, protocols::LogLevel::error);
    EXPECT_EQ(failed[0].metadata.at("error").description(), TovikError::captureFailed(refusal).description());
    // The refused raster must not leave its temporary file behind either.
    EXPECT_TRUE(leftovers().empty());
}

// Exercises the geometry check alone, without a desktop scene. It separates bounds that are no
// usable rectangle from bounds that are usable but don't come to whole pixels.
TEST_F(LegacyWindowCaptureTest, WindowGeometryAcceptsOnlyFiniteWholePixelBounds) {
    const ScreenCaptureScaleResolver::Plan native{CaptureScalePreference::native, 2, 2,
                                                  ScreenCaptureScaleResolver::ScaleSource::screenBackingScaleFactor};
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double huge = std::numeric_limits<double>::max();
    struct Case {
        Rect bounds;
        std::string failure;
    };
    const std::string unusable = "Exact window capture requires finite, positive window bounds";
    const std::string notWhole = "Exact window bounds must map to whole pixels at the capture scale";
    // An empty failure means that the bounds are accepted. 100.5 points doubled are 201 pixels;
    // 0.25 doubled is 0.5 and fails. With an origin and a width both at the largest double, the
    // far edge overflows to infinity and the rectangle counts as unusable. The same width at
    // origin 0 is finite, but doubled it is no pixel count, so it gets the other message.
    const std::vector<Case> cases = {
        {Rect(0, 0, 100.5, 50), ""},
        {Rect(0, 0, 100.25, 50), notWhole},
        {Rect(0, 0, 0.25, 50), notWhole},
        {Rect(0, 0, 0, 50), unusable},
        {Rect(0, 0, -10, 50), unusable},
        {Rect(nan, 0, 10, 10), unusable},
        {Rect(0, 0, inf, 10), unusable},
        {Rect(huge, 0, huge, 10), unusable},
        {Rect(0, 0, huge, 10), notWhole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        // Constructing the geometry is the check itself, so the object is discarded and just the
        // thrown message is compared.
        EXPECT_EQ(captureFailure([&] { (void)LegacyWindowCaptureGeometry(c.bounds, native); }), c.failure);
    }
    const LegacyWindowCaptureGeometry geometry(Rect(0, 0, 100.5, 50), native);
    EXPECT_EQ(geometry.pixelSize(2), (LegacyWindowCaptureGeometry::PixelSize{201, 100}));
    // The scale given to pixelSize is checked as well: bounds that passed the constructor still
    // fail for a scale that isn't a number or is zero.
    EXPECT_EQ(captureFailure([&] { (void)geometry.pixelSize(nan); }), notWhole);
    EXPECT_EQ(captureFailure([&] { (void)geometry.pixelSize(0); }), notWhole);
}

// Without an index the first window large enough to be worth rendering is taken, and the first of
// all if none is. An explicit index must lie in the application's list, and unknown applications
// and ids end in a not-found error.
TEST_F(LegacyWindowCaptureTest, TheWindowIsChosenByIndexOrAsTheFirstRenderableOne) {
    CaptureScene scene(desktop, 1);
    // The 50x20 window comes first but is passed over for the 400x300 one behind it.
    const auto small = desktop.launch({.bundleIdentifier = "com.example.small", .name = "Small",
                                       .windows = {Desktop::WindowSpec{.name = "tiny", .title = "T",
                                                                       .frame = Rect(10, 10, 50, 20)},
                                                   Desktop::WindowSpec{.name = "big", .title = "B",
                                                                       .frame = Rect(300, 300, 400, 300)}}});
    // Its single 60x30 window is too small to count as renderable, which forces the fallback.
    const auto tinyOnly = desktop.launch({.bundleIdentifier = "com.example.tiny", .name = "Tiny",
                                          .windows = {Desktop::WindowSpec{.name = "tiny", .title = "Tiny",
                                                                          .frame = Rect(20, 20, 60, 30)}}});
    const auto chosen = capture(application(small, "Small"), std::nullopt);
    EXPECT_EQ(chosen.metadata.windowInfo()->windowID, *desktop.windowID(small, "big"));
    // The index is the position in the full list, so the skipped tiny window still counts and the
    // choice is 1, not 0.
    EXPECT_EQ(chosen.metadata.windowInfo()->index, 1);
    EXPECT_EQ(chosen.metadata.displayInfo()->index, 1);
    EXPECT_EQ(logged("Auto-selected visible CGWindow").at(0).metadata, (LogEntry::Metadata{{"index", std::int64_t{1}}}));

    const auto fallback = capture(application(tinyOnly, "Tiny"), std::nullopt);
    EXPECT_EQ(fallback.metadata.windowInfo()->index, 0);
    EXPECT_EQ(logged("Falling back to first CGWindow; no renderable windows detected").at(0).metadata,
              (LogEntry::Metadata{{"app", "Tiny"}}));
    EXPECT_EQ(logged("Auto-selected visible CGWindow").size(), 1U) << "index 0 is chosen without a line";

    struct Case {
        std::int32_t pid;
        std::int64_t index;
        std::string message;
    };
    // Valid positions run from 0 to the count less one: two windows give 0-1, one gives 0-0. Small
    // windows that the automatic choice passes over are counted, and a negative index doesn't
    // count from the end.
    const std::vector<Case> cases = {
        {small, -1, "windowIndex: Index -1 is out of range. Valid windows: 0-1"},
        {small, 2, "windowIndex: Index 2 is out of range. Valid windows: 0-1"},
        {tinyOnly, 3, "windowIndex: Index 3 is out of range. Valid windows: 0-0"},
    };
    for (const Case& c : cases) {
        // Caught by hand because the kind of error matters here, not just its text. If nothing is
        // thrown, the line after the capture reports the failure.
        try {
            capture(application(c.pid, "App"), c.index);
            ADD_FAILURE() << "captured";
        } catch (const TovikError& error) {
            // as gives null for an error of another kind, so the test stops here before the next
            // line would dereference it.
            ASSERT_NE(error.as<TovikError::InvalidInput>(), nullptr);
            EXPECT_EQ(error.as<TovikError::InvalidInput>()->message, c.message);
        }
    }

    // An application without windows, and an id the list does not hold.
    ServiceApplicationInfo windowless = application(small, "Gone");
    // Changed after the record is built, so the name and proof stay in place and the unmatched pid
    // alone leads to an empty window list.
    windowless.processIdentifier = 99999;
    try {
        capture(windowless, std::nullopt);
        ADD_FAILURE() << "captured";
    } catch (const TovikError& error) {
        ASSERT_NE(error.as<TovikError::WindowNotFound>(), nullptr);
        // No criteria when an application has no windows; a failed lookup by id states the id it
        // was given.
        EXPECT_EQ(error.as<TovikError::WindowNotFound>()->criteria, std::nullopt);
    }
    EXPECT_EQ(logged("No windows found for application (legacy)").at(0).metadata, (LogEntry::Metadata{{"appName", "Gone"}}));
    try {
        captureByID(424242);
        ADD_FAILURE() << "captured";
    } catch (const TovikError& error) {
        ASSERT_NE(error.as<TovikError::WindowNotFound>(), nullptr);
        EXPECT_EQ(error.as<TovikError::WindowNotFound>()->criteria, "window_id 424242");
    }
}

// A capture by id starts from the window and works back to its owner, so the application record
// has to be put together from the owning process. No selector took part, hence no proofs, yet the
// window still gets a mutation identity.
TEST_F(LegacyWindowCaptureTest, AWindowByIDCarriesItsOwnersRecordAndNoProofs) {
    CaptureScene scene(desktop, 1);
    const CaptureResult result = captureByID(scene.editorWindow);
    // The scene's scale is 1 here, so the 800-point width is also 800 pixels.
    EXPECT_EQ(platform::graphics::decodePNG(result.imageData)->width(), 800);
    ASSERT_TRUE(result.metadata.applicationInfo().has_value());
    const ServiceApplicationInfo& owner = *result.metadata.applicationInfo();
    EXPECT_EQ(owner.processIdentifier, scene.editorPid);
    EXPECT_EQ(owner.processStartIdentity, SystemIdentityResolver::processStartIdentity(scene.editorPid));
    EXPECT_EQ(owner.bundleIdentifier, "com.example.editor");
    EXPECT_EQ(owner.name, "Editor");
    EXPECT_FALSE(owner.isActive);
    EXPECT_EQ(owner.windowCount, 2) << "the editor and its minimized window";
    EXPECT_EQ(owner.selectorResolutionProofs, std::nullopt);
    EXPECT_EQ(result.metadata.selectorResolutionProofs(), std::nullopt);
    EXPECT_EQ(result.metadata.windowInfo()->title, "Notes");
    EXPECT_TRUE(result.metadata.windowInfo()->mutationIdentity.has_value());
    EXPECT_EQ(result.metadata.displayInfo()->index, 0);
    EXPECT_EQ(logged("Capturing window by id (legacy)").at(0).metadata,
              (LogEntry::Metadata{{"title", "Notes"}, {"windowID", scene.editorWindow}}));
    // This entry is written for captures by application; the route by id is expected to go without
    // it.
    EXPECT_TRUE(logged("Screenshot created (legacy)").empty());

    // An id also reaches a minimized window. Its index is 1 because it follows the editor in the
    // owner's list.
    const CaptureResult second = captureByID(scene.minimizedWindow, CaptureScalePreference::logical1x);
    EXPECT_EQ(second.metadata.windowInfo()->index, 1);
    EXPECT_TRUE(second.metadata.windowInfo()->isOffScreen);
}

// An owner that does not answer keeps the capture waiting only for its metadata read's time-out,
// off the main actor, and is named as the window server names it, with nothing it would have
// said of itself.
TEST_F(LegacyWindowCaptureTest, AHungOwnerIsNamedByTheWindowServerWhileTheMainActorStaysFree) {
    CaptureScene scene(desktop, 1);
    // The helper makes the owner's metadata read hang while the capture runs, so the result shows
    // what is left when the process can't be asked.
    const CaptureResult result = testing::endedWhileItsMetadataReadHangs(
        desktop, scene.editorPid, [&] { return captureByID(scene.editorWindow); });
    ASSERT_TRUE(result.metadata.applicationInfo().has_value());
    const ServiceApplicationInfo& owner = *result.metadata.applicationInfo();
    EXPECT_EQ(owner.processIdentifier, scene.editorPid);
    EXPECT_EQ(owner.name, "Editor");
    // The same editor reports "com.example.editor" when it answers. The empty value here shows
    // that the name doesn't come from the hung process.
    EXPECT_EQ(owner.bundleIdentifier, std::nullopt);
    EXPECT_EQ(owner.bundlePath, std::nullopt);
    EXPECT_FALSE(owner.isActive);
    // The count still includes the minimized window, so it doesn't depend on the owner's answer.
    EXPECT_EQ(owner.windowCount, 2);
    EXPECT_EQ(result.metadata.windowInfo()->title, "Notes");
}

} // namespace
} // namespace tovik::automation
