#pragma once

// Fake collaborators of the observation service and a rig that wires them with a snapshot store,
// lane files, a capture gate lock and a clock of the test's own. The fixture window is the shared
// one (process 812 started at 777, window 4711 at (100, 200, 800, 600)).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Testing/ImageTesting.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationActionTesting.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"
#include "TovikAutomationKit/AutomationVocabulary/EngineAwareScreenCaptureServiceProtocol.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectElementsRequestTimeoutAdjusting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation::testing {

inline const platform::Date kObservedAt = platform::Date::fromReferenceDateSeconds(800'000'000);

inline platform::Bytes observedPNG() {
    return platform::graphics::encodePNG(*platform::testing::makeSolidImage(8, 6, {10, 20, 30, 255}));
}

inline ServiceApplicationInfo capturedApplication(std::int32_t pid = kPid,
                                                  std::optional<std::uint64_t> start = kStart) {
    ServiceApplicationInfo app;
    app.processIdentifier = pid;
    app.processStartIdentity = start;
    app.name = "Clock";
    app.bundleIdentifier = "com.example.clock";
    return app;
}

inline ServiceWindowInfo capturedWindow(platform::Rect bounds = kWindowBounds,
                                        std::optional<WindowMutationIdentity> identity = windowIdentity(),
                                        std::int64_t windowID = kWindowID) {
    ServiceWindowInfo window;
    window.windowID = windowID;
    window.title = "Clock";
    window.bounds = bounds;
    window.index = 0;
    window.mutationIdentity = std::move(identity);
    return window;
}

// A window capture as the capture service reports it.
inline CaptureResult windowCapture(std::optional<ServiceApplicationInfo> app = capturedApplication(),
                                   std::optional<ServiceWindowInfo> window = capturedWindow(),
                                   CaptureMode mode = CaptureMode::window,
                                   std::optional<CaptureDiagnostics> diagnostics = std::nullopt) {
    return CaptureResult{observedPNG(), std::nullopt,
                         CaptureMetadata(platform::Size{8, 6}, mode, std::nullopt, std::move(app),
                                         std::move(window), std::nullopt, kObservedAt,
                                         std::move(diagnostics)),
                         std::nullopt};
}

// The fixture window resolved as an exact window of its confirmed generation.
inline ResolvedObservationTarget resolvedExactWindow() {
    WindowContext context = windowContext();
    context.applicationName = "Clock";
    context.windowTitle = "Clock";
    return ResolvedObservationTarget(ResolvedObservationKind::windowID(static_cast<std::uint32_t>(kWindowID)),
                                     application(), WindowIdentity{kWindowID, "Clock", kWindowBounds, 0},
                                     kWindowBounds, std::move(context));
}

inline DetectedElement detectedButton(std::string id, std::optional<std::string> label,
                                      platform::Rect bounds) {
    DetectedElement element;
    element.id = std::move(id);
    element.type = ElementType::button;
    element.label = std::move(label);
    element.bounds = bounds;
    element.isEnabled = true;
    return element;
}

// What the fake detection answers: one labelled button unless told otherwise.
inline ElementDetectionResult axResult(
    std::vector<DetectedElement> buttons = {detectedButton("b1", "Save", platform::Rect(120, 220, 60, 20))},
    std::string method = "Ulmark") {
    DetectedElements elements;
    elements.buttons = std::move(buttons);
    const auto count = static_cast<std::int64_t>(elements.all().size());
    WindowContext context = windowContext();
    context.requiresFreshAccessibilityTree = false;
    return ElementDetectionResult{
        "ax-snapshot", "", std::move(elements),
        DetectionMetadata(0.1, count, std::move(method), {}, std::move(context), false)};
}

template <typename E> std::string rawName(E value) {
    return std::string(platform::rawValue(value));
}

// A capture service that records its calls and answers from a script, in the main domain.
template <typename Base> class ScriptedCaptureService : public Base {
public:
    using ScreenCaptureServiceProtocol::captureArea;
    using ScreenCaptureServiceProtocol::captureFrontmost;
    using ScreenCaptureServiceProtocol::captureScreen;
    using ScreenCaptureServiceProtocol::captureWindow;

    CaptureTransactionGateOwner owner = CaptureTransactionGateOwner::caller;
    std::vector<std::string> calls;
    // The answer to the n-th capture (from 0).
    std::function<CaptureResult(std::size_t)> answer = [](std::size_t) { return windowCapture(); };
    // Runs inside every capture, before it answers.
    std::function<void()> during;

    CaptureTransactionGateOwner captureTransactionGateOwner() const override { return owner; }
    CaptureResult captureScreen(std::optional<std::int64_t> displayIndex, CaptureVisualizerMode mode,
                                CaptureScalePreference scale) override {
        return made("screen " + (displayIndex ? platform::text::describe(*displayIndex) : std::string("-")),
                    mode, scale);
    }
    CaptureResult captureWindow(const std::string& appIdentifier, std::optional<std::int64_t> windowIndex,
                                CaptureVisualizerMode mode, CaptureScalePreference scale) override {
        return made("app " + appIdentifier + " " +
                        (windowIndex ? platform::text::describe(*windowIndex) : std::string("-")),
                    mode, scale);
    }
    CaptureResult captureWindow(std::uint32_t windowID, CaptureVisualizerMode mode,
                                CaptureScalePreference scale) override {
        return made("window " + platform::text::describe(windowID), mode, scale);
    }
    CaptureResult captureFrontmost(CaptureVisualizerMode mode, CaptureScalePreference scale) override {
        return made("frontmost", mode, scale);
    }
    CaptureResult captureArea(const platform::Rect& rect, CaptureVisualizerMode mode,
                              CaptureScalePreference scale) override {
        return made("area " + platform::text::describe(rect.minX()) + "," +
                        platform::text::describe(rect.minY()),
                    mode, scale);
    }
    bool hasScreenRecordingPermission() override { return true; }

private:
    CaptureResult made(const std::string& call, CaptureVisualizerMode mode, CaptureScalePreference scale) {
        calls.push_back(call + " " + rawName(mode) + " " + rawName(scale));
        if (during)
            during();
        return answer(captures_++);
    }
    std::size_t captures_ = 0;
};

// The same with a caller-scoped engine order, which it records as a call of its own.
class EngineScopedCaptureService final
    : public ScriptedCaptureService<EngineAwareScreenCaptureServiceProtocol> {
protected:
    void runWithCaptureEngine(CaptureEnginePreference preference,
                              const std::function<void()>& operation) override {
        calls.push_back("engine " + rawName(preference));
        operation();
    }
};

// Detection from a script, recording each context it was asked about and the request time-out.
class ScriptedAutomation final : public DetectElementsRequestTimeoutAdjusting {
public:
    std::vector<std::optional<WindowContext>> contexts;
    std::vector<std::optional<double>> requestTimeouts;
    std::vector<std::optional<std::string>> snapshotIds;
    std::function<ElementDetectionResult()> answer = [] { return axResult(); };

    ElementDetectionResult detectElements(const platform::Bytes&,
                                          const std::optional<std::string>& snapshotId,
                                          const std::optional<WindowContext>& windowContext) override {
        return detected(snapshotId, windowContext, std::nullopt);
    }
    ElementDetectionResult detectElements(const platform::Bytes&,
                                          const std::optional<std::string>& snapshotId,
                                          const std::optional<WindowContext>& windowContext,
                                          double requestTimeoutSec) override {
        return detected(snapshotId, windowContext, requestTimeoutSec);
    }
    void click(const ClickTarget&, ClickType, const std::optional<std::string>&) override { unreached(); }
    void type(const std::string&, const std::optional<std::string>&, bool, std::int64_t,
              const std::optional<std::string>&) override {
        unreached();
    }
    TypeResult typeActions(const std::vector<TypeAction>&, const TypingCadence&,
                           const std::optional<std::string>&) override {
        unreached();
    }
    void scroll(const ScrollRequest&) override { unreached(); }
    void hotkey(const std::string&, std::int64_t) override { unreached(); }
    void swipe(platform::Point, platform::Point, std::int64_t, std::int64_t,
               const MouseMovementProfile&) override {
        unreached();
    }
    bool hasAccessibilityPermission() override { return true; }
    WaitForElementResult waitForElement(const ClickTarget&, double,
                                        const std::optional<std::string>&) override {
        unreached();
    }
    void drag(const DragOperationRequest&) override { unreached(); }
    void moveMouse(platform::Point, std::int64_t, std::int64_t, const MouseMovementProfile&) override {
        unreached();
    }
    std::optional<UIFocusInfo> getFocusedElement() override { return std::nullopt; }
    DetectedElement findElement(const UIElementSearchCriteria&, const std::optional<std::string>&) override {
        unreached();
    }

private:
    [[noreturn]] static void unreached() {
        throw TovikError::invalidInput(std::string("not reached in this test"));
    }
    ElementDetectionResult detected(const std::optional<std::string>& snapshotId,
                                    const std::optional<WindowContext>& windowContext,
                                    std::optional<double> timeout) {
        contexts.push_back(windowContext);
        snapshotIds.push_back(snapshotId);
        requestTimeouts.push_back(timeout);
        return answer();
    }
};

// Resolution from a script: by default the fixture window as an exact window, changing nothing.
class ScriptedResolver final : public ObservationTargetResolving {
public:
    std::int64_t calls = 0;
    std::function<UIAutomationActionResult<ResolvedObservationTarget>()> answer = [] {
        return UIAutomationActionResult<ResolvedObservationTarget>(resolvedExactWindow(), std::nullopt);
    };

    ResolvedObservationTarget resolve(const DesktopObservationTargetRequest& request,
                                      const DesktopStateSnapshot& snapshot) override {
        return resolveActionResult(request, snapshot).payload;
    }
    UIAutomationActionResult<ResolvedObservationTarget>
    resolveActionResult(const DesktopObservationTargetRequest&, const DesktopStateSnapshot&) override {
        ++calls;
        return answer();
    }
};

class ScriptedStateProvider final : public DesktopStateSnapshotProviding {
public:
    std::function<DesktopStateSnapshot()> answer = [] { return DesktopStateSnapshot::empty(kObservedAt); };
    DesktopStateSnapshot snapshot(const DesktopObservationTargetRequest&) override { return answer(); }
};

// Recognition from a script; runs on the coordinator's own tasks, so it keeps its record locked.
class ScriptedRecognizer final : public OCRRecognizing {
public:
    std::function<OCRTextResult()> answer = [] {
        return OCRTextResult{{}, platform::Size{8, 6}, true, false, {}};
    };

    OCRTextResult recognizeText(const platform::Bytes&, double timeoutSeconds) override {
        return recognized("plain", timeoutSeconds);
    }
    OCRTextResult recognizeText(const platform::Bytes&, double timeoutSeconds,
                                OCRRecognitionQuality quality) override {
        return recognized(rawName(quality), timeoutSeconds);
    }
    OCRTextResult recognizeText(const platform::Bytes&, double timeoutSeconds,
                                const std::vector<OCRRecognitionRegion>& regions) override {
        return recognized("regions " + platform::text::describe(static_cast<std::int64_t>(regions.size())),
                          timeoutSeconds);
    }
    // Notes the decoded image each recognition was handed (null for none), then reads as above.
    OCRTextResult recognizeCapturedText(const platform::Bytes& imageData,
                                        const std::shared_ptr<const platform::graphics::Image>& image,
                                        double timeoutSeconds, OCRRecognitionQuality quality) override {
        noteImage(image);
        return OCRRecognizing::recognizeCapturedText(imageData, image, timeoutSeconds, quality);
    }
    OCRTextResult recognizeCapturedText(const platform::Bytes& imageData,
                                        const std::shared_ptr<const platform::graphics::Image>& image,
                                        double timeoutSeconds,
                                        const std::vector<OCRRecognitionRegion>& regions) override {
        noteImage(image);
        return OCRRecognizing::recognizeCapturedText(imageData, image, timeoutSeconds, regions);
    }
    std::vector<std::string> calls() const {
        std::lock_guard guard(lock_);
        return calls_;
    }
    std::vector<std::shared_ptr<const platform::graphics::Image>> images() const {
        std::lock_guard guard(lock_);
        return images_;
    }

private:
    void noteImage(const std::shared_ptr<const platform::graphics::Image>& image) {
        std::lock_guard guard(lock_);
        images_.push_back(image);
    }
    OCRTextResult recognized(const std::string& how, double timeoutSeconds) {
        {
            std::lock_guard guard(lock_);
            calls_.push_back(how + " " + platform::text::describe(timeoutSeconds));
        }
        return answer();
    }
    mutable std::mutex lock_;
    std::vector<std::string> calls_;
    std::vector<std::shared_ptr<const platform::graphics::Image>> images_;
};

// An in-memory store that lets a test watch and steer the calls an observation makes.
class ObservedSnapshotStore final : public SnapshotManagerProtocol {
public:
    explicit ObservedSnapshotStore(std::shared_ptr<InMemorySnapshotManager> inner)
        : inner_(std::move(inner)) {}

    std::shared_ptr<platform::OneShot<std::string>> cleaned = platform::OneShot<std::string>::make();
    // Runs when the output step stores the screenshot.
    std::function<void()> onStoreScreenshot;
    // Runs when a reserved snapshot is published, before older implicit-latest ones go.
    std::function<void()> onPublish;
    // Answers ownership wrongly after publication when set.
    bool losesPublishedSnapshot = false;

    InMemorySnapshotManager& inner() { return *inner_; }

    bool supportsImplicitLatestSnapshotInvalidation() const override { return true; }
    bool copiesScreenshotArtifactsIntoStorage() const override {
        return inner_->copiesScreenshotArtifactsIntoStorage();
    }
    bool supportsAtomicObservationSnapshotPublication() const override { return true; }
    bool supportsSnapshotMutationLeases() const override { return true; }
    bool supportsExplicitSnapshotPublication() const override { return true; }
    bool supportsProducerBoundSnapshotReferences() const override { return true; }
    std::optional<platform::Date> effectiveImplicitLatestInvalidationWatermark() const override {
        return inner_->effectiveImplicitLatestInvalidationWatermark();
    }
    std::string createSnapshot() override { return inner_->createSnapshot(); }
    std::string createSnapshot(platform::Date pendingAt) override {
        return inner_->createSnapshot(pendingAt);
    }
    std::string createExplicitSnapshot() override { return inner_->createExplicitSnapshot(); }
    bool ownsSnapshot(const std::string& snapshotId) override {
        return !(losesPublishedSnapshot && published_) && inner_->ownsSnapshot(snapshotId);
    }
    void storeDetectionResult(const std::string& snapshotId, const ElementDetectionResult& result) override {
        inner_->storeDetectionResult(snapshotId, result);
    }
    std::optional<ElementDetectionResult> getDetectionResult(const std::string& snapshotId) override {
        return inner_->getDetectionResult(snapshotId);
    }
    std::optional<std::string> getMostRecentSnapshot() override { return inner_->getMostRecentSnapshot(); }
    std::optional<std::string> getMostRecentSnapshot(const std::string& applicationBundleId) override {
        return inner_->getMostRecentSnapshot(applicationBundleId);
    }
    std::optional<std::string> invalidateImplicitLatestSnapshot(platform::Date through) override {
        return inner_->invalidateImplicitLatestSnapshot(through);
    }
    std::optional<std::string>
    invalidateImplicitLatestSnapshot(platform::Date through,
                                     const std::optional<std::string>& preserving) override {
        return inner_->invalidateImplicitLatestSnapshot(through, preserving);
    }
    std::optional<std::string>
    invalidateImplicitLatestSnapshot(platform::Date through, const std::optional<std::string>& preserving,
                                     std::optional<platform::Date> preservedAt) override {
        if (onPublish)
            onPublish();
        published_ = true;
        return inner_->invalidateImplicitLatestSnapshot(through, preserving, preservedAt);
    }
    std::vector<SnapshotInfo> listSnapshots() override { return inner_->listSnapshots(); }
    void cleanSnapshot(const std::string& snapshotId) override {
        inner_->cleanSnapshot(snapshotId);
        cleaned->deliverIfFirst(snapshotId);
    }
    std::int64_t cleanSnapshotsOlderThan(std::int64_t days) override {
        return inner_->cleanSnapshotsOlderThan(days);
    }
    std::int64_t cleanAllSnapshots() override { return inner_->cleanAllSnapshots(); }
    std::string getSnapshotStoragePath() const override { return inner_->getSnapshotStoragePath(); }
    void storeScreenshot(const SnapshotScreenshotRequest& request) override {
        if (onStoreScreenshot)
            onStoreScreenshot();
        inner_->storeScreenshot(request);
    }
    void storeObservationSnapshot(const SnapshotObservationPublicationRequest& request) override {
        inner_->storeObservationSnapshot(request);
    }
    void storeAnnotatedScreenshot(const std::string& snapshotId, const std::string& path) override {
        inner_->storeAnnotatedScreenshot(snapshotId, path);
    }
    std::optional<UIElement> getElement(const std::string& snapshotId,
                                        const std::string& elementId) override {
        return inner_->getElement(snapshotId, elementId);
    }
    std::vector<UIElement> findElements(const std::string& snapshotId, const std::string& matching) override {
        return inner_->findElements(snapshotId, matching);
    }
    std::optional<UIAutomationSnapshot> getUIAutomationSnapshot(const std::string& snapshotId) override {
        return inner_->getUIAutomationSnapshot(snapshotId);
    }

private:
    std::shared_ptr<InMemorySnapshotManager> inner_;
    bool published_ = false;
};

// The service over the fakes. Identity lookups read the tables below (any thread); the lanes
// live in a directory of the test's own, as does the capture gate's lock.
class ObservationRig {
public:
    ObservationRig() {
        windows[static_cast<std::uint32_t>(kWindowID)] = windowIdentity();
        processes[kPid] = kStart;
        store = std::make_shared<ObservedSnapshotStore>(std::make_shared<InMemorySnapshotManager>(
            InMemorySnapshotManager::Options(600, 25, false, false), nullptr, &SnapshotReference::generate,
            platform::WallClock::system(), directory.path()));
        writer = std::make_shared<ObservationOutputWriter>(
            store, std::make_shared<ObservationAnnotationRenderer>(false), platform::WallClock::system(),
            directory.path(), directory.path());
    }

    platform::testing::TempDir directory;
    std::shared_ptr<EngineScopedCaptureService> capture = std::make_shared<EngineScopedCaptureService>();
    std::shared_ptr<ScriptedAutomation> automation = std::make_shared<ScriptedAutomation>();
    std::shared_ptr<ScriptedResolver> resolver = std::make_shared<ScriptedResolver>();
    std::shared_ptr<ScriptedStateProvider> state = std::make_shared<ScriptedStateProvider>();
    std::shared_ptr<ScriptedRecognizer> recognizer = std::make_shared<ScriptedRecognizer>();
    std::shared_ptr<ObservedSnapshotStore> store;
    std::shared_ptr<ObservationOutputWriter> writer;
    DesktopOperationLaneCoordinator lanes{directory.path("lanes")};
    std::shared_ptr<ManualDetectionClock> clock = std::make_shared<ManualDetectionClock>();
    std::shared_ptr<OCRExecutionCoordinator> ocr = OCRExecutionCoordinator::make(clock);
    ScreenCaptureKitCaptureGate::Coordination gate{
        directory.path("operation.lock"),
        ScreenCaptureKitOperationCoordinator::make(directory.path("capture.lock"),
                                                   platform::ReadBudgetClock::shared())};

    // Identity tables; `onWindowLookup` may change them on each window lookup.
    std::map<std::uint32_t, WindowMutationIdentity> windows;
    std::map<std::int32_t, std::uint64_t> processes;
    std::function<void(std::int64_t lookup)> onWindowLookup;

    std::shared_ptr<DesktopObservationService>
    service(std::shared_ptr<const ElementDetectionClock> withClock = nullptr) {
        return std::make_shared<DesktopObservationService>(
            capture, automation, resolver, writer, state, recognizer, lanes,
            [this](std::int32_t pid) -> std::optional<std::uint64_t> {
                std::lock_guard guard(lock_);
                const auto found = processes.find(pid);
                return found == processes.end() ? std::nullopt : std::optional<std::uint64_t>(found->second);
            },
            [this](std::uint32_t windowID) -> std::optional<WindowMutationIdentity> {
                std::lock_guard guard(lock_);
                const std::int64_t lookup = windowLookups_++;
                if (onWindowLookup)
                    onWindowLookup(lookup);
                const auto found = windows.find(windowID);
                return found == windows.end() ? std::nullopt
                                              : std::optional<WindowMutationIdentity>(found->second);
            },
            withClock ? withClock : std::shared_ptr<const ElementDetectionClock>(clock), ocr);
    }

    // The whole observation with the test's gate lock in force.
    UIAutomationActionResult<DesktopObservationResult>
    observe(const DesktopObservationRequest& request,
            std::shared_ptr<DesktopObservationService> with = nullptr) {
        const auto observing = with ? std::move(with) : service();
        return ScreenCaptureKitCaptureGate::coordinationOverride().withValue(
            gate, [&] { return observing->observeActionResult(request); });
    }

    // Whether a new descriptor could take the capture gate's lock now.
    bool gateLockIsFree() const {
        const platform::fs::UniqueFd descriptor =
            platform::fs::openLockFile(platform::fs::openDirectory(directory.path()).get(), "operation.lock");
        const bool free = platform::fs::tryLock(descriptor.get(), platform::fs::LockMode::exclusive);
        if (free)
            platform::fs::unlock(descriptor.get());
        return free;
    }

private:
    std::mutex lock_;
    std::int64_t windowLookups_ = 0;
};

// An exact-window request for the fixture window with the given outputs.
inline DesktopObservationRequest windowRequest(bool saveSnapshot = false) {
    DesktopObservationRequest request =
        observationRequest(CaptureFocus::background, DetectionMode::accessibility, false,
                           DesktopObservationTargetRequest::windowID(static_cast<std::uint32_t>(kWindowID)));
    request.output.saveSnapshot = saveSnapshot;
    return request;
}

inline std::vector<std::string> spanNames(const DesktopObservationResult& result) {
    std::vector<std::string> names;
    for (const ObservationSpan& span : result.timings.spans)
        names.push_back(span.name);
    return names;
}

// The description of what `body` throws, or "" when it returns.
template <typename Body> std::string failureOf(Body&& body) {
    try {
        std::forward<Body>(body)();
    } catch (const platform::Error& error) {
        return error.localizedDescription();
    }
    return "";
}

} // namespace tovik::automation::testing
