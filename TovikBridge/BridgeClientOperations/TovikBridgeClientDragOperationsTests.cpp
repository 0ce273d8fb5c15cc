/*
 * Checks the client's exact-window drag and held-pointer calls, from local refusals to signed
 * replies. A drag passes several gates in order: its own shape, the need for an attested target,
 * then the support check on the send path; the held-pointer calls check their capability flags
 * first. The builders at the top give one window, owner, receipt and request that the tests share,
 * and the JSON constants further down repeat the same values. Tests on signed sessions set the
 * capability flags by hand after the handshake, then compare the request, the returned target and
 * the failures.
 */
#include <gtest/gtest.h>

#include "TovikBridge/BridgeClientOperations/ScriptedReceiptOperationsTest.hpp"
#include "TovikBridge/BridgeClientOperations/SignedOperationsTest.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {
namespace {

using Testing = TovikBridgeClientTesting;
using automation::ExactWindowDragRequest;
using automation::ExactWindowHeldPointerOwner;
using automation::ExactWindowHeldPointerReceipt;
using automation::ExactWindowHeldPointerTermination;
using Outcome = DesktopActionOutcome;
using platform::testing::expectJsonEquals;
using testing::encoded;

// Origin and size: the window covers x from 100 to 500 and y from 100 to 400. The points used by
// drag lie inside it, and the case with x at 600 lies outside.
const platform::Rect kBounds{{100, 100}, {400, 300}};

// By default the captured bounds equal kBounds, as a valid target needs. Passing nullopt builds an
// identity without them, which the drag must refuse.
automation::WindowMutationIdentity window(std::optional<platform::Rect> captured = kBounds) {
    return automation::WindowMutationIdentity{42, 812, 9000, captured, std::nullopt};
}

// Valid as it stands: the endpoints differ and lie inside kBounds, 500 ms is within 1 to 10000,
// and 12 samples are within 1 to 96. The refusal cases each change one part of a new copy, so a
// refusal points at that part.
ExactWindowDragRequest drag(std::int64_t milliseconds = 500) {
    ExactWindowDragRequest request{"ps1_0123456789abcdef0123456789abcdef",
                                   automation::UIAutomationTarget::ExactWindow(window(), kBounds, std::nullopt),
                                   platform::Point{150, 150},
                                   platform::Point{300, 250},
                                   milliseconds,
                                   12,
                                   automation::ExactWindowHeldPointerButton::left};
    return request;
}

// The two values appear on the wire as identifier and secret. A held receipt repeats only the
// identifier, so the owner has to be passed along with the receipt to end a hold.
const ExactWindowHeldPointerOwner kOwner{*platform::UUID::make("6F9619FF-8B86-D011-B42D-00CF4FC964FF"),
                                         *platform::UUID::make("0E984725-C51C-4BF4-9960-E1C80E27ABA0")};

// Builds an equal value on each call, so tests can compare a returned receipt with a fresh one.
// The button is not set here; the wire text shows that it defaults to left.
ExactWindowHeldPointerReceipt heldReceipt() {
    ExactWindowHeldPointerReceipt receipt;
    receipt.token = *platform::UUID::make("A7F3C0D2-1B4E-4F6A-9C8D-2E5F7A9B1C3D");
    receipt.ownerIdentifier = kOwner.identifier;
    receipt.point = platform::Point{150, 150};
    receipt.windowIdentity = window();
    receipt.windowBounds = kBounds;
    receipt.expiresAtReferenceDateSeconds = 1000;
    return receipt;
}

// Point, identity and bounds agree with heldReceipt, as they would for a hold the host granted on
// this request. The button again keeps its default, left.
automation::ExactWindowHeldPointerRequest holdRequest() {
    automation::ExactWindowHeldPointerRequest request;
    request.point = platform::Point{150, 150};
    request.windowIdentity = window();
    request.windowBounds = kBounds;
    request.expiresAfterSeconds = 5;
    return request;
}

// Serves the sessions where little or nothing is signed, plus the cases where no message may leave
// the client.
class TovikBridgeClientDragOperations : public testing::ScriptedOperationsTest {
protected:
    // Turns on both held-pointer flags, one for starting holds and one for ending them. Drag
    // support stays off.
    static TovikBridgeClientInputCapabilities heldPointer() {
        TovikBridgeClientInputCapabilities flags;
        flags.exactWindowHeldPointerLifecycleEnabled = true;
        flags.exactWindowHeldPointerTerminalCleanupEnabled = true;
        return flags;
    }

    // The order matters: the first two calls need the lifecycle flag and the last three the
    // cleanup flag, and the handshake test pairs them with its texts by index. The lambdas refer
    // to the fixture and must not outlive it.
    std::vector<std::function<void()>> heldPointerMethods() {
        return {[&] { client->createExactWindowHeldPointerOwner(); },
                [&] { client->beginExactWindowPointerHold(kOwner, holdRequest()); },
                [&] { client->releaseExactWindowPointerHold(kOwner, heldReceipt()); },
                [&] { client->revokeExactWindowPointerHold(kOwner, heldReceipt()); },
                [&] { client->disconnectExactWindowHeldPointerOwner(kOwner); }};
    }
};

TEST_F(TovikBridgeClientDragOperations, BeforeAnyHandshakeEachMethodNamesTheCapabilityItMisses) {
    // No host listens: nothing may be sent.
    const std::vector<std::string> texts = {
        "Exact-window held pointer lifecycle requires a protocol-1.30 Bridge host advertising the capability",
        "Exact-window held pointer lifecycle requires a protocol-1.30 Bridge host advertising the capability",
        "Exact-window held pointer cleanup requires the protocol-1.30 Bridge host that owns the hold",
        "Exact-window held pointer cleanup requires the protocol-1.30 Bridge host that owns the hold",
        "Exact-window held pointer cleanup requires the protocol-1.30 Bridge host that owns the hold"};
    const auto methods = heldPointerMethods();
    for (std::size_t index = 0; index < methods.size(); ++index) {
        SCOPED_TRACE(index);
        // These checks fail as TovikError, a different type from the DesktopActionFailure the drag
        // raises below, so callers have to handle both.
        const auto error = thrown<TovikError>(methods[index]);
        EXPECT_EQ(error, TovikError::serviceUnavailable(texts[index]));
    }
    // The drag has no check of its own: the send path refuses it.
    const auto refused = thrown<DesktopActionFailure>([&] { client->dragExactWindow(drag()); });
    EXPECT_EQ(refused.message(), "Bridge protocol 1.39 exact-window drag support is unavailable.");
    EXPECT_EQ(refused.hint(), "Update the selected host; no foreground fallback was attempted.");
}

// The shape of a drag is judged in the client, and staleness is judged before shape.
TEST_F(TovikBridgeClientDragOperations, AnInvalidDragIsRefusedLocallyBeforeAnything) {
    struct Case {
        std::string name;
        std::function<void(ExactWindowDragRequest&)> change;
    };
    // The limits are tried from just outside: 0 and 97 samples against 1 to 96, 0 and 10001 ms
    // against 1 to 10000. The point with x at 600 lies beyond the right edge at 500, and equal
    // endpoints would be no drag at all.
    const std::vector<Case> cases = {
        {"same endpoints", [](ExactWindowDragRequest& r) { r.to = r.from; }},
        {"endpoint outside the window", [](ExactWindowDragRequest& r) { r.to = platform::Point{600, 250}; }},
        {"no samples", [](ExactWindowDragRequest& r) { r.steps = 0; }},
        {"97 samples", [](ExactWindowDragRequest& r) { r.steps = 97; }},
        {"no duration", [](ExactWindowDragRequest& r) { r.durationMilliseconds = 0; }},
        {"10001 ms", [](ExactWindowDragRequest& r) { r.durationMilliseconds = 10001; }},
        {"identity without captured bounds",
         [](ExactWindowDragRequest& r) {
             r.target = automation::UIAutomationTarget::ExactWindow(window(std::nullopt), kBounds, std::nullopt);
         }},
    };
    // Even a host that could carry the drag never sees these: no host listens.
    negotiateAttested(session());
    // With the drag flag on and an attested session, missing support cannot be the cause of a
    // refusal below; what remains is the request itself.
    Testing::setInputCapabilities(*client, [] {
        TovikBridgeClientInputCapabilities flags;
        flags.exactWindowDragEnabled = true;
        return flags;
    }());
    // A target decoded from outside input whose bounds are not the captured ones: the snapshot
    // it came from is stale, whatever else is wrong.
    auto stale = drag();
    // Zero samples would be refused too, so this request has two faults. The error must be the
    // stale snapshot, which fixes the order of the two checks.
    stale.steps = 0;
    const auto options = platform::json::CoderOptions::bridge();
    // Height 301 against a captured height of 300 is enough to make the target stale: the bounds
    // must be equal, not close.
    stale.target = platform::json::decode<automation::UIAutomationTarget::ExactWindow>(
        R"({"identity":)" + platform::json::encode(window(), options) + R"(,"bounds":)" +
            platform::json::encode(platform::Rect{{100, 100}, {400, 301}}, options) + "}",
        options);
    EXPECT_EQ(thrown<TovikError>([&] { client->dragExactWindow(stale); }),
              TovikError::snapshotStale("Exact-window receipt bounds do not match the captured window identity"));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh valid drag, so changes do not pile up.
        auto request = drag();
        c.change(request);
        const auto refused = thrown<DesktopActionFailure>([&] { client->dragExactWindow(request); });
        EXPECT_EQ(refused.message(), "Background drag requires distinct finite endpoints inside one exact snapshot "
                                     "window, a duration of 1...10000 milliseconds, and 1...96 samples.");
        // Local marks a refusal by the client's own check of the request; refusals over what the
        // host supports carry the bridge route in the other suites.
        EXPECT_EQ(refused.outcome().route(), Outcome::Route::local);
        EXPECT_EQ(refused.outcome().refusalReason(), Outcome::RefusalReason::invalidRequest);
    }
}

// Two gates are separated here. The held-pointer calls first stop at their capability check, and
// once the flags are forced on, begin, release and revoke stop at the need for an attested target.
TEST_F(TovikBridgeClientDragOperations, AHostThatAttestsNothingGetsNoDragAndNoHold) {
    negotiateReceiptless();
    const auto refused = thrown<DesktopActionFailure>([&] { client->dragExactWindow(drag()); });
    EXPECT_EQ(refused.message(), "exact-window drag requires an attested exact-target result.");
    EXPECT_EQ(refused.hint(), "Update the Bridge host to protocol 1.29 before retrying this mutation.");
    EXPECT_EQ(refused.outcome().refusalReason(), Outcome::RefusalReason::runtimeIncompatible);
    // Such a host has no held pointer either: the methods' own checks come first.
    for (const auto& call : heldPointerMethods())
        EXPECT_THROW(call(), TovikError);

    // Granted the capabilities all the same, the exact-target methods still refuse on their own.
    Testing::setInputCapabilities(*client, heldPointer());
    // Each label is the start of the message the call must give, so a swapped label between two
    // methods would show up.
    for (const auto& [call, label] : std::vector<std::pair<std::function<void()>, std::string>>{
             {[&] { client->beginExactWindowPointerHold(kOwner, holdRequest()); }, "exact-window held pointer begin"},
             {[&] { client->releaseExactWindowPointerHold(kOwner, heldReceipt()); }, "exact-window held pointer release"},
             {[&] { client->revokeExactWindowPointerHold(kOwner, heldReceipt()); }, "exact-window held pointer revoke"}}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(thrown<DesktopActionFailure>(call).message(), label + " requires an attested exact-target result.");
    }
    // Creating an owner needs no attested target: it travels, and any other reply, the host's
    // error included, is only "no owner".
    ExactWindowHeldPointerOwner owner;
    // The owner names no window, so there is nothing to attest and the plain request is sent once
    // the flag allows it.
    expectJsonEquals(exchange(encoded(TovikBridgeResponse::exactWindowHeldPointerOwner(kOwner)),
                              [&] { owner = client->createExactWindowHeldPointerOwner(); }),
                     R"({"createExactWindowHeldPointerOwner":{}})");
    EXPECT_EQ(owner, kOwner);
    // An error reply gets no special treatment in this call: permissionDenied and a bare ok both
    // end in the same text, and the host's message does not reach the caller.
    for (const auto& reply : {testing::errorReply(TovikBridgeErrorCode::permissionDenied, "no events"), okReply()}) {
        expectUnexpectedResponse(thrown<TovikBridgeErrorEnvelope>(
                                     [&] { exchange(reply, [&] { client->createExactWindowHeldPointerOwner(); }); }),
                                 "Unexpected held pointer owner response");
    }
}

// The host at 1.38 is one step below the 1.39 the drag needs. It does attest, so the demand for an
// attested target is met and the refusal comes from the later support check.
TEST_F(TovikBridgeClientDragOperations, AHostBelowDragSupportPassesTheGateAndMeetsTheSendPath) {
    negotiateAttested(session(), {1, 38});
    const auto refused = thrown<DesktopActionFailure>([&] { client->dragExactWindow(drag()); });
    EXPECT_EQ(refused.message(), "Bridge protocol 1.39 exact-window drag support is unavailable.");
}

// The record reuses heldReceipt, so it names the same window as windowTarget. Its reason is
// released, and the revoke and disconnect cases use it unchanged because the client hands the
// record through.
ExactWindowHeldPointerTermination termination() {
    return ExactWindowHeldPointerTermination{heldReceipt(), automation::ExactWindowHeldPointerTerminalReason::released,
                                             Outcome::confirmedNoChange(Outcome::Route::bridge), 2};
}

// Target a signing host attests for the shared window. It is built from the same identity and
// bounds as the requests, which is what lets the client accept it.
automation::DesktopTargetIdentity windowTarget() { return testing::exactWindowTarget(window(), kBounds); }

// Runs the success path, where the host's signed reply names the window and the client must carry
// it into the result.
class TovikBridgeClientSignedDragOperations : public testing::SignedOperationsTest {
protected:
    // Starts from the flags the client already has and adds three, so whatever else the handshake
    // granted stays on.
    void enableAll() {
        TovikBridgeClientInputCapabilities flags = client->inputCapabilities();
        flags.exactWindowHeldPointerLifecycleEnabled = true;
        flags.exactWindowHeldPointerTerminalCleanupEnabled = true;
        flags.exactWindowDragEnabled = true;
        Testing::setInputCapabilities(*client, flags);
    }
    void SetUp() override {
        // The handshake has to come before enableAll, which reads the client's flags and writes
        // them back with additions.
        negotiateSigning();
        enableAll();
    }
};

TEST_F(TovikBridgeClientSignedDragOperations, SignedSuccessesCarryTheirOutcomeAndAttestedWindow) {
    std::optional<automation::UIAutomationActionResult<ExactWindowHeldPointerReceipt>> begun;
    // The scripted reply holds a payload and a target but no outcome of its own. The result must
    // have an outcome all the same, on the bridge route, next to the attested window.
    auto sent = signedExchange({TovikBridgeResponse::exactWindowHeldPointerReceipt(heldReceipt()), std::nullopt, windowTarget()},
                               [&] { begun = client->beginExactWindowPointerHold(kOwner, holdRequest()); });
    // The request arrives inside its attestation, so it is unwrapped before its operation can be
    // compared.
    EXPECT_EQ(unwrapped(sent).operation(), TovikBridgeOperation::beginExactWindowHeldPointer);
    ASSERT_TRUE(begun);
    EXPECT_EQ(begun->payload, heldReceipt());
    ASSERT_TRUE(begun->outcome);
    EXPECT_EQ(begun->outcome->route(), Outcome::Route::bridge);
    ASSERT_TRUE(begun->targetIdentity);
    EXPECT_EQ(*begun->targetIdentity, windowTarget());

    // Release and revoke take the same arguments and return the same record; only the operation
    // tells them apart, so it is checked for each.
    for (const auto& [call, operation] :
         std::vector<std::pair<std::function<automation::UIAutomationActionResult<ExactWindowHeldPointerTermination>()>,
                               TovikBridgeOperation>>{
             {[&] { return client->releaseExactWindowPointerHold(kOwner, heldReceipt()); },
              TovikBridgeOperation::releaseExactWindowHeldPointer},
             {[&] { return client->revokeExactWindowPointerHold(kOwner, heldReceipt()); },
              TovikBridgeOperation::revokeExactWindowHeldPointer}}) {
        SCOPED_TRACE(platform::rawValue(operation));
        std::optional<automation::UIAutomationActionResult<ExactWindowHeldPointerTermination>> ended;
        sent = signedExchange({TovikBridgeResponse::exactWindowHeldPointerTermination(termination()), std::nullopt,
                               windowTarget()},
                              [&] { ended = call(); });
        EXPECT_EQ(unwrapped(sent).operation(), operation);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->payload, termination());
        EXPECT_TRUE(ended->outcome);
        EXPECT_EQ(ended->targetIdentity, windowTarget());
    }

    // The payload is optional in this one, since an owner may leave without a hold. Here there was
    // one, so its record must come back.
    std::optional<automation::UIAutomationActionResult<std::optional<ExactWindowHeldPointerTermination>>> disconnected;
    sent = signedExchange({TovikBridgeResponse::exactWindowHeldPointerTermination(termination()), std::nullopt,
                           windowTarget()},
                          [&] { disconnected = client->disconnectExactWindowHeldPointerOwner(kOwner); });
    EXPECT_EQ(unwrapped(sent).operation(), TovikBridgeOperation::disconnectExactWindowHeldPointerOwner);
    ASSERT_TRUE(disconnected);
    EXPECT_EQ(disconnected->payload, termination());

    std::optional<automation::UIAutomationActionResult<>> dragged;
    // A drag has no payload: the host answers with a bare ok, and all the caller learns is in the
    // outcome and the target. The outcome must state how many units were dispatched.
    sent = signedExchange({TovikBridgeResponse::ok(), std::nullopt, windowTarget()},
                          [&] { dragged = client->dragExactWindow(drag()); });
    EXPECT_EQ(unwrapped(sent).operation(), TovikBridgeOperation::exactWindowDrag);
    ASSERT_TRUE(dragged);
    ASSERT_TRUE(dragged->outcome);
    EXPECT_TRUE(dragged->outcome->dispatchState().unitCount());
    EXPECT_EQ(dragged->targetIdentity, windowTarget());
}

// The drag waits for the whole gesture and a margin; the transport sees the deadline it chose.
class TovikBridgeClientSignedDragTimeouts : public testing::SignedOperationsTest {
protected:
    // Sets the client's time-out, negotiates and turns the drag flag on before measuring, so the
    // deadline compared is the one chosen for the drag. Time-out and result are in seconds, the
    // gesture in milliseconds.
    void expectDragTimeout(double clientTimeoutSec, std::int64_t milliseconds, double seconds) {
        recordDeadlines(clientTimeoutSec);
        negotiateSigning();
        TovikBridgeClientInputCapabilities flags = client->inputCapabilities();
        flags.exactWindowDragEnabled = true;
        Testing::setInputCapabilities(*client, flags);
        const auto target = windowTarget();
        expectTimeout([&] { signedExchange({TovikBridgeResponse::ok(), std::nullopt, target},
                                           [&] { client->dragExactWindow(drag(milliseconds)); }); },
                      seconds);
    }
};

TEST_F(TovikBridgeClientSignedDragTimeouts, TheLongerOfTheClientsTimeOutAndTheGestureWithAMargin) {
    expectDragTimeout(25, 10000, 25);
    expectDragTimeout(5, 10000, 13);
    expectDragTimeout(5, 500, 5);
}

// What each method sends, as the host reads it inside its attestation.
const std::string kDragOwnerJson =
    R"({"identifier":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","secret":"0E984725-C51C-4BF4-9960-E1C80E27ABA0"})";
// Wire form of window(): the numbers 42, 812 and 9000 and the captured bounds must follow any
// change there. No key appears for its last field, which is empty.
const std::string kDragWindowJson = R"({"windowID":42,"ownerProcessIdentifier":812,"ownerProcessStartIdentity":9000,)"
                                    R"("capturedBounds":[[100,100],[400,300]]})";
// Built from kDragWindowJson, which must therefore be defined above it: within one source file
// such constants are initialised in the order they are written. It is the wire form of
// heldReceipt, with the default button written out.
const std::string kDragReceiptJson = R"({"token":"A7F3C0D2-1B4E-4F6A-9C8D-2E5F7A9B1C3D",)"
                                     R"("ownerIdentifier":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","point":[150,150],)"
                                     R"("windowIdentity":)" + kDragWindowJson +
                                     R"(,"windowBounds":[[100,100],[400,300]],"button":"left",)"
                                     R"("expiresAtReferenceDateSeconds":1000})";

// The held pointer and the drag against a host that signs exactly the reply a case scripts.
class TovikBridgeClientScriptedReceiptDragOperations : public testing::ScriptedReceiptOperationsTest {
protected:
    // Uses the same routine that a test can call again later to replace a session that has ended.
    void SetUp() override { freshHeldPointerSession(); }

    // A signed handshake whose host holds pointers and drags.
    void freshHeldPointerSession() {
        // The flags are set again after each new handshake, on the capabilities the client then
        // holds, so a renewed session can do the same as the first.
        renegotiateSigning();
        TovikBridgeClientInputCapabilities flags = client->inputCapabilities();
        flags.exactWindowHeldPointerLifecycleEnabled = true;
        flags.exactWindowHeldPointerTerminalCleanupEnabled = true;
        flags.exactWindowDragEnabled = true;
        Testing::setInputCapabilities(*client, flags);
    }

    // One call with what the host should read and answer. The label names the row in the trace,
    // and sent is the full JSON expected inside the attestation.
    struct Mutation {
        std::string label;
        TovikBridgeOperation operation;
        std::function<void()> call;
        TovikBridgeResponse success;
        std::string sent;
    };
    // Holds the four calls that act on one exact window. Disconnecting an owner is left out
    // because it may succeed without a window, which would not fit the test that demands a target.
    std::vector<Mutation> mutations() {
        const auto ended = TovikBridgeResponse::exactWindowHeldPointerTermination(termination());
        // Release and revoke share this body, owner and receipt, and differ only in the key
        // wrapped around it.
        const std::string finish = R"({"_0":{"owner":)" + kDragOwnerJson + R"(,"receipt":)" + kDragReceiptJson + "}}";
        return {
            {"exact-window held pointer begin", TovikBridgeOperation::beginExactWindowHeldPointer,
             [this] { client->beginExactWindowPointerHold(kOwner, holdRequest()); },
             TovikBridgeResponse::exactWindowHeldPointerReceipt(heldReceipt()),
             R"({"beginExactWindowHeldPointer":{"_0":{"owner":)" + kDragOwnerJson +
                 R"(,"request":{"point":[150,150],"windowIdentity":)" + kDragWindowJson +
                 R"(,"windowBounds":[[100,100],[400,300]],"button":"left","expiresAfterSeconds":5}}}})"},
            {"exact-window held pointer release", TovikBridgeOperation::releaseExactWindowHeldPointer,
             [this] { client->releaseExactWindowPointerHold(kOwner, heldReceipt()); }, ended,
             R"({"releaseExactWindowHeldPointer":)" + finish + "}"},
            {"exact-window held pointer revoke", TovikBridgeOperation::revokeExactWindowHeldPointer,
             [this] { client->revokeExactWindowPointerHold(kOwner, heldReceipt()); }, ended,
             R"({"revokeExactWindowHeldPointer":)" + finish + "}"},
            {"exact-window drag", TovikBridgeOperation::exactWindowDrag, [this] { client->dragExactWindow(drag()); },
             TovikBridgeResponse::ok(),
             R"({"exactWindowDrag":{"_0":{"snapshotID":"ps1_0123456789abcdef0123456789abcdef","target":{"identity":)" +
                 kDragWindowJson +
                 R"(,"bounds":[[100,100],[400,300]]},"from":[150,150],"to":[300,250],"durationMilliseconds":500,)"
                 R"("steps":12,"button":"left"}}})"},
        };
    }
};

// Full JSON is compared, so a dropped field, a swapped from and to or a changed unit would show,
// where comparing the operation alone would not.
TEST_F(TovikBridgeClientScriptedReceiptDragOperations, EachMethodSendsItsArgumentsUnchanged) {
    for (const auto& mutation : mutations()) {
        SCOPED_TRACE(mutation.label);
        // The target must be scripted as well: without the window, even a success reply would be
        // rejected, as the last test shows.
        const auto sent = scriptedExchange({mutation.success, std::nullopt, windowTarget()}, mutation.call);
        EXPECT_EQ(unwrapped(sent).operation(), mutation.operation);
        expectJsonEquals(wireForm(unwrapped(sent)), mutation.sent);
    }
}

TEST_F(TovikBridgeClientScriptedReceiptDragOperations, AHoldEndsOnlyWithItsTerminationWhileAnOwnerMayEndWithNone) {
    // A termination reply without a record is well formed; what it means depends on the call that
    // receives it.
    const auto none = TovikBridgeResponse::exactWindowHeldPointerTermination(std::nullopt);
    for (const auto& [label, call] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"exact-window held pointer release", [&] { client->releaseExactWindowPointerHold(kOwner, heldReceipt()); }},
             {"exact-window held pointer revoke", [&] { client->revokeExactWindowPointerHold(kOwner, heldReceipt()); }}}) {
        SCOPED_TRACE(label);
        std::optional<TovikBridgeErrorEnvelope> envelope;
        // For release and revoke the missing record is an unexpected response, since the caller
        // named a hold and must learn how it ended. The exception is caught inside the exchange
        // and examined afterwards.
        scriptedExchange({none}, [&] { envelope = thrown<TovikBridgeErrorEnvelope>(call); });
        ASSERT_TRUE(envelope);
        expectUnexpectedResponse(*envelope, "Unexpected " + label + " response");
    }

    // The owner had no hold: no record, and no window to attest.
    std::optional<automation::UIAutomationActionResult<std::optional<ExactWindowHeldPointerTermination>>> disconnected;
    const auto sent = scriptedExchange({none}, [&] { disconnected = client->disconnectExactWindowHeldPointerOwner(kOwner); });
    expectJsonEquals(wireForm(unwrapped(sent)),
                     R"({"disconnectExactWindowHeldPointerOwner":{"_0":{"owner":)" + kDragOwnerJson + "}}}");
    ASSERT_TRUE(disconnected);
    EXPECT_EQ(disconnected->payload, std::nullopt);
    // An empty target is right here, yet the outcome is still present, so the caller can tell a
    // completed disconnect from one that went astray.
    EXPECT_EQ(disconnected->targetIdentity, std::nullopt);
    EXPECT_TRUE(disconnected->outcome);
}

TEST_F(TovikBridgeClientScriptedReceiptDragOperations, AnErrorReplyReachesTheCallerAsTheHostsFailure) {
    auto calls = mutations();
    // Disconnect joins in, as an error must reach its caller in the same way. Only label and call
    // are read from an entry in this test, so the response and the empty JSON of this one play no
    // part.
    calls.push_back({"held pointer owner disconnect", TovikBridgeOperation::disconnectExactWindowHeldPointerOwner,
                     [this] { client->disconnectExactWindowHeldPointerOwner(kOwner); }, TovikBridgeResponse::ok(), ""});
    // The two failures ask different things of a caller: a refusal means nothing was done, while
    // an indeterminate one means the button may still be down.
    const auto refusal = DesktopActionFailure::refused(Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable,
                                                       "Window moved", "Capture the window again", std::nullopt);
    const auto lost = DesktopActionFailure::indeterminate(Outcome::Route::bridge, std::nullopt,
                                                          Outcome::IndeterminateEvidence::completionUnknown, std::nullopt,
                                                          "Button state unknown", "Look at the window", std::nullopt);
    for (const auto& mutation : calls) {
        SCOPED_TRACE(mutation.label);
        for (const auto& failure : {refusal, lost}) {
            SCOPED_TRACE(failure.message());
            std::optional<DesktopActionFailure> thrownFailure;
            // Both are sent under the same error code, internalError, so the client has to take
            // the difference from the signed failure and not from the code.
            scriptedExchange(failureReceipt(failure, TovikBridgeErrorCode::internalError),
                             [&] { thrownFailure = thrown<DesktopActionFailure>(mutation.call); });
            ASSERT_TRUE(thrownFailure);
            EXPECT_EQ(thrownFailure->message(), failure.message());
            EXPECT_EQ(thrownFailure->hint(), failure.hint());
            // The whole outcome is compared, which keeps a refusal from turning into an uncertain
            // result on its way to the caller, or the reverse.
            EXPECT_EQ(thrownFailure->outcome(), failure.outcome());
        }
    }
}

// The client core takes the target only from the verified receipt, and every one of these
// requests pins its window: a receipt naming no window is no verified reply, so the success
// never reaches the method as one and cannot come back without its target.
TEST_F(TovikBridgeClientScriptedReceiptDragOperations, ASignedSuccessNamingNoWindowIsNeverASuccess) {
    // Each of the four gets its normal success reply; the receipt's target is the one thing
    // changed.
    for (const auto& mutation : mutations()) {
        SCOPED_TRACE(mutation.label);
        // A refused receipt ends the session; each method starts on a fresh one.
        freshHeldPointerSession();
        std::optional<DesktopActionFailure> lost;
        // The receipt is global and so names no window, although the request did. The host may
        // have acted, which is why the caller gets a lost response and not a refusal.
        scriptedExchange({mutation.success, std::nullopt, std::nullopt, ReceiptTarget::global},
                         [&] { lost = thrown<DesktopActionFailure>(mutation.call); });
        ASSERT_TRUE(lost);
        // The operation and the phrase about target attribution are both checked, so a response
        // lost for some other reason would not pass.
        expectLostResponse(*lost, mutation.operation, "canonical target attribution");
    }
}

} // namespace
} // namespace tovik::bridge
