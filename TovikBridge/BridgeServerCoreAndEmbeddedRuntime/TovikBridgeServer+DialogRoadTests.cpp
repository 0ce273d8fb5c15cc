/*
 * Sends dialog requests from a client over a socket to a running host and checks what comes back,
 * including the signed receipt the client keeps for its latest operation. The dialog service is
 * scripted: a test sets its answer, sends a request, then compares the result, the receipt and the
 * service's call list. The handshake is finished before a test body runs, and the loose click sent
 * after it is refused as an attested request. The call list separates a refusal by the server,
 * which leaves no entry, from one by the service, which does.
 */
#include <unistd.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Desktop/Bundle.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServedHostClientTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerDialogTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeSocketIO/PeerProcessTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostAuthentication.hpp"

namespace tovik::bridge {
namespace {

using RoadOutcome = DesktopActionOutcome;
using RoadDelivery = DesktopActionOutcome::Delivery;
using Op = TovikBridgeOperation;

const std::string kDialogRoadTeam = "TEAMTRUST1";

// Holds loose operations as well as exact ones. If the loose click were left out, the test that
// expects the dialog handler's own refusal text could no longer count on reaching that handler.
const std::set<Op> kDialogOperations = {
    Op::dialogFindActive,       Op::dialogClickButton,          Op::backgroundDialogClickButton,
    Op::dialogEnterText,        Op::dialogHandleFile,           Op::dialogDismiss,
    Op::dialogListElements,     Op::targetedDialogListElements, Op::prepareDialogAction,
    Op::exactDialogClickButton, Op::exactDialogDismiss,         Op::exactDialogEnterText,
    Op::exactDialogForceDismiss};

// The server over a scripted dialog service behind a real host listener on a temporary socket,
// whose allow-list names the dialog operations alone. The dialog sheet is a window of this very
// process, which the host's probes report unchanged. Both ends are this process; every request
// is a connection of its own.
class DialogRoadTest : public ::testing::Test {
protected:
    // Runs after the member initializers, so the scripted service already exists, and before
    // SetUp, which builds the server whose capabilities depend on this flag.
    explicit DialogRoadTest(bool systemAlerts = true) { dialogs->systemAlerts = systemAlerts; }

    // Declared first so the backends are in place while the members below are initialised and,
    // since members are destroyed in reverse order, are removed last.
    const platform::ScopedBackends installed{bridge::testing::peerBackends({})};
    platform::testing::TempDir temp;
    std::string path = temp.path("bridge.sock");
    std::shared_ptr<fakes::ScriptedDialogs> dialogs = std::make_shared<fakes::ScriptedDialogs>();
    const platform::Rect sheetBounds{{120, 80}, {640, 480}};
    // Built by a lambda that reads sheetBounds, so that member has to stay above this one. The
    // process start identity sits beside the process number because a number can be reused by a
    // later process.
    const automation::WindowMutationIdentity sheet = [this] {
        automation::WindowMutationIdentity identity;
        identity.windowID = 4242;
        identity.ownerProcessIdentifier = ::getpid();
        identity.ownerProcessStartIdentity =
            *automation::SystemIdentityResolver::processStartIdentity(::getpid());
        identity.capturedBounds = sheetBounds;
        identity.isMinimized = false;
        return identity;
    }();
    const DesktopActionTargetReceipt sheetReceipt{sheet.ownerProcessIdentifier,
                                                  sheet.ownerProcessStartIdentity, 4242};
    std::shared_ptr<TovikBridgeServer> server;
    std::shared_ptr<TovikBridgeHost> host;
    std::unique_ptr<TovikBridgeClient> client;

    // Builds from the inside out: scripted receipt, server, listener, client, handshake. The
    // socket has to be listening before the handshake connects to it.
    void SetUp() override {
        dialogs->prepared = automation::PreparedDialogActionReceipt{
            platform::UUID::random(), automation::DialogPreparedActionKind::clickButton,
            automation::UIAutomationTarget::ExactWindow(sheet, sheetBounds, std::nullopt), std::nullopt,
            std::nullopt};
        auto parameters = fakes::serverParameters(std::make_shared<fakes::DialogServices>(dialogs), temp);
        parameters.allowedOperations = kDialogOperations;
        parameters.processStartIdentityProvider = automation::SystemIdentityResolver::processStartIdentity;
        parameters.windowOwnerProcessIdentifierProvider = [id = sheet.windowID](std::uint32_t windowID) {
            return windowID == id ? std::optional<std::int32_t>(::getpid()) : std::nullopt;
        };
        parameters.windowBoundsProvider = [id = sheet.windowID,
                                           bounds = sheetBounds](std::uint32_t windowID) {
            return windowID == id ? std::optional(bounds) : std::nullopt;
        };
        parameters.permissionStatusEvaluator = [](bool) {
            return automation::PermissionsStatus{true, true, true, true};
        };
        parameters.hostIdentity = TovikBridgeHostIdentity::current(platform::Bundle::main());
        server = fakes::makeServer(std::move(parameters));
        host = std::make_shared<TovikBridgeHost>(path, server, 1 << 20, std::set<std::string>{}, 30, 0, 32, temp.path());
        host->startChecked();

        client = bridge::testing::clientOfHostInThisProcess(path, kDialogRoadTeam);
        const auto response = client->handshake(
            TovikBridgeClientIdentity{"app.tovik.cli", kDialogRoadTeam, ::getpid(), std::nullopt},
            std::nullopt, TovikBridgeConstants::protocolVersion, 30);
        // A failed assertion here ends SetUp, and GoogleTest then skips the test body, so no test
        // runs in a session that lacks either attestation.
        ASSERT_TRUE(response.operationAttestation.has_value());
        ASSERT_TRUE(response.operationSessionAttestation.has_value());
    }
    // Stops the listener while the server, the scripted service and the temporary directory still
    // exist.
    void TearDown() override { host->stop(); }

    // The client's latest receipt, checked against the listener key the handshake installed.
    TovikBridgeOperationReceipt signedReceipt(TovikBridgeOperation operation) const {
        return bridge::testing::verifiedSelfHostedReceipt(*client, operation);
    }

    // Selects by process and window number, with no application name. The returned receipt has
    // crossed the socket, so its encoding and decoding are covered too.
    automation::PreparedDialogActionReceipt prepareSave() {
        return client->prepareDialogAction(automation::DialogActionPreparationRequest(
            automation::DialogTargetSelector(std::nullopt, ::getpid(), 4242),
            automation::DialogPreparedActionKind::clickButton, "Save"));
    }
    // Scripts one confirmed background press on the sheet. Its route is local, which lets a test
    // see the change to the bridge route on the client side.
    void answerPress() {
        dialogs->answer = [this](const std::string&) {
            return automation::DialogActionResult(
                true, DialogActionType::clickButton, {{"button", "Save"}},
                RoadOutcome::confirmedChange(RoadOutcome::Route::local,
                                             RoadDelivery{RoadDelivery::Mechanism::accessibilityAction,
                                                          RoadDelivery::Mode::background},
                                             RoadOutcome::DispatchUnitCount::one()),
                sheetReceipt);
        };
    }
};

// Follows one receipt through prepare, press and a second press. The result must reach the client
// with the state the service gave, while the signed receipt names the sheet from the prepared
// receipt.
TEST_F(DialogRoadTest, APreparedPressComesBackConfirmedWithAReceiptPinnedByTheRequest) {
    ASSERT_TRUE(client->exactDialogInputExecutionEnabled());
    ASSERT_TRUE(client->exactDialogForceDismissExecutionEnabled());
    answerPress();
    const auto receipt = prepareSave();
    EXPECT_EQ(receipt.target.identity(), sheet);

    const auto result = client->performPreparedDialogAction(receipt);
    ASSERT_TRUE(result.outcome.has_value());
    EXPECT_EQ(result.outcome->state(), RoadOutcome::State::confirmedChange);
    // The service reported local; the client sees bridge, because the action reached it through
    // the host.
    EXPECT_EQ(result.outcome->route(), RoadOutcome::Route::bridge);
    const auto signed_ = signedReceipt(Op::exactDialogClickButton);
    EXPECT_EQ(signed_.payload.target(), std::optional(TovikBridgeOperationTargetReceipt::window(sheet)));
    EXPECT_EQ(signed_.payload.outcome(), std::optional(result.outcome->projection()));

    // The host's store refuses a second use.
    EXPECT_THROW((void)client->performPreparedDialogAction(receipt), platform::Error);
    // One prepare and two presses: the second press did reach the service, which is what turned it
    // down. The handler itself keeps no record of used receipts.
    EXPECT_EQ(dialogs->calls(), (std::vector<std::string>{"prepareDialogAction click_button",
                                                          "performPreparedDialogAction click_button",
                                                          "performPreparedDialogAction click_button"}));
}

// Sends the request at a lower level, because performPreparedDialogAction on this receipt goes out
// as a click and would not pair it with the wrong operation.
TEST_F(DialogRoadTest, AClickReceiptSentAsADismissalIsRefusedAndStillServesTheClick) {
    answerPress();
    const auto receipt = prepareSave();
    std::optional<std::string> refusal;
    try {
        (void)client->sendCarryingActionOutcome(TovikBridgeRequest::exactDialogDismiss(receipt), std::nullopt,
                                                true, TovikBridgeOperationReceiptRequirement::required, true);
    } catch (const platform::Error& error) {
        refusal = error.localizedDescription();
    }
    ASSERT_TRUE(refusal.has_value()) << "the dismissal was answered";
    EXPECT_NE(refusal->find("Exact dialog dismiss requires a dismiss receipt"), std::string::npos)
        << *refusal;
    // The same receipt still presses, which shows that the refused dismissal did not use it up.
    EXPECT_EQ(client->performPreparedDialogAction(receipt).outcome->state(),
              RoadOutcome::State::confirmedChange);
    EXPECT_EQ(dialogs->calls(), (std::vector<std::string>{"prepareDialogAction click_button",
                                                          "performPreparedDialogAction click_button"}));
}

TEST_F(DialogRoadTest, SignedExactInputIsTheBackgroundValueWriteNamedByItsResult) {
    // Two units written through the accessibility value in the background is a shape the attested
    // handler accepts: right delivery, count present, and no claim that the change was confirmed.
    const auto written = RoadOutcome::dispatchedUnverified(
        RoadOutcome::Route::local,
        RoadDelivery{RoadDelivery::Mechanism::accessibilityValue, RoadDelivery::Mode::background},
        RoadOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, RoadOutcome::DispatchUnitCount::make(2));
    dialogs->answer = [&](const std::string&) {
        return automation::DialogActionResult(true, DialogActionType::enterText, {{"cursor_updated", "true"}},
                                              written, sheetReceipt, sheet, sheetBounds);
    };
    // The request carries a foreground focus policy, yet the call list below reads background:
    // attestation picks the route, not this policy.
    const automation::DialogInputExecutionRequest input(
        automation::DialogTargetSelector(std::nullopt, ::getpid(), 4242), "report", std::nullopt, false,
        automation::DialogForegroundFocusPolicy{true, 5.0, 2, false, false});

    const auto result = client->exactDialogEnterText(input);
    ASSERT_TRUE(result.outcome.has_value());
    EXPECT_EQ(result.outcome->delivery(), written.delivery());
    EXPECT_EQ(result.outcome->route(), RoadOutcome::Route::bridge);
    EXPECT_EQ(dialogs->calls(), (std::vector<std::string>{"enterText background report"}));
    const auto signed_ = signedReceipt(Op::exactDialogEnterText);
    ASSERT_TRUE(signed_.payload.target().has_value());
    EXPECT_EQ(signed_.payload.outcome(), std::optional(result.outcome->projection()));
}

// The handler refuses the click for its kind alone, so the names OK and Notes are not looked up
// and the call list stays empty.
TEST_F(DialogRoadTest, ALooselyNamedClickIsRefusedInsideTheSessionBeforeTheDialogIsTouched) {
    const auto refused =
        fakes::thrownFailure([&] { (void)client->dialogClickButton("OK", std::nullopt, "Notes", true); });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->outcome().state(), RoadOutcome::State::refused);
    EXPECT_EQ(refused->outcome().refusalReason(), RoadOutcome::RefusalReason::operationUnsupported);
    EXPECT_EQ(refused->message(),
              "Operation dialogClickButton cannot attest an exact dialog target before dispatch.");
    EXPECT_EQ(refused->hint(),
              std::optional<std::string>("Use prepareDialogAction followed by exactDialogClickButton. "
                                         "Protocol 1.28 compatibility remains available without "
                                         "receipt carriage."));
    EXPECT_TRUE(dialogs->calls().empty());
}

class DialogRoadWithoutSystemAlerts : public DialogRoadTest {
protected:
    // Changes the flag in the constructor, since by the time a test body runs the server has
    // already been built from it.
    DialogRoadWithoutSystemAlerts() : DialogRoadTest(false) {}
};

// With an empty selector and no alert capability the server throws a TovikError, and the client
// receives it as an error envelope with the same message.
TEST_F(DialogRoadWithoutSystemAlerts, APrepareNamingNoTargetIsRefusedBeforeTheService) {
    const auto refused = fakes::thrown<TovikBridgeErrorEnvelope>([&] {
        (void)client->prepareDialogAction(automation::DialogActionPreparationRequest(
            automation::DialogTargetSelector(), automation::DialogPreparedActionKind::clickButton, "OK"));
    });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->message(), "System-alert dialog discovery is unavailable on this host");
    EXPECT_TRUE(dialogs->calls().empty());
}

} // namespace
} // namespace tovik::bridge
