#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServices.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionResultProviding.hpp"
#include "TovikAutomationKit/DialogDiscovery/UnavailableDialogService.hpp"
#include "TovikAutomationKit/Dock/DockServiceActionResultProviding.hpp"
#include "TovikAutomationKit/Menus/MenuService.hpp"
#include "TovikAutomationKit/ScreenCaptureService/EngineAwareScreenCaptureServiceProtocol.hpp"
#include "TovikAutomationKit/UIAutomationContract/ElementActionAutomationServiceProtocol.hpp"
#include "TovikAutomationKit/UIAutomationContract/TargetedClickServiceProtocol.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {
namespace {

using namespace automation;

class TovikEmbeddedBridgeServicesTests : public ::testing::Test {
protected:
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir directory;
    std::shared_ptr<DesktopMutationWatermarkStore> watermarks =
        std::make_shared<DesktopMutationWatermarkStore>(directory.path());
    UIInputPolicy policy = UIInputPolicy(UIInputStrategy::synthOnly, UIInputStrategy::actionOnly, std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, {});
    TovikEmbeddedBridgeServices services{watermarks, InMemorySnapshotManager::Options(600, 25, false, true), policy,
                                         std::make_shared<NoopAutomationFeedbackClient>()};
};

TEST_F(TovikEmbeddedBridgeServicesTests, TheBuiltServicesShareOneApplicationServiceAndKeepWhatTheyWereGiven) {
    const auto applications = std::dynamic_pointer_cast<ApplicationService>(services.applications());
    ASSERT_NE(applications, nullptr);
    const auto windows = std::dynamic_pointer_cast<WindowManagementService>(services.windows());
    ASSERT_NE(windows, nullptr);
    EXPECT_EQ(windows->applicationService(), services.applications());
    const auto menu = std::dynamic_pointer_cast<MenuService>(services.menu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->applicationService(), services.applications());
    EXPECT_NE(std::dynamic_pointer_cast<InMemorySnapshotManager>(services.snapshots()), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<UnavailableDialogService>(services.dialogs()), nullptr);
    EXPECT_NE(services.permissions(), nullptr);
    EXPECT_EQ(services.desktopMutationWatermarkStore(), watermarks);
    EXPECT_EQ(services.inputPolicy(), policy);
    // The same objects on every read.
    EXPECT_EQ(services.snapshots(), services.snapshots());
    EXPECT_EQ(services.automation(), services.automation());
}

TEST_F(TovikEmbeddedBridgeServicesTests, ServicesNotBuiltYetOfferNoCapabilityAndEveryFlagReadsFalse) {
    EXPECT_EQ(std::dynamic_pointer_cast<EngineAwareScreenCaptureServiceProtocol>(services.screenCapture()), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<TargetedClickServiceProtocol>(services.automation()), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<ElementActionAutomationServiceProtocol>(services.automation()), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<DockServiceActionResultProviding>(services.dock()), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<DesktopObservationActionResultProviding>(services.desktopObservation()),
              nullptr);
    EXPECT_FALSE(services.supportsDesktopObservationCaptureEngine());
    EXPECT_FALSE(services.supportsScreenCaptureKitProcessOwnership());
    EXPECT_FALSE(services.supportsClassicCaptureWithoutScreenCaptureKit());
    EXPECT_EQ(services.browserSessionBootstrapProvider(), nullptr);
    EXPECT_EQ(services.screenCapture()->captureTransactionGateOwner(), CaptureTransactionGateOwner::caller);
}

TEST_F(TovikEmbeddedBridgeServicesTests, ServicesNotBuiltYetRefuseEveryRequirementByName) {
    auto capture = services.screenCapture();
    auto automation = services.automation();
    auto dock = services.dock();
    auto observation = services.desktopObservation();
    const auto noSnapshot = std::optional<std::string>();
    const std::vector<std::pair<std::string, std::function<void()>>> calls = {
        {"captureScreen", [&] { capture->captureScreen(std::nullopt); }},
        {"captureWindow", [&] { capture->captureWindow("Notes", std::nullopt); }},
        {"captureWindow", [&] { capture->captureWindow(std::uint32_t{7}); }},
        {"captureFrontmost", [&] { capture->captureFrontmost(); }},
        {"captureArea", [&] { capture->captureArea(platform::Rect{{0, 0}, {10, 10}}); }},
        {"hasScreenRecordingPermission", [&] { capture->hasScreenRecordingPermission(); }},
        {"detectElements", [&] { automation->detectElements({}, noSnapshot, std::nullopt); }},
        {"click", [&] { automation->click(ClickTarget::elementId("B1"), ClickType::single, noSnapshot); }},
        {"type", [&] { automation->type("hi", std::nullopt, false, 0, noSnapshot); }},
        {"typeActions", [&] { automation->typeActions({}, TypingCadence::fixed(5), noSnapshot); }},
        {"hotkey", [&] { automation->hotkey("cmd,a", 50); }},
        {"swipe", [&] { automation->swipe({0, 0}, {5, 5}, 100, 4, MouseMovementProfile::linear()); }},
        {"hasAccessibilityPermission", [&] { automation->hasAccessibilityPermission(); }},
        {"waitForElement", [&] { automation->waitForElement(ClickTarget::query("OK"), 1, noSnapshot); }},
        {"moveMouse", [&] { automation->moveMouse({1, 1}, 100, 4, MouseMovementProfile::linear()); }},
        {"currentMouseLocation", [&] { automation->currentMouseLocation(); }},
        {"getFocusedElement", [&] { automation->getFocusedElement(); }},
        {"inspectAccessibilityTree", [&] { automation->inspectAccessibilityTree(std::nullopt); }},
        {"listDockItems", [&] { dock->listDockItems(true); }},
        {"launchFromDock", [&] { dock->launchFromDockResult("Notes"); }},
        {"addToDock", [&] { dock->addToDock("/Applications/Notes.app", true); }},
        {"removeFromDock", [&] { dock->removeFromDock("Notes"); }},
        {"rightClickDockItem", [&] { dock->rightClickDockItem("Notes", "Quit"); }},
        {"hideDock", [&] { dock->hideDockResult(); }},
        {"showDock", [&] { dock->showDock(); }},
        {"isDockAutoHidden", [&] { dock->isDockAutoHidden(); }},
        {"findDockItem", [&] { dock->findDockItem("Notes"); }},
        {"observe", [&] { observation->observe(DesktopObservationRequest{DesktopObservationTargetRequest::frontmost(), {}, {}, {}, {}}); }},
    };
    for (const auto& [requirement, call] : calls) {
        try {
            call();
            ADD_FAILURE() << requirement << " answered";
        } catch (const TovikError& error) {
            const auto* notImplemented = error.as<TovikError::NotImplemented>();
            ASSERT_NE(notImplemented, nullptr) << requirement << ": " << error.localizedDescription();
            EXPECT_EQ(notImplemented->message, requirement);
            EXPECT_EQ(error.localizedDescription(), "Not implemented: " + requirement);
        }
    }
}

TEST_F(TovikEmbeddedBridgeServicesTests, ARefusalOfAServiceNotBuiltYetReachesTheClientAsAnUnsupportedOperation) {
    try {
        services.dock()->listDockItems(false);
        FAIL() << "answered";
    } catch (...) {
        const auto envelope =
            TovikBridgeServer::bridgeErrorEnvelope(std::current_exception(), TovikBridgeOperation::listDockItems);
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::operationNotSupported);
        EXPECT_EQ(envelope.message(), "Operation listDockItems is not supported: listDockItems");
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
    }
}

TEST_F(TovikEmbeddedBridgeServicesTests, TheServiceOwnsExactlyTheLanesItsOperationDescriptorsGiveIt) {
    std::int64_t owned = 0;
    for (const auto operation : platform::allCases<TovikBridgeOperation>()) {
        const bool byDescriptor = TovikBridgeOperationResultSemantics::operationDescriptor(operation).lane.nativeOwnership ==
                                  TovikBridgeOperationResultSemantics::NativeLaneOwnership::service;
        EXPECT_EQ(services.ownsDesktopOperationLane(operation), byDescriptor) << platform::rawValue(operation);
        owned += byDescriptor ? 1 : 0;
    }
    // The table must give some lanes to services, or the comparison proves nothing.
    EXPECT_GT(owned, 0);
}

TEST(TovikEmbeddedBridgeServicesPolicyTests, TheBackgroundFirstPolicyPrefersElementActions) {
    const auto& policy = TovikEmbeddedBridgeServices::backgroundFirstInputPolicy();
    EXPECT_EQ(&policy, &TovikEmbeddedBridgeServices::backgroundFirstInputPolicy());
    EXPECT_EQ(policy.defaultStrategy(), UIInputStrategy::actionFirst);
    EXPECT_EQ(policy.click, std::nullopt);
    EXPECT_EQ(policy.scroll, std::nullopt);
    EXPECT_EQ(policy.type, std::nullopt);
    EXPECT_EQ(policy.hotkey, std::nullopt);
    EXPECT_EQ(policy.setValue, UIInputStrategy::actionOnly);
    EXPECT_EQ(policy.performAction, UIInputStrategy::actionOnly);
    EXPECT_TRUE(policy.perApp.empty());
    EXPECT_EQ(policy.backgroundTypingDefault(), std::nullopt);
    EXPECT_EQ(policy.backgroundSelectAllDefault(), std::nullopt);
}

} // namespace
} // namespace tovik::bridge
