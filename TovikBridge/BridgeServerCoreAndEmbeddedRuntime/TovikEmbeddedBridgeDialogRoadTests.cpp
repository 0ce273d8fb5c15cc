// A prepared dialog press from end to end inside this process: the real dialog service on the demo
// desktop, with its own store of prepared actions, served behind a real host listener whose
// allow-list names the prepare and the two exact performs, and a client of it at the newest
// protocol. The service's pauses and the store's ages read one manual clock that only those pauses
// move, so a receipt never ages out between two calls however slowly the machine runs them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/DialogLocation/DialogPreparedActionStore.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/Dialogs/DialogServiceTesting.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusManagementService.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServedHostClientTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServiceProvidingTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::bridge {
namespace {

using namespace automation;
using EmbeddedDialogOutcome = DesktopActionOutcome;
using platform::sim::Desktop;

const std::string kEmbeddedDialogTeam = "TEAMTRUST1";
constexpr std::uint32_t kEmbeddedDialogUntitled = 101;

// Moved only by the dialog service's own pauses, on whichever thread serves the request.
class EmbeddedDialogClock {
public:
    platform::ContinuousClock::time_point now() const {
        return platform::ContinuousClock::time_point(std::chrono::nanoseconds(elapsed_.load()));
    }
    void advance(std::chrono::nanoseconds duration) { elapsed_ += duration.count(); }

private:
    std::atomic<std::int64_t> elapsed_{0};
};

// The dialog service given; every other service is the bare fakes'. Like the embedded graph, it
// takes an operation's lane itself wherever the operation's descriptor gives the lane to it.
class EmbeddedDialogServices final : public fakes::FakeServices {
public:
    explicit EmbeddedDialogServices(std::shared_ptr<DialogServiceProtocol> dialogs)
        : FakeServices(std::nullopt), dialogs_(std::move(dialogs)) {}
    std::shared_ptr<DialogServiceProtocol> dialogs() const override { return dialogs_; }
    bool ownsDesktopOperationLane(TovikBridgeOperation operation) const override {
        return TovikBridgeOperationResultSemantics::operationDescriptor(operation).lane.nativeOwnership ==
               TovikBridgeOperationResultSemantics::NativeLaneOwnership::service;
    }

private:
    std::shared_ptr<DialogServiceProtocol> dialogs_;
};

class EmbeddedDialogRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        notes = pids.at(0);
        desktop.activate(notes);
        auto applications = std::make_shared<ApplicationService>(
            std::make_shared<PermissionsService>(), std::make_shared<NoopAutomationFeedbackClient>());
        DialogDiscoveryReaders readers;
        readers.now = [this] { return clock.now(); };
        readers.sleep = [this](std::chrono::nanoseconds duration) { clock.advance(duration); };
        readers.press = [this](const ulmark::Element& element) {
            ++presses;
            return DialogDiscoveryReaders::defaultPress(element);
        };
        FocusManagementService::Timing timing{
            [this] { return clock.now(); },
            [this](std::chrono::nanoseconds duration) { clock.advance(duration); }};
        auto dialogs = automation::testing::makeTestDialogService(
            *lanes, std::move(readers), applications,
            std::make_shared<FocusManagementService>(applications, *lanes, timing),
            std::make_shared<NoopAutomationFeedbackClient>(),
            std::make_shared<DialogPreparedActionStore>(64, 5, [this] { return clock.now(); }));

        auto parameters =
            fakes::serverParameters(std::make_shared<EmbeddedDialogServices>(dialogs), directory);
        parameters.desktopOperationLaneCoordinator = lanes;
        parameters.allowedOperations = {TovikBridgeOperation::prepareDialogAction,
                                        TovikBridgeOperation::exactDialogClickButton,
                                        TovikBridgeOperation::exactDialogDismiss};
        bridge::testing::probeTheDesktopInPlace(parameters);
        const TovikBridgeServer::Parameters builtIn;
        parameters.processPresenceProvider = builtIn.processPresenceProvider;
        auto served = bridge::testing::serveAndShakeHands(socket, fakes::makeServer(std::move(parameters)),
                                                          kEmbeddedDialogTeam);
        host = std::move(served.host);
        client = std::move(served.client);
    }
    void TearDown() override {
        if (host)
            host->stop();
    }

    // A sheet on Notes' "Untitled" whose "Save" closes it and whose "Cancel" does nothing.
    void openSheet() {
        Desktop::WindowSpec spec{.name = "ask", .title = "", .frame = platform::Rect(140, 120, 420, 160)};
        spec.chrome = false;
        Desktop::NodeSpec save{
            .name = "save", .role = "AXButton", .title = "Save", .frame = platform::Rect(10, 80, 80, 24)};
        save.actions["AXPress"] = {Desktop::Effect::closeWindow()};
        Desktop::NodeSpec cancel{.name = "cancel",
                                 .role = "AXButton",
                                 .title = "Cancel",
                                 .frame = platform::Rect(100, 80, 80, 24)};
        cancel.actions["AXPress"] = {
            Desktop::Effect::setAttribute("cancel", "AXValue", platform::Value::string("pressed"))};
        spec.children = {save, cancel};
        sheet = desktop.openSheet(kEmbeddedDialogUntitled, spec);
    }
    bool sheetOpen() const { return desktop.windowFrame(sheet).has_value(); }

    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir directory;
    const std::string socket = directory.path("bridge.sock");
    const std::shared_ptr<DesktopOperationLaneCoordinator> lanes =
        std::make_shared<DesktopOperationLaneCoordinator>(directory.path(".tovik"));
    EmbeddedDialogClock clock;
    std::atomic<std::int64_t> presses{0};
    std::shared_ptr<TovikBridgeHost> host;
    std::unique_ptr<TovikBridgeClient> client;
    std::int32_t notes = 0;
    std::uint32_t sheet = 0;
};

// The receipt the service made travels to the client and back; the press closes the sheet and
// comes back signed for Notes' window. Sent again, under a fresh sheet that could be pressed, the
// same receipt is refused by the host's own store, and nothing is pressed.
TEST_F(EmbeddedDialogRoadTest, APreparedPressIsDoneOnceAndTheHostsStoreRefusesItsReceiptAgain) {
    openSheet();
    const WindowMutationIdentity untitled =
        *SystemIdentityResolver::windowMutationIdentity(kEmbeddedDialogUntitled);
    const PreparedDialogActionReceipt receipt = client->prepareDialogAction(
        DialogActionPreparationRequest(DialogTargetSelector(std::nullopt, notes, kEmbeddedDialogUntitled),
                                       DialogPreparedActionKind::clickButton, "Save"));
    EXPECT_EQ(receipt.kind, DialogPreparedActionKind::clickButton);
    EXPECT_EQ(receipt.target.identity().windowID, kEmbeddedDialogUntitled);
    EXPECT_EQ(receipt.target.identity().ownerProcessIdentifier, notes);
    EXPECT_EQ(presses, 0) << "a prepare presses nothing";
    ASSERT_TRUE(sheetOpen());

    const DialogActionResult pressed = client->performPreparedDialogAction(receipt);
    const EmbeddedDialogOutcome confirmed = EmbeddedDialogOutcome::confirmedChange(
        EmbeddedDialogOutcome::Route::bridge,
        EmbeddedDialogOutcome::Delivery{EmbeddedDialogOutcome::Delivery::Mechanism::accessibilityAction,
                                        EmbeddedDialogOutcome::Delivery::Mode::background},
        EmbeddedDialogOutcome::DispatchUnitCount::one());
    EXPECT_EQ(pressed.outcome, confirmed);
    EXPECT_EQ(pressed.action, DialogActionType::clickButton);
    EXPECT_EQ(pressed.details.at("button"), "Save");
    EXPECT_FALSE(sheetOpen());
    EXPECT_EQ(presses, 1);
    const auto signedPress =
        bridge::testing::verifiedSelfHostedReceipt(*client, TovikBridgeOperation::exactDialogClickButton);
    EXPECT_EQ(signedPress.payload.outcome(), std::optional(confirmed.projection()));
    EXPECT_EQ(signedPress.payload.target(),
              std::optional(TovikBridgeOperationTargetReceipt::window(untitled)));

    openSheet();
    std::optional<DesktopActionFailure> refused;
    try {
        (void)client->performPreparedDialogAction(receipt);
        ADD_FAILURE() << "a receipt pressed twice";
    } catch (const DesktopActionFailure& failure) {
        refused = failure;
    }
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->message(), "Prepared dialog receipt is missing, expired, or already consumed.");
    EXPECT_EQ(refused->hint(), "List the dialog again and prepare a fresh action before retrying.");
    EXPECT_EQ(refused->outcome().state(), EmbeddedDialogOutcome::State::refused);
    EXPECT_EQ(refused->outcome().refusalReason(), EmbeddedDialogOutcome::RefusalReason::targetUnavailable);
    EXPECT_FALSE(refused->outcome().dispatchState().mutationDispatched());
    EXPECT_EQ(presses, 1) << "the refused perform pressed nothing";
    EXPECT_TRUE(sheetOpen());
}

} // namespace
} // namespace tovik::bridge
