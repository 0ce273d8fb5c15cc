// Inspections of Notes' window on the demo's desktop scene through the embedded graph of
// automation services and the host's observation handler on the attested road, as the client's
// inspect command asks for them: each case starts from a fresh desktop with the scene applied.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Fonts/FontconfigFace.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Sim/SimRenderer.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionResultProviding.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationContentVerificationRequirement.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationError.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationRequest.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOperationCoordinator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureResult.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServices.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeDesktopObservationBinding.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationTargetAttribution.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "ZefDesktop/DemoSceneTesting.hpp"
#include "ZefDesktop/Desktop/Desktop.hpp"

namespace zef::desktop {
namespace {

using namespace tovik::automation;
using tovik::bridge::TovikBridgeHandledResponse;
using tovik::bridge::TovikBridgeRequest;
using tovik::bridge::TovikBridgeResponse;
using tovik::bridge::TovikBridgeServer;
using CaptureGate = ScreenCaptureKitCaptureGate;

constexpr std::int32_t kNotesProcess = 4194305;
constexpr std::uint32_t kNotesWindow = 101;
const platform::Rect kNotesWindowBounds(120, 90, 720, 520);

// The variables that choose the capture engines and the window lookup, unset for the life of a
// test: the graph's capture service reads them once when it is made, so what the machine's
// environment holds would otherwise choose the path a test's capture takes.
class WithoutCaptureEngineVariables {
public:
    WithoutCaptureEngineVariables() {
        for (const char* name :
             {"TOVIK_CAPTURE_ENGINE", "TOVIK_USE_MODERN_CAPTURE", "TOVIK_DISABLE_CGWINDOWLIST",
              "TOVIK_USE_PRIVATE_SCK_WINDOW_LOOKUP", "TOVIK_DISABLE_PRIVATE_SCK_WINDOW_LOOKUP"})
            environment_.unset(name);
    }

private:
    platform::testing::ScopedEnv environment_;
};

class DemoSceneObservation : public ::testing::Test {
protected:
    using Source = platform::sim::Desktop::CaptureRequest::Source;

    DemoSceneObservation() : DemoSceneObservation(testing::demoScenePath()) {}
    explicit DemoSceneObservation(const std::string& scene)
        : pids(platform::sim::Scene::load(scene).apply(desktop)) {
        desktop.setCaptureHook([this](const platform::sim::Desktop::CaptureRequest& request) {
            const std::lock_guard guard(sourcesLock);
            requestedSources.push_back(request.source);
        });
    }
    ~DemoSceneObservation() override { desktop.setCaptureHook({}); }

    // Runs `work` with the test's capture gate: its lock files and coordinator, the owner claim
    // answered by a fixed receipt of this process (never the machine's real lease, whose claim
    // takes a census of the machine's processes and, refused, sends the capture down another
    // path), and no settle pause.
    template <typename F> auto withTestCaptureGate(F work) {
        return CaptureGate::coordinationOverride().withValue(captureCoordination, [&] {
            return CaptureGate::processOwnerClaimOverride().withValue(ownerClaim, [&] {
                return CaptureGate::postCaptureSettleOverride().withValue(
                    CaptureGate::SettleTiming::immediate(), work);
            });
        });
    }

    // The stand-ins asked for pixels since the last call, in order.
    std::vector<Source> sources() {
        const std::lock_guard guard(sourcesLock);
        return std::exchange(requestedSources, {});
    }

    // That `capture` came from the window-list engine's window capture through its private
    // ScreenCaptureKit lookup, as owner under the test's claim, with no engine abandoned first:
    // `captures` window captures, each from ScreenCaptureKit's stand-in.
    void expectWindowCapturedThroughTheOwnedLookup(const CaptureResult& capture, std::size_t captures) {
        ASSERT_TRUE(capture.metadata.diagnostics());
        EXPECT_EQ(capture.metadata.diagnostics()->engine, "CGWindowList");
        EXPECT_EQ(capture.metadata.diagnostics()->fallbackReason, std::nullopt);
        EXPECT_EQ(sources(), std::vector<Source>(captures, Source::screenCaptureKit));
        EXPECT_GT(ownerClaims.load(), 0);
    }

    // What the client's inspect command asks of Notes' window.
    DesktopObservationRequest notesInspection(bool accessibility = true) const {
        DesktopObservationRequest request{
            DesktopObservationTargetRequest::pid(kNotesProcess, WindowSelection::id(kNotesWindow)),
            {},
            {},
            {},
            {}};
        request.capture.engine = CaptureEnginePreference::auto_;
        request.capture.scale = CaptureScalePreference::logical1x;
        request.capture.focus = CaptureFocus::background;
        request.capture.visualizerMode = CaptureVisualizerMode::none;
        request.detection.mode = accessibility ? DetectionMode::accessibility : DetectionMode::none;
        request.detection.allowWebFocusFallback = false;
        request.detection.includeMenuBarElements = false;
        request.detection.preferOCR = false;
        request.detection.traversalBudget = AXTraversalBudget{15, 200, 100};
        request.detection.requiresFreshAccessibilityTree = accessibility;
        request.output.path = shot;
        request.output.format = ImageFormat::png;
        request.output.saveSnapshot = accessibility;
        request.output.includeImageData = true;
        request.timeout.overall = 20;
        request.timeout.detection = 15;
        return request;
    }

    // The observation answered on the attested road, as an attested client's request reaches it.
    // Its ScreenCaptureKit calls (the window lookup and the screenshot of every capture) pass a
    // gate of the test's own: lock files in the test's directory, a coordinator on a clock that
    // never moves and the test's owner claim. On the real clock a loaded machine that keeps the
    // simulated desktop from answering within a call's budget (one second for the lookup) times
    // the capture out, which may not fall back then, and the observation fails for that instead
    // of for what the test sets up. Nor is the settle pause after each capture waited out.
    TovikBridgeHandledResponse observe(const DesktopObservationRequest& request) {
        return withTestCaptureGate([&] {
            return tovik::bridge::TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(
                true, [&] {
                    return server->handleDesktopObservationRequest(
                        TovikBridgeRequest::desktopObservation(request));
                });
        });
    }

    // The target the host's receipt names for the handled observation.
    std::optional<DesktopTargetIdentity> signedTarget(const TovikBridgeHandledResponse& handled) const {
        return tovik::bridge::TovikBridgeOperationTargetAttribution::resolve(
            TovikBridgeRequest::desktopObservation(notesInspection()), handled.response,
            handled.readTargetIdentity);
    }

    static const DesktopObservationResult& observed(const TovikBridgeHandledResponse& handled) {
        const auto* observation = handled.response.as<TovikBridgeResponse::DesktopObservation>();
        if (observation == nullptr)
            throw std::logic_error("the handler answered no observation");
        return observation->value;
    }

    static const DetectedElement* elementLabelled(const ElementDetectionResult& detection,
                                                  const std::string& label) {
        for (const auto* group :
             {&detection.elements.buttons, &detection.elements.textFields, &detection.elements.other})
            for (const auto& element : *group)
                if (element.label == label)
                    return &element;
        return nullptr;
    }

    bool anythingPressed() const {
        for (const auto& call : desktop.callLog())
            if (call.detail == "AXPress")
                return true;
        return !desktop.postedEvents().empty();
    }

    // First, so that nothing made after it reads them.
    WithoutCaptureEngineVariables captureEngineVariables;
    platform::sim::Desktop desktop;
    std::vector<std::int32_t> pids;
    platform::ScopedBackends backends{desktop.backends()};
    // The desktop's backends hold its reads still already; these lanes are the fixture's, so that a
    // read the graph leaves behind is drained before the desktop goes.
    tovik::automation::testing::HeldDetachedReads detachedReads;
    platform::testing::TempDir directory;
    const std::string shot = directory.path("shot.png");
    std::mutex sourcesLock;
    std::vector<Source> requestedSources;
    std::atomic<std::int64_t> ownerClaims{0};
    const CaptureGate::OwnerClaim ownerClaim = [this] {
        ++ownerClaims;
        return CaptureGate::OwnerReceipt{1, static_cast<std::int32_t>(::getpid()), 1, "sha256:x",
                                         std::nullopt};
    };
    const CaptureGate::Coordination captureCoordination{
        directory.path("sckit-operation.lock"),
        ScreenCaptureKitOperationCoordinator::make(directory.path("sckit-capture.lock"),
                                                   std::make_shared<ManualDetectionClock>())};
    // The graph's lanes and the server's, as in the host: one coordinator, here in the test's
    // directory.
    std::shared_ptr<DesktopOperationLaneCoordinator> lanes =
        std::make_shared<DesktopOperationLaneCoordinator>(directory.path(".tovik"));
    std::shared_ptr<tovik::bridge::TovikEmbeddedBridgeServices> services =
        std::make_shared<tovik::bridge::TovikEmbeddedBridgeServices>(
            std::make_shared<DesktopMutationWatermarkStore>(directory.path("watermarks")),
            InMemorySnapshotManager::Options(600, 25, false, true),
            tovik::bridge::TovikEmbeddedBridgeServices::backgroundFirstInputPolicy(),
            std::make_shared<NoopAutomationFeedbackClient>(), lanes);
    std::shared_ptr<TovikBridgeServer> server = [this] {
        TovikBridgeServer::Parameters parameters;
        parameters.services = services;
        parameters.allowedOperations = Desktop::allowedOperations();
        parameters.desktopOperationLaneCoordinator = lanes;
        parameters.screenCaptureKitProcessCapabilityRegistrar = [] {};
        parameters.screenCaptureKitOwnershipPreparer = [] {};
        return std::make_shared<TovikBridgeServer>(std::move(parameters));
    }();
};

TEST_F(DemoSceneObservation, AnInspectionIsTimedInOrderVerifiedAndPublishedAsASnapshotForOneMutation) {
    const auto handled = observe(notesInspection());
    const DesktopObservationResult& result = observed(handled);
    expectWindowCapturedThroughTheOwnedLookup(result.capture, 1);

    std::vector<std::string> spans;
    for (const auto& span : result.timings.spans)
        spans.push_back(span.name);
    EXPECT_EQ(spans, (std::vector<std::string>{"state.snapshot", "target.resolve", "capture.window",
                                               "detection.ax", "detection.ocr", "output.write",
                                               "output.raw.write", "snapshot.write", "desktop.observe"}));

    // The pixels the handler signs are the capture's, a PNG of the window at one pixel a point.
    const platform::Bytes image =
        result.verifiedCaptureImageData(DesktopObservationContentVerificationRequirement::requireDigest);
    EXPECT_EQ(image, result.capture.imageData);
    const auto decoded = platform::graphics::decodePNG(image);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->width(), 720);
    EXPECT_EQ(decoded->height(), 520);

    // A read names no target of its own: the receipt signs the one the host attributes to it.
    EXPECT_EQ(handled.mutation, std::nullopt);
    const auto attributed = signedTarget(handled);
    ASSERT_TRUE(attributed);
    const auto window = attributed->exactWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->identity().windowID, kNotesWindow);
    EXPECT_EQ(window->identity().ownerProcessIdentifier, kNotesProcess);
    EXPECT_EQ(window->identity().capturedBounds, kNotesWindowBounds);

    ASSERT_TRUE(result.files.publishedSnapshotID);
    const std::string snapshot = *result.files.publishedSnapshotID;
    EXPECT_TRUE(snapshot.starts_with("ps1_")) << snapshot;
    const auto stored = services->snapshots()->getDetectionResult(snapshot);
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->metadata.captureCoordinateContext);
    EXPECT_EQ(stored->metadata.captureCoordinateContext->referenceID, snapshot);
    // What the reply carries was detected before the store attached its reference.
    ASSERT_TRUE(result.elements);
    EXPECT_FALSE(result.elements->metadata.captureCoordinateContext);

    const SnapshotMutationLease lease = services->snapshots()->beginSnapshotMutation(snapshot);
    EXPECT_EQ(lease.snapshotId, snapshot);
    EXPECT_THROW((void)services->snapshots()->beginSnapshotMutation(snapshot), tovik::TovikError);
}

TEST_F(DemoSceneObservation, TheGreetingTheSaveButtonAndTheShareLabelOnlyItsPixelsShowAreDetected) {
    const DesktopObservationResult result = observed(observe(notesInspection()));
    expectWindowCapturedThroughTheOwnedLookup(result.capture, 1);
    ASSERT_TRUE(result.elements);
    const ElementDetectionResult& detection = *result.elements;

    const auto greeting =
        std::find_if(detection.elements.textFields.begin(), detection.elements.textFields.end(),
                     [](const DetectedElement& field) { return field.value == "Hello world"; });
    EXPECT_NE(greeting, detection.elements.textFields.end());
    const DetectedElement* save = elementLabelled(detection, "Save");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->type, tovik::ElementType::button);
    EXPECT_FALSE(save->attributes.contains("labelSource"));
    const DetectedElement* share = elementLabelled(detection, "Share");
    ASSERT_NE(share, nullptr) << "the Share button gained no label";
    EXPECT_EQ(share->type, tovik::ElementType::button);
    EXPECT_EQ(share->attributes.at("labelSource"), "ocr");
    // Nothing was pressed to read it.
    EXPECT_FALSE(anythingPressed());
    EXPECT_EQ(desktop.text(kNotesProcess, "status").value_or(""), "");
}

TEST_F(DemoSceneObservation, AnAnnotatedInspectionBoxesTheSaveButtonAndLabelsItWithItsId) {
    platform::fonts::installFontconfigTextFaces();
    DesktopObservationRequest request = notesInspection();
    request.output.saveAnnotatedScreenshot = true;
    const DesktopObservationResult result = observed(observe(request));
    platform::graphics::installTextFaceLookup({});
    expectWindowCapturedThroughTheOwnedLookup(result.capture, 1);
    ASSERT_TRUE(result.files.annotatedScreenshotPath);
    const std::string& path = *result.files.annotatedScreenshotPath;
    EXPECT_EQ(path, directory.path("shot_annotated.png"));
    EXPECT_EQ(platform::fs::statusFollowingLinks(path).permissions, 0600U);
    const auto annotated =
        platform::graphics::decodePNG(platform::fs::readFileCapped(path, std::int64_t{1} << 26));
    const auto raw = platform::graphics::decodePNG(result.capture.imageData);
    ASSERT_TRUE(annotated);
    ASSERT_TRUE(raw);
    EXPECT_EQ(annotated->width(), 720);
    EXPECT_EQ(annotated->height(), 520);

    ASSERT_TRUE(result.elements);
    const DetectedElement* save = elementLabelled(*result.elements, "Save");
    ASSERT_NE(save, nullptr);
    // The window fills the capture at one pixel a point: the box's outline, centred on the
    // button's left edge, blends the column just outside it towards the buttons' blue.
    const auto left = static_cast<std::int64_t>(save->bounds.minX() - kNotesWindowBounds.minX()) - 1;
    const auto middle = static_cast<std::int64_t>(save->bounds.midY() - kNotesWindowBounds.minY());
    const auto before = raw->pixel(left, middle);
    const auto after = annotated->pixel(left, middle);
    EXPECT_GT(after.blue - after.red, before.blue - before.red + 40);
    const auto labelled =
        std::count_if(annotated->textLayer().begin(), annotated->textLayer().end(),
                      [&](const platform::graphics::TextRun& run) { return run.text == save->id; });
    EXPECT_EQ(labelled, 1);

    ASSERT_TRUE(result.files.publishedSnapshotID);
    const auto snapshot = services->snapshots()->getUIAutomationSnapshot(*result.files.publishedSnapshotID);
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->annotatedPath);
    // What an attested client checks of the files: the annotation beside the raw shot, with its
    // digest.
    EXPECT_EQ(tovik::bridge::TovikBridgeDesktopObservationBinding::validateOutputOptions(request.output,
                                                                                         result, true),
              std::nullopt);
    ASSERT_TRUE(result.captureContentDigest);
    EXPECT_TRUE(result.captureContentDigest->annotatedScreenshotSHA256);
}

TEST_F(DemoSceneObservation, AWindowMovedDuringTheFirstCaptureOnlyIsObservedOnTheRetryAtItsNewBounds) {
    desktop.moveWindowDuringCaptures(kNotesWindow, {30, -10}, 1);
    const auto handled = observe(notesInspection());
    const DesktopObservationResult& result = observed(handled);
    // The first capture, which saw the window move, and the retry.
    expectWindowCapturedThroughTheOwnedLookup(result.capture, 2);

    const platform::Rect moved(150, 80, 720, 520);
    ASSERT_EQ(desktop.windowFrame(kNotesWindow), moved);
    ASSERT_TRUE(result.capture.metadata.windowInfo());
    EXPECT_EQ(result.capture.metadata.windowInfo()->bounds, moved);
    ASSERT_TRUE(result.target.window());
    EXPECT_EQ(result.target.window()->bounds, moved);
    const auto attributed = signedTarget(handled);
    ASSERT_TRUE(attributed && attributed->exactWindow());
    EXPECT_EQ(attributed->exactWindow()->identity().capturedBounds, moved);
    EXPECT_TRUE(result.files.publishedSnapshotID);
}

TEST_F(DemoSceneObservation, AWindowMovedDuringEveryCaptureFailsAsATargetChangeAndPublishesNothing) {
    desktop.moveWindowDuringCaptures(kNotesWindow, {30, -10}, 2);
    std::exception_ptr failure;
    try {
        (void)observe(notesInspection());
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure) << "observed";
    const auto* changed = platform::errorAs<DesktopObservationError>(failure);
    ASSERT_NE(changed, nullptr) << platform::localizedDescriptionOf(failure);
    EXPECT_EQ(changed->localizedDescription(),
              "Desktop observation target changed during capture: the captured application generation, exact "
              "window ID, owner receipt, or bounds no longer matched the resolved target");
    // The host's envelope for it, before the attested road gives it an outcome.
    const auto envelope = TovikBridgeServer::bridgeErrorEnvelope(
        failure, tovik::bridge::TovikBridgeOperation::desktopObservation);
    EXPECT_EQ(envelope.errorCode(), tovik::bridge::TovikBridgeErrorCode::notFound);
    EXPECT_EQ(envelope.kind(), tovik::bridge::TovikBridgeErrorKind::windowNotFound);
    EXPECT_TRUE(services->snapshots()->listSnapshots().empty());
    EXPECT_FALSE(services->snapshots()->getMostRecentSnapshot());
    // Both captures were the owned lookup's: no other path was tried after the change.
    EXPECT_EQ(sources(), (std::vector<Source>{Source::screenCaptureKit, Source::screenCaptureKit}));
    EXPECT_GT(ownerClaims.load(), 0);
}

TEST_F(DemoSceneObservation, TheMenuBarIsCapturedFromTheTopOfThePrimaryScreen) {
    DesktopObservationRequest request = notesInspection(false);
    request.target = DesktopObservationTargetRequest::menubar();
    const DesktopObservationResult result = observed(observe(request));
    EXPECT_EQ(result.target.bounds(), (platform::Rect{0, 0, 1440, 25}));
    // An area is the window-list engine's screenshot tool's, first time.
    ASSERT_TRUE(result.capture.metadata.diagnostics());
    EXPECT_EQ(result.capture.metadata.diagnostics()->engine, "CGWindowList");
    EXPECT_EQ(result.capture.metadata.diagnostics()->fallbackReason, std::nullopt);
    EXPECT_EQ(sources(), std::vector<Source>{Source::screencapture});
    const auto image = platform::graphics::decodePNG(result.capture.imageData);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 1440);
    EXPECT_EQ(image->height(), 25);
    std::vector<std::string> titles;
    for (const auto& run : image->textLayer())
        titles.push_back(run.text);
    for (const char* title : {"Notes", "File", "Edit", "Format"})
        EXPECT_NE(std::find(titles.begin(), titles.end(), title), titles.end()) << title;
    // Away from the titles it is the menu bar, not the Dock at the bottom of the screen.
    for (const std::int64_t column : {std::int64_t{700}, std::int64_t{1430}})
        EXPECT_EQ(image->pixel(column, 20), platform::sim::palette::menuBar) << column;
    EXPECT_FALSE(anythingPressed());
}

TEST_F(DemoSceneObservation, APopoverThatMayBeClickedOpenWithOnlyBlankHintsIsRefusedWithoutAPress) {
    DesktopObservationRequest request = notesInspection(false);
    request.target =
        DesktopObservationTargetRequest::menubarPopover({" ", ""}, MenuBarPopoverOpenOptions{" "});
    desktop.clearCallLog();
    // No popover is open on the demo desktop, and no entry names an item to open one with.
    try {
        (void)observe(request);
        ADD_FAILURE() << "observed";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.localizedDescription(),
                  "Desktop observation target was not found: menu bar popover click hint");
    }
    EXPECT_FALSE(anythingPressed());
    EXPECT_NE(::access(shot.c_str(), F_OK), 0) << "a screenshot was written";
    EXPECT_EQ(sources(), std::vector<Source>{});
}

// The status-item scene through the same graph: Control Center's Battery item (status window 320)
// may open a popover window below it.
class StatusItemSceneObservation : public DemoSceneObservation {
protected:
    StatusItemSceneObservation() : DemoSceneObservation(platform::testing::sceneFile("StatusItems.json")) {}

    static constexpr std::uint32_t kBatteryWindow = 320;
    std::int32_t controlCenter() const { return pids.at(2); }
    static platform::sim::Desktop::WindowSpec batteryPopover() {
        return {.title = "Battery", .frame = {1180, 24, 260, 180}, .layer = 101, .chrome = false};
    }
    DesktopObservationRequest popoverObservation(std::optional<MenuBarPopoverOpenOptions> open) const {
        DesktopObservationRequest request = notesInspection(false);
        request.target = DesktopObservationTargetRequest::menubarPopover({"Battery"}, std::move(open));
        return request;
    }
    static MenuBarPopoverOpenOptions openingBattery() {
        MenuBarPopoverOpenOptions options;
        options.clickHint = "Battery";
        options.settleDelayNanoseconds = 200'000'000;
        return options;
    }
    UIAutomationActionResult<DesktopObservationResult>
    observeActionResult(const DesktopObservationRequest& request) {
        const auto observation = std::dynamic_pointer_cast<DesktopObservationActionResultProviding>(
            services->desktopObservation());
        if (!observation)
            throw std::logic_error("the graph's observation service reports no action results");
        return withTestCaptureGate([&] { return observation->observeActionResult(request); });
    }
    std::int64_t batteryClicks() const {
        const auto events = desktop.windowEventLog(kBatteryWindow);
        return std::count_if(events.begin(), events.end(),
                             [](const platform::sim::Desktop::RoutedEvent& event) {
                                 return event.type == platform::cg::EventType::leftMouseDown;
                             });
    }
};

TEST_F(StatusItemSceneObservation, AnOpenPopoverNamedByTheHintsIsCapturedWithoutAClick) {
    const std::uint32_t shown = desktop.openWindow(controlCenter(), batteryPopover());
    const auto result = observeActionResult(popoverObservation(openingBattery()));
    // An observation that was allowed to click and did not reports that nothing changed.
    ASSERT_TRUE(result.outcome);
    EXPECT_EQ(result.outcome->state(), tovik::DesktopActionOutcome::State::confirmedNoChange);
    EXPECT_FALSE(result.outcome->dispatchState().mutationDispatched());
    ASSERT_TRUE(result.payload.capture.metadata.windowInfo());
    EXPECT_EQ(result.payload.capture.metadata.windowInfo()->windowID, shown);
    EXPECT_EQ(result.payload.target.mutationTargetIdentity(), std::nullopt);
    EXPECT_EQ(batteryClicks(), 0);
    expectWindowCapturedThroughTheOwnedLookup(result.payload.capture, 1);
}

TEST_F(StatusItemSceneObservation, AClosedPopoverIsOpenedByOneRoutedBackgroundClickAndCaptured) {
    desktop.setStatusItemPopover(controlCenter(), "batteryItem",
                                 {batteryPopover(), std::chrono::nanoseconds::zero()});
    const auto result = observeActionResult(popoverObservation(openingBattery()));
    EXPECT_EQ(batteryClicks(), 1);
    const auto shown = desktop.statusItemPopoverWindow(controlCenter(), "batteryItem");
    ASSERT_TRUE(shown);
    ASSERT_TRUE(result.payload.capture.metadata.windowInfo());
    EXPECT_EQ(result.payload.capture.metadata.windowInfo()->windowID, *shown);
    ASSERT_TRUE(result.outcome);
    EXPECT_EQ(result.outcome->state(), tovik::DesktopActionOutcome::State::dispatchedUnverified);
    EXPECT_EQ(result.outcome->delivery(),
              (tovik::DesktopActionOutcome::Delivery{
                  tovik::DesktopActionOutcome::Delivery::Mechanism::windowTargetedEvents,
                  tovik::DesktopActionOutcome::Delivery::Mode::background}));
    const auto mutation = result.payload.target.mutationTargetIdentity();
    ASSERT_TRUE(mutation && mutation->windowIdentity);
    EXPECT_EQ(mutation->windowIdentity->windowID, kBatteryWindow);
    expectWindowCapturedThroughTheOwnedLookup(result.payload.capture, 1);
}

TEST_F(StatusItemSceneObservation, APopoverThatNeverOpensFailsTheObservationWithTheClicksOutcome) {
    desktop.setStatusItemPopover(controlCenter(), "batteryItem", {batteryPopover(), std::nullopt});
    try {
        (void)observeActionResult(popoverObservation(openingBattery()));
        ADD_FAILURE() << "observed";
    } catch (const tovik::DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().state(), tovik::DesktopActionOutcome::State::dispatchedUnverified);
        EXPECT_EQ(failure.message(),
                  "Menu-bar popover resolution failed after its background click was dispatched.");
        ASSERT_TRUE(failure.targetReceipt());
        EXPECT_EQ(failure.targetReceipt()->windowID, kBatteryWindow);
    }
    EXPECT_EQ(batteryClicks(), 1);
    EXPECT_NE(::access(shot.c_str(), F_OK), 0) << "a screenshot was written";
    EXPECT_EQ(sources(), std::vector<Source>{});
}

} // namespace
} // namespace zef::desktop
