/*
 * Builds the graph of embedded bridge services over a simulated desktop and checks it at three
 * depths. The first tests cast the graph's protocol pointers back to concrete classes and compare
 * addresses, to show which objects are shared. Others send requests straight to a bridge server's
 * handlers, and the capture test goes through a listening host and a connected client. The
 * fixtures declare the desktop, then the scoped platform backends, then the graph, because the
 * services have to be built while the simulation is installed. Lock files, watermarks and sockets
 * live in temporary directories, so a run does not share them with the host machine.
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServices.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Sim/SimCaptureTestScene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionResultProviding.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"
#include "TovikAutomationKit/Dock/DockError.hpp"
#include "TovikAutomationKit/Dock/DockService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DockServiceActionResultProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/ElementDetectionService/ElementDetectionService.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowDragServiceProtocol.hpp"
#include "TovikAutomationKit/Menus/MenuService.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRService.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationTargetResolver.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/SystemExactWindowMetadataProvider.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/LoggingService.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOperationCoordinator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/EngineAwareScreenCaptureServiceProtocol.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenRecordingPermissionChecker.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CompositeTypeDeliveryServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectElementsRequestTimeoutAdjusting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementActionAutomationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowFocusedElementServiceProtocol.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerLifecycleServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowPixelFocusTypingServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowTargetedClickServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowTargetedKeyboardServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ForegroundModifierClickServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PreparedClipboardGuardedExactWindowHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedClickServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedFocusedElementServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedTypeServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionOutcomeProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationGlobalPointerActionResultProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationObservationActionResultProviding.hpp"
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServedHostClientTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerReadTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServicesTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {
namespace {

using namespace automation;

// Members are constructed in the order they are declared and destroyed in reverse. The graph is
// therefore built after the simulated backends are in place and is gone before they are removed.
// Moving the graph above the backends would build it without the simulation.
class TovikEmbeddedBridgeServicesTests : public ::testing::Test {
protected:
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir directory;
    // Kept as a member, not built inline, because a test compares this pointer with the one the
    // graph hands back.
    std::shared_ptr<DesktopMutationWatermarkStore> watermarks =
        std::make_shared<DesktopMutationWatermarkStore>(directory.path());
    // Differs from backgroundFirstInputPolicy, whose default strategy is actionFirst. A graph that
    // ignored its argument and fell back to that policy would fail the equality checks on
    // inputPolicy.
    UIInputPolicy policy =
        UIInputPolicy(UIInputStrategy::synthOnly, UIInputStrategy::actionOnly, std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt, std::nullopt, {});
    // A coordinator of the test's own, separate from the process-wide one. The lane tests depend
    // on that difference, since a service that reached for the shared coordinator would show
    // another address.
    std::shared_ptr<DesktopOperationLaneCoordinator> lanes =
        std::make_shared<DesktopOperationLaneCoordinator>(directory.path(".tovik"));
    // Held by shared pointer because a test server built from fakes::serverParameters is handed
    // the graph in that form. Tests that need no server use the reference below.
    std::shared_ptr<TovikEmbeddedBridgeServices> shared = std::make_shared<TovikEmbeddedBridgeServices>(
        watermarks, InMemorySnapshotManager::Options(600, 25, false, true), policy,
        std::make_shared<NoopAutomationFeedbackClient>(), lanes);
    // Stays valid for the whole test because the shared pointer above is not reassigned.
    TovikEmbeddedBridgeServices& services = *shared;
};

TEST_F(TovikEmbeddedBridgeServicesTests, TheBuiltServicesShareOneApplicationServiceAndKeepWhatTheyWereGiven) {
    const auto applications = std::dynamic_pointer_cast<ApplicationService>(services.applications());
    // A failed cast gives a null pointer that the next lines dereference. The assertion ends the
    // test here, where an EXPECT would let it run on into a crash. The same pattern follows the
    // other casts whose result is used.
    ASSERT_NE(applications, nullptr);
    const auto windows = std::dynamic_pointer_cast<WindowManagementService>(services.windows());
    ASSERT_NE(windows, nullptr);
    // This compares pointers, not contents. A window service with an application service of its
    // own might behave the same in simple cases, but it would fail here.
    EXPECT_EQ(windows->applicationService(), services.applications());
    const auto menu = std::dynamic_pointer_cast<MenuService>(services.menu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->applicationService(), services.applications());
    EXPECT_NE(std::dynamic_pointer_cast<InMemorySnapshotManager>(services.snapshots()), nullptr);
    const auto dialogs = std::dynamic_pointer_cast<DialogService>(services.dialogs());
    ASSERT_NE(dialogs, nullptr);
    EXPECT_EQ(dialogs->applicationService(), services.applications());
    EXPECT_NE(services.permissions(), nullptr);
    EXPECT_EQ(services.desktopMutationWatermarkStore(), watermarks);
    EXPECT_EQ(services.inputPolicy(), policy);
    // The same objects on every read.
    EXPECT_EQ(services.snapshots(), services.snapshots());
    // Guards against an accessor that builds its service on demand. Two calls would then give two
    // facades, and whatever state the first one held would be missing from the second.
    EXPECT_EQ(services.automation(), services.automation());
    // The facade files its detections in the one snapshot store and logs through the host's
    // logging service.
    const auto facade = std::dynamic_pointer_cast<UIAutomationService>(services.automation());
    ASSERT_NE(facade, nullptr);
    EXPECT_EQ(facade->snapshotManager(), services.snapshots());
    EXPECT_EQ(facade->elementDetectionService()->snapshotManager(), services.snapshots());
    const auto logging = std::dynamic_pointer_cast<LoggingService>(facade->loggingService());
    ASSERT_NE(logging, nullptr);
    EXPECT_EQ(logging->subsystem(), "app.tovik.core");
    EXPECT_EQ(facade->inputPolicy(), policy);
    // The fixture passes no search policy to the graph, so this pins the value the facade ends up
    // with when the caller has no say in it.
    EXPECT_EQ(facade->searchPolicy(), SearchPolicy::balanced);
}

// Every service that takes desktop lanes takes them through the graph's coordinator; a graph
// given none takes the process-wide one.
TEST_F(TovikEmbeddedBridgeServicesTests, EveryServiceTakesItsLanesThroughTheGraphsCoordinator) {
    EXPECT_EQ(services.operationLaneCoordinator(), lanes);
    const auto applications = std::dynamic_pointer_cast<ApplicationService>(services.applications());
    ASSERT_NE(applications, nullptr);
    // The configuration exposes the coordinator as a plain pointer, which does not keep it alive.
    // Its owner has to outlive the application service; here both the fixture and the graph hold a
    // shared pointer to it.
    EXPECT_EQ(applications->configuration().operationLaneCoordinator, lanes.get());
    const auto facade = std::dynamic_pointer_cast<UIAutomationService>(services.automation());
    ASSERT_NE(facade, nullptr);
    // The accessor returns a reference, so the test takes its address. A second coordinator over
    // the same directory would still count as a different object and fail.
    EXPECT_EQ(&facade->operationLaneCoordinator(), lanes.get());
    // The executor is a separate object inside the facade with its own accessor for the
    // coordinator. Checking the facade alone would miss an executor that was built over different
    // lanes.
    EXPECT_EQ(&facade->desktopOperationExecutor()->laneCoordinator(), lanes.get());
    const auto windows = std::dynamic_pointer_cast<WindowManagementService>(services.windows());
    ASSERT_NE(windows, nullptr);
    EXPECT_EQ(&windows->operationLaneCoordinator(), lanes.get());
    const auto menu = std::dynamic_pointer_cast<MenuService>(services.menu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(&menu->operationLaneCoordinator(), lanes.get());
    const auto dock = std::dynamic_pointer_cast<DockService>(services.dock());
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(&dock->operationLaneCoordinator(), lanes.get());
    const auto dialogs = std::dynamic_pointer_cast<DialogService>(services.dialogs());
    ASSERT_NE(dialogs, nullptr);
    EXPECT_EQ(&dialogs->operationLaneCoordinator(), lanes.get());
    const auto observation =
        std::dynamic_pointer_cast<DesktopObservationService>(services.desktopObservation());
    ASSERT_NE(observation, nullptr);
    EXPECT_EQ(&observation->operationLaneCoordinator(), lanes.get());

    // The last constructor argument is left out to reach the fallback. The graph is built just to
    // read its coordinator pointer and runs no operation, so the test takes no lane in the
    // process-wide coordinator.
    const TovikEmbeddedBridgeServices processWide(watermarks,
                                                  InMemorySnapshotManager::Options(600, 25, false, true),
                                                  policy, std::make_shared<NoopAutomationFeedbackClient>());
    EXPECT_EQ(processWide.operationLaneCoordinator().get(), &DesktopOperationLaneCoordinator::shared());
}

TEST_F(TovikEmbeddedBridgeServicesTests,
       TheFacadeIsHeldAsTheBaseProtocolAndTheCapabilityProtocolsItHasServicesFor) {
    // Held as the base protocol, the way a caller receives it. The casts below ask the question a
    // caller would ask: a null result means that the facade does not adopt that capability.
    const std::shared_ptr<UIAutomationServiceProtocol> automation = services.automation();
    EXPECT_NE(std::dynamic_pointer_cast<TargetedClickServiceProtocol>(automation), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ExactWindowTargetedClickServiceProtocol>(automation), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ExactWindowFocusedElementServiceProtocol>(automation), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<UIAutomationActionOutcomeProviding>(automation), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ElementActionAutomationServiceProtocol>(automation), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<TargetedFocusedElementServiceProtocol>(automation), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<TargetedHotkeyServiceProtocol>(automation), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ExactWindowTargetedKeyboardServiceProtocol>(automation), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<PreparedClipboardGuardedExactWindowHotkeyServiceProtocol>(automation),
              nullptr);
    // The facade types: targeted, exact-window (with composite delivery) and pixel-focus typing.
    const auto composite = std::dynamic_pointer_cast<CompositeTypeDeliveryServiceProtocol>(automation);
    // Adopting the protocol is not enough here, because the protocol also has a getter that can
    // answer false. The test therefore needs the pointer itself and asks the getter next.
    ASSERT_NE(composite, nullptr);
    EXPECT_TRUE(composite->supportsExactWindowCompositeTypeDelivery());
    EXPECT_NE(std::dynamic_pointer_cast<TargetedTypeServiceProtocol>(automation), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ExactWindowPixelFocusTypingServiceProtocol>(automation), nullptr);
    const auto modifierClicks = std::dynamic_pointer_cast<ForegroundModifierClickServiceProtocol>(automation);
    // As with composite delivery, the cast shows that the protocol is adopted and the two getters
    // show that it is usable. The second getter covers modifier clicks made under a snapshot
    // lease, for which the server has a tag of its own.
    ASSERT_NE(modifierClicks, nullptr);
    EXPECT_TRUE(modifierClicks->supportsForegroundModifierClick());
    EXPECT_TRUE(modifierClicks->supportsForegroundModifierClickSnapshotLease());
    EXPECT_NE(std::dynamic_pointer_cast<UIAutomationGlobalPointerActionResultProviding>(automation), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ExactWindowHeldPointerLifecycleServiceProtocol>(automation), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ExactWindowDragServiceProtocol>(automation), nullptr);
    // The last two casts must give null. A facade that starts to adopt either protocol fails here,
    // so such a change has to be made together with this list.
    EXPECT_EQ(std::dynamic_pointer_cast<UIAutomationObservationActionResultProviding>(automation), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<DetectElementsRequestTimeoutAdjusting>(automation), nullptr);
}

TEST_F(TovikEmbeddedBridgeServicesTests, TheFacadeAnswersWhatItHasServicesFor) {
    const auto automation = services.automation();
    // The permission is switched on and then off on the same facade. An answer remembered from the
    // first call would pass the first check and fail the second.
    desktop.setAccessibilityTrusted(true);
    EXPECT_TRUE(automation->hasAccessibilityPermission());
    desktop.setAccessibilityTrusted(false);
    EXPECT_FALSE(automation->hasAccessibilityPermission());
    // The pointer is read and moved on the host's desktop; a gesture without steps moves nothing.
    EXPECT_EQ(automation->currentMouseLocation(), desktop.displays()->cursor());
    // This leaves the pointer at a known place, 7, 9, which the refused swipe below is later
    // measured against.
    automation->moveMouse({7, 9}, 0, 1, MouseMovementProfile::linear());
    EXPECT_EQ(automation->currentMouseLocation(), (platform::Point{7, 9}));
    try {
        // The zero is the step count, and it is what gets the swipe refused. The duration of 100
        // and the two different end points are otherwise an ordinary gesture.
        automation->swipe({0, 0}, {5, 5}, 100, 0, MouseMovementProfile::linear());
        ADD_FAILURE() << "swiped";
    } catch (const TovikError& error) {
        EXPECT_EQ(error.localizedDescription(), "Invalid input: Swipe requires at least one step");
    }
    // The pointer is still at 7, 9, and neither at the swipe's start of 0, 0 nor at its end of 5,
    // 5. The step check therefore came before the first movement.
    EXPECT_EQ(desktop.displays()->cursor(), (platform::Point{7, 9}));
    // Nothing runs on this desktop, so there is no application to read.
    for (const auto& read : std::vector<std::function<void()>>{
             [&] { automation->inspectAccessibilityTree(std::nullopt); },
             [&] { automation->detectElements({}, std::nullopt, std::nullopt); }}) {
        // Both calls go through the same check. The detection is given no image bytes, no snapshot
        // and no window context, so like the tree read it has to fall back on the frontmost
        // application, and it fails with the same text.
        try {
            read();
            ADD_FAILURE() << "read";
        } catch (const TovikError& error) {
            EXPECT_EQ(error.localizedDescription(), "No frontmost application");
        }
    }
}

// Runs three passes over one page. Without a receipt the server refuses and nothing is pressed;
// with it the page is pressed and the field is detected; then the facade is called without the
// server and applies its own receipt rule. The first pass has to come first, because the press
// reveals the field for good and would spoil the check that nothing happened.
TEST_F(TovikEmbeddedBridgeServicesTests, AWebContentFocusThroughTheServerPressesTheExactCapturedWindowOnly) {
    // A sign-in page whose email field appears once its web area is pressed.
    platform::sim::Desktop::NodeSpec email{
        .name = "email", .role = "AXTextField", .frame = platform::Rect(20, 60, 300, 24)};
    // While hidden, the field is not returned by an element lookup on the desktop. That makes its
    // presence a plain sign of whether the page was pressed.
    email.hidden = true;
    email.text = "";
    platform::sim::Desktop::NodeSpec page{
        .name = "page", .role = "AXWebArea", .frame = platform::Rect(0, 30, 400, 270)};
    // The simulated page answers a press by revealing the hidden field. Nothing else in this test
    // reveals it.
    page.actions["AXPress"] = {platform::sim::Desktop::Effect::reveal("")};
    // The field is copied into the page, and the page is later copied into the window. Both have
    // to be complete before they are added; a change made to the local variable afterwards would
    // not reach the desktop.
    page.children.push_back(email);
    platform::sim::Desktop::AppSpec app;
    app.name = "Portal";
    app.bundleIdentifier = "com.example.portal";
    app.windows.push_back(platform::sim::Desktop::WindowSpec{
        .name = "w", .title = "Portal", .frame = platform::Rect(0, 30, 400, 300), .children = {page}});
    const std::int32_t pid = desktop.launch(app);
    // Makes the portal the frontmost application, which launching it alone is not relied on to do.
    desktop.activate(pid);
    // The lookup returns an optional. It can be read directly because the window named here
    // belongs to the application launched just above.
    const std::uint32_t windowID = *desktop.windowID(pid, "w");
    const platform::Rect bounds(0, 30, 400, 300);
    WindowContext context;
    context.applicationProcessId = pid;
    context.windowID = windowID;
    context.windowBounds = bounds;
    // The receipt ties the window to one run of its process. A process number can be reused after
    // an exit, but the new process would have another start identity, so number and start identity
    // together tell the two apart. The bounds repeat those of the context, as both describe the
    // same capture.
    context.windowMutationIdentity = automation::WindowMutationIdentity{
        windowID, pid, *automation::SystemIdentityResolver::processStartIdentity(pid), bounds, false};
    // Asks the detection to focus the web content, which is what leads to the press. It also turns
    // a reading request into one that changes the desktop, hence the receipt and the recorded
    // mutation.
    context.shouldFocusWebContent = true;

    platform::testing::TempDir serverDirectory;
    // The server proves the receipt against the live desktop.
    auto parameters = fakes::serverParameters(shared, serverDirectory);
    // These three lookups cover the window's owner, its bounds and the start of its process, the
    // same facts the receipt above carries. They have to be set before the parameters are moved
    // into the server.
    parameters.windowOwnerProcessIdentifierProvider = TovikBridgeServer::defaultWindowOwnerProcessIdentifier;
    parameters.windowBoundsProvider = TovikBridgeServer::defaultWindowBounds;
    parameters.processStartIdentityProvider = TovikBridgeServer::defaultProcessStartIdentity;
    const auto server = fakes::makeServer(std::move(parameters));
    const auto handle = [&](const WindowContext& sent) {
        // Binds attested semantics for the length of this one call and goes straight to the
        // automation handler, with no handshake or connection. An exception from the handler
        // passes through to the test, which the refusal check below relies on.
        return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(true, [&] {
            return server->handleAutomationRequest(TovikBridgeRequest::detectElements(
                TovikBridgeDetectElementsRequest{platform::Bytes{}, std::nullopt, sent}));
        });
    };

    // Without its receipt the attested road refuses before the facade could press anything.
    WindowContext unreceipted = context;
    // The window number, the bounds and the wish to focus stay as they were. The missing receipt
    // is the sole difference from the request that succeeds later.
    unreceipted.windowMutationIdentity = std::nullopt;
    try {
        handle(unreceipted);
        ADD_FAILURE() << "handled";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::invalidRequest);
    }
    // The refusal alone would not show when it happened. The field is still hidden, so the page
    // had not been pressed by then.
    EXPECT_FALSE(desktop.element(pid, "email").has_value());

    const TovikBridgeHandledResponse handled = handle(context);
    const auto* detected = handled.response.as<TovikBridgeResponse::ElementDetection>();
    ASSERT_NE(detected, nullptr);
    // The page has one text field and it starts hidden. Finding exactly one means that the
    // detection read the page after the press had revealed it, not before.
    ASSERT_EQ(detected->value.elements.textFields.size(), 1U);
    EXPECT_EQ(detected->value.metadata.method, "Ulmark");
    EXPECT_EQ(detected->value.metadata.windowContext->windowID, windowID);
    EXPECT_TRUE(desktop.element(pid, "email").has_value());
    ASSERT_TRUE(handled.mutation.has_value());
    // The press was sent, but its effect was not confirmed by the service. The test can see the
    // revealed field, yet the outcome claims no more than the dispatch.
    EXPECT_EQ(handled.mutation->outcome.state(), DesktopActionOutcome::State::dispatchedUnverified);
    const auto* target = handled.mutation->target
                             .as<TovikBridgeHandledResponse::Mutation::TargetDisposition::HandlerResolved>();
    ASSERT_NE(target, nullptr);
    // The handler resolved the target itself, and the result must equal the receipt that was sent:
    // same window, process, start identity and bounds. A recorded mutation that named another
    // window would fail here.
    EXPECT_EQ(target->identity.exactWindow()->identity(), *context.windowMutationIdentity);

    // The facade's own rule on the plain road: a window id needs its receipt.
    try {
        // Calls the facade directly, so the refusal comes from its own check and not from the
        // server's. The error differs too: a stale snapshot here, an invalid request on the
        // attested road.
        services.automation()->detectElements({}, std::nullopt, unreceipted);
        ADD_FAILURE() << "detected";
    } catch (const TovikError& error) {
        EXPECT_EQ(error.as<TovikError::SnapshotStale>()->text,
                  "Exact action-capable detection requires a capture-time process-generation receipt");
    }
}

// The cast to the result-providing protocol matters because callers reach the launch that reports
// an outcome through it; the base protocol pointer alone does not show that it is there.
TEST_F(TovikEmbeddedBridgeServicesTests,
       TheDockIsTheOutcomeBearingServiceOverTheGraphsFeedbackAndSharedLanes) {
    const auto dock = std::dynamic_pointer_cast<DockService>(services.dock());
    ASSERT_NE(dock, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<DockServiceActionResultProviding>(services.dock()), nullptr);
    const auto facade = std::dynamic_pointer_cast<UIAutomationService>(services.automation());
    ASSERT_NE(facade, nullptr);
    // The fixture builds the feedback client inline and keeps no pointer to it. The dock and the
    // facade are therefore compared with each other, which shows that they share one client.
    EXPECT_EQ(dock->feedbackClient(), facade->feedbackClient());
    EXPECT_EQ(&dock->operationLaneCoordinator(), lanes.get());
    EXPECT_TRUE(services.supportsScreenCaptureKitProcessOwnership());
    // This graph has no such provider and answers null, so a caller has to test the pointer before
    // using it.
    EXPECT_EQ(services.browserSessionBootstrapProvider(), nullptr);
}

TEST_F(TovikEmbeddedBridgeServicesTests, TheObservationPipelineRunsOverTheGraphsOwnServicesInTheSharedLanes) {
    const auto observation =
        std::dynamic_pointer_cast<DesktopObservationService>(services.desktopObservation());
    ASSERT_NE(observation, nullptr);
    EXPECT_NE(
        std::dynamic_pointer_cast<DesktopObservationActionResultProviding>(services.desktopObservation()),
        nullptr);
    // The pipeline must capture and detect through the very objects the graph hands out. With
    // instances of its own it would bypass the state those services share, such as the snapshot
    // store behind the facade.
    EXPECT_EQ(observation->screenCapture(), services.screenCapture());
    EXPECT_EQ(observation->automation(), services.automation());
    EXPECT_EQ(&observation->operationLaneCoordinator(), lanes.get());
    const auto resolver = std::dynamic_pointer_cast<ObservationTargetResolver>(observation->targetResolver());
    ASSERT_NE(resolver, nullptr);
    // The menu service can be compared by address because the graph exposes it. The screen service
    // and the metadata provider checked next have no accessor on the graph here, so for them the
    // test settles for the concrete type.
    EXPECT_EQ(resolver->menu(), services.menu());
    EXPECT_NE(std::dynamic_pointer_cast<const ScreenService>(resolver->screens()), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<const SystemExactWindowMetadataProvider>(
                  resolver->exactWindowMetadataProvider()),
              nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<OCRService>(observation->ocrRecognizer()), nullptr);
    EXPECT_NE(observation->outputWriter(), nullptr);
}

TEST_F(TovikEmbeddedBridgeServicesTests, TheCaptureServiceIsTheEngineAwareOneOverTheHostsLoggingAndFeedback) {
    const auto capture = std::dynamic_pointer_cast<ScreenCaptureService>(services.screenCapture());
    ASSERT_NE(capture, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<EngineAwareScreenCaptureServiceProtocol>(services.screenCapture()),
              nullptr);
    EXPECT_TRUE(services.supportsDesktopObservationCaptureEngine());
    EXPECT_TRUE(services.supportsClassicCaptureWithoutScreenCaptureKit());
    // The service leaves the capture transaction gate to whoever calls it. The wrapper used by the
    // capture tests further down passes this same answer on, so the server sees no difference.
    EXPECT_EQ(capture->captureTransactionGateOwner(), CaptureTransactionGateOwner::caller);
    const auto facade = std::dynamic_pointer_cast<UIAutomationService>(services.automation());
    ASSERT_NE(facade, nullptr);
    // The logger is a small value holding a service and a category. The service is compared by
    // address with the facade's, so both write to one log and the category tells the capture lines
    // apart.
    EXPECT_EQ(capture->logger().service, facade->loggingService());
    EXPECT_EQ(capture->logger().category, "ScreenCapture");
    EXPECT_EQ(capture->feedbackClient(), facade->feedbackClient());
    EXPECT_NE(
        std::dynamic_pointer_cast<ScreenRecordingPermissionChecker>(capture->permissionGate().evaluator),
        nullptr);

    // Its live lock probe reads this desktop's session, inside the test's own capture gate.
    desktop.setScreenLocked(true);
    using Gate = ScreenCaptureKitCaptureGate;
    // Both lock files lie in the temporary directory: one for the gate's operation and one for the
    // coordinator's capture. The default coordination would take locks that other processes on the
    // machine may hold.
    const Gate::Coordination coordination{
        directory.path("operation.lock"),
        ScreenCaptureKitOperationCoordinator::make(directory.path("capture.lock"),
                                                   platform::ReadBudgetClock::shared())};
    try {
        // The override lasts for this call. The capture runs on the calling thread, so the binding
        // made here is the one it sees.
        Gate::coordinationOverride().withValue(coordination, [&] { capture->captureScreen(std::nullopt); });
        FAIL() << "captured";
    } catch (const TovikError& error) {
        // The expected text is produced by the same error factory instead of being written out.
        // Wording that the factory adds around the message can change without breaking this test.
        EXPECT_EQ(
            error.localizedDescription(),
            TovikError::captureFailed("Screen capture is unavailable while the macOS GUI session is locked; "
                                      "unlock the active user session and retry.")
                .localizedDescription());
    }
}

TEST_F(TovikEmbeddedBridgeServicesTests, TheEmbeddedFacadeAnswersElementLookups) {
    platform::sim::Desktop::AppSpec app;
    app.name = "Notes";
    platform::sim::Desktop::NodeSpec ok{
        .name = "ok", .role = "AXButton", .title = "OK", .frame = platform::Rect(10, 40, 80, 28)};
    app.windows.push_back(platform::sim::Desktop::WindowSpec{
        .name = "w", .title = "Notes", .frame = platform::Rect(0, 30, 400, 300), .children = {ok}});
    // Launching returns the process number, which is passed on to make the application frontmost.
    // The lookup below names no application, so it depends on that.
    desktop.activate(desktop.launch(app));
    const WaitForElementResult found =
        services.automation()->waitForElement(ClickTarget::query("ok"), 1, std::nullopt);
    ASSERT_TRUE(found.found);
    // The result has an identifier given by the wait, not the simulated node's own name, which is
    // ok. It should not be taken for an element identifier from a stored snapshot.
    EXPECT_EQ(found.element->id, "wait_found");
    // The button's frame is relative to its window, while the result is in desktop coordinates.
    // The window starts at 0, 30 and the button at 10, 40 within it, which gives 10, 70; the size
    // of 80 by 28 is unchanged.
    EXPECT_EQ(found.element->bounds, platform::Rect(10, 70, 80, 28));
}

TEST_F(TovikEmbeddedBridgeServicesTests, OnADesktopWithoutADockEveryItemRequirementAnswersThatNoDockRuns) {
    // The lambdas in the table capture this variable by reference, so it has to stay in scope
    // until the loop has run them.
    auto dock = services.dock();
    const std::string noDock = "Dock not found";
    const std::string notRunning = "Dock application not found or not running.";
    const std::vector<std::tuple<std::string, std::function<void()>, std::string>> calls = {
        {"listDockItems", [&] { dock->listDockItems(true); }, notRunning},
        {"findDockItem", [&] { dock->findDockItem("Notes"); }, notRunning},
        {"launchFromDock", [&] { dock->launchFromDockResult("Notes"); }, noDock},
        {"rightClickDockItem", [&] { dock->rightClickDockItem("Notes", "Quit"); }, noDock},
        // Removal passes the lookup's error on unchanged.
        {"removeFromDock", [&] { dock->removeFromDock("Notes"); }, noDock},
    };
    // A failure inside the loop does not end it, so one run reports on all five calls. The name in
    // the first column goes into the message to show which call went wrong. The two expected texts
    // differ on purpose of the table: listing and finding report the application, the other three
    // the dock.
    for (const auto& [requirement, call, description] : calls) {
        try {
            call();
            ADD_FAILURE() << requirement << " answered";
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.localizedDescription(), description) << requirement;
        }
    }
}

TEST_F(TovikEmbeddedBridgeServicesTests, AMissingDockReachesTheClientAsTheDockEnvelope) {
    // Runs the call and turns the error it throws into the envelope a client would receive for a
    // dock launch. The previous test checks the error's text; this one checks the code and kind a
    // client can branch on.
    const auto envelope = fakes::thrownEnvelope([&] { services.dock()->launchFromDock("Notes"); },
                                                TovikBridgeOperation::launchDockItem);
    EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::notFound);
    EXPECT_EQ(envelope.kind(), TovikBridgeErrorKind::dockNotFound);
    EXPECT_EQ(envelope.message(), "Dock not found");
    // The dock lookup failed before anything was launched, so the envelope tells the client that
    // the operation cannot have taken effect.
    EXPECT_FALSE(envelope.operationMayHaveCompleted());
}

TEST_F(TovikEmbeddedBridgeServicesTests, TheServiceOwnsExactlyTheLanesItsOperationDescriptorsGiveIt) {
    std::int64_t owned = 0;
    // Walks the whole enumeration, so an operation added later is compared as well without a
    // change to this test.
    for (const auto operation : platform::allCases<TovikBridgeOperation>()) {
        // The expected answer comes from the descriptor table, not from a list kept here. If the
        // graph and the table disagree about who takes a lane, this check names the operation.
        const bool byDescriptor =
            TovikBridgeOperationResultSemantics::operationDescriptor(operation).lane.nativeOwnership ==
            TovikBridgeOperationResultSemantics::NativeLaneOwnership::service;
        EXPECT_EQ(services.ownsDesktopOperationLane(operation), byDescriptor)
            << platform::rawValue(operation);
        owned += byDescriptor ? 1 : 0;
    }
    // The table must give some lanes to services, or the comparison proves nothing.
    EXPECT_GT(owned, 0);
}

TEST(TovikEmbeddedBridgeServicesPolicyTests, TheBackgroundFirstPolicyPrefersElementActions) {
    // Bound by reference, not copied, because the next check compares addresses to show that both
    // calls return one object.
    const auto& policy = TovikEmbeddedBridgeServices::backgroundFirstInputPolicy();
    EXPECT_EQ(&policy, &TovikEmbeddedBridgeServices::backgroundFirstInputPolicy());
    EXPECT_EQ(policy.defaultStrategy(), UIInputStrategy::actionFirst);
    // The four input verbs are left unset; they do not hold a copy of the default. Changing the
    // default strategy therefore does not require changing them, whereas setValue and
    // performAction below have an explicit strategy.
    EXPECT_EQ(policy.click, std::nullopt);
    EXPECT_EQ(policy.scroll, std::nullopt);
    EXPECT_EQ(policy.type, std::nullopt);
    EXPECT_EQ(policy.hotkey, std::nullopt);
    EXPECT_EQ(policy.setValue, UIInputStrategy::actionOnly);
    EXPECT_EQ(policy.performAction, UIInputStrategy::actionOnly);
    EXPECT_TRUE(policy.perApp.empty());
    // The background typing defaults are unset too, so a caller gets no value and has to handle
    // that case.
    EXPECT_EQ(policy.backgroundTypingDefault(), std::nullopt);
    EXPECT_EQ(policy.backgroundSelectAllDefault(), std::nullopt);
}

namespace embedded_services_handshake {

// The tags the desktop client's `action` and `inspect` roads check before they send anything.
const std::vector<std::string> kTagsTheClientReliesOn = {"attestedOperationReceipts",
                                                         "desktopActionOutcomeProjection",
                                                         "plannerInventoryTransport",
                                                         "producerBoundSnapshotReferences",
                                                         "targetedClickAccessibilityValueDelivery",
                                                         "setValueResultTargetBinding",
                                                         "processGenerationBoundElementMutations",
                                                         "textSelection",
                                                         "requestPinnedExactWindowScrollReceipt",
                                                         "backgroundCoordinateScroll",
                                                         "exactWindowDrag",
                                                         "desktopObservationInlinePixels",
                                                         "desktopObservationFreshAccessibilityTree"};

// Differs from the first fixture in that its process and code signing backends are the real ones.
// A handshake judges the connecting process, and here that is the test process itself, which the
// simulated desktop knows nothing about.
class TovikEmbeddedBridgeServicesHandshakeTests : public bridge::testing::AuthorityTest {
protected:
    // The graph reads the simulated desktop; the authority checks this process as the peer.
    static platform::Backends graphBackends(const platform::sim::Desktop& desktop) {
        // Starts from the simulation's full set and replaces two entries, so windows, displays and
        // accessibility still come from the simulated desktop.
        auto backends = desktop.backends();
        backends.process = std::make_shared<platform::linux_::ProcessBackend>();
        backends.codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>();
        return backends;
    }

    platform::sim::Desktop desktop;
    // The initializer reads the desktop, so it has to stay below it. The graph in turn has to stay
    // below this scope, to be built on the mixed backends.
    platform::ScopedBackends graphScope{graphBackends(desktop)};
    platform::testing::TempDir directory;
    std::shared_ptr<TovikEmbeddedBridgeServices> graph = std::make_shared<TovikEmbeddedBridgeServices>(
        std::make_shared<DesktopMutationWatermarkStore>(directory.path()),
        InMemorySnapshotManager::Options(600, 25, false, true),
        TovikEmbeddedBridgeServices::backgroundFirstInputPolicy(),
        std::make_shared<NoopAutomationFeedbackClient>(),
        std::make_shared<DesktopOperationLaneCoordinator>(directory.path(".tovik")));
};

// The host's advertisement is computed from the embedded graph's real facade and snapshot store,
// so a capability getter that answers false, or a protocol the facade stops adopting, withdraws a
// tag here before any client finds the operation refused.
TEST_F(TovikEmbeddedBridgeServicesHandshakeTests, AnAttestedHandshakeGrantsEveryTagTheDesktopClientReliesOn) {
    platform::testing::TempDir serverDirectory;
    auto parameters = fakes::serverParameters(graph, serverDirectory);
    // With each operation allowed, a missing tag cannot be put down to the allow-list. It has to
    // come from the graph or from the negotiation.
    for (const auto operation : platform::allCases<TovikBridgeOperation>())
        parameters.allowedOperations.insert(operation);
    // The bundle and team must match the ones the handshake presents further down. A mismatch
    // would test the refusal of a client instead of the tags.
    parameters.allowlistedBundles = {"com.example.agent"};
    parameters.allowlistedTeams = {"TEAM123456"};
    // The lookup goes through the process backend installed by the fixture, so it can find the
    // start of the real test process that acts as the peer.
    parameters.processStartIdentityProvider = automation::SystemIdentityResolver::processStartIdentity;
    const auto server = fakes::makeServer(std::move(parameters));

    // Built once from the graph: every tag but the session's own.
    for (const auto& tag : kTagsTheClientReliesOn) {
        SCOPED_TRACE(tag);
        // The comparison covers both directions. Of the thirteen tags, twelve must be present
        // before any session exists, and attestedOperationReceipts must be absent, because it
        // depends on the session's authority.
        EXPECT_EQ(server->hostCapabilities().contains(tag), tag != "attestedOperationReceipts");
    }

    TovikBridgeHandshake handshake;
    // The same version is used again for the offered capabilities below. Changing one without the
    // other would offer a set of tags that does not belong to the announced protocol.
    handshake.protocolVersion = {1, 43};
    handshake.client.bundleIdentifier = "com.example.agent";
    handshake.client.teamIdentifier = "TEAM123456";
    handshake.operationClientInstanceID = platform::UUID::random();
    handshake.clientCapabilities = TovikBridgeClient::offeredCapabilities({1, 43});
    // The authority is bound just for the handshake call. It is what lets the answer include
    // attestedOperationReceipts, the one tag that the check above found missing from the server's
    // own set.
    const auto authority = make();
    const auto response = TovikBridgeRequestContext::operationReceiptAuthority().withValue(authority, [&] {
        return server->handleHandshake(handshake, bridge::testing::peerOf(bridge::testing::ownProcess()),
                                       PermissionsStatus{true, true, false, true});
    });
    const auto* answered = response.as<TovikBridgeResponse::Handshake>();
    ASSERT_NE(answered, nullptr);
    // The tags are optional in the answer. The assertion separates an answer without a list from a
    // list that lacks one tag.
    ASSERT_TRUE(answered->value.hostCapabilities.has_value());
    const auto& tags = *answered->value.hostCapabilities;
    for (const auto& tag : kTagsTheClientReliesOn) {
        SCOPED_TRACE(tag);
        EXPECT_NE(std::find(tags.begin(), tags.end(), tag), tags.end());
    }
    // The facade types and the host serves typing: with every operation allowed it offers all
    // three typing operations and the composite delivery tag.
    EXPECT_NE(std::find(tags.begin(), tags.end(), "compositeTypeDelivery"), tags.end());
    for (const auto operation :
         {TovikBridgeOperation::targetedTypeActions, TovikBridgeOperation::exactWindowTargetedTypeActions,
          TovikBridgeOperation::exactWindowPixelFocusType}) {
        SCOPED_TRACE(platform::rawValue(operation));
        // A tag and an operation are advertised separately, so the tag found above does not prove
        // that the three operations are offered. The advertised set is asked, not the allow-list
        // that the test filled in itself.
        EXPECT_TRUE(server->allowedOperationsToAdvertise().contains(operation));
    }
    // The facade clicks with held modifiers under the store's mutation leases, which the host
    // serves: the operation and its lease tag are offered.
    EXPECT_NE(std::find(tags.begin(), tags.end(), "foregroundModifierClickSnapshotLease"), tags.end());
    EXPECT_TRUE(
        server->allowedOperationsToAdvertise().contains(TovikBridgeOperation::foregroundModifierClick));
}

} // namespace embedded_services_handshake

namespace embedded_services_capture_road {

const std::string kCaptureRoadTeam = "TEAMTRUST1";
using CaptureRoadGate = ScreenCaptureKitCaptureGate;

// The graph's capture service with the capture gate's coordination and owner claim redirected to
// the test's own for every call: the host serves on threads of its own, which see no binding the
// test makes, and the process-wide lease and lock files are shared with every other process.
class GateBoundCapture final : public ScreenCaptureServiceProtocol {
public:
    using ScreenCaptureServiceProtocol::captureArea;
    using ScreenCaptureServiceProtocol::captureFrontmost;
    using ScreenCaptureServiceProtocol::captureScreen;
    using ScreenCaptureServiceProtocol::captureWindow;

    // The coordination is taken by value and moved in. The wrapper owns it, so it remains usable
    // by calls that arrive long after the constructor's caller has gone.
    GateBoundCapture(std::shared_ptr<ScreenCaptureServiceProtocol> capture,
                     CaptureRoadGate::Coordination coordination)
        : capture_(std::move(capture)), coordination_(std::move(coordination)) {}

    // Passed on unchanged, since the wrapper redirects the gate's locks but does not alter who is
    // responsible for the gate.
    CaptureTransactionGateOwner captureTransactionGateOwner() const override {
        return capture_->captureTransactionGateOwner();
    }
    // Forwards the arguments untouched and differs from the wrapped service just in the bindings
    // around the call. A further capture override has to go through bound as well, or it would use
    // the process-wide lock files.
    CaptureResult captureScreen(std::optional<std::int64_t> displayIndex,
                                CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) override {
        return bound([&] { return capture_->captureScreen(displayIndex, visualizerMode, scale); });
    }
    CaptureResult captureWindow(const std::string& appIdentifier, std::optional<std::int64_t> windowIndex,
                                CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) override {
        return bound(
            [&] { return capture_->captureWindow(appIdentifier, windowIndex, visualizerMode, scale); });
    }
    CaptureResult captureWindow(std::uint32_t windowID, CaptureVisualizerMode visualizerMode,
                                CaptureScalePreference scale) override {
        return bound([&] { return capture_->captureWindow(windowID, visualizerMode, scale); });
    }
    CaptureResult captureFrontmost(CaptureVisualizerMode visualizerMode,
                                   CaptureScalePreference scale) override {
        return bound([&] { return capture_->captureFrontmost(visualizerMode, scale); });
    }
    CaptureResult captureArea(const platform::Rect& rect, CaptureVisualizerMode visualizerMode,
                              CaptureScalePreference scale) override {
        return bound([&] { return capture_->captureArea(rect, visualizerMode, scale); });
    }
    // Asked without the bindings, because it checks a permission and takes no capture through the
    // gate.
    bool hasScreenRecordingPermission() override { return capture_->hasScreenRecordingPermission(); }

private:
    // Wraps a capture in three nested overrides: the coordination, the owner claim and the settle
    // time. They are set anew for each call, on the thread that makes it, because the host calls
    // from threads the test does not control. The result returns through all three layers.
    template <typename F> CaptureResult bound(F capture) {
        // The claim is a callable that the gate runs when it needs an owner. It names this process
        // by its number, so the capture has an owner without going to the process-wide lease.
        const CaptureRoadGate::OwnerClaim claim = [] {
            return CaptureRoadGate::OwnerReceipt{1, static_cast<std::int32_t>(::getpid()), 1, "sha256:x",
                                                 std::nullopt};
        };
        return CaptureRoadGate::coordinationOverride().withValue(coordination_, [&] {
            return CaptureRoadGate::processOwnerClaimOverride().withValue(claim, [&] {
                // Removes the pause that follows a capture. It is the innermost binding, so the
                // capture itself runs with all three in force.
                return CaptureRoadGate::postCaptureSettleOverride().withValue(
                    CaptureRoadGate::SettleTiming::immediate(), capture);
            });
        });
    }

    std::shared_ptr<ScreenCaptureServiceProtocol> capture_;
    CaptureRoadGate::Coordination coordination_;
};

// Every service the graph's own, its capture service bound to the test's gate.
class GateBoundGraph final : public TovikBridgeServiceProviding {
public:
    // The graph pointer is copied and not moved into its member, because the next initializer
    // still reads the parameter. Moving it would leave that initializer with a null pointer.
    GateBoundGraph(std::shared_ptr<TovikEmbeddedBridgeServices> graph,
                   CaptureRoadGate::Coordination coordination)
        : graph_(graph),
          capture_(std::make_shared<GateBoundCapture>(graph->screenCapture(), std::move(coordination))) {}

    std::shared_ptr<PermissionsService> permissions() const override { return graph_->permissions(); }
    // The one service accessor that does not forward to the graph. The server's direct captures
    // take this route and so pass through the bound gate.
    std::shared_ptr<ScreenCaptureServiceProtocol> screenCapture() const override { return capture_; }
    std::shared_ptr<UIAutomationServiceProtocol> automation() const override { return graph_->automation(); }
    std::shared_ptr<WindowManagementServiceProtocol> windows() const override { return graph_->windows(); }
    std::shared_ptr<ApplicationServiceProtocol> applications() const override {
        return graph_->applications();
    }
    std::shared_ptr<MenuServiceProtocol> menu() const override { return graph_->menu(); }
    std::shared_ptr<DockServiceProtocol> dock() const override { return graph_->dock(); }
    std::shared_ptr<DialogServiceProtocol> dialogs() const override { return graph_->dialogs(); }
    std::shared_ptr<SnapshotManagerProtocol> snapshots() const override { return graph_->snapshots(); }
    // The observation service holds the graph's own capture service, not the wrapper. Captures it
    // makes itself therefore do not pass through bound, which matters when a test is added that
    // observes instead of capturing directly.
    std::shared_ptr<DesktopObservationServiceProtocol> desktopObservation() const override {
        return graph_->desktopObservation();
    }
    std::shared_ptr<ClipboardService> clipboard() const override { return graph_->clipboard(); }
    // The capability answers are forwarded along with the services, so the server offers over this
    // wrapper what it would offer over the graph itself.
    bool supportsDesktopObservationCaptureEngine() const override {
        return graph_->supportsDesktopObservationCaptureEngine();
    }
    bool supportsScreenCaptureKitProcessOwnership() const override {
        return graph_->supportsScreenCaptureKitProcessOwnership();
    }
    bool supportsClassicCaptureWithoutScreenCaptureKit() const override {
        return graph_->supportsClassicCaptureWithoutScreenCaptureKit();
    }
    // Lane ownership has to agree with the services behind it. They are the graph's, so the graph
    // answers.
    bool ownsDesktopOperationLane(TovikBridgeOperation operation) const override {
        return graph_->ownsDesktopOperationLane(operation);
    }

private:
    std::shared_ptr<TovikEmbeddedBridgeServices> graph_;
    std::shared_ptr<GateBoundCapture> capture_;
};

// The server over the embedded graph on the capture scene, behind a real host listener whose
// allow-list permits the four capture operations and the observation, and a client of it at the newest
// protocol: each capture travels as an attested operation and comes back with a receipt the client checked
// against its request before it answers.
class TovikEmbeddedBridgeServicesCaptureRoadTests : public ::testing::Test {
protected:
    // The order matters: the allow-list and probes go into the parameters before these are moved,
    // ownership is prepared before the host serves, and the handshake comes last, when the server
    // is ready to answer.
    void SetUp() override {
        auto parameters =
            fakes::serverParameters(std::make_shared<GateBoundGraph>(graph, coordination), directory);
        // The observation too: only a host serving it prepares its ScreenCaptureKit ownership,
        // without which every capture is refused.
        parameters.allowedOperations = {
            TovikBridgeOperation::captureScreen, TovikBridgeOperation::captureWindow,
            TovikBridgeOperation::captureFrontmost, TovikBridgeOperation::captureArea,
            TovikBridgeOperation::desktopObservation};
        // The host's own probes of processes and windows, over the simulated desktop.
        bridge::testing::probeTheDesktopInPlace(parameters);
        server = fakes::makeServer(std::move(parameters));
        // The graph owns ScreenCaptureKit, so captures wait for the ownership preparation, as the
        // embedded runtime runs it before serving.
        server->prepareScreenCaptureKitOwnershipForServing();
        // Starts the listener on the socket and connects a client that has completed its
        // handshake. Both are moved into members so that the connection lasts for the test body.
        auto served = bridge::testing::serveAndShakeHands(socket, server, kCaptureRoadTeam);
        host = std::move(served.host);
        client = std::move(served.client);
    }
    void TearDown() override {
        // The host is still null if the setup stopped early. Otherwise it is stopped explicitly
        // while the server, graph and desktop are alive, because its threads use them.
        if (host)
            host->stop();
    }

    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    // The 2 is the display scale that the captured raster is checked against later. The scene
    // fills the desktop declared above and provides the editor window and its process number.
    platform::sim::testing::CaptureScene scene{desktop, 2};
    platform::testing::TempDir directory;
    // Has to follow the directory it lies in, since it is computed while the fixture is being
    // constructed.
    const std::string socket = directory.path("bridge.sock");
    std::shared_ptr<TovikEmbeddedBridgeServices> graph = std::make_shared<TovikEmbeddedBridgeServices>(
        std::make_shared<DesktopMutationWatermarkStore>(directory.path("watermarks")),
        InMemorySnapshotManager::Options(600, 25, false, true),
        TovikEmbeddedBridgeServices::backgroundFirstInputPolicy(),
        std::make_shared<NoopAutomationFeedbackClient>(),
        std::make_shared<DesktopOperationLaneCoordinator>(directory.path(".tovik")));
    // Lock files in the test's directory and a coordinator on a clock that never moves, so a
    // loaded machine cannot time a ScreenCaptureKit call out.
    const CaptureRoadGate::Coordination coordination{
        directory.path("sckit-operation.lock"),
        ScreenCaptureKitOperationCoordinator::make(directory.path("sckit-capture.lock"),
                                                   std::make_shared<ManualDetectionClock>())};
    // These three stay empty until the setup fills them. Being declared last they are destroyed
    // first, in the order client, host, server, and so before the graph and desktop they work on.
    std::shared_ptr<TovikBridgeServer> server;
    std::shared_ptr<TovikBridgeHost> host;
    std::unique_ptr<TovikBridgeClient> client;
};

// A window captured by its number is the window's own raster at the display's scale, named by
// the receipt the host signed for it.
TEST_F(TovikEmbeddedBridgeServicesCaptureRoadTests,
       AWindowCapturedByIdReturnsTheWindowsPNGWithASignedReceipt) {
    using Scene = platform::sim::testing::CaptureScene;
    // Native scale asks for the display's own pixels. The size and raster checks below depend on
    // it, as a capture at logical scale would be smaller.
    const CaptureResult result = client->captureWindow(scene.editorWindow, CaptureVisualizerMode::none,
                                                       CaptureScalePreference::native);

    const auto image = platform::graphics::decodeImage(result.imageData);
    Scene::expectEditorRaster(image, 2);
    // The size is in pixels: an 800 by 600 point window at scale 2 gives 1600 by 1200. The bounds
    // checked below are the window's frame on the desktop and are not multiplied.
    EXPECT_EQ(result.metadata.size(), platform::Size(1600, 1200));
    ASSERT_TRUE(result.metadata.windowInfo().has_value());
    // The scene has a 32-bit window number and the metadata a 64-bit one. The braces widen it
    // without loss, so both sides of the comparison have the same type.
    EXPECT_EQ(result.metadata.windowInfo()->windowID, std::int64_t{scene.editorWindow});
    EXPECT_EQ(result.metadata.windowInfo()->bounds, Scene::kEditorFrame);
    ASSERT_TRUE(result.metadata.diagnostics().has_value());
    // The automatic engine took the window list.
    EXPECT_EQ(result.metadata.diagnostics()->engine, std::optional<std::string>("CGWindowList"));

    // The client keeps the receipt of its latest operation, so it is read before another request
    // could replace it.
    const auto receipt = client->lastOperationReceipt();
    const auto listener = client->operationAttestation();
    ASSERT_TRUE(receipt.has_value());
    ASSERT_TRUE(listener.has_value());
    // Checked with the public key from the listener's attestation, which ties the receipt to the
    // host this client is connected to. Validation reports a bad signature by throwing.
    EXPECT_NO_THROW(receipt->validateSignature(listener->publicKey));
    // A valid signature shows who signed, not what for. The operation and the target window are
    // therefore compared separately with the request that was made.
    EXPECT_EQ(receipt->payload.operation(), TovikBridgeOperation::captureWindow);
    const auto target = receipt->payload.target();
    ASSERT_TRUE(target.has_value());
    const auto* window = target->as<TovikBridgeOperationTargetReceipt::Window>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->identity.windowID, std::int64_t{scene.editorWindow});
    EXPECT_EQ(window->identity.ownerProcessIdentifier, scene.editorPid);
    EXPECT_EQ(window->identity.capturedBounds, Scene::kEditorFrame);
}

} // namespace embedded_services_capture_road

// Typing through the host over the real facade: the untargeted row types into the frontmost
// application and answers its count; the targeted row types a key to Notes in the background;
// a composite text outside attested semantics is refused before any key.
TEST_F(TovikEmbeddedBridgeServicesTests, TheHostTypesUntargetedAndTargetedAndGatesCompositeTyping) {
    // Applying the scene returns the process numbers of the applications it launched. The first
    // one is the application that holds the greeting field, and reading it with at would throw if
    // the scene had launched none.
    const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
    const std::int32_t notes = pids.at(0);
    // An untargeted request names no process and types into the frontmost application, so this one
    // has to be in front before the first request.
    desktop.activate(notes);
    platform::testing::TempDir serverDirectory;
    const auto server = fakes::makeServer(fakes::serverParameters(shared, serverDirectory));
    // Each to its own handler family, as the dispatch sends it.
    const auto plainly = [&](const TovikBridgeRequest& request) {
        return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(false, [&] {
            return request.payload<TovikBridgeRequest::TargetedTypeActions>()
                       ? server->handleTargetedAutomationRequest(request)
                       : server->handleAutomationRequest(request);
        });
    };

    const auto typed = plainly(TovikBridgeRequest::typeActions(
        TovikBridgeTypeActionsRequest{{TypeAction::text("!")}, TypingCadence::fixed(0), std::nullopt}));
    const auto* count = typed.response.as<TovikBridgeResponse::TypeResult>();
    ASSERT_NE(count, nullptr);
    // One text action with one character. The field check that follows shows that the exclamation
    // mark arrived, and arrived once.
    EXPECT_EQ(count->value, (TypeResult{1, 1, 0}));
    EXPECT_EQ(desktop.text(notes, "greeting"), "Hello world!");

    // Counted before the refused request. Comparing the field's text alone would miss keys that
    // were posted but had no visible effect, so the number of events is compared as well.
    const std::size_t postedBefore = desktop.postedEvents().size();
    try {
        plainly(TovikBridgeRequest::targetedTypeActions(TovikBridgeTargetedTypeActionsRequest{
            {TypeAction::text("?")}, TypingCadence::fixed(0), std::nullopt, notes, std::nullopt}));
        // The handler throws the envelope itself, already in the form that goes to the client, so
        // the test catches that type and not one of the service errors.
        ADD_FAILURE() << "typed";
    } catch (const TovikBridgeErrorEnvelope& refusal) {
        EXPECT_EQ(refusal.errorCode(), TovikBridgeErrorCode::operationNotSupported);
        EXPECT_EQ(refusal.message(),
                  "Truthful composite background typing receipts are not supported by this bridge host");
    }
    EXPECT_EQ(desktop.text(notes, "greeting"), "Hello world!");
    EXPECT_EQ(desktop.postedEvents().size(), postedBefore);

    // A key that needs no composite delivery goes to the process; its outcome is recorded.
    const auto keyed = plainly(TovikBridgeRequest::targetedTypeActions(TovikBridgeTargetedTypeActionsRequest{
        {TypeAction::key(SpecialKey::tab)}, TypingCadence::fixed(0), std::nullopt, notes, std::nullopt}));
    const auto* keys = keyed.response.as<TovikBridgeResponse::TypeResult>();
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->value.keyPresses, 1);
    // The mutation is recorded even outside attested semantics, so the targeted road reports what
    // it did to the desktop in both modes.
    EXPECT_TRUE(keyed.mutation);
}

} // namespace
} // namespace tovik::bridge
