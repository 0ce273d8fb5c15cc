/*
 * Runs the client's dialog calls against scripted host replies and checks both sides of the
 * exchange: the JSON the host read and what the caller gets back. A case negotiates a host with or
 * without the dialog capabilities, then hands a reply and a client call to exchange, which returns
 * the request text. Plain calls pass the host's result through, while exact and prepared calls
 * first judge its action, outcome and target receipt. An exact call whose evidence does not fit
 * ends as indeterminate, since the effect may already have happened. A missing capability is
 * refused before anything is sent.
 */
#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeClientOperations/ScriptedOperationsTest.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerDialogTesting.hpp"

namespace tovik::bridge {
namespace {

using namespace automation;
using Outcome = DesktopActionOutcome;
using Delivery = DesktopActionOutcome::Delivery;
using Units = DesktopActionOutcome::DispatchUnitCount;
using platform::testing::expectJsonEquals;
using testing::encoded;

// The JSON literal in the dialogEnterText case spells these values out as autoFocus true, timeout
// 5.0, retryCount 2, switchSpace false and bringToCurrentSpace false, so a change here has to be
// made there too.
const DialogForegroundFocusPolicy kDialogFocus{true, 5.0, 2, false, false};
// The refusal test negotiates without this list, and the calls that go through with it are then
// turned down locally.
const std::vector<std::string> kDialogCapabilities = {
    "exactDialogInputExecution", "exactForcedDialogDismissExecution", "dialogInputFocusPolicy"};

// Outcome and receipt are separate optionals so that a case can drop either one and see whether
// the client still accepts the result. The third field of the result stays empty in every reply
// built here.
std::string dialogReply(bool success, DialogActionType action, std::optional<Outcome> outcome,
                        std::optional<DesktopActionTargetReceipt> receipt) {
    return encoded(TovikBridgeResponse::dialogResult(
        DialogActionResult(success, action, {}, std::move(outcome), receipt)));
}

// With one unit this is the outcome a forced dismissal accepts: global events in the foreground,
// taken for delivery but not verified. The route is local because it is the host's own account,
// and the client is expected to turn it into bridge. Passing 2 gives a well-formed outcome that
// must still be rejected.
Outcome escapeOutcome(std::int64_t units) {
    return Outcome::dispatchedUnverified(
        Outcome::Route::local, {Delivery::Mechanism::globalEvents, Delivery::Mode::foreground},
        Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, Units::make(units));
}

// Every receipt here carries the same token, so a receipt can be compared after its round trip.
PreparedDialogActionReceipt preparedReceipt(DialogPreparedActionKind kind) {
    return fakes::preparedSheetReceipt(kind,
                                       platform::UUID::make("2C5D0C2E-6E62-4F9B-9C3E-2A2B2F7E1D10").value());
}

// The client and the exchange helper are inherited; this layer adds the dialog handshake and the
// checks that several cases share. GoogleTest builds a new fixture for each test, so a negotiated
// session does not carry over from one case to the next.
class TovikBridgeClientDialogOperations : public testing::ScriptedOperationsTest {
protected:
    // The request the host read is `expected`, key for key.
    static void expectSentRequest(const std::string& sent, const TovikBridgeRequest& expected) {
        // The expected side comes from the request encoder, so this pins which request was sent
        // and with what arguments. The key names themselves are pinned by the literal JSON in the
        // other cases.
        expectJsonEquals(sent, platform::json::encode(expected, platform::json::CoderOptions::bridge()));
    }
    // A receiptless 1.28 host that advertises every dialog capability and projects nothing, so
    // the client judges the host's result alone.
    void negotiateDialogHost() { negotiateReceiptless(false, {1, 28}, kDialogCapabilities); }

    // Checks a failure raised because the host's evidence did not hold up. The delivery must be
    // absent and the unit count must equal units. Callers pass no count, so a claim in the
    // rejected reply, such as the 2 units of escapeOutcome(2), may not leak into the failure.
    static void expectIndeterminate(const DesktopActionFailure& failure, const std::string& message,
                                    std::optional<Units> units) {
        EXPECT_EQ(failure.outcome().state(), Outcome::State::indeterminate);
        EXPECT_EQ(failure.outcome().route(), Outcome::Route::bridge);
        EXPECT_EQ(failure.outcome().delivery(), std::nullopt);
        EXPECT_EQ(failure.outcome().dispatchState().unitCount(), units);
        EXPECT_EQ(failure.message(), message);
        // Exact input and forced dismissal share this hint, and only their messages differ. It
        // asks for a look at the dialog first, because a blind retry could type the text or press
        // Escape a second time.
        EXPECT_EQ(failure.hint(), std::optional<std::string>(
                                      "Observe the dialog before retrying and update the runtime host."));
    }
};

// Even a result marked as failed, with neither outcome nor receipt, comes back from a plain call
// without an exception. The exact calls further down reject a reply that lacks its outcome.
TEST_F(TovikBridgeClientDialogOperations, PlainMethodsSendTheirRequestAndReturnTheHostsAnswerUnchecked) {
    negotiateDialogHost();
    const std::string unproven =
        dialogReply(false, DialogActionType::clickButton, std::nullopt, std::nullopt);
    std::optional<DialogActionResult> result;
    // The last argument chooses the operation: false sends backgroundDialogClickButton, true sends
    // dialogClickButton, both with the same payload. Optional arguments given as nullopt leave no
    // key in the JSON.
    expectJsonEquals(
        exchange(unproven, [&] { result = client->dialogClickButton("OK", std::nullopt, "Notes", false); }),
        R"({"backgroundDialogClickButton":{"_0":{"buttonText":"OK","appName":"Notes"}}})");
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->success) << "returned as the host sent it";
    expectJsonEquals(
        exchange(unproven, [&] { result = client->dialogClickButton("OK", std::nullopt, "Notes", true); }),
        R"({"dialogClickButton":{"_0":{"buttonText":"OK","appName":"Notes"}}})");
    // The scripted reply still names clickButton although a file is being handled. The plain calls
    // do not compare the reply's action with the request, so it passes.
    expectJsonEquals(exchange(unproven,
                              [&] {
                                  result = client->dialogHandleFile("/tmp/a", "b.txt", std::nullopt,
                                                                    std::nullopt, "Notes");
                              }),
                     R"({"dialogHandleFile":{"_0":{"path":"/tmp/a","filename":"b.txt","appName":"Notes"}}})");
    // A request with a focus policy gets through here because of the dialog capabilities in the
    // handshake; the next test shows the same kind of request refused without them.
    expectJsonEquals(exchange(unproven,
                              [&] {
                                  result = client->dialogEnterText(DialogLegacyInputExecutionRequest(
                                      "abc", std::nullopt, true, "Save", std::nullopt, kDialogFocus));
                              }),
                     R"({"dialogEnterText":{"_0":{"text":"abc","clearExisting":true,"windowTitle":"Save",)"
                     R"("focus":{"autoFocus":true,"timeout":5.0,"retryCount":2,"switchSpace":false,)"
                     R"("bringToCurrentSpace":false}}}})");
    // This receipt serves twice: as the proper answer to the preparation, and further down as the
    // wrong-case reply given to the three reads.
    PreparedDialogActionReceipt prepared = preparedReceipt(DialogPreparedActionKind::dismiss);
    const auto preparation = DialogActionPreparationRequest(DialogTargetSelector("app.notes"),
                                                            DialogPreparedActionKind::dismiss, std::nullopt);
    const std::string prepareRequest = exchange(encoded(TovikBridgeResponse::preparedDialogAction(prepared)),
                                                [&] { prepared = client->prepareDialogAction(preparation); });
    // The receipt has to survive unaltered, because performPreparedDialogAction later sends it
    // back to the host as the whole argument of the action.
    EXPECT_EQ(prepared, preparedReceipt(DialogPreparedActionKind::dismiss));
    expectSentRequest((prepareRequest), TovikBridgeRequest::prepareDialogAction(preparation));

    // The reads name themselves for a reply of another case; the core itself turns away such a
    // reply to a mutation as a lost response.
    const std::vector<std::pair<std::function<void()>, std::string>> methods = {
        {[&] { client->dialogFindActive(std::nullopt, std::nullopt); }, "Unexpected dialog response"},
        {[&] { client->dialogListElements("Save", std::nullopt); }, "Unexpected dialog elements response"},
        {[&] { client->targetedDialogListElements(DialogTargetSelector("app.notes")); },
         "Unexpected targeted dialog elements response"},
        {[&] { client->prepareDialogAction(preparation); }, "Unexpected prepared dialog action response"},
    };
    for (const auto& [call, text] : methods) {
        SCOPED_TRACE(text);
        // The wrong reply must be wrong for the call in hand. A prepared receipt is just what
        // prepareDialogAction expects, so that call gets a bare ok, while the other three get the
        // receipt.
        const std::string other = text == "Unexpected prepared dialog action response"
                                      ? okReply()
                                      : encoded(TovikBridgeResponse::preparedDialogAction(prepared));
        expectUnexpectedResponse(thrown<TovikBridgeErrorEnvelope>([&] { exchange(other, call); }), text);
        // An error sent by the host is not a reply of another case: it keeps its own message and
        // must not be replaced by the method's "Unexpected ..." text.
        const auto hosts = thrown<TovikBridgeErrorEnvelope>([&] {
            exchange(testing::errorReply(TovikBridgeErrorCode::permissionDenied, "no accessibility"), call);
        });
        EXPECT_EQ(hosts.message(), "no accessibility");
    }
}

// The handshake runs with its defaults, so none of the dialog capabilities is advertised. Calls
// that depend on one must fail inside the client, with a message saying what was not sent.
TEST_F(TovikBridgeClientDialogOperations, AHostWithoutTheDialogCapabilitiesGetsNothing) {
    negotiateReceiptless();
    struct Refused {
        std::function<void()> call;
        std::string message;
        std::string hint;
    };
    const DialogInputExecutionRequest input(DialogTargetSelector("app.notes"), "abc", std::nullopt, false,
                                            kDialogFocus);
    // The first two rows are the two overloads of dialogEnterText, one taking loose arguments and
    // one a request object. Both carry the focus policy, so both must hit the same check; a host
    // unaware of the policy could otherwise type without honouring it.
    const Refused refused[] = {
        {[&] { client->dialogEnterText("x", std::nullopt, false, std::nullopt, std::nullopt, kDialogFocus); },
         "Bridge host cannot preserve the dialog focus policy; no input was sent.",
         "Select a protocol 1.28 host advertising dialog input focus policy support."},
        {[&] {
             client->dialogEnterText(DialogLegacyInputExecutionRequest("x", std::nullopt, false, std::nullopt,
                                                                       std::nullopt, kDialogFocus));
         },
         "Bridge host cannot preserve the dialog focus policy; no input was sent.",
         "Select a protocol 1.28 host advertising dialog input focus policy support."},
        {[&] { client->exactDialogEnterText(input); },
         "Bridge host does not advertise atomic exact dialog input; no input was sent.",
         "Select a protocol 1.27 host advertising exact dialog input."},
        {[&] {
             client->exactDialogForceDismiss(
                 DialogForcedDismissExecutionRequest(DialogTargetSelector("app.notes"), kDialogFocus));
         },
         "Bridge host does not advertise atomic exact forced dismissal; no Escape was sent.",
         "Select a protocol 1.28 host advertising exact forced dialog dismissal."},
    };
    // No host listens: anything sent would fail as a transport error instead.
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.message);
        const auto failure = thrown<DesktopActionFailure>(r.call);
        // Refused states that nothing was dispatched, so the caller may go straight to another
        // host. An indeterminate state would force a look at the dialog first.
        EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
        EXPECT_EQ(failure.outcome().route(), Outcome::Route::bridge);
        EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::runtimeIncompatible);
        EXPECT_EQ(failure.message(), r.message);
        EXPECT_EQ(failure.hint(), std::optional(r.hint));
    }
    // Without a policy the plain entry is sent to any host.
    expectJsonEquals(exchange(dialogReply(true, DialogActionType::enterText, std::nullopt, std::nullopt),
                              [&] {
                                  client->dialogEnterText("x", std::nullopt, false, std::nullopt,
                                                          std::nullopt, std::nullopt);
                              }),
                     R"({"dialogEnterText":{"_0":{"text":"x","clearExisting":false}}})");
}

// Typing succeeds only if the reply names the same action, has an outcome and a receipt, and that
// receipt fits the process and window the selector named.
TEST_F(TovikBridgeClientDialogOperations, ExactInputIsReturnedOnlyForTheSelectedTargetAndOnTheBridgeRoute) {
    negotiateDialogHost();
    const Outcome written = Outcome::dispatchedUnverified(
        Outcome::Route::local, {Delivery::Mechanism::accessibilityValue, Delivery::Mode::background},
        Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, Units::make(2));
    // The first number is held against the selector's process and the last against its window, so
    // 501 and 42 are the values the cases below match or miss.
    const DesktopActionTargetReceipt receipt{501, 77, 42};
    const auto input = [](DialogTargetSelector target) {
        return DialogInputExecutionRequest(std::move(target), "abc", std::nullopt, false, kDialogFocus);
    };

    // Any receipt serves a selector naming neither process nor window; the route becomes the bridge's.
    std::optional<DialogActionResult> result;
    exchange(dialogReply(true, DialogActionType::enterText, written, receipt),
             [&] { result = client->exactDialogEnterText(input(DialogTargetSelector("app.notes"))); });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->outcome, written.routed(Outcome::Route::bridge));
    EXPECT_EQ(result->targetReceipt, receipt);

    struct Invalid {
        const char* name;
        std::string reply;
        DialogTargetSelector target;
        std::string message;
    };
    // Each row spoils one part of an otherwise good reply. Selector process 502 meets receipt
    // process 501; a selector asking for window 42 meets a receipt without a window, which does
    // not count as a match; one reply has no outcome; the last reports dismiss for a text entry.
    // The host says success in all four, and that alone must not be enough.
    const Invalid invalid[] = {
        {"another process", dialogReply(true, DialogActionType::enterText, written, receipt),
         DialogTargetSelector(std::nullopt, 502),
         "Bridge exact dialog input did not return both its canonical outcome and target receipt."},
        {"no window in the receipt",
         dialogReply(true, DialogActionType::enterText, written,
                     DesktopActionTargetReceipt{501, 77, std::nullopt}),
         DialogTargetSelector(std::nullopt, 501, 42),
         "Bridge exact dialog input did not return both its canonical outcome and target receipt."},
        {"no outcome", dialogReply(true, DialogActionType::enterText, std::nullopt, receipt),
         DialogTargetSelector("a"),
         "Bridge exact dialog input did not return both its canonical outcome and target receipt."},
        {"another action", dialogReply(true, DialogActionType::dismiss, written, receipt),
         DialogTargetSelector("a"),
         "Bridge exact dialog input did not return both its canonical outcome and target receipt."},
    };
    for (const Invalid& c : invalid) {
        SCOPED_TRACE(c.name);
        // The outcome in most of these replies claims 2 units, yet the failure must give no count:
        // once the evidence is rejected, the client cannot vouch for how much was typed.
        expectIndeterminate(thrown<DesktopActionFailure>([&] {
                                exchange(c.reply, [&] { client->exactDialogEnterText(input(c.target)); });
                            }),
                            c.message, std::nullopt);
    }
}

// Escape goes to whatever has the foreground, so the client accepts only a single unverified press
// aimed at the requested process. Other evidence leaves the effect open.
TEST_F(TovikBridgeClientDialogOperations, AForcedDismissalIsOneForegroundEscapeOrAnUncertainEffect) {
    negotiateDialogHost();
    const DesktopActionTargetReceipt receipt{501, 77, 42};
    // The selector names process 501 and no window, so window 42 in the receipt is accepted
    // without a comparison.
    const DialogForcedDismissExecutionRequest request(DialogTargetSelector(std::nullopt, 501), kDialogFocus);
    std::optional<DialogActionResult> result;
    const std::string sent = exchange(dialogReply(true, DialogActionType::dismiss, escapeOutcome(1), receipt),
                                      [&] { result = client->exactDialogForceDismiss(request); });
    expectSentRequest((sent), TovikBridgeRequest::exactDialogForceDismiss(request));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->outcome, escapeOutcome(1).routed(Outcome::Route::bridge));

    // A confirmed change looks like stronger evidence, but it is not the outcome this operation
    // accepts, so the client treats it as invalid.
    const Outcome pressed = Outcome::confirmedChange(
        Outcome::Route::local, {Delivery::Mechanism::globalEvents, Delivery::Mode::foreground}, Units::one());
    // The three replies fail in turn on the outcome's state, on 2 units where 1 is allowed, and on
    // process 502 where the request named 501.
    for (const auto& reply : {dialogReply(true, DialogActionType::dismiss, pressed, receipt),
                              dialogReply(true, DialogActionType::dismiss, escapeOutcome(2), receipt),
                              dialogReply(true, DialogActionType::dismiss, escapeOutcome(1),
                                          DesktopActionTargetReceipt{502, 77, 42})})
        expectIndeterminate(thrown<DesktopActionFailure>(
                                [&] { exchange(reply, [&] { client->exactDialogForceDismiss(request); }); }),
                            "Bridge exact forced dismissal returned invalid outcome or target evidence.",
                            std::nullopt);
}

// The receipt's kind decides the request: dismiss goes out as exactDialogDismiss and clickButton
// as exactDialogClickButton. The caller passes nothing but the receipt.
TEST_F(TovikBridgeClientDialogOperations, APreparedActionTravelsUnderItsKindAndMustComeBackConfirmed) {
    negotiateDialogHost();
    // Unlike forced dismissal, a prepared action is accepted here with a confirmed change,
    // delivered in the background as one accessibility action.
    const Outcome pressed = Outcome::confirmedChange(
        Outcome::Route::local, {Delivery::Mechanism::accessibilityAction, Delivery::Mode::background},
        Units::one());
    const DesktopActionTargetReceipt receipt{501, 77, 42};
    const auto dismissal = preparedReceipt(DialogPreparedActionKind::dismiss);
    std::optional<DialogActionResult> result;
    const std::string sent = exchange(dialogReply(true, DialogActionType::dismiss, pressed, receipt),
                                      [&] { result = client->performPreparedDialogAction(dismissal); });
    expectSentRequest((sent), TovikBridgeRequest::exactDialogDismiss(dismissal));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->outcome, pressed.routed(Outcome::Route::bridge));

    const auto click = preparedReceipt(DialogPreparedActionKind::clickButton);
    expectSentRequest((exchange(dialogReply(true, DialogActionType::clickButton, pressed, receipt),
                                [&] { client->performPreparedDialogAction(click); })),
                      TovikBridgeRequest::exactDialogClickButton(click));
    // A result of the other action is no confirmation of this one.
    const auto contradictory = thrown<DesktopActionFailure>([&] {
        // Only the action in the reply is wrong: its outcome and receipt are the ones accepted a
        // few lines above, so the failure can come from nothing else.
        exchange(dialogReply(true, DialogActionType::dismiss, pressed, receipt),
                 [&] { client->performPreparedDialogAction(click); });
    });
    EXPECT_EQ(contradictory.message(),
              "Prepared dialog action returned contradictory confirmation evidence.");
}

} // namespace
} // namespace tovik::bridge
