// Typing from end to end inside this process: the server over the embedded service graph on the
// demo desktop, behind a real host listener whose allow-list names the typing operations and the
// modifier click, and a client of it at the newest protocol.

#include <unistd.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/ElementDetection/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/UIAutomationContract/ExactWindowKeyboardTarget.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServedHostClientTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServices.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"

namespace tovik::bridge {
namespace {

using namespace automation;

const std::string kTypingRoadTeam = "TEAMTRUST1";
constexpr std::uint32_t kTypingRoadUntitled = 101;

class EmbeddedTypingRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        notes = pids.at(0);
        viewer = pids.at(1);
        auto parameters = fakes::serverParameters(graph, directory);
        parameters.allowedOperations = {
            TovikBridgeOperation::targetedTypeActions, TovikBridgeOperation::exactWindowTargetedTypeActions,
            TovikBridgeOperation::exactWindowPixelFocusType, TovikBridgeOperation::foregroundModifierClick};
        bridge::testing::probeTheDesktopInPlace(parameters);
        const TovikBridgeServer::Parameters builtIn;
        parameters.processPresenceProvider = builtIn.processPresenceProvider;
        auto served = bridge::testing::serveAndShakeHands(socket, fakes::makeServer(std::move(parameters)),
                                                          kTypingRoadTeam);
        host = std::move(served.host);
        client = std::move(served.client);
    }
    void TearDown() override {
        if (host)
            host->stop();
        // A late read on the shared worker lanes ends before the desktop goes away.
        if (const auto start = SystemIdentityResolver::processStartIdentity(notes))
            ElementDetectionTimeoutRunner::runDetached(notes, start, 30.0, std::nullopt, [] { return true; });
    }

    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir directory;
    const std::string socket = directory.path("bridge.sock");
    std::shared_ptr<TovikEmbeddedBridgeServices> graph = std::make_shared<TovikEmbeddedBridgeServices>(
        std::make_shared<DesktopMutationWatermarkStore>(directory.path("watermarks")),
        InMemorySnapshotManager::Options(600, 25, false, true),
        TovikEmbeddedBridgeServices::backgroundFirstInputPolicy(),
        std::make_shared<NoopAutomationFeedbackClient>());
    std::shared_ptr<TovikBridgeHost> host;
    std::unique_ptr<TovikBridgeClient> client;
    std::int32_t notes = 0;
    std::int32_t viewer = 0;
};

// Notes' "greeting" in a background window, its field pinned as the client observed it: the
// clear and the text land there, and the host signed the outcome for that exact window.
TEST_F(EmbeddedTypingRoadTest, AnAttestedExactWindowTypingRewritesTheFieldAndComesBackSigned) {
    desktop.activate(viewer);
    const WindowMutationIdentity identity =
        *SystemIdentityResolver::windowMutationIdentity(kTypingRoadUntitled);
    const ExactWindowKeyboardTarget target{identity, *identity.capturedBounds,
                                           FocusedElementIdentity{notes, kTypingRoadUntitled, "AXTextField",
                                                                  std::nullopt, std::nullopt,
                                                                  platform::Rect(132, 130, 480, 28)}};

    const auto typed = client->typeActionsWithOutcome({TypeAction::clear(), TypeAction::text("Bye")},
                                                      TypingCadence::fixed(0), std::nullopt, target);

    EXPECT_EQ(desktop.text(notes, "greeting"), "Bye");
    EXPECT_EQ(desktop.frontmostPid(), viewer);
    EXPECT_EQ(typed.payload, (TypeResult{3, 0, 0}));
    ASSERT_TRUE(typed.outcome.has_value());
    EXPECT_EQ(typed.outcome->state(), DesktopActionOutcome::State::confirmedChange);
    const auto receipt = bridge::testing::verifiedSelfHostedReceipt(
        *client, TovikBridgeOperation::exactWindowTargetedTypeActions);
    EXPECT_EQ(receipt.payload.outcome(), std::optional(typed.outcome->projection()));
    const auto receiptTarget = receipt.payload.target();
    ASSERT_TRUE(receiptTarget.has_value());
    const auto* window = receiptTarget->as<TovikBridgeOperationTargetReceipt::Window>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->identity.windowID, std::int64_t{kTypingRoadUntitled});
    EXPECT_EQ(window->identity.ownerProcessIdentifier, notes);
    EXPECT_EQ(window->identity.ownerProcessStartIdentity, identity.ownerProcessStartIdentity);
}

} // namespace
} // namespace tovik::bridge
