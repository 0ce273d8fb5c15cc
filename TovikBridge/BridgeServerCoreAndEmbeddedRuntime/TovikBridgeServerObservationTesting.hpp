#pragma once

// What the observation handler tests share: an observation of window 42 of process 812 as a
// consistent provider reports it, fake observation services (plain and action-aware) that
// record what they were asked, and a provider handing them out. Test support only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionResultProviding.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServiceProvidingTesting.hpp"

namespace tovik::bridge::fakes {

inline const platform::Rect kObservedBounds(120, 90, 720, 520);
inline const automation::WindowMutationIdentity kObservedWindow{42, 812, 777, kObservedBounds, false};

// The request the client's inspect command makes of that window, in pixels mode.
inline automation::DesktopObservationRequest observationOfWindow42() {
    automation::DesktopObservationRequest request{
        automation::DesktopObservationTargetRequest::pid(812, automation::WindowSelection::id(42)), {}, {}, {}, {}};
    request.detection.mode = automation::DetectionMode::none;
    return request;
}

// What a consistent provider answers for that request: window 42 of Notes, its pixels inline.
inline automation::DesktopObservationResult observedWindow42(const std::string& pixels = "window pixels") {
    using namespace automation;
    WindowContext context;
    context.applicationProcessId = 812;
    context.windowID = 42;
    context.windowMutationIdentity = kObservedWindow;
    ServiceApplicationInfo application;
    application.processIdentifier = 812;
    application.processStartIdentity = 777;
    application.bundleIdentifier = "com.example.Notes";
    application.name = "Notes";
    ServiceWindowInfo window;
    window.windowID = 42;
    window.title = "Untitled";
    window.bounds = kObservedBounds;
    window.mutationIdentity = kObservedWindow;
    CaptureDiagnostics diagnostics;
    diagnostics.nativeScale = 2;
    diagnostics.outputScale = 1;
    diagnostics.scaleSource = "display";
    diagnostics.finalPixelSize = platform::Size{720, 520};
    diagnostics.engine = "CGWindowList";
    const CaptureMetadata metadata(platform::Size{720, 520}, CaptureMode::window, std::nullopt, application, window,
                                   std::nullopt, platform::Date::fromReferenceDateSeconds(700), diagnostics);
    return DesktopObservationResult{
        ResolvedObservationTarget(ResolvedObservationKind::windowID(42),
                                  ApplicationIdentity{812, 777, "com.example.Notes", "Notes", std::nullopt, std::nullopt,
                                                      std::nullopt, std::nullopt},
                                  WindowIdentity{42, "Untitled", kObservedBounds, 0}, kObservedBounds, context,
                                  std::nullopt, std::vector<SelectorResolutionProof>{}),
        CaptureResult{platform::bytesOf(pixels), std::nullopt, metadata, std::nullopt},
        std::nullopt,
        std::nullopt,
        {},
        {},
        {},
        std::nullopt};
}

// Window 42 of process 812 as the provider names the target it observed.
inline automation::DesktopTargetIdentity observedWindow42Identity() {
    return automation::DesktopTargetIdentity(automation::UIAutomationTarget::ExactWindow(kObservedWindow, kObservedBounds, std::nullopt));
}

// Answers every observation with `result` (or throws `error`) and records the requests.
class PlainObservation : public virtual automation::DesktopObservationServiceProtocol {
public:
    std::vector<automation::DesktopObservationRequest> requests;
    std::function<automation::DesktopObservationResult()> result = [] { return observedWindow42(); };

    automation::DesktopObservationResult observe(const automation::DesktopObservationRequest& request) override {
        requests.push_back(request);
        return result();
    }
};

// The same, reporting `outcome` and `target` with every result.
class ActionAwareObservation final : public PlainObservation, public automation::DesktopObservationActionResultProviding {
public:
    std::optional<DesktopActionOutcome> outcome;
    std::optional<automation::DesktopTargetIdentity> target;

    automation::UIAutomationActionResult<automation::DesktopObservationResult>
    observeActionResult(const automation::DesktopObservationRequest& request) override {
        return automation::UIAutomationActionResult<automation::DesktopObservationResult>(observe(request), outcome,
                                                                                         target);
    }
};

// Hands out the test's observation, capture and snapshot services; the rest are the bare fakes.
class ObservationServices final : public FakeServices {
public:
    ObservationServices() : FakeServices(std::nullopt) {}

    std::shared_ptr<automation::DesktopObservationServiceProtocol> observation;
    std::shared_ptr<automation::ScreenCaptureServiceProtocol> capture;
    std::shared_ptr<automation::SnapshotManagerProtocol> store;
    std::shared_ptr<automation::WindowManagementServiceProtocol> windowService;

    std::shared_ptr<automation::DesktopObservationServiceProtocol> desktopObservation() const override {
        return observation;
    }
    std::shared_ptr<automation::ScreenCaptureServiceProtocol> screenCapture() const override { return capture; }
    std::shared_ptr<automation::SnapshotManagerProtocol> snapshots() const override {
        return store ? store : FakeServices::snapshots();
    }
    std::shared_ptr<automation::WindowManagementServiceProtocol> windows() const override { return windowService; }
};

} // namespace tovik::bridge::fakes
