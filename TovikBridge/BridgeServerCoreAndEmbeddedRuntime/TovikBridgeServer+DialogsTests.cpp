/*
 * Calls the dialog handler directly and checks, for loose, prepared and exact requests, which
 * service method is reached and what the answer or failure says about outcome and target. The
 * fixture runs a request with attestation switched on or off for that one call, while a scripted
 * service supplies the result and logs what it was asked. A test sets the answer before sending a
 * mutation, then reads the log to see if the service was involved. Later tests replace the
 * scripted service, first with one that records names and then with the real one on a simulated
 * desktop.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/DialogLocation/DialogError.hpp"
#include "TovikAutomationKit/Dialogs/DialogServiceTesting.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerDialogRequests.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerDialogTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerReadTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerRoutingTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace dialog_requests_tests {

using namespace automation;
using Request = TovikBridgeRequest;
using Response = TovikBridgeResponse;
using Outcome = DesktopActionOutcome;
using Delivery = DesktopActionOutcome::Delivery;
using Mechanism = DesktopActionOutcome::Delivery::Mechanism;
using Mode = DesktopActionOutcome::Delivery::Mode;
using Route = DesktopActionOutcome::Route;
using Reason = DesktopActionOutcome::RefusalReason;
using Disposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;
using Units = DesktopActionOutcome::DispatchUnitCount;

// The one delivery an attested text entry may report when it claims to have dispatched something.
const Delivery kValueWrite{Mechanism::accessibilityValue, Mode::background};
// The delivery a forced dismissal must report; a two-unit outcome with it, and one with a
// process-targeted delivery, serve as rejected results.
const Delivery kEscape{Mechanism::globalEvents, Mode::foreground};
const Delivery kPress{Mechanism::accessibilityAction, Mode::background};
// The third value is the focus retry count, which has to be above zero; the first test swaps in 0
// to see it refused.
const DialogForegroundFocusPolicy kFocus{true, 5.0, 2, false, false};

// Dispatched but unverified, with a unit count, which is the shape the attested input policy
// accepts. The count is a parameter so that a failure can be checked to carry the same number.
Outcome valueWritten(std::int64_t units) {
    return Outcome::dispatchedUnverified(Route::local, kValueWrite,
                                         Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                         Units::make(units));
}
// Takes the delivery as an argument so a test can keep the outcome's shape and change only how the
// key was sent.
Outcome escapePosted(Delivery delivery, std::int64_t units) {
    return Outcome::dispatchedUnverified(
        Route::local, delivery, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, Units::make(units));
}

DialogActionResult dialogResult(DialogActionType action, std::optional<Outcome> outcome,
                                std::optional<DesktopActionTargetReceipt> receipt, bool success = true) {
    return DialogActionResult(success, action, {{"button", "Save"}}, std::move(outcome), receipt);
}

// Process 501, start identity 77, window 42. The selectors in the exact tests name 501 and
// sometimes 42, so a receipt with 502, or without a window that was asked for, is a mismatch.
const DesktopActionTargetReceipt kDialogWindow{501, 77, 42};

class TovikBridgeServerDialogRequests : public ::testing::Test {
protected:
    // Allows all operations, so a refusal seen here comes from the handler or the service and not
    // from the allow-list. It reads temp, which has to be constructed before the member that calls
    // this function.
    std::shared_ptr<TovikBridgeServer> serverOver(std::shared_ptr<DialogServiceProtocol> over) {
        auto parameters =
            fakes::serverParameters(std::make_shared<fakes::DialogServices>(std::move(over)), temp);
        parameters.allowedOperations = fakes::everyOperation();
        return fakes::makeServer(std::move(parameters));
    }
    // Sets the attestation flag just for the duration of the handler call. It is static and takes
    // the server as an argument, so tests can run the same request against other hosts.
    static TovikBridgeHandledResponse handled(TovikBridgeServer& on, const Request& request, bool attested) {
        return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(
            attested, [&] { return handleDialogRequest(on, request); });
    }
    std::optional<DesktopActionFailure> failure(const Request& request, bool attested) {
        return fakes::thrownFailure([&] { (void)handled(*server, request, attested); });
    }
    std::optional<TovikError> inputError(const Request& request, bool attested) {
        return fakes::thrown<TovikError>([&] { (void)handled(*server, request, attested); });
    }
    // The closure copies the result, so one call scripts the same answer until the next one
    // replaces it.
    void answer(DialogActionResult result) {
        dialogs->answer = [result](const std::string&) { return result; };
    }
    static DialogInputExecutionRequest exactInput(DialogTargetSelector target) {
        return DialogInputExecutionRequest(std::move(target), "hello", std::nullopt, false, kFocus);
    }
    // Checks that a rejected result keeps its delivery and unit count in the failure. A failed
    // ASSERT here leaves this helper alone, not the calling test, so later cases still run.
    static void expectIndeterminate(const std::optional<DesktopActionFailure>& thrown,
                                    const std::string& message, std::optional<Delivery> delivery,
                                    std::optional<Units> units) {
        ASSERT_TRUE(thrown.has_value()) << "accepted";
        EXPECT_EQ(thrown->outcome().state(), Outcome::State::indeterminate);
        EXPECT_EQ(thrown->outcome().route(), Route::local);
        EXPECT_EQ(thrown->outcome().delivery(), delivery);
        EXPECT_EQ(thrown->outcome().dispatchState().unitCount(), units);
        EXPECT_EQ(thrown->message(), message);
        EXPECT_EQ(thrown->hint(), std::optional<std::string>(
                                      "Observe the dialog before retrying and update the execution host."));
    }

    platform::testing::TempDir temp;
    std::shared_ptr<fakes::ScriptedDialogs> dialogs = std::make_shared<fakes::ScriptedDialogs>();
    // Initialised through serverOver, so it has to stay below temp and dialogs, which that call
    // uses.
    std::shared_ptr<TovikBridgeServer> server = serverOver(dialogs);
};

TEST_F(TovikBridgeServerDialogRequests, ReceiptlessMutationsCallTheLooseFormsAndRecordAnUnprovenTarget) {
    // This one answer serves all seven requests, although its action is a click: loose results are
    // not checked against the operation.
    answer(dialogResult(DialogActionType::clickButton, std::nullopt, std::nullopt));
    // The first six entries form pairs that differ in one telling field or form: global or
    // background click, focus policy or none, ensureExpanded absent or true. The log below shows
    // that this difference selects the road.
    const Request requests[] = {
        Request::dialogClickButton(TovikBridgeDialogClickButtonRequest{"OK", std::nullopt, "Notes"}),
        Request::backgroundDialogClickButton(
            TovikBridgeDialogClickButtonRequest{"OK", std::nullopt, "Notes"}),
        Request::dialogEnterText(TovikBridgeDialogEnterTextRequest{"abc", std::nullopt, false, std::nullopt,
                                                                   std::nullopt, std::nullopt}),
        Request::dialogEnterText(TovikBridgeDialogEnterTextRequest{"abc", std::nullopt, false, std::nullopt,
                                                                   std::nullopt, kFocus}),
        Request::dialogHandleFile(TovikBridgeDialogHandleFileRequest{"/tmp/a", std::nullopt, std::nullopt,
                                                                     std::nullopt, std::nullopt}),
        Request::dialogHandleFile(
            TovikBridgeDialogHandleFileRequest{"/tmp/b", std::nullopt, std::nullopt, true, std::nullopt}),
        Request::dialogDismiss(TovikBridgeDialogDismissRequest{true, std::nullopt, std::nullopt}),
    };
    for (const Request& request : requests) {
        const auto answered = handled(*server, request, false);
        ASSERT_TRUE(answered.response.is<Response::DialogResult>());
        EXPECT_FALSE(answered.mutation.has_value()) << "no outcome, no mutation record";
    }
    // The absent ensureExpanded is logged as shown and the value true as expanded, so a missing
    // flag is handled as false.
    EXPECT_EQ(dialogs->calls(),
              (std::vector<std::string>{"clickButton OK global", "clickButton OK background", "enterText abc",
                                        "enterText focused abc", "handleFileDialog /tmp/a as shown",
                                        "handleFileDialog /tmp/b expanded", "dismissDialog forced"}));

    // A reported outcome is recorded against no proven target.
    const Outcome pressed = Outcome::confirmedChange(Route::local, kPress, Units::one());
    // The scripted outcome is a press although the request dismisses, which shows that the handler
    // passes the outcome on without judging it.
    answer(dialogResult(DialogActionType::dismiss, pressed, std::nullopt));
    const auto dismissed = handled(
        *server, Request::dialogDismiss(TovikBridgeDialogDismissRequest{false, std::nullopt, std::nullopt}),
        false);
    ASSERT_TRUE(dismissed.mutation.has_value());
    EXPECT_EQ(dismissed.mutation->outcome, pressed);
    EXPECT_EQ(dismissed.mutation->target, Disposition::external());

    // A focus policy that cannot be honoured is refused before any input.
    const auto badFocus = inputError(Request::dialogEnterText(TovikBridgeDialogEnterTextRequest{
                                         "abc", std::nullopt, false, std::nullopt, std::nullopt,
                                         DialogForegroundFocusPolicy{true, 5.0, 0, false, false}}),
                                     false);
    // Comes from the input request built with a retry count of 0, ahead of the service call.
    ASSERT_TRUE(badFocus.has_value());
    EXPECT_EQ(*badFocus,
              TovikError::invalidInput("Dialog input focus retry count must be greater than zero"));
    // Seven calls from the loop and one dismissal make 8; the refused focus policy added none.
    EXPECT_EQ(dialogs->calls().size(), 8u);
}

// Sends loose requests as attested ones. Each must fail as unsupported, with a hint that names its
// own exact replacement.
TEST_F(TovikBridgeServerDialogRequests, AttestedLegacyMutationsAreRefusedBeforeTheDialogIsTouched) {
    struct Case {
        Request request;
        std::string replacement;
    };
    // Dismissal appears twice because its replacement depends on force, and the file request can
    // be left unfilled since it is refused before its contents are read.
    const Case cases[] = {
        {Request::dialogClickButton(TovikBridgeDialogClickButtonRequest{"OK", std::nullopt, std::nullopt}),
         "prepareDialogAction followed by exactDialogClickButton"},
        {Request::backgroundDialogClickButton(
             TovikBridgeDialogClickButtonRequest{"OK", std::nullopt, std::nullopt}),
         "prepareDialogAction followed by exactDialogClickButton"},
        {Request::dialogEnterText(TovikBridgeDialogEnterTextRequest{"abc", std::nullopt, false, std::nullopt,
                                                                    std::nullopt, std::nullopt}),
         "exactDialogEnterText with an explicit app, PID, or window target"},
        {Request::dialogHandleFile(TovikBridgeDialogHandleFileRequest{}),
         "an explicit exact-target file-dialog workflow"},
        {Request::dialogDismiss(TovikBridgeDialogDismissRequest{true, std::nullopt, std::nullopt}),
         "exactDialogForceDismiss with an explicit target"},
        {Request::dialogDismiss(TovikBridgeDialogDismissRequest{false, std::nullopt, std::nullopt}),
         "prepareDialogAction followed by exactDialogDismiss"},
    };
    for (const Case& c : cases) {
        const std::string name(platform::rawValue(c.request.operation()));
        SCOPED_TRACE(name);
        const auto refused = failure(c.request, true);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->outcome().state(), Outcome::State::refused);
        EXPECT_EQ(refused->outcome().refusalReason(), Reason::operationUnsupported);
        EXPECT_EQ(refused->outcome().route(), Route::local);
        EXPECT_EQ(refused->message(),
                  "Operation " + name + " cannot attest an exact dialog target before dispatch.");
        EXPECT_EQ(refused->hint(),
                  "Use " + c.replacement +
                      ". Protocol 1.28 compatibility remains available without receipt carriage.");
    }
    // Checked after all six refusals, so none of them reached the service.
    EXPECT_TRUE(dialogs->calls().empty());

    // Reads are served in both forms.
    for (const bool attested : {false, true}) {
        // Attestation makes no difference to reads: they change nothing and have no mutation to
        // record. Three reads in two forms give the 6 calls counted below.
        fakes::expectPlainRead(handled(
            *server, Request::dialogFindActive(TovikBridgeDialogFindRequest{"Save", "Notes"}), attested));
        fakes::expectPlainRead(
            handled(*server, Request::dialogListElements(TovikBridgeDialogFindRequest{"Save", std::nullopt}),
                    attested));
        fakes::expectPlainRead(handled(
            *server, Request::targetedDialogListElements(DialogTargetSelector("app.notes")), attested));
    }
    EXPECT_EQ(dialogs->calls().size(), 6u);
}

// Runs one empty-selector request against a host with the capability and one without it, then
// shows that a window number is enough to avoid the check.
TEST_F(TovikBridgeServerDialogRequests, ASystemAlertPrepareNeedsTheAdvertisedCapability) {
    dialogs->prepared = fakes::preparedSheetReceipt(DialogPreparedActionKind::clickButton);
    const Request alert = Request::prepareDialogAction(
        DialogActionPreparationRequest(DialogTargetSelector(), DialogPreparedActionKind::clickButton, "OK"));
    const Request byWindow = Request::prepareDialogAction(
        DialogActionPreparationRequest(DialogTargetSelector(std::nullopt, std::nullopt, 42),
                                       DialogPreparedActionKind::dismiss, std::nullopt));

    ASSERT_TRUE(server->hostCapabilities().contains("systemAlertDialogDiscovery"));
    // The capability needs the exact click that would follow the prepare.
    auto withoutClicks = fakes::serverParameters(std::make_shared<fakes::DialogServices>(dialogs), temp);
    withoutClicks.allowedOperations = fakes::everyOperation();
    // Just this operation is removed and the service still supports alerts, so the lost capability
    // is down to the allow-list.
    withoutClicks.allowedOperations.erase(TovikBridgeOperation::exactDialogClickButton);
    EXPECT_FALSE(
        fakes::makeServer(std::move(withoutClicks))->hostCapabilities().contains("systemAlertDialogDiscovery"));
    const auto prepared = handled(*server, alert, true);
    ASSERT_TRUE(prepared.response.is<Response::PreparedDialogAction>());
    EXPECT_FALSE(prepared.mutation.has_value()) << "nothing was dispatched";

    const auto withoutAlerts = std::make_shared<fakes::ScriptedDialogs>();
    // Set before serverOver builds the host, whose advertised capabilities follow the service's
    // flag.
    withoutAlerts->systemAlerts = false;
    withoutAlerts->prepared = fakes::preparedSheetReceipt(DialogPreparedActionKind::clickButton);
    const auto plainHost = serverOver(withoutAlerts);
    ASSERT_FALSE(plainHost->hostCapabilities().contains("systemAlertDialogDiscovery"));
    const auto refused = fakes::thrown<TovikError>([&] { (void)handled(*plainHost, alert, true); });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused,
              TovikError::invalidInput("System-alert dialog discovery is unavailable on this host"));
    EXPECT_TRUE(withoutAlerts->calls().empty());
    // A selector naming anything, even only a window, is no system alert.
    EXPECT_TRUE(handled(*plainHost, byWindow, true).response.is<Response::PreparedDialogAction>());
    // The single entry is the window request; the refused alert left none.
    EXPECT_EQ(withoutAlerts->calls(), (std::vector<std::string>{"prepareDialogAction dismiss"}));
}

// Walks one receipt through a wrong operation, its right one and a second use, which are refused
// at the server, accepted, and refused at the service.
TEST_F(TovikBridgeServerDialogRequests, APreparedReceiptIsCheckedForItsKindBeforeItIsConsumed) {
    dialogs->prepared = fakes::preparedSheetReceipt(DialogPreparedActionKind::clickButton);
    const Outcome pressed = Outcome::confirmedChange(Route::local, kPress, Units::one());
    answer(dialogResult(DialogActionType::clickButton, pressed, kDialogWindow));
    const auto prepared =
        handled(*server,
                Request::prepareDialogAction(DialogActionPreparationRequest(
                    DialogTargetSelector("app.notes"), DialogPreparedActionKind::clickButton, "Save")),
                true);
    // Taken from the response, not from the fixture, so it is the receipt as a caller would get it
    // after preparing.
    const auto receipt = prepared.response.as<Response::PreparedDialogAction>()->value;

    // The receipt is a click and the operation a dismissal, so the handler throws before asking
    // the service.
    const auto wrongKind = fakes::thrown<TovikBridgeErrorEnvelope>(
        [&] { (void)handled(*server, Request::exactDialogDismiss(receipt), true); });
    ASSERT_TRUE(wrongKind.has_value());
    EXPECT_EQ(wrongKind->errorCode(), TovikBridgeErrorCode::invalidRequest);
    EXPECT_EQ(wrongKind->message(), "Exact dialog dismiss requires a dismiss receipt");
    ASSERT_TRUE(wrongKind->actionOutcome());
    EXPECT_EQ(wrongKind->actionOutcome()->state(), DesktopActionOutcome::State::refused);

    const auto performed = handled(*server, Request::exactDialogClickButton(receipt), true);
    ASSERT_TRUE(performed.response.is<Response::DialogResult>());
    ASSERT_TRUE(performed.mutation.has_value());
    EXPECT_EQ(performed.mutation->outcome, pressed);
    // The target is taken from the request, since the prepared receipt fixed it before the press.
    EXPECT_EQ(performed.mutation->target, Disposition::requestPinned());

    // The service alone knows a receipt was used.
    const auto again = fakes::thrown<TovikError>(
        [&] { (void)handled(*server, Request::exactDialogClickButton(receipt), true); });
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again,
              TovikError::invalidInput("Prepared dialog receipt is missing, expired, or already consumed."));
    // The dismissal sent with a click receipt is missing from this list, and the repeated click is
    // in it: that is the difference between the two refusals.
    EXPECT_EQ(dialogs->calls(), (std::vector<std::string>{"prepareDialogAction click_button",
                                                          "performPreparedDialogAction click_button",
                                                          "performPreparedDialogAction click_button"}));

    // A click receipt sent for a dismissal is refused the same way, and a press the service could
    // not confirm fails as that service said.
    auto dismissal = receipt;
    // Only the kind is altered on this copy. The original is already used up, but the kind check
    // comes first, so the failure is about the kind.
    dismissal.kind = DialogPreparedActionKind::dismiss;
    const auto notAClick = fakes::thrown<TovikBridgeErrorEnvelope>(
        [&] { (void)handled(*server, Request::exactDialogClickButton(dismissal), true); });
    ASSERT_TRUE(notAClick.has_value());
    EXPECT_EQ(notAClick->errorCode(), TovikBridgeErrorCode::invalidRequest);
    EXPECT_EQ(notAClick->message(), "Exact dialog click requires a click-button receipt");
    ASSERT_TRUE(notAClick->actionOutcome());
    EXPECT_EQ(notAClick->actionOutcome()->state(), DesktopActionOutcome::State::refused);
    // A new receipt is needed because the first has been consumed and would fail for that reason,
    // hiding the missing outcome.
    const auto fresh =
        handled(*server,
                Request::prepareDialogAction(DialogActionPreparationRequest(
                    DialogTargetSelector("app.notes"), DialogPreparedActionKind::clickButton, "Save")),
                true)
            .response.as<Response::PreparedDialogAction>()
            ->value;
    // The result has no outcome, though its receipt names the window: the target alone does not
    // prove the press.
    answer(dialogResult(DialogActionType::clickButton, std::nullopt, kDialogWindow));
    const auto unproven =
        fakes::thrownFailure([&] { (void)handled(*server, Request::exactDialogClickButton(fresh), true); });
    ASSERT_TRUE(unproven.has_value());
    EXPECT_EQ(unproven->message(), "Prepared dialog action returned without its canonical outcome.");
}

// Goes through accepted, rejected and refused results for attested input, then the unattested
// route, then a provider without background input.
TEST_F(TovikBridgeServerDialogRequests, ExactInputIsAcceptedOnlyAsTheRouteItWasAdmittedFor) {
    // Names process 501 and window 42 but no application, the same pair that kDialogWindow
    // reports.
    const DialogTargetSelector byWindow(std::nullopt, 501, 42);
    const Request input = Request::exactDialogEnterText(exactInput(byWindow));

    // Attested: a background value write with a count, answered as resolved by its receipt.
    answer(dialogResult(DialogActionType::enterText, valueWritten(2), kDialogWindow));
    // The write meets each condition: enterText action, background value delivery, a count of 2
    // and a receipt for 501 and 42.
    const auto written = handled(*server, input, true);
    ASSERT_TRUE(written.mutation.has_value());
    // Resolved by the response, as opposed to pinned, because the exact window is proven by the
    // service's receipt.
    EXPECT_EQ(written.mutation->target, Disposition::responseResolved());
    EXPECT_EQ(written.mutation->outcome, valueWritten(2));
    // Unchanged text is accepted too.
    answer(
        dialogResult(DialogActionType::enterText, Outcome::confirmedNoChange(Route::local), kDialogWindow));
    EXPECT_TRUE(handled(*server, input, true).mutation.has_value());

    // The last two fields are the delivery and count the failure must repeat; they are empty when
    // the result has no outcome.
    struct Rejected {
        const char* name;
        DialogActionResult result;
        std::optional<Delivery> delivery;
        std::optional<Units> units;
    };
    // Each entry breaks one condition of the acceptance test. The first has the right delivery and
    // target but claims a confirmed change; the second lacks window 42, which the selector names;
    // the third reports process 502 instead of 501.
    const Rejected rejected[] = {
        {"a confirmed change",
         dialogResult(DialogActionType::enterText,
                      Outcome::confirmedChange(Route::local, kValueWrite, Units::one()), kDialogWindow),
         kValueWrite, Units::one()},
        {"a receipt without the window",
         dialogResult(DialogActionType::enterText, valueWritten(3),
                      DesktopActionTargetReceipt{501, 77, std::nullopt}),
         kValueWrite, Units::make(3)},
        {"another process",
         dialogResult(DialogActionType::enterText, valueWritten(3), DesktopActionTargetReceipt{502, 77, 42}),
         kValueWrite, Units::make(3)},
        {"no outcome", dialogResult(DialogActionType::enterText, std::nullopt, kDialogWindow), std::nullopt,
         std::nullopt},
        {"another action", dialogResult(DialogActionType::dismiss, valueWritten(1), kDialogWindow),
         kValueWrite, Units::one()},
    };
    // These all fail as indeterminate, not refused, since the text may have been written.
    for (const Rejected& r : rejected) {
        SCOPED_TRACE(r.name);
        answer(r.result);
        expectIndeterminate(
            failure(input, true),
            "Exact dialog input did not return both its canonical outcome and target receipt.", r.delivery,
            r.units);
    }

    // A refusal that dispatched nothing stays that refusal.
    answer(dialogResult(DialogActionType::enterText,
                        Outcome::refused(Route::local, Reason::targetUnavailable), std::nullopt, false));
    // The result has success false and an outcome with no dispatch, so the refusal check takes it
    // before the acceptance test can turn it into an indeterminate failure.
    const auto refused = failure(input, true);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->outcome(), Outcome::refused(Route::local, Reason::targetUnavailable));
    EXPECT_EQ(refused->message(), "Exact dialog input was refused before dispatch.");
    EXPECT_EQ(refused->hint(), std::optional<std::string>("Follow the refusal metadata before retrying."));

    // Receiptless, the foreground keyboard route, whose typed units are accepted.
    const Outcome typed = Outcome::dispatchedUnverified(
        Route::local, {Mechanism::globalEvents, Mode::foreground},
        Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, Units::make(5));
    answer(dialogResult(DialogActionType::enterText, typed, kDialogWindow));
    // Keyboard delivery would fail the attested policy; here it is enough that an outcome is
    // present and the action and receipt match.
    EXPECT_EQ(handled(*server, input, false).mutation->outcome, typed);
    // The same request object now logs the foreground call, so the attestation flag alone changed
    // the route.
    EXPECT_EQ(dialogs->calls().back(), "enterText foreground hello");

    // A provider that cannot write in the background is refused before it is asked.
    const auto foregroundOnly = std::make_shared<fakes::ScriptedDialogs>();
    foregroundOnly->backgroundInput = false;
    const auto host = serverOver(foregroundOnly);
    const auto incompatible = fakes::thrownFailure([&] { (void)handled(*host, input, true); });
    ASSERT_TRUE(incompatible.has_value());
    // A different reason from the operationUnsupported of loose requests: the operation is known,
    // but this provider cannot carry it out in the background.
    EXPECT_EQ(incompatible->outcome().refusalReason(), Reason::runtimeIncompatible);
    EXPECT_EQ(incompatible->message(),
              "The selected dialog provider cannot guarantee background AXValue input.");
    EXPECT_EQ(incompatible->hint(),
              std::optional<std::string>(
                  "Update the runtime host or use protocol 1.28 foreground compatibility explicitly."));
    EXPECT_TRUE(foregroundOnly->calls().empty());
}

TEST_F(TovikBridgeServerDialogRequests, AForcedDismissalMustBeOneForegroundEscapeAtTheSelectedDialog) {
    // The selector names process 501 alone, so window 42 in the receipt is accepted as the window
    // that was found.
    const Request dismissal = Request::exactDialogForceDismiss(
        DialogForcedDismissExecutionRequest(DialogTargetSelector(std::nullopt, 501), kFocus));
    for (const bool attested : {true, false}) {
        SCOPED_TRACE(attested ? "attested" : "receiptless");
        answer(dialogResult(DialogActionType::dismiss, escapePosted(kEscape, 1), kDialogWindow));
        const auto accepted = handled(*server, dismissal, attested);
        ASSERT_TRUE(accepted.mutation.has_value());
        EXPECT_EQ(accepted.mutation->target, Disposition::responseResolved());

        // Still in the foreground, but aimed at a process; that is enough to fail the check for
        // one foreground Escape.
        const Delivery processEvents{Mechanism::processTargetedEvents, Mode::foreground};
        // In turn: two units in place of one, the wrong mechanism, and a receipt from process 502.
        // The delivery and count beside each result are what the failure must report.
        for (const auto& [result, delivery, units] :
             {std::tuple{dialogResult(DialogActionType::dismiss, escapePosted(kEscape, 2), kDialogWindow),
                         kEscape, 2},
              std::tuple{
                  dialogResult(DialogActionType::dismiss, escapePosted(processEvents, 1), kDialogWindow),
                  processEvents, 1},
              std::tuple{dialogResult(DialogActionType::dismiss, escapePosted(kEscape, 1),
                                      DesktopActionTargetReceipt{502, 77, 42}),
                         kEscape, 1}}) {
            answer(result);
            expectIndeterminate(failure(dismissal, attested),
                                "Exact forced dialog dismissal returned invalid outcome or target evidence.",
                                delivery, Units::make(units));
        }
    }
}

TEST_F(TovikBridgeServerDialogRequests, TheDispatchServesDialogsAndOnlyDialogs) {
    // The authorised dispatch reaches the handler.
    const auto found = server->handleAuthorized(
        Request::dialogFindActive(TovikBridgeDialogFindRequest{"Save", "Notes"}), std::nullopt, {});
    ASSERT_TRUE(found.response.is<Response::DialogInfo>());
    EXPECT_EQ(found.response.as<Response::DialogInfo>()->value.title, "Save");
    EXPECT_EQ(dialogs->calls(), (std::vector<std::string>{"findActiveDialog Save Notes"}));

    // Calls the handler directly, since the point is its own fall-through: no payload branch
    // matches this operation, so the last throw is reached.
    const auto other = fakes::thrown<TovikBridgeErrorEnvelope>(
        [&] { (void)handled(*server, Request::listApplications(), true); });
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->errorCode(), TovikBridgeErrorCode::invalidRequest);
    EXPECT_EQ(other->message(), "Unexpected request for operation listApplications");

    // A host without a dialog service says so before anything is dispatched.
    const auto bare =
        fakes::makeServer(fakes::serverParameters(std::make_shared<fakes::FakeServices>(std::nullopt), temp));
    const auto unavailable = fakes::thrownFailure([&] {
        (void)bare->handleAuthorized(Request::dialogFindActive(TovikBridgeDialogFindRequest{}), std::nullopt,
                                     {});
    });
    ASSERT_TRUE(unavailable.has_value());
    EXPECT_EQ(unavailable->message(), "Operation dialogFindActive is not supported by this host");
}

// Records, for each loose dialog road, the window title and application name it was given.
class NameRecordingDialogs final : public DialogServiceProtocol {
public:
    using DialogServiceProtocol::clickButton;
    using DialogServiceProtocol::dismissDialog;
    using DialogServiceProtocol::enterText;
    using DialogServiceProtocol::findActiveDialog;
    using DialogServiceProtocol::handleFileDialog;
    using DialogServiceProtocol::listDialogElements;

    // One logged call. Both names stay optional, so an absent name and an empty one are recorded
    // as different values.
    struct Call {
        std::string road;
        OptionalText windowTitle;
        OptionalText appName;
        friend bool operator==(const Call&, const Call&) = default;
    };
    std::vector<Call> calls;

    DialogInfo findActiveDialog(const OptionalText& windowTitle, const OptionalText& appName) override {
        calls.push_back({"find", windowTitle, appName});
        return DialogInfo{};
    }
    // The handler passes the fallback flag explicitly, so this overload's plain click label would
    // expose a call through the wrong one.
    DialogActionResult clickButton(const std::string&, const OptionalText& windowTitle,
                                   const OptionalText& appName) override {
        return recorded("click", windowTitle, appName, DialogActionType::clickButton);
    }
    DialogActionResult clickButton(const std::string&, const OptionalText& windowTitle,
                                   const OptionalText& appName, bool allowGlobalFallback) override {
        return recorded(allowGlobalFallback ? "click global" : "click background", windowTitle, appName,
                        DialogActionType::clickButton);
    }
    DialogActionResult enterText(const std::string&, const OptionalText&, bool,
                                 const OptionalText& windowTitle, const OptionalText& appName) override {
        return recorded("enterText", windowTitle, appName, DialogActionType::enterText);
    }
    // Reads the names back from the request object, so a change made while that object is built
    // would be seen.
    DialogActionResult enterText(const DialogLegacyInputExecutionRequest& request) override {
        return recorded("enterText focused", request.windowTitle(), request.appName(),
                        DialogActionType::enterText);
    }
    // This road takes no window title, so none is recorded.
    DialogActionResult handleFileDialog(const OptionalText&, const OptionalText&, const OptionalText&, bool,
                                        const OptionalText& appName) override {
        return recorded("handleFileDialog", std::nullopt, appName, DialogActionType::handleFileDialog);
    }
    DialogActionResult dismissDialog(bool force, const OptionalText& windowTitle,
                                     const OptionalText& appName) override {
        return recorded(force ? "dismiss forced" : "dismiss", windowTitle, appName,
                        DialogActionType::dismiss);
    }
    DialogElements listDialogElements(const OptionalText& windowTitle, const OptionalText& appName) override {
        calls.push_back({"list", windowTitle, appName});
        return DialogElements(DialogInfo{}, {}, {}, {}, {});
    }

private:
    // Logs first and returns a success without an outcome, which the handler answers without a
    // mutation record.
    DialogActionResult recorded(std::string road, const OptionalText& windowTitle,
                                const OptionalText& appName, DialogActionType action) {
        calls.push_back({std::move(road), windowTitle, appName});
        return DialogActionResult(true, action, {});
    }
};

// Sends real JSON, so decoding is covered as well as the handler's forwarding.
TEST_F(TovikBridgeServerDialogRequests, TheLooseRoadsHandTheApplicationNameToTheServiceAsSent) {
    auto recording = std::make_shared<NameRecordingDialogs>();
    const auto over = serverOver(recording);
    // Blank, padded, unknown and malformed names are the service's to refuse, never the server's
    // to drop (which would aim the road at whatever dialog is in front) or to tidy up.
    const std::vector<std::optional<std::string>> names = {
        std::nullopt, "", " ", "\t", "\u00A0", " Notes ", "Nonexistent", "PID:0", "PID:-1"};
    // Encodes through the bridge's own options, so tabs and other special characters in a name are
    // escaped as JSON requires.
    const auto encoded = [](const auto& value) {
        return platform::json::encode(value, platform::json::CoderOptions::bridge());
    };
    // A payload of the members given, each "key":value, and of the optional texts that are present.
    const auto payload = [&](std::vector<std::string> members, const std::optional<std::string>& windowTitle,
                             const std::optional<std::string>& appName) {
        // An absent text leaves its key out entirely, while a blank one is still sent as a string,
        // so the two stay distinct on the wire.
        if (windowTitle)
            members.push_back("\"windowTitle\":" + encoded(*windowTitle));
        if (appName)
            members.push_back("\"appName\":" + encoded(*appName));
        std::string joined;
        // The separator goes before each member but the first: buttonText OK with appName
        // Nonexistent gives {"buttonText":"OK","appName":"Nonexistent"}.
        for (const auto& member : members)
            joined += (joined.empty() ? "" : ",") + member;
        return "{" + joined + "}";
    };
    // Nine names with two titles give 18 rounds of nine requests each.
    for (const auto& name : names) {
        for (const auto& title : std::vector<std::optional<std::string>>{std::nullopt, " "}) {
            SCOPED_TRACE("'" + name.value_or("<none>") + "' in '" + title.value_or("<none>") + "'");
            const std::vector<std::pair<std::string, std::string>> sent = {
                {"dialogFindActive", payload({}, title, name)},
                {"dialogClickButton", payload({"\"buttonText\":\"OK\""}, title, name)},
                {"backgroundDialogClickButton", payload({"\"buttonText\":\"OK\""}, title, name)},
                {"dialogEnterText", payload({"\"text\":\"abc\"", "\"clearExisting\":false"}, title, name)},
                {"dialogEnterText",
                 payload({"\"text\":\"abc\"", "\"clearExisting\":false", "\"focus\":" + encoded(kFocus)},
                         title, name)},
                {"dialogHandleFile", payload({}, std::nullopt, name)},
                {"dialogDismiss", payload({"\"force\":false"}, title, name)},
                {"dialogDismiss", payload({"\"force\":true"}, title, name)},
                {"dialogListElements", payload({}, title, name)},
            };
            // Starts each round with an empty list, or the calls of the last round would be
            // compared too.
            recording->calls.clear();
            for (const auto& [operation, members] : sent) {
                // Wraps the members in the request's outer form, for example
                // {"dialogDismiss":{"_0":{"force":true}}}.
                const auto request =
                    platform::json::decode<Request>("{\"" + operation + "\":{\"_0\":" + members + "}}",
                                                    platform::json::CoderOptions::bridge());
                (void)handled(*over, request, false);
            }
            using Call = NameRecordingDialogs::Call;
            // The name and title appear here exactly as sent, so trimming, or turning a blank into
            // an absent name, would fail the comparison.
            EXPECT_EQ(recording->calls, (std::vector<Call>{{"find", title, name},
                                                           {"click global", title, name},
                                                           {"click background", title, name},
                                                           {"enterText", title, name},
                                                           {"enterText focused", title, name},
                                                           {"handleFileDialog", std::nullopt, name},
                                                           {"dismiss", title, name},
                                                           {"dismiss forced", title, name},
                                                           {"list", title, name}}));
        }
    }
}

// The real dialog service behind the server, on a simulated desktop whose front application,
// Editor, shows an unsaved-changes sheet.
class TovikBridgeServerDialogRoadsOnADesktop : public TovikBridgeServerDialogRequests {
protected:
    // Sets up a window, a sheet on it and two buttons that leave a visible mark when pressed, then
    // builds the server on that desktop. The sheet needs the launched window's number, so the
    // launch comes first.
    void SetUp() override {
        using platform::sim::Desktop;
        Desktop::WindowSpec report{
            .name = "report", .title = "Report", .frame = platform::Rect(0, 0, 700, 500)};
        editor = desktop.launch(Desktop::AppSpec{
            .bundleIdentifier = "com.example.editor", .name = "Editor", .windows = {report}});
        Desktop::WindowSpec sheet{.name = "ask", .title = "", .frame = platform::Rect(100, 60, 420, 160)};
        sheet.chrome = false;
        for (const std::string title : {"Don't Save", "Cancel"}) {
            Desktop::NodeSpec button{
                .name = title, .role = "AXButton", .title = title, .frame = platform::Rect(10, 80, 80, 24)};
            // A press writes the button's own title into the text node, so the test sees which
            // button was pressed and not just that one was.
            button.actions["AXPress"] = {
                Desktop::Effect::setAttribute("pressed", "AXValue", platform::Value::string(title))};
            sheet.children.push_back(button);
        }
        sheet.children.push_back(
            {.name = "pressed", .role = "AXStaticText", .value = platform::Value::string("")});
        desktop.openSheet(*desktop.windowID(editor, "report"), sheet);
        desktop.activate(editor);
        // Removes what the setup itself logged, so that an empty log later means the requests did
        // nothing that the desktop records.
        desktop.clearCallLog();
        onDesktop = serverOver(automation::testing::makeTestDialogService(lanes));
    }
    // Reads the mark from the simulated application, not from a service result, so it shows what
    // really happened to the sheet.
    std::string pressed() const { return *desktop.value(editor, "pressed")->stringValue(); }

    platform::sim::Desktop desktop;
    // Taken from desktop, so it is declared below it and is destroyed before it.
    platform::ScopedBackends backends{desktop.backends()};
    automation::testing::HeldDetachedReads detachedReads;
    DesktopOperationLaneCoordinator lanes{temp.path(".tovik")};
    std::int32_t editor = 0;
    // Declared last and so destroyed first, while the lanes and the desktop still exist.
    std::shared_ptr<TovikBridgeServer> onDesktop;
};

// Each name must find no dialog, even though the front application has one; nothing may fall back
// to the sheet in front.
TEST_F(TovikBridgeServerDialogRoadsOnADesktop,
       ABlankOrUnknownApplicationNamePressesNothingInTheSheetInFront) {
    for (const std::string name : {"", " ", "\t", "Nonexistent"}) {
        // Begins with a comma so it can follow another member. Where appName is the sole member,
        // substr(1) drops that comma.
        const std::string app =
            ",\"appName\":" + platform::json::encode(name, platform::json::CoderOptions::bridge());
        for (const auto& [operation, payload] : std::vector<std::pair<std::string, std::string>>{
                 {"dialogFindActive", "{" + app.substr(1) + "}"},
                 {"dialogClickButton", "{\"buttonText\":\"Don't Save\"" + app + "}"},
                 {"backgroundDialogClickButton", "{\"buttonText\":\"Don't Save\"" + app + "}"},
                 {"dialogDismiss", "{\"force\":false" + app + "}"},
                 {"dialogListElements", "{" + app.substr(1) + "}"}}) {
            SCOPED_TRACE(operation + " '" + name + "'");
            const auto request = platform::json::decode<Request>(
                "{\"" + operation + "\":{\"_0\":" + payload + "}}", platform::json::CoderOptions::bridge());
            // The service's own DialogError comes through the handler as that type, with no server
            // error in its place.
            const auto refused =
                fakes::thrown<DialogError>([&] { (void)handled(*onDesktop, request, false); });
            ASSERT_TRUE(refused.has_value());
            EXPECT_TRUE(refused->is<DialogError::NoActiveDialog>());
            EXPECT_EQ(pressed(), "");
            // An unchanged mark could still hide another action, so the desktop's log is checked
            // as well.
            EXPECT_TRUE(desktop.callLog().empty());
        }
    }
    // Named by its own application, the sheet is pressed through the same road.
    (void)handled(
        *onDesktop,
        Request::dialogClickButton(TovikBridgeDialogClickButtonRequest{"Don't Save", std::nullopt, "Editor"}),
        false);
    // The control case: with the name Editor the same kind of request does press, so the refusals
    // above come from the name and not from a sheet that cannot be pressed.
    EXPECT_EQ(pressed(), "Don't Save");
}

} // namespace dialog_requests_tests
} // namespace tovik::bridge
