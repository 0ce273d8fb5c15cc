// What the host answers for a request it could not carry out before anything was sent: refused,
// nothing sent, safe to ask again, with words that name what was missing and a hint that is true of
// it, never an update of a runtime that is fine.

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikAutomationKit/DialogLocation/DialogError.hpp"
#include "TovikAutomationKit/Dialogs/DialogSheetTesting.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationError.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeDispatchRefusal.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerDialogRequests.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerDialogTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerRoutingTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+ResultContracts.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"

namespace tovik::bridge {
namespace refusal_words_tests {

using Request = TovikBridgeRequest;
using Outcome = DesktopActionOutcome;
using DialogError = automation::DialogError;
namespace Results = TovikBridgeOperationResultSemantics;

const char* const kListTheDialogAgain =
    "List the dialog's elements again (`dialogListElements`) or inspect its window";

// The reply a served request's error becomes, as the host's routing makes it after the handler
// threw: its envelope, in the canonical form of the request's plan.
TovikBridgeErrorEnvelope servedRefusal(const std::exception_ptr& error, const Request& request) {
    const auto plan = Results::requestPlan(request, TovikBridgeRequestPlan::Vocabulary::current);
    return Results::canonicalFailure(TovikBridgeServer::bridgeErrorEnvelope(error, request.operation()), plan,
                                     Results::FailureStage::completionUnknown);
}

void expectRefusedBeforeAnythingWasSent(const TovikBridgeErrorEnvelope& envelope, Outcome::RefusalReason reason) {
    ASSERT_TRUE(envelope.actionOutcome().has_value()) << envelope.message();
    const Outcome& outcome = envelope.actionOutcome()->outcome();
    EXPECT_EQ(outcome.state(), Outcome::State::refused) << envelope.message();
    EXPECT_EQ(outcome.refusalReason(), reason) << envelope.message();
    EXPECT_TRUE(outcome.dispatchState().is<Outcome::DispatchState::None>()) << envelope.message();
    EXPECT_EQ(outcome.retrySafety(), Outcome::RetrySafety::safe) << envelope.message();
    EXPECT_FALSE(envelope.operationMayHaveCompleted()) << envelope.message();
}

// The real dialog service behind the host's dialog handler, on the demo desktop whose Notes shows
// an unsaved-changes sheet with "Don't Save" and "Cancel".
class DialogRefusalWords : public automation::testing::NotesSheetOnTheDemoDesktop {
protected:
    void SetUp() override {
        NotesSheetOnTheDemoDesktop::SetUp();
        openSheet({automation::testing::recordingSheetButton("dontSave", "Don't Save", 10, "Don't Save"),
                   automation::testing::recordingSheetButton("cancel", "Cancel", 100, "Cancel")});
        auto parameters = fakes::serverParameters(std::make_shared<fakes::DialogServices>(service), temp);
        parameters.allowedOperations = fakes::everyOperation();
        server = fakes::makeServer(std::move(parameters));
    }

    // The error the handler threw for `request`, sent on a session without signed receipts.
    std::exception_ptr thrownBy(const Request& request) {
        try {
            (void)TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(
                false, [&] { return handleDialogRequest(*server, request); });
        } catch (...) {
            return std::current_exception();
        }
        ADD_FAILURE() << "served";
        return nullptr;
    }

    std::shared_ptr<TovikBridgeServer> server;
};

// A button no title of the sheet answers is found so while the sheet is read: the press is refused
// before anything is pressed, naming the button asked for and those the sheet offers, with the
// listing that shows them; it was no click that may have landed.
TEST_F(DialogRefusalWords, AButtonTheDialogDoesNotOfferIsRefusedNamingWhatItOffers) {
    for (const auto& request :
         {Request::dialogClickButton(TovikBridgeDialogClickButtonRequest{"Save", std::nullopt, "Notes"}),
          Request::backgroundDialogClickButton(TovikBridgeDialogClickButtonRequest{"Save", std::nullopt, "Notes"})}) {
        SCOPED_TRACE(std::string(platform::rawValue(request.operation())));
        const std::exception_ptr thrown = thrownBy(request);
        const auto* missing = platform::errorAs<DialogError>(thrown);
        ASSERT_NE(missing, nullptr);
        ASSERT_TRUE(missing->is<DialogError::ButtonNotFound>());
        EXPECT_EQ(missing->as<DialogError::ButtonNotFound>()->offeredButtons,
                  (std::vector<std::string>{"Don't Save", "Cancel"}));

        const TovikBridgeErrorEnvelope reply = servedRefusal(thrown, request);
        expectRefusedBeforeAnythingWasSent(reply, Outcome::RefusalReason::targetUnavailable);
        EXPECT_EQ(reply.errorCode(), TovikBridgeErrorCode::notFound);
        EXPECT_EQ(reply.message(),
                  "The dialog has no button 'Save'; it offers 'Don't Save', 'Cancel'. Nothing was pressed.");
        EXPECT_EQ(reply.actionFailureHint(), std::string(kListTheDialogAgain) + ", then click a button it offers.");
        EXPECT_EQ(reply.kind(), TovikBridgeErrorKind::elementNotFound);
        EXPECT_EQ(reply.context(), "Save");
        EXPECT_EQ(pressed(), "nothing");
        EXPECT_EQ(presses(), 0);
    }
}

// Every other case of the dialog service's own errors is met before anything is pressed or typed,
// and is told so; what a save's verification finds after its press stays a change that may have
// landed.
TEST(DialogRefusalWordsOfEachCase, EachDialogErrorMetBeforeAnInputIsARefusalAndAfterItIsNot) {
    const Request click =
        Request::dialogClickButton(TovikBridgeDialogClickButtonRequest{"OK", std::nullopt, std::nullopt});
    struct Row {
        DialogError error;
        std::optional<std::string> message;
        std::optional<std::string> hint;
    };
    const std::string findAgain =
        "Find the dialog again once it is open (`dialogFindActive`) or inspect the window that shows it, then retry.";
    const std::vector<Row> rows = {
        {DialogError::buttonNotFound("OK"), "The dialog has no button 'OK'. Nothing was pressed.",
         std::string(kListTheDialogAgain) + ", then click a button it offers."},
        {DialogError::noActiveDialog(), "No active dialog window found. Nothing was sent.", findAgain},
        {DialogError::dialogNotFound(), "Dialog not found. Nothing was sent.", findAgain},
        {DialogError::noFileDialog(), "No file dialog (Save/Open) found. Nothing was sent.", findAgain},
        {DialogError::fieldNotFound(), "Field not found. Nothing was typed.",
         std::string(kListTheDialogAgain) + ", then name a field it offers."},
        {DialogError::invalidFieldIndex(), "Invalid field index. Nothing was typed.",
         std::string(kListTheDialogAgain) + ", then name a field it offers."},
        {DialogError::noTextFields(), "No text fields found in dialog. Nothing was typed.",
         std::string(kListTheDialogAgain) + ", then name a field it offers."},
        {DialogError::noDismissButton(), "No dismiss button found in dialog. Nothing was pressed.",
         std::string(kListTheDialogAgain) + ", then click the button that closes it by its title."},
        // After the press: not a refusal.
        {DialogError::fileVerificationFailed("/Users/me/a.txt"), std::nullopt, std::nullopt},
        {DialogError::fileSavedToUnexpectedDirectory("/a", "/b", "/b/x.txt"), std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error.localizedDescription());
        const TovikBridgeErrorEnvelope reply = servedRefusal(std::make_exception_ptr(row.error), click);
        if (!row.message) {
            ASSERT_TRUE(reply.actionOutcome().has_value());
            EXPECT_EQ(reply.actionOutcome()->outcome().state(), Outcome::State::indeterminate);
            continue;
        }
        expectRefusedBeforeAnythingWasSent(reply, Outcome::RefusalReason::targetUnavailable);
        EXPECT_EQ(reply.message(), *row.message);
        EXPECT_EQ(reply.actionFailureHint(), row.hint);
    }
}

// An observation of an application that is not there names the application as what is missing,
// so that the reply sends the agent to the applications' listing; a window that is not there, to
// the windows' listing.
TEST(ObservationRefusalWords, AGoneApplicationIsToldAsAnApplicationAndAGoneWindowAsAWindow) {
    using E = automation::DesktopObservationError;
    struct Row {
        E error;
        TovikBridgeErrorKind kind;
    };
    const std::vector<Row> rows = {
        {E::applicationNotFound("pid 4194399"), TovikBridgeErrorKind::appNotFound},
        {E::applicationNotFound("live process generation for PID 4194305"), TovikBridgeErrorKind::appNotFound},
        {E::targetNotFound("window id 999 owned by PID 4194305"), TovikBridgeErrorKind::windowNotFound},
        {E::targetChanged("moved"), TovikBridgeErrorKind::windowNotFound},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error.localizedDescription());
        const auto envelope =
            TovikBridgeServer::bridgeErrorEnvelope(std::make_exception_ptr(row.error), TovikBridgeOperation::desktopObservation);
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::notFound);
        EXPECT_EQ(envelope.kind(), row.kind);
        EXPECT_EQ(envelope.message(), row.error.localizedDescription());
    }
}

// A failure of the host's own, met before anything was sent, keeps the reason peers know it by;
// its hint says what is true of it instead of asking for an update, and a hint of its own stays.
TEST(HostFailureRefusalWords, AnInternalErrorBeforeDispatchSaysNothingChangedAndWhatToDo) {
    const std::string sendAgain = "Nothing was changed: the host failed to carry out the request (the message says "
                                  "what failed). Send it again; if it fails the same way, restart the host.";
    const auto refused = hostRefusalBeforeDispatch(TovikBridgeErrorCode::internalError, "The store failed");
    expectRefusedBeforeAnythingWasSent(refused, Outcome::RefusalReason::runtimeIncompatible);
    EXPECT_EQ(refused.actionFailureHint(), sendAgain);
    // A request's own mistake carries no such words.
    EXPECT_EQ(hostRefusalBeforeDispatch(TovikBridgeErrorCode::invalidRequest, "Bad").actionFailureHint(),
              std::nullopt);

    const Request listing = fakes::sampleRequest("listWindows");
    const auto read = Results::requestPlan(listing, TovikBridgeRequestPlan::Vocabulary::current);
    ASSERT_FALSE(read.isMutating());
    const auto readFailure = TovikBridgeServer::targetlessReadOnlyFailureEnvelope(
        TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, "The listing failed"), read);
    expectRefusedBeforeAnythingWasSent(readFailure, Outcome::RefusalReason::runtimeIncompatible);
    EXPECT_EQ(readFailure.message(), "The listing failed");
    EXPECT_EQ(readFailure.actionFailureHint(), sendAgain);
}

// A capture its host cannot yet tell the ownership of is refused before anything is captured,
// with words true of that check: nothing for the agent to update.
struct CaptureOwnershipRefusalWords : bridge::testing::AuthorityTest {
    std::shared_ptr<fakes::FakeServices> services = [] {
        auto made = std::make_shared<fakes::FakeServices>(std::nullopt);
        made->screenCaptureKitOwnership = true;
        return made;
    }();
    std::shared_ptr<TovikBridgeServer> server = [this] {
        auto parameters = fakes::serverParameters(services, temp);
        parameters.allowedOperations = {TovikBridgeOperation::captureScreen};
        parameters.permissionStatusEvaluator = [](bool) { return automation::PermissionsStatus{true, true, true, true}; };
        return fakes::makeServer(std::move(parameters));
    }();
};

TEST_F(CaptureOwnershipRefusalWords, ACaptureBeforeTheOwnershipIsKnownSaysWhatToDo) {
    const TovikBridgePeer peer = bridge::testing::peerOf(bridge::testing::ownProcess());
    const auto refused = fakes::thrown<TovikBridgeErrorEnvelope>([&] {
        (void)TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(true, [&] {
            return server->route(TovikBridgeRequest::captureScreen(TovikBridgeCaptureScreenRequest{}), peer);
        });
    });
    ASSERT_TRUE(refused.has_value());
    expectRefusedBeforeAnythingWasSent(*refused, Outcome::RefusalReason::runtimeIncompatible);
    EXPECT_EQ(refused->actionFailureHint(),
              "Nothing was captured. The host could not tell who holds the screen capture; retry, and restart the "
              "host if it fails the same way.");
    ASSERT_TRUE(refused->screenCaptureKitOwnershipDiagnostic().has_value());
    EXPECT_EQ(refused->screenCaptureKitOwnershipDiagnostic()->kind(), ScreenCaptureKitOwnershipDiagnostic::Kind::unavailable);
}

} // namespace refusal_words_tests
} // namespace tovik::bridge
