// The browser operations of the client: its own gates before anything is sent, its reply
// checks, and the scoped-session flow against a host that signs every reply.

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "Platform/Core/Text/Text.hpp"
#include "TovikBridge/BridgeClientOperations/SignedOperationsTest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {
namespace {

using BrowserClientOutcome = DesktopActionOutcome;

// Fills the first four arguments, which clientExternalReceipt leaves empty. That makes the client
// treat the connection as process-bound: the tests see it refused on a receiptless session and
// accepted after negotiateBrowserHost. Each call builds an equal value, so a test can compare a
// reply with a fresh call instead of keeping a copy.
TovikBridgeBrowserConnectionReceipt clientProcessBoundReceipt() {
    return TovikBridgeBrowserConnectionReceipt(
        "stable", 812, 1734489999000001ULL, "com.google.Chrome", "http://127.0.0.1:9222",
        "ws://127.0.0.1:9222/devtools/browser/abc", "abc", "Chrome/131", "1.3");
}

// The counterpart without channel or process details, which a receiptless session accepts. It uses
// port 9333 where the process-bound receipt uses 9222, so the two can never compare equal, and the
// read test relies on that to provoke a mismatch.
TovikBridgeBrowserConnectionReceipt clientExternalReceipt() {
    return TovikBridgeBrowserConnectionReceipt(
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, "http://127.0.0.1:9333",
        "ws://127.0.0.1:9333/devtools/browser/x", "x", "Chrome/131", "1.3");
}

// With no epoch the result stands for the root connection; with an epoch it also serves as
// evidence for a scoped session. The remaining fields are fixed, so two statuses built from the
// same receipt and epoch are equal. The receipt is taken by value and moved in, so callers keep
// their own.
TovikBridgeBrowserStatus clientConnectedStatus(TovikBridgeBrowserConnectionReceipt receipt,
                                               std::optional<platform::UUID> epoch = std::nullopt) {
    return TovikBridgeBrowserStatus{
        true, 4, {}, std::move(receipt), std::nullopt, epoch, TovikBridgeBrowserStatusObservation::confirmed};
}

// Pins the whole failure, not just its reason: the bridge route, the exact message and hint, and
// the absence of a cause and a standard error code. Rewording a message in the client therefore
// breaks these tests. The checks are EXPECTs, so one run reports each field that differs.
void expectBrowserRefusal(const DesktopActionFailure& failure, BrowserClientOutcome::RefusalReason reason,
                          const std::string& message, const std::string& hint) {
    EXPECT_EQ(failure.outcome(), BrowserClientOutcome::refused(BrowserClientOutcome::Route::bridge, reason));
    EXPECT_EQ(failure.message(), message);
    EXPECT_EQ(failure.hint(), hint);
    EXPECT_EQ(failure.causeDescription(), std::nullopt);
    EXPECT_EQ(failure.standardErrorCode(), std::nullopt);
}

// Each test picks its own session: negotiateReceiptless for a host that signs nothing,
// negotiateBrowserHost for one that signs its replies, or neither to act before a handshake. The
// choice decides whether replies go through exchange or signedExchange.
class TovikBridgeClientBrowserOperations : public testing::SignedOperationsTest {
protected:
    // An attested session at `version` whose host offers both browser capabilities.
    void negotiateBrowserHost(TovikBridgeProtocolVersion version = {1, 38}) {
        // The grant is kept in the fixture because the handshake test at the end installs it again
        // under a renewed listener. The connect, session and click tests need both capability
        // names, as the handoff test asserts the flag for each.
        granted = negotiateAttested(session(), version,
                                    {"nativeBrowserConnectionBinding", "browserConnectionHandoff"});
    }
};

// Goes through the plain and the result-aware connect in turn: first by channel, which is refused
// locally, then by endpoint, which is sent.
TEST_F(TovikBridgeClientBrowserOperations, AChannelConnectIsNeverSentBelowNativeBinding) {
    negotiateReceiptless();
    // Stops the test if binding were on, since the two refusals below would then not come from
    // this gate.
    ASSERT_FALSE(client->inputCapabilities().nativeBrowserConnectionBindingEnabled);
    // No host listens: a request that were sent would fail on the transport instead.
    expectBrowserRefusal(
        thrown<DesktopActionFailure>([&] { client->browserConnect("stable", std::nullopt); }),
        BrowserClientOutcome::RefusalReason::runtimeIncompatible,
        "Channel browser connect requires native browser connection binding.",
        "Update and relaunch the Tovik Bridge host before retrying.");
    // The result-aware call has the same gate with the same text, so a change to one must be made
    // to the other.
    expectBrowserRefusal(
        thrown<DesktopActionFailure>([&] { client->browserConnectResult("stable", std::nullopt); }),
        BrowserClientOutcome::RefusalReason::runtimeIncompatible,
        "Channel browser connect requires native browser connection binding.",
        "Update and relaunch the Tovik Bridge host before retrying.");

    // With an endpoint the legacy exchange is sent, and an external status passes the check.
    const auto status = clientConnectedStatus(clientExternalReceipt());
    // Declared outside the lambda because exchange returns the bytes the client sent, while the
    // value the method returned has to leave through this capture.
    TovikBridgeBrowserStatus answered;
    const std::string sent = exchange(testing::encoded(TovikBridgeResponse::browserStatus(status)), [&] {
        answered = client->browserConnect(std::nullopt, "http://127.0.0.1:9333");
    });
    EXPECT_EQ(answered, status);
    const auto request = testing::decodedRequest(sent);
    ASSERT_TRUE(request.is<TovikBridgeRequest::BrowserConnect>());
    // The false and the last nullopt say that the caller asked for no handoff and named no
    // session. The handoff connect sets the first of these and the scoped connect sets the second.
    EXPECT_EQ(request.as<TovikBridgeRequest::BrowserConnect>()->value,
              (TovikBridgeBrowserChannelRequest{std::nullopt, "http://127.0.0.1:9333", false, std::nullopt}));

    // A legacy host answering ok is taken by the send pipeline itself as a lost response of a
    // connect that may have happened, before the method sees the reply.
    const auto lost = thrown<DesktopActionFailure>([&] {
        exchange(okReply(), [&] { client->browserConnectResult(std::nullopt, "http://127.0.0.1:9333"); });
    });
    // Only the state is checked. The same ok reply to a status read gives an error envelope
    // instead, as the next status test shows, so the client treats a wrong answer to a connect
    // differently from a wrong answer to a read.
    EXPECT_EQ(lost.outcome().state(), BrowserClientOutcome::State::indeterminate);

    // A successful legacy connect is only ever dispatched, never confirmed.
    DesktopActionResult<TovikBridgeBrowserStatus> legacy(status, std::nullopt);
    // The result is seeded with an empty outcome, so the comparison below can pass only if the
    // call really assigned it.
    exchange(testing::encoded(TovikBridgeResponse::browserStatus(status)),
             [&] { legacy = client->browserConnectResult(std::nullopt, "http://127.0.0.1:9333"); });
    // The unsigned reply holds a status and nothing else, so the client itself builds this
    // outcome: one unit, delivered in the foreground through the browser protocol. On a signed
    // session the outcome comes from the reply, as the handoff test shows.
    EXPECT_EQ(legacy.outcome, BrowserClientOutcome::dispatchedUnverified(
                                  BrowserClientOutcome::Route::bridge,
                                  {BrowserClientOutcome::Delivery::Mechanism::browserProtocol,
                                   BrowserClientOutcome::Delivery::Mode::foreground},
                                  BrowserClientOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                  BrowserClientOutcome::DispatchUnitCount::one()));
}

// Runs with no negotiation at all. Passing an endpoint and no channel steers past the channel
// gate, so the missing handshake is what stops the call.
TEST_F(TovikBridgeClientBrowserOperations, ALegacyResultAwareConnectNeedsACompletedHandshake) {
    expectBrowserRefusal(thrown<DesktopActionFailure>(
                             [&] { client->browserConnectResult(std::nullopt, "http://127.0.0.1:9333"); }),
                         BrowserClientOutcome::RefusalReason::transportSessionUnavailable,
                         "Legacy Bridge browser connect requires a completed handshake.",
                         "Complete a Bridge handshake before retrying.");
}

// Sends four replies to the same status call, three refused and one accepted, so the differences
// in the result come from the reply alone.
TEST_F(TovikBridgeClientBrowserOperations, StatusRepliesAreCheckedBeforeTheyAreTrusted) {
    negotiateReceiptless();
    // Differs from clientExternalReceipt only in its first argument. That one value turns an
    // accepted status into a refused one, since the external receipt passes at the end of this
    // test.
    TovikBridgeBrowserConnectionReceipt stable(
        "Stable", std::nullopt, std::nullopt, std::nullopt, "http://127.0.0.1:9333",
        "ws://127.0.0.1:9333/devtools/browser/x", "x", "Chrome/131", "1.3");
    expectBrowserRefusal(
        thrown<DesktopActionFailure>([&] {
            exchange(testing::encoded(TovikBridgeResponse::browserStatus(clientConnectedStatus(stable))),
                     [&] { client->browserStatus(std::nullopt, std::nullopt); });
        }),
        BrowserClientOutcome::RefusalReason::targetUnavailable,
        "Bridge returned a noncanonical browser connection receipt.",
        "Update the Bridge host and reconnect the intended browser.");
    // Even a read is refused here: a receiptless session has no native binding, so the client will
    // not hand a process-bound receipt to its caller. The same status passes for the root
    // connection once negotiateBrowserHost has run.
    expectBrowserRefusal(thrown<DesktopActionFailure>([&] {
                             exchange(testing::encoded(TovikBridgeResponse::browserStatus(
                                          clientConnectedStatus(clientProcessBoundReceipt()))),
                                      [&] { client->browserStatus(std::nullopt, std::nullopt); });
                         }),
                         BrowserClientOutcome::RefusalReason::runtimeIncompatible,
                         "Process-bound browser status requires native browser connection binding.",
                         "Update and relaunch the Tovik Bridge host before retrying.");
    // An ok reply decodes properly but is the wrong case for a status. That is reported as an
    // error envelope, not as a DesktopActionFailure, so callers have to expect both types.
    expectUnexpectedResponse(thrown<TovikBridgeErrorEnvelope>([&] {
                                 exchange(okReply(),
                                          [&] { client->browserStatus(std::nullopt, std::nullopt); });
                             }),
                             "Unexpected browser status response");
    // The control case: the same call on the same session succeeds once the receipt is acceptable,
    // which shows that the refusals above came from the replies and not from the setup.
    const auto rootStatus = clientConnectedStatus(clientExternalReceipt());
    exchange(testing::encoded(TovikBridgeResponse::browserStatus(rootStatus)),
             [&] { EXPECT_EQ(client->browserStatus(std::nullopt, std::nullopt), rootStatus); });
}

// These gates throw TovikBridgeErrorEnvelope, unlike the connect gates above, which throw
// DesktopActionFailure. No exchange is set up, so each call has to fail before it sends.
TEST_F(TovikBridgeClientBrowserOperations, SessionOperationsNeedTheNegotiatedHandoff) {
    negotiateReceiptless();
    // Takes the message as a parameter because the scoped connect words it differently: it speaks
    // of sessions where the other two speak of the handoff.
    const auto unavailable = [](const std::function<void()>& call, const std::string& message) {
        const auto envelope = thrown<TovikBridgeErrorEnvelope>(call);
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::operationNotSupported);
        EXPECT_EQ(envelope.message(), message);
        // The empty context keeps this local refusal apart from the browser_session contexts that
        // mark a finished session in the classification test below.
        EXPECT_EQ(envelope.context(), std::nullopt);
    };
    // The channel is given but native binding is missing too, and the handoff message is the one
    // that appears. The channel gate of the plain connect is therefore not what answers here.
    unavailable([&] { client->browserConnectHandoffResult("stable", std::nullopt); },
                "Bridge protocol 1.38 authenticated browser handoff is unavailable");
    // The receipt bundle is missing as well, yet the error names the handoff: the negotiated
    // capability is checked before the bundle is looked at.
    unavailable([&] { client->browserSessionBootstrap(std::nullopt, platform::UUID::random()); },
                "Bridge protocol 1.38 authenticated browser handoff is unavailable");
    // The overload that takes a session identifier first. Without that argument the same channel
    // would meet the native binding refusal instead.
    unavailable([&] { client->browserConnectResult(platform::UUID::random(), "stable", std::nullopt); },
                "Bridge protocol 1.38 authenticated browser sessions are unavailable");
}

// Covers the two sources of a terminal failure: host envelopes, judged by code and context
// together, and receipt errors, judged by their kind.
TEST_F(TovikBridgeClientBrowserOperations, ClassifiesTheErrorsThatEndAScopedSession) {
    using Failure = TovikBridgeBrowserSessionTerminalFailure;
    using Code = TovikBridgeErrorCode;
    using Error = TovikBridgeOperationReceiptError;
    // Only the code and the context vary, so the message text cannot influence a row. The
    // exception pointer is made without throwing, which lets the table hold errors of unrelated
    // types side by side.
    const auto envelope = [](Code code, std::optional<std::string> context) {
        return std::make_exception_ptr(TovikBridgeErrorEnvelope(code, "refused", std::nullopt, std::nullopt,
                                                                std::nullopt, std::move(context)));
    };
    // An empty failure means the error does not end the session. Each context counts only under
    // its own code: browser_session:ended gives sessionEnded with invalidRequest but nothing with
    // unauthorizedClient. Errors about the identity or attestation of the listener, peer, client
    // or session count as a changed host generation, while errors about a single operation, such
    // as a replayed request, do not.
    const struct {
        const char* name;
        std::exception_ptr error;
        std::optional<Failure> failure;
    } rows[] = {
        {"invalid", envelope(Code::invalidRequest, "browser_session:invalid"), Failure::invalidSession},
        {"ended", envelope(Code::invalidRequest, "browser_session:ended"), Failure::sessionEnded},
        {"wrong owner", envelope(Code::unauthorizedClient, "browser_session:wrong_owner"),
         Failure::wrongOwner},
        {"wrong owner under invalidRequest", envelope(Code::invalidRequest, "browser_session:wrong_owner"),
         std::nullopt},
        {"generation", envelope(Code::versionMismatch, "browser_session:host_generation_changed"),
         Failure::hostGenerationChanged},
        {"generation under invalidRequest",
         envelope(Code::invalidRequest, "browser_session:host_generation_changed"), std::nullopt},
        {"ended under unauthorizedClient", envelope(Code::unauthorizedClient, "browser_session:ended"),
         std::nullopt},
        {"no context", envelope(Code::invalidRequest, std::nullopt), std::nullopt},
        {"a capitalised context", envelope(Code::invalidRequest, "Browser_session:invalid"), std::nullopt},
        {"listener attestation", std::make_exception_ptr(Error::invalidListenerAttestation()),
         Failure::hostGenerationChanged},
        {"listener signature", std::make_exception_ptr(Error::invalidListenerSignature()),
         Failure::hostGenerationChanged},
        {"session attestation", std::make_exception_ptr(Error::invalidOperationSessionAttestation()),
         Failure::hostGenerationChanged},
        {"session signature", std::make_exception_ptr(Error::invalidOperationSessionSignature()),
         Failure::hostGenerationChanged},
        {"listener instance", std::make_exception_ptr(Error::listenerInstanceMismatch()),
         Failure::hostGenerationChanged},
        {"peer identity", std::make_exception_ptr(Error::peerIdentityMismatch()),
         Failure::hostGenerationChanged},
        {"client identity", std::make_exception_ptr(Error::clientIdentityMismatch()),
         Failure::hostGenerationChanged},
        {"replayed request", std::make_exception_ptr(Error::replayedRequest()), std::nullopt},
        {"receipt mismatch", std::make_exception_ptr(Error::receiptMismatch("x")), std::nullopt},
        {"session mismatch", std::make_exception_ptr(Error::operationSessionMismatch()), std::nullopt},
        {"registry exhausted", std::make_exception_ptr(Error::operationSessionRegistryExhausted()),
         std::nullopt},
        {"session configuration", std::make_exception_ptr(Error::invalidOperationSessionConfiguration()),
         std::nullopt},
        {"operation signature", std::make_exception_ptr(Error::invalidOperationSignature()), std::nullopt},
        {"unsafe archive", std::make_exception_ptr(Error::unsafeArchive("/tmp")), std::nullopt},
        {"another error", std::make_exception_ptr(platform::CancellationError()), std::nullopt},
    };
    for (const auto& row : rows) {
        // Names the row in a failure message. Together with EXPECT below, this lets one run report
        // each wrong row.
        SCOPED_TRACE(row.name);
        // Called on the class, not on the fixture's client, so the answer depends on the error
        // alone and needs no session.
        EXPECT_EQ(TovikBridgeClient::browserSessionTerminalFailure(row.error), row.failure);
    }
}

// The steps build on one another: the handoff yields a receipt bundle, the bootstrap trades that
// bundle for a session identifier, and the click then runs inside that session. Reordering them
// breaks the later steps.
TEST_F(TovikBridgeClientBrowserOperations, TakesAHandoffClaimsItAndRunsABoundScopedMutation) {
    negotiateBrowserHost();
    ASSERT_TRUE(client->inputCapabilities().nativeBrowserConnectionBindingEnabled);
    ASSERT_TRUE(client->inputCapabilities().browserConnectionHandoffEnabled);
    const auto foreground =
        BrowserClientOutcome::Delivery{BrowserClientOutcome::Delivery::Mechanism::browserProtocol,
                                       BrowserClientOutcome::Delivery::Mode::foreground};
    // The host sends this outcome with the connect, and the client has to return it unchanged.
    const auto connected = BrowserClientOutcome::dispatchedUnverified(
        BrowserClientOutcome::Route::bridge, foreground,
        BrowserClientOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        BrowserClientOutcome::DispatchUnitCount::one());

    // A scoped status needs the scoped evidence; the same reply for the root connection passes.
    const TovikBridgeBrowserStatus rootStatus = clientConnectedStatus(clientProcessBoundReceipt());
    // The caller names a session, but the reply carries no provider epoch, so it describes the
    // root connection. The client rejects it as a receipt mismatch although the reply is signed
    // and well formed.
    const auto unscoped = thrown<TovikBridgeOperationReceiptError>([&] {
        signedExchange(SignedReply{TovikBridgeResponse::browserStatus(rootStatus)},
                       [&] { client->browserStatus(std::nullopt, platform::UUID::random()); });
    });
    EXPECT_EQ(unscoped.localizedDescription(),
              "Bridge operation receipt does not match canonical scoped browser status evidence");
    signedExchange(SignedReply{TovikBridgeResponse::browserStatus(rootStatus)},
                   [&] { EXPECT_EQ(client->browserStatus(std::nullopt, std::nullopt), rootStatus); });

    // The handoff connect: status, outcome and the signed bundle.
    const TovikBridgeBrowserStatus handedOff = clientConnectedStatus(clientProcessBoundReceipt());
    std::optional<TovikBridgeClient::BrowserHandoffConnectResult> handoff;
    // A single reply makes signedExchange return the single request it answered. The form with a
    // list of replies, used for the click below, returns a list of requests.
    const TovikBridgeRequest sentConnect =
        signedExchange(SignedReply{TovikBridgeResponse::browserStatus(handedOff), connected},
                       [&] { handoff = client->browserConnectHandoffResult("stable", std::nullopt); });
    ASSERT_TRUE(handoff);
    EXPECT_EQ(handoff->result.payload, handedOff);
    EXPECT_EQ(handoff->result.outcome, connected);
    // The client sent the request inside a signed wrapper, so the test has to unwrap it before it
    // can look for the connect. The null check guards the access that follows.
    const auto* connect = unwrapped(sentConnect).as<TovikBridgeRequest::BrowserConnect>();
    ASSERT_TRUE(connect);
    // The caller never passed this flag: the method sets it, and it is what tells a handoff
    // connect from an ordinary channel connect.
    EXPECT_TRUE(connect->value.requestsHandoff);

    // The claim: the digest must be the lower-case SHA-256 of the handed-off receipt.
    namespace Coding = TovikBridgeOperationReceiptCoding;
    // Computed from a fresh copy of the receipt with the same canonical coding, so the expected
    // value depends only on the receipt's content. If the coding changed on one side only, the
    // claim would stop matching.
    const std::string digest = Coding::sha256(Coding::canonicalData(clientProcessBoundReceipt()));
    // The caller picks the claim and the host has to echo it, whereas the session identifier below
    // is the host's to give and the caller learns it from the answer.
    const platform::UUID claim = platform::UUID::random();
    const platform::UUID sessionID = platform::UUID::random();
    TovikBridgeBrowserSessionBootstrapResponse bootstrapped;
    // The accepted answer holds the session, the echoed claim and the digest. The three refused
    // answers further down each change one of the last two fields.
    signedExchange(SignedReply{TovikBridgeResponse::browserSessionBootstrap(
                       TovikBridgeBrowserSessionBootstrapResponse{sessionID, claim, digest})},
                   [&] { bootstrapped = client->browserSessionBootstrap(handoff->receiptBundle, claim); });
    EXPECT_EQ(bootstrapped.sessionID, sessionID);
    // The bundle and claim are the ones that already succeeded. The client does not use them up,
    // so each bad answer is refused for its own content and not for being a second attempt.
    const auto mismatch = [&](const TovikBridgeBrowserSessionBootstrapResponse& answer) {
        const auto error = thrown<TovikBridgeOperationReceiptError>([&] {
            signedExchange(SignedReply{TovikBridgeResponse::browserSessionBootstrap(answer)},
                           [&] { client->browserSessionBootstrap(handoff->receiptBundle, claim); });
        });
        EXPECT_EQ(error.localizedDescription(), "Bridge operation receipt does not match the browser session "
                                                "bootstrap claim or target identifier");
    };
    // The same digest in another letter case. It is refused because the digest is compared as
    // text, not as a number. The case works only while the digest holds at least one letter, so
    // keep that in mind when changing the receipt.
    mismatch({sessionID, claim, platform::text::uppercased(digest)});
    // A valid digest under a claim the caller did not make is refused, so an answer meant for
    // another claim cannot be taken for this one.
    mismatch({sessionID, platform::UUID::random(), digest});
    // A missing digest counts as a mismatch, not as a check to be skipped.
    mismatch({sessionID, claim, std::nullopt});

    // A scoped mutation without a receipt is bound to the scoped status's live receipt and epoch.
    const platform::UUID epoch = platform::UUID::random();
    // The epoch is what makes this status acceptable for a scoped call, and it is also the value
    // the click has to carry.
    const TovikBridgeBrowserStatus scoped = clientConnectedStatus(clientProcessBoundReceipt(), epoch);
    // Names the channel and the session but leaves the receipt and epoch out, so the client has to
    // look them up before it may send the click.
    const TovikBridgeBrowserExecuteRequest click("click", {{"uid", TovikBridgeJSONValue::string("a")}},
                                                 "stable", std::nullopt, std::nullopt, sessionID);
    const auto background =
        BrowserClientOutcome::Delivery{BrowserClientOutcome::Delivery::Mechanism::browserProtocol,
                                       BrowserClientOutcome::Delivery::Mode::background};
    const auto clicked = BrowserClientOutcome::dispatchedUnverified(
        BrowserClientOutcome::Route::bridge, background,
        BrowserClientOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        BrowserClientOutcome::DispatchUnitCount::one());
    // Only the epoch varies between uses, so the success and the refusal below differ in that one
    // value. The completed and dispatched counts of 1 agree with the single dispatch unit in the
    // outcome sent alongside.
    const auto toolReply = [&](std::optional<platform::UUID> replyEpoch) {
        TovikBridgeBrowserToolResponse tool;
        tool.content = {TovikBridgeJSONValue::string("clicked")};
        tool.connectionReceipt = clientProcessBoundReceipt();
        tool.completedCallCount = 1;
        tool.dispatchedCallCount = 1;
        tool.providerSessionEpoch = replyEpoch;
        return TovikBridgeResponse::browserToolResponse(tool);
    };
    std::optional<DesktopActionResult<TovikBridgeBrowserToolResponse>> executed;
    // One call by the caller becomes two requests: a status read, then the execution. The replies
    // must be listed in that order, as each answers the request in the same position.
    const auto sent = signedExchange(
        {SignedReply{TovikBridgeResponse::browserStatus(scoped)}, SignedReply{toolReply(epoch), clicked}},
        [&] { executed = client->browserExecuteResult(click); });
    ASSERT_TRUE(executed);
    EXPECT_EQ(executed->outcome, clicked);
    // Asserted before sent[1] is read, because a missing second request would make that access run
    // past the end.
    ASSERT_EQ(sent.size(), 2u);
    const auto* bound = unwrapped(sent[1]).as<TovikBridgeRequest::BrowserExecute>();
    ASSERT_TRUE(bound);
    // The receipt and epoch equal those in the scoped status, though the caller supplied neither.
    // The policy lets the host use only that live connection, so a browser that reconnected after
    // the status read is not clicked by mistake.
    EXPECT_EQ(bound->value.expectedConnectionReceipt(), clientProcessBoundReceipt());
    EXPECT_EQ(bound->value.expectedProviderSessionEpoch(), epoch);
    EXPECT_EQ(bound->value.connectionPolicy(),
              TovikBridgeBrowserExecutionConnectionPolicy::requireExistingLiveReceipt);

    // A reply from another provider epoch is refused after the host answered.
    expectBrowserRefusal(thrown<DesktopActionFailure>([&] {
                             signedExchange({SignedReply{TovikBridgeResponse::browserStatus(scoped)},
                                             SignedReply{toolReply(platform::UUID::random()), clicked}},
                                            [&] { client->browserExecuteResult(click); });
                         }),
                         BrowserClientOutcome::RefusalReason::targetUnavailable,
                         "Scoped browser execution returned a different provider epoch.",
                         "Refresh scoped browser status before retrying.");
}

// Goes from checks that need no traffic to those that need one status read. The first two cases
// set up no exchange, so they have to fail locally.
TEST_F(TovikBridgeClientBrowserOperations, AnExecutionIsRefusedBeforeSendingWhatItCannotBind) {
    negotiateReceiptless();
    // The request names stable while its receipt names beta. The receipt is complete in itself,
    // but the two do not describe one target, so the request is invalid whatever the host
    // supports.
    const TovikBridgeBrowserExecuteRequest mismatched(
        "click", {}, "stable",
        TovikBridgeBrowserConnectionReceipt("beta", std::nullopt, std::nullopt, std::nullopt,
                                            "http://127.0.0.1:9333", "ws://127.0.0.1:9333/devtools/browser/x",
                                            "x", "Chrome/131", "1.3"));
    expectBrowserRefusal(thrown<DesktopActionFailure>([&] { client->browserExecuteResult(mismatched); }),
                         BrowserClientOutcome::RefusalReason::invalidRequest,
                         "Result-aware browser mutation requires one complete target receipt.",
                         "Refresh browser status and bind its complete receipt before retrying.");
    // Leaves the channel out, so there is no conflict as in the case above. It also goes through
    // the plain browserExecute, which shows that the binding gate is not limited to the
    // result-aware call.
    const TovikBridgeBrowserExecuteRequest processBound("click", {}, std::nullopt,
                                                        clientProcessBoundReceipt());
    expectBrowserRefusal(thrown<DesktopActionFailure>([&] { client->browserExecute(processBound); }),
                         BrowserClientOutcome::RefusalReason::runtimeIncompatible,
                         "Process-bound browser execution requires native browser connection binding.",
                         "Update and relaunch the Tovik Bridge host before retrying.");
    // A disconnected browser is refused after the one status exchange.
    const TovikBridgeBrowserExecuteRequest unbound("click", {});
    // The request carries no receipt, so the client first asks for the status. A default status
    // has no receipt to bind to, and the call ends there without an execution being sent.
    expectBrowserRefusal(
        thrown<DesktopActionFailure>([&] {
            exchange(testing::encoded(TovikBridgeResponse::browserStatus(TovikBridgeBrowserStatus())),
                     [&] { client->browserExecuteResult(unbound); });
        }),
        BrowserClientOutcome::RefusalReason::targetUnavailable,
        "Browser execution requires one exact live connection receipt.",
        "Reconnect the intended browser and retry.");
    // A receiptless host takes no result-aware mutation; its status was read first.
    expectBrowserRefusal(
        thrown<DesktopActionFailure>([&] {
            // The external receipt is needed here: a process-bound one would already fail the
            // status check on this session, and the refusal for missing operation receipts would
            // never be reached.
            exchange(testing::encoded(
                         TovikBridgeResponse::browserStatus(clientConnectedStatus(clientExternalReceipt()))),
                     [&] { client->browserExecuteResult(unbound); });
        }),
        BrowserClientOutcome::RefusalReason::operationUnsupported,
        "Result-aware browser execution requires receipt-bound Bridge execution.",
        "Use a protocol 1.29 runtime with operation receipts, or use the legacy browser API.");
}

// Both halves send the same connect with the same outcome. Only the epoch in the returned status
// differs, and that alone decides between a result and an error.
TEST_F(TovikBridgeClientBrowserOperations, AScopedConnectNeedsScopedEvidenceAndItsOwnReplyCase) {
    negotiateBrowserHost();
    const platform::UUID sessionID = platform::UUID::random();
    const auto connected = BrowserClientOutcome::dispatchedUnverified(
        BrowserClientOutcome::Route::bridge,
        {BrowserClientOutcome::Delivery::Mechanism::browserProtocol,
         BrowserClientOutcome::Delivery::Mode::foreground},
        BrowserClientOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        BrowserClientOutcome::DispatchUnitCount::one());
    // The request carries no epoch, so a scoped connect has nothing to compare this one with. It
    // accepts the epoch it is given, where a bound execution demands a particular one.
    const TovikBridgeBrowserStatus scoped =
        clientConnectedStatus(clientProcessBoundReceipt(), platform::UUID::random());
    std::optional<DesktopActionResult<TovikBridgeBrowserStatus>> result;
    const TovikBridgeRequest sent =
        signedExchange(SignedReply{TovikBridgeResponse::browserStatus(scoped), connected},
                       [&] { result = client->browserConnectResult(sessionID, "stable", std::nullopt); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->payload, scoped);
    EXPECT_EQ(result->outcome, connected);
    const auto* connect = unwrapped(sent).as<TovikBridgeRequest::BrowserConnect>();
    ASSERT_TRUE(connect);
    // The session identifier is set and the handoff flag is false: the reverse of a handoff
    // connect, which asks for a handoff before there is a session.
    EXPECT_EQ(connect->value, (TovikBridgeBrowserChannelRequest{"stable", std::nullopt, false, sessionID}));

    // The root connection's status is no evidence of a scoped connect.
    const auto rootEvidence = thrown<TovikBridgeOperationReceiptError>([&] {
        // The outcome is the valid one from above, so it cannot be the cause. The missing epoch
        // makes the evidence insufficient.
        signedExchange(SignedReply{TovikBridgeResponse::browserStatus(
                                       clientConnectedStatus(clientProcessBoundReceipt())),
                                   connected},
                       [&] { client->browserConnectResult(sessionID, "stable", std::nullopt); });
    });
    EXPECT_EQ(rootEvidence.localizedDescription(),
              "Bridge operation receipt does not match canonical scoped browser connect evidence");
}

TEST_F(TovikBridgeClientBrowserOperations, SessionControlAndRootDisconnectSendTheirRequestAndExpectOk) {
    negotiateBrowserHost();
    const platform::UUID sessionID = platform::UUID::random();
    using Action = TovikBridgeBrowserSessionControlAction;
    // Returns an empty optional if another kind of request was sent, so the comparison fails with
    // a readable message and no null pointer is followed.
    const auto control = [&](const TovikBridgeRequest& sent) {
        const auto* carried = unwrapped(sent).as<TovikBridgeRequest::BrowserSessionControl>();
        return carried ? std::optional(carried->value) : std::nullopt;
    };
    // Carries no outcome, unlike the connect replies, because these calls only expect an
    // acknowledgement. It can be reused, as each exchange signs its own reply.
    const SignedReply ok{TovikBridgeResponse::ok()};
    // Disconnect and end travel as the same request type and differ only in the action, so the
    // whole value is compared; the type alone would not reveal a mix-up of the two.
    EXPECT_EQ(control(signedExchange(ok, [&] { client->browserSessionDisconnect(sessionID); })),
              (TovikBridgeBrowserSessionControlRequest{sessionID, Action::disconnect}));
    EXPECT_EQ(control(signedExchange(ok, [&] { client->browserSessionEnd(sessionID); })),
              (TovikBridgeBrowserSessionControlRequest{sessionID, Action::end}));
    // Takes no session identifier and uses its own request type, so it concerns the root
    // connection and not a scoped session.
    EXPECT_TRUE(unwrapped(signedExchange(ok, [&] {
                    client->browserDisconnect();
                })).is<TovikBridgeRequest::BrowserDisconnect>());

    // The host's refusal comes back as it was sent; any other answer is no acknowledgement (the
    // signed road already refuses its family).
    const auto refused = thrown<TovikBridgeErrorEnvelope>([&] {
        // A signed error is still delivered as the host's envelope. The code and message reach the
        // caller as they are, not turned into a receipt error.
        signedExchange(SignedReply{TovikBridgeResponse::error(
                           TovikBridgeErrorEnvelope(TovikBridgeErrorCode::unauthorizedClient, "not yours"))},
                       [&] { client->browserSessionEnd(sessionID); });
    });
    EXPECT_EQ(refused.errorCode(), TovikBridgeErrorCode::unauthorizedClient);
    EXPECT_EQ(refused.message(), "not yours");
    const auto unexpected = thrown<TovikBridgeOperationReceiptError>([&] {
        // Even a true value is not accepted in place of ok. The error is about the response family
        // and comes from the receipt check, so its type differs from the envelope that an unsigned
        // wrong answer produces.
        signedExchange(SignedReply{TovikBridgeResponse::bool_(true)}, [&] { client->browserDisconnect(); });
    });
    EXPECT_EQ(unexpected.localizedDescription(),
              "Bridge operation receipt does not match operation response family");
}

// Runs on two sessions in turn, because the rule for a missing receipt depends on whether the host
// signs its operations.
TEST_F(TovikBridgeClientBrowserOperations, ReadRepliesMustNameTheReceiptAndEpochTheyWereBoundTo) {
    // Sets no call counts, unlike the click reply, and leaves receipt and epoch to the caller, as
    // these are the two values the client compares.
    const auto readTool = [](std::optional<TovikBridgeBrowserConnectionReceipt> receipt,
                             std::optional<platform::UUID> epoch = std::nullopt) {
        TovikBridgeBrowserToolResponse tool;
        tool.content = {TovikBridgeJSONValue::string("log")};
        tool.connectionReceipt = std::move(receipt);
        tool.providerSessionEpoch = epoch;
        return tool;
    };
    // Always bound to the external receipt, so the client has no status to fetch and each read
    // takes a single exchange. Session and epoch stay empty unless a case is about them.
    const auto read = [](std::optional<platform::UUID> sessionID = std::nullopt,
                         std::optional<platform::UUID> epoch = std::nullopt) {
        return TovikBridgeBrowserExecuteRequest("get_console_message", {}, std::nullopt,
                                                clientExternalReceipt(), std::nullopt, sessionID, epoch);
    };
    const auto answer = [](const TovikBridgeBrowserToolResponse& tool) {
        return testing::encoded(TovikBridgeResponse::browserToolResponse(tool));
    };

    // A receiptless host may leave its receipt out; the result of a read carries no outcome.
    negotiateReceiptless();
    std::optional<DesktopActionResult<TovikBridgeBrowserToolResponse>> result;
    // The reply names no receipt, which this session allows. The same reply to the same request is
    // refused further down, once the host signs.
    exchange(answer(readTool(std::nullopt)), [&] { result = client->browserExecuteResult(read()); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->payload, readTool(std::nullopt));
    EXPECT_EQ(result->outcome, std::nullopt);
    const auto refusedRead = [&](const TovikBridgeBrowserToolResponse& tool,
                                 const TovikBridgeBrowserExecuteRequest& request) {
        return thrown<DesktopActionFailure>(
            [&] { exchange(answer(tool), [&] { client->browserExecuteResult(request); }); });
    };
    // A missing receipt is tolerated here but a different one is not: the request named port 9333
    // and the reply names the connection on port 9222.
    expectBrowserRefusal(refusedRead(readTool(clientProcessBoundReceipt()), read()),
                         BrowserClientOutcome::RefusalReason::targetUnavailable,
                         "Browser read response did not match its requested connection receipt.",
                         "Refresh browser status and retry against its exact connection receipt.");
    // A host that signs its operations must name the receipt of a read.
    negotiateBrowserHost();
    // Usable only after the second negotiation, which replaces the receiptless session. The result
    // is dropped because these cases ask only whether the call throws.
    const auto signedRead = [&](const TovikBridgeBrowserToolResponse& tool,
                                const TovikBridgeBrowserExecuteRequest& request) {
        signedExchange(SignedReply{TovikBridgeResponse::browserToolResponse(tool)},
                       [&] { client->browserExecuteResult(request); });
    };
    const auto refusedSignedRead = [&](const TovikBridgeBrowserToolResponse& tool,
                                       const TovikBridgeBrowserExecuteRequest& request) {
        return thrown<DesktopActionFailure>([&] { signedRead(tool, request); });
    };
    // A signing host has no excuse for leaving the receipt out, so the reply that passed above now
    // fails, with a message of its own that tells an omission from a mismatch.
    expectBrowserRefusal(refusedSignedRead(readTool(std::nullopt), read()),
                         BrowserClientOutcome::RefusalReason::targetUnavailable,
                         "Attested browser read response omitted its connection receipt.",
                         "Update and relaunch the Tovik Bridge host before retrying.");
    // Inside a session the epochs must agree, both absent counting as agreement.
    const platform::UUID sessionID = platform::UUID::random();
    const platform::UUID epoch = platform::UUID::random();
    // Neither side names an epoch, which counts as agreement. The next line checks the other
    // agreeing case, where both name the same one.
    signedRead(readTool(clientExternalReceipt()), read(sessionID));
    signedRead(readTool(clientExternalReceipt(), epoch), read(sessionID, epoch));
    // Tries a different epoch and then none, both against a request that names one. Leaving it out
    // is no way round the comparison: an absent reply epoch is refused with the same message as a
    // wrong one.
    for (const auto& replyEpoch : {std::optional(platform::UUID::random()), std::optional<platform::UUID>()})
        expectBrowserRefusal(
            refusedSignedRead(readTool(clientExternalReceipt(), replyEpoch), read(sessionID, epoch)),
            BrowserClientOutcome::RefusalReason::targetUnavailable,
            "Scoped browser read returned a different provider epoch.",
            "Refresh scoped browser status before retrying.");
}

// The execution takes two requests, and the session can change between them. The receipt read
// under the old session must then not be used to bind a request under the new one.
TEST_F(TovikBridgeClientBrowserOperations, AHandshakeWhileTheTargetIsReadRefusesTheBinding) {
    negotiateBrowserHost();
    // Another listener generation takes over the client while it waits for the status.
    auto payload = testing::listenerPayload();
    // The process identity stays the same, so the renewed attestation differs from the current one
    // through its listener instance. A comparison of the process alone would miss the change.
    payload.host = presented->processIdentity();
    payload.listenerInstanceID = platform::UUID::random();
    const TovikBridgeListenerAttestation renewed = testing::signedListener(payload);
    // Runs after the status request has gone out and before its reply is taken, which puts the
    // change exactly between the two steps. The live key and grant are reused, so the new session
    // is usable and only the switch itself can cause the refusal.
    whileAwaitingSignedReply = [&](std::int64_t) {
        TovikBridgeClientTesting::installSession(*client, renewed, presented->live, *granted);
    };
    // Carries no receipt, which forces the status read during which the session is swapped. A
    // request that was already bound would not open this gap.
    const TovikBridgeBrowserExecuteRequest click("click", {{"uid", TovikBridgeJSONValue::string("a")}},
                                                 "stable");
    const TovikBridgeBrowserStatus status = clientConnectedStatus(clientProcessBoundReceipt());
    expectBrowserRefusal(thrown<DesktopActionFailure>([&] {
                             // Only the status reply is supplied. The click has to be refused
                             // before it is sent, as no answer is prepared for a second request.
                             signedExchange(SignedReply{TovikBridgeResponse::browserStatus(status)},
                                            [&] { client->browserExecuteResult(click); });
                         }),
                         BrowserClientOutcome::RefusalReason::transportSessionUnavailable,
                         "Bridge operation session changed during browser target inspection.",
                         "Establish a fresh Bridge handshake before retrying.");
    // The refusal leaves the renewed session in place and does not restore the old one.
    EXPECT_EQ(client->operationAttestation(), renewed);
}

} // namespace
} // namespace tovik::bridge
