// The capture the demo host's graph offers: the service graph built as the library's holder
// builds it, on the demo's desktop scene, answers both capture flags and advertises both
// capture tags for the operations the client uses.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureService.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeRuntime.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostCapability.hpp"
#include "ZefDesktop/DemoSceneTesting.hpp"
#include "ZefDesktop/Desktop/Desktop.hpp"

namespace zef::desktop {
namespace {

using tovik::bridge::TovikBridgeHostCapability;
using tovik::bridge::TovikEmbeddedBridgeRuntime;

TEST(DemoHostCaptureFlags, TheGraphCapturesWithoutScreenCaptureKitThroughTheEngineAwareService) {
    platform::sim::Desktop desktop;
    const platform::ScopedBackends backends(desktop.backends());
    platform::sim::Scene::load(testing::demoScenePath()).apply(desktop);
    const platform::testing::TempDir directory;

    // The runtime's configuration and graph as the library's holder makes them.
    TovikEmbeddedBridgeRuntime::Configuration configuration(
        directory.path("demo.sock"), {"TEAM"}, {"app.tovik.zef-desktop-client"}, Desktop::allowedOperations(),
        tovik::bridge::TovikBridgeHostKind::gui, {"backgroundBridgeHost"}, 67108864, 25, 1);
    const auto runtime = TovikEmbeddedBridgeRuntime::make(
        std::move(configuration),
        std::make_shared<tovik::automation::DesktopMutationWatermarkStore>(directory.path()),
        tovik::automation::InMemorySnapshotManager::Options(600, 25, false, true),
        tovik::bridge::TovikEmbeddedBridgeServices::backgroundFirstInputPolicy(),
        std::make_shared<tovik::automation::NoopAutomationFeedbackClient>(),
        TovikEmbeddedBridgeRuntime::bootstrapHost,
        std::make_shared<tovik::automation::DesktopOperationLaneCoordinator>(directory.path(".tovik")));
    const auto& services = runtime->services();
    ASSERT_NE(services, nullptr);
    EXPECT_TRUE(services->supportsClassicCaptureWithoutScreenCaptureKit());
    EXPECT_TRUE(services->supportsDesktopObservationCaptureEngine());
    EXPECT_NE(std::dynamic_pointer_cast<tovik::automation::ScreenCaptureService>(services->screenCapture()),
              nullptr);

    // What its server advertises for the client's operations, the capture tags among them.
    tovik::bridge::TovikBridgeServer::HostCapabilities advertised;
    tovik::bridge::TovikBridgeServer::updateCaptureCapabilities(
        advertised, *services, runtime->configuration().allowedOperations(), true);
    EXPECT_TRUE(
        advertised.contains(std::string(TovikBridgeHostCapability::classicCaptureWithoutScreenCaptureKit)));
    EXPECT_TRUE(advertised.contains(std::string(TovikBridgeHostCapability::desktopObservationCaptureEngine)));
}

} // namespace
} // namespace zef::desktop
