// Typing and the modifier click from end to end inside this process: the server over the embedded service
// graph on the demo desktop, behind a real host listener whose allow-list names the typing operations and the
// modifier click, and a client of it at the newest protocol.

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "Platform/Desktop/EventTapLocation.hpp"
#include "Platform/Desktop/EventType.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Sim/SimDisplays.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowKeyboardTarget.hpp"
#include "TovikAutomationKit/UIAutomationService/ExactWindowSnapshotTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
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
constexpr std::uint32_t kTypingRoadSlider = 201;
constexpr std::uint32_t kTypingRoadScratch = 202;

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
        // A late read on the worker lanes ends before the desktop goes away.
        detachedReads.drain();
    }

    // The client's latest receipt for `operation` is the host's signature over `outcome` for
    // the exact window `window`.
    void expectSignedFor(TovikBridgeOperation operation, const DesktopActionOutcome& outcome,
                         const WindowMutationIdentity& window) const {
        const auto receipt = bridge::testing::verifiedSelfHostedReceipt(*client, operation);
        EXPECT_EQ(receipt.payload.outcome(), std::optional(outcome.projection()));
        const auto target = receipt.payload.target();
        ASSERT_TRUE(target.has_value());
        const auto* signedWindow = target->as<TovikBridgeOperationTargetReceipt::Window>();
        ASSERT_NE(signedWindow, nullptr);
        EXPECT_EQ(signedWindow->identity.windowID, window.windowID);
        EXPECT_EQ(signedWindow->identity.ownerProcessIdentifier, window.ownerProcessIdentifier);
        EXPECT_EQ(signedWindow->identity.ownerProcessStartIdentity, window.ownerProcessStartIdentity);
    }

    // Whether `window` is listed behind `other` on the desktop.
    bool isBehind(std::uint32_t window, std::uint32_t other) const {
        const auto order = desktop.windowsFrontToBack();
        return std::find(order.begin(), order.end(), other) < std::find(order.begin(), order.end(), window);
    }

    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    // The served facade's detached reads never meet a real-clock deadline; every read left behind
    // ends before the desktop goes away.
    automation::testing::HeldDetachedReads detachedReads;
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
    ASSERT_EQ(identity.ownerProcessIdentifier, notes);
    expectSignedFor(TovikBridgeOperation::exactWindowTargetedTypeActions, *typed.outcome, identity);
}

// The application's focused element as the accessibility API reads it.
std::optional<platform::ax::ElementRef> focusedElementOf(std::int32_t pid) {
    const auto read = platform::ax::backend()->copyAttributeValue(platform::ax::ElementRef::application(pid),
                                                                  "AXFocusedUIElement");
    const auto* element = read.value ? read.value->elementValue() : nullptr;
    return element != nullptr ? std::optional(*element) : std::nullopt;
}

// Notes' "Untitled" in front and a snapshot of Viewer's "Scratch": a Command+Shift double click
// into Scratch's text area takes the foreground for Scratch, focuses that area and raises Scratch
// over "Slider", then puts back "Untitled" and the cursor; the host signed the outcome for
// Scratch, the exact window the client pinned.
TEST_F(EmbeddedTypingRoadTest, AnAttestedModifierClickActsInFrontRestoresAndComesBackSigned) {
    const platform::Point cursor{20, 700};
    desktop.displays()->setCursor(cursor);
    const platform::Rect bounds = *desktop.windowFrame(kTypingRoadScratch);
    const WindowMutationIdentity scratch =
        *SystemIdentityResolver::windowMutationIdentity(kTypingRoadScratch);
    const auto store = graph->snapshots();
    const std::string snapshot = store->createSnapshot();
    store->storeDetectionResult(snapshot,
                                automation::testing::exactWindowSnapshot(
                                    snapshot, {"Viewer", "com.example.Viewer", "Scratch", scratch, bounds}));
    const auto scratchText = desktop.element(viewer, "scratchText");
    ASSERT_TRUE(scratchText.has_value());
    ASSERT_NE(focusedElementOf(viewer), scratchText);
    ASSERT_EQ(desktop.frontmostPid(), notes);
    ASSERT_TRUE(isBehind(kTypingRoadScratch, kTypingRoadSlider));

    const auto clicked = client->foregroundModifierClickWithOutcome(
        ForegroundModifierClickRequest{platform::Point{bounds.origin.x + 240, bounds.origin.y + 200},
                                       ClickType::double_,
                                       {PointerModifier::command, PointerModifier::shift},
                                       snapshot,
                                       scratch,
                                       bounds});

    EXPECT_EQ(focusedElementOf(viewer), scratchText);
    ASSERT_FALSE(desktop.windowsFrontToBack().empty());
    EXPECT_EQ(desktop.windowsFrontToBack().front(), kTypingRoadUntitled);
    EXPECT_TRUE(isBehind(kTypingRoadSlider, kTypingRoadScratch));
    std::int64_t mouseDowns = 0;
    for (const auto& posting : desktop.postedEvents())
        mouseDowns += posting.tap == platform::cg::EventTapLocation::hidEventTap &&
                              posting.event.type() == platform::cg::EventType::leftMouseDown
                          ? 1
                          : 0;
    EXPECT_EQ(mouseDowns, 2);
    EXPECT_EQ(clicked.payload.cursorRestoration, SharedDesktopRestorationStatus::restored);
    EXPECT_EQ(clicked.payload.focusRestoration, SharedDesktopRestorationStatus::restored);
    EXPECT_EQ(desktop.frontmostPid(), notes);
    EXPECT_EQ(desktop.displays()->cursor(), cursor);
    ASSERT_TRUE(clicked.outcome.has_value());
    EXPECT_TRUE(clicked.outcome->dispatchState().mutationDispatched());
    ASSERT_EQ(scratch.ownerProcessIdentifier, viewer);
    expectSignedFor(TovikBridgeOperation::foregroundModifierClick, *clicked.outcome, scratch);
}

} // namespace
} // namespace tovik::bridge
