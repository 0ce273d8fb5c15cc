/*
 * Drives Dock operations the whole way: a client calls a listening host, whose server passes the
 * request to the embedded service graph, which acts on a simulated desktop loaded from a scene
 * file. The fixture builds that chain and completes a handshake before the test body runs. The
 * test then compares what the client is told with the simulated desktop itself.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServedHostClientTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServicesTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"

namespace tovik::bridge {
namespace embedded_dock_road {
namespace {

using namespace automation;
using Outcome = DesktopActionOutcome;

const std::string kDockRoadTeam = "TEAMTRUST1";

// The server over the embedded graph on the Dock scene, behind a real host listener whose
// allow-list names the seven Dock operations, and a client of it at the newest protocol.
class TovikEmbeddedBridgeServicesDockRoadTests : public ::testing::Test {
protected:
    void SetUp() override {
        const auto pids =
            platform::sim::Scene::load(platform::testing::sceneFile("Dock.json")).apply(desktop, root.path());
        // Pairs the process number with its start identity, so a match later means the same
        // running process and not merely the same number. The scene has to give the Dock under 2.
        dock =
            ApplicationProcessIdentity{pids.at(2), *SystemIdentityResolver::processStartIdentity(pids.at(2))};
        auto parameters = fakes::serverParameters(graph, directory);
        parameters.allowedOperations = {
            TovikBridgeOperation::listDockItems,      TovikBridgeOperation::launchDockItem,
            TovikBridgeOperation::rightClickDockItem, TovikBridgeOperation::hideDock,
            TovikBridgeOperation::showDock,           TovikBridgeOperation::isDockHidden,
            TovikBridgeOperation::findDockItem};
        bridge::testing::probeTheDesktopInPlace(parameters);
        server = fakes::makeServer(std::move(parameters));
        host = std::make_shared<TovikBridgeHost>(socket, server, 1 << 20, std::set<std::string>{}, 30, 0, 32,
                                                 directory.path());
        host->startChecked();
        client = bridge::testing::clientOfHostInThisProcess(socket, kDockRoadTeam);
        // Host and client share this process, so the identity presented carries the process's own
        // number, along with the team the client was made with.
        const auto response = client->handshake(
            TovikBridgeClientIdentity{"app.tovik.cli", kDockRoadTeam, ::getpid(), std::nullopt}, std::nullopt,
            TovikBridgeConstants::protocolVersion, 30);
        // A fatal failure in `SetUp` skips the test body, while `TearDown` still runs.
        ASSERT_TRUE(response.operationSessionAttestation.has_value());
    }
    // `host` is null when `SetUp` threw before making it. Stopping here comes before any member is
    // destroyed, so the server, graph and desktop still exist while the host shuts down.
    void TearDown() override {
        if (host)
            host->stop();
    }

    // Declaration order matters from here on: the backends come from `desktop`, the socket path
    // needs `directory`, and the graph reads the installed backends while it is constructed.
    // Destruction runs in reverse, so the graph goes while the simulated backends are still
    // installed.
    platform::testing::TempDir root;
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir directory;
    const std::string socket = directory.path("bridge.sock");
    // Given a coordinator of its own under the temporary directory in place of the default
    // process-wide one, so the test's lanes stay apart from it.
    std::shared_ptr<TovikEmbeddedBridgeServices> graph = std::make_shared<TovikEmbeddedBridgeServices>(
        std::make_shared<DesktopMutationWatermarkStore>(directory.path("watermarks")),
        InMemorySnapshotManager::Options(600, 25, false, true),
        TovikEmbeddedBridgeServices::backgroundFirstInputPolicy(),
        std::make_shared<NoopAutomationFeedbackClient>(),
        std::make_shared<DesktopOperationLaneCoordinator>(directory.path(".tovik")));
    ApplicationProcessIdentity dock;
    std::shared_ptr<TovikBridgeServer> server;
    std::shared_ptr<TovikBridgeHost> host;
    std::unique_ptr<TovikBridgeClient> client;
};

TEST_F(TovikEmbeddedBridgeServicesDockRoadTests, ALaunchNamesTheDockAndTheItemAndAHideIsProvenByReadingBack) {
    const auto launched = client->launchDockItemResult("Viewer");
    ASSERT_TRUE(launched.outcome.has_value());
    // A launch is reported as sent but not proven, in contrast to the hide below, whose effect can
    // be read back and is reported as `confirmedChange`.
    EXPECT_EQ(launched.outcome->state(), Outcome::State::dispatchedUnverified);
    ASSERT_TRUE(launched.targetIdentity.has_value());
    // The target is the Dock's process, which received the action, and not the application
    // launched; the item is named separately by the leaf evidence.
    EXPECT_EQ(launched.targetIdentity->processIdentity(), dock);
    ASSERT_TRUE(launched.selectedLeafEvidence.has_value());
    ASSERT_EQ(launched.selectedLeafEvidence->size(), 1U);
    EXPECT_EQ(launched.selectedLeafEvidence->front().selectedTitle(), "Viewer");
    const auto receipt =
        bridge::testing::verifiedSelfHostedReceipt(*client, TovikBridgeOperation::launchDockItem);
    EXPECT_TRUE(receipt.payload.target().has_value());

    // Establishes the starting state; without it, the true answer after the hide could have been
    // true all along.
    EXPECT_FALSE(client->isDockHidden());
    const auto hidden = client->hideDockResult();
    ASSERT_TRUE(hidden.outcome.has_value());
    EXPECT_EQ(hidden.outcome->state(), Outcome::State::confirmedChange);
    EXPECT_TRUE(client->isDockHidden());
    // Reads the simulated preferences directly, so the hide is checked without relying on the
    // client's own answer.
    EXPECT_EQ(desktop.dockPreferences().autohide, true);

    // Both lookups run after the hide, which shows that items can still be found and listed while
    // the Dock is hidden.
    EXPECT_EQ(client->findDockItem("Mail").title, "Mail");
    EXPECT_EQ(client->listDockItems(false).front().title, "Viewer");
}

} // namespace
} // namespace embedded_dock_road
} // namespace tovik::bridge
