// Application menu-item clicks from end to end inside this process: the server over the embedded
// service graph on the demo desktop, behind a real host listener whose allow-list names the
// application lookup, the menu listing and the two menu-item clicks, and a client of it at the
// newest protocol. The presses are the real menu service's, on the simulated Notes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServedHostClientTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServices.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {
namespace {

using namespace automation;
using MenuRoadOutcome = DesktopActionOutcome;

const std::string kMenuRoadTeam = "TEAMTRUST1";
const std::string kMenuRoadBold = "Format > Font > Bold";

class EmbeddedMenuRoadTest : public ::testing::Test {
protected:
    // The demo desktop as its scene file describes it; Notes is its first application.
    static platform::sim::Scene demoScene() {
        auto scene = platform::sim::Scene::load(platform::testing::demoSceneFile());
        EXPECT_EQ(scene.apps.at(0).spec.name, std::optional<std::string>("Notes"));
        return scene;
    }

    // Puts `scene` on the desktop and serves the embedded graph over it.
    void serve(const platform::sim::Scene& scene) {
        notes = scene.apply(desktop).at(0);
        auto parameters = fakes::serverParameters(graph, directory);
        parameters.allowedOperations = {TovikBridgeOperation::findApplication,
                                        TovikBridgeOperation::listMenus, TovikBridgeOperation::clickMenuItem,
                                        TovikBridgeOperation::clickMenuItemByName};
        bridge::testing::probeTheDesktopInPlace(parameters);
        const TovikBridgeServer::Parameters builtIn;
        parameters.processPresenceProvider = builtIn.processPresenceProvider;
        auto served = bridge::testing::serveAndShakeHands(socket, fakes::makeServer(std::move(parameters)),
                                                          kMenuRoadTeam);
        host = std::move(served.host);
        client = std::move(served.client);
    }
    void TearDown() override {
        if (host)
            host->stop();
    }

    // The generation of Notes running now.
    ApplicationProcessIdentity notesGeneration() const {
        const auto start = SystemIdentityResolver::processStartIdentity(notes);
        EXPECT_TRUE(start.has_value());
        return ApplicationProcessIdentity{notes, start.value_or(0)};
    }

    // The accessibility presses Notes was sent since the call log was last cleared, each with
    // the code it answered.
    std::vector<std::int32_t> notesPresses() const {
        std::vector<std::int32_t> results;
        for (const auto& call : desktop.callLog())
            if (call.function == "performAction" && call.pid == notes) {
                EXPECT_EQ(call.detail, "AXPress");
                results.push_back(call.result);
            }
        return results;
    }

    // `clicked` is the three presses of the walk (open Format, open Font, click Bold) in the
    // background, unverified, on `generation`, and the client's receipt for `operation` is the
    // host's signature over that outcome for that generation.
    void expectBoldPressed(const UIAutomationActionResult<>& clicked, TovikBridgeOperation operation,
                           const ApplicationProcessIdentity& generation) const {
        ASSERT_TRUE(clicked.outcome.has_value());
        const MenuRoadOutcome& outcome = *clicked.outcome;
        EXPECT_EQ(outcome.state(), MenuRoadOutcome::State::dispatchedUnverified);
        EXPECT_EQ(outcome.evidence(), MenuRoadOutcome::Evidence::deliveryAccepted);
        EXPECT_EQ(outcome.delivery(), std::optional(MenuRoadOutcome::Delivery{
                                          MenuRoadOutcome::Delivery::Mechanism::accessibilityAction,
                                          MenuRoadOutcome::Delivery::Mode::background}));
        EXPECT_EQ(outcome.dispatchState(),
                  MenuRoadOutcome::DispatchState::dispatched(MenuRoadOutcome::DispatchUnitCount::make(3)));
        ASSERT_TRUE(clicked.targetIdentity.has_value());
        EXPECT_EQ(clicked.targetIdentity->processIdentity(), generation);
        EXPECT_EQ(notesPresses(), (std::vector<std::int32_t>{0, 0, 0}));

        const auto receipt = bridge::testing::verifiedSelfHostedReceipt(*client, operation);
        EXPECT_EQ(receipt.payload.outcome(), std::optional(outcome.projection()));
        const auto target = receipt.payload.target();
        ASSERT_TRUE(target.has_value());
        const auto* process = target->as<TovikBridgeOperationTargetReceipt::Process>();
        ASSERT_NE(process, nullptr);
        EXPECT_EQ(process->identity, generation);
    }

    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir directory;
    const std::string socket = directory.path("bridge.sock");
    std::shared_ptr<TovikEmbeddedBridgeServices> graph = std::make_shared<TovikEmbeddedBridgeServices>(
        std::make_shared<DesktopMutationWatermarkStore>(directory.path("watermarks")),
        InMemorySnapshotManager::Options(600, 25, false, true),
        TovikEmbeddedBridgeServices::backgroundFirstInputPolicy(),
        std::make_shared<NoopAutomationFeedbackClient>(),
        std::make_shared<DesktopOperationLaneCoordinator>(directory.path(".tovik")));
    std::shared_ptr<TovikBridgeHost> host;
    std::unique_ptr<TovikBridgeClient> client;
    std::int32_t notes = 0;
};

// Bold by its path and by its name alone: the client pins Notes' generation, the host's menu
// service walks the menu bar and presses three items, and each click comes back signed for
// that generation. The name finds the one path it lies on and walks exactly that path.
TEST_F(EmbeddedMenuRoadTest, BoldByPathAndByNameIsPressedThroughTheMenuServiceAndComesBackSigned) {
    serve(demoScene());
    const ApplicationProcessIdentity generation = notesGeneration();
    const std::string pinned = "PID:" + std::to_string(notes);

    desktop.clearCallLog();
    const auto byPath = client->clickMenuItemResult(pinned, kMenuRoadBold);
    {
        SCOPED_TRACE("by path");
        expectBoldPressed(byPath, TovikBridgeOperation::clickMenuItem, generation);
    }

    desktop.clearCallLog();
    const auto byName = client->clickMenuItemByNameResult(pinned, "Bold");
    {
        SCOPED_TRACE("by name");
        expectBoldPressed(byName, TovikBridgeOperation::clickMenuItemByName, generation);
    }
}

// Notes quits and comes back under its pid right after the walk has read its Format menu's
// title: the generation the client pinned (and the host checked on arrival) is gone before the
// first press, so the walk refuses without pressing anything. The relaunched Notes is a new
// generation, and the same click against it goes through.
TEST_F(EmbeddedMenuRoadTest, ARelaunchBeforeTheFirstPressRefusesTheClickAndTheNewGenerationIsPressed) {
    auto scene = demoScene();
    auto& notesApp = scene.apps.at(0);
    notesApp.faults.relaunchAfterRead =
        platform::sim::Scene::Faults::RelaunchAfterRead{"formatMenu", "AXTitle", 1};
    serve(scene);
    const ApplicationProcessIdentity before = notesGeneration();
    const std::string pinned = "PID:" + std::to_string(notes);

    desktop.clearCallLog();
    try {
        (void)client->clickMenuItemResult(pinned, kMenuRoadBold);
        ADD_FAILURE() << "the click on a relaunched Notes was not refused";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), "Menu target changed before open submenu 'Format'.");
        EXPECT_EQ(failure.hint(),
                  std::optional<std::string>(
                      "Refresh the application menu and retry against its current process generation."));
        EXPECT_EQ(failure.outcome().state(), MenuRoadOutcome::State::refused);
        EXPECT_EQ(failure.outcome().refusalReason(), MenuRoadOutcome::RefusalReason::targetUnavailable);
        EXPECT_FALSE(failure.outcome().dispatchState().mutationDispatched());
        // The refusal names the generation the click was pinned to.
        EXPECT_EQ(failure.targetReceipt(),
                  std::optional(DesktopActionTargetReceipt{before.processIdentifier,
                                                           before.processStartIdentity, std::nullopt}));
    }
    EXPECT_TRUE(notesPresses().empty());
    const ApplicationProcessIdentity after = notesGeneration();
    ASSERT_NE(after, before);

    desktop.clearCallLog();
    const auto again = client->clickMenuItemResult(pinned, kMenuRoadBold);
    expectBoldPressed(again, TovikBridgeOperation::clickMenuItem, after);
}

} // namespace
} // namespace tovik::bridge
