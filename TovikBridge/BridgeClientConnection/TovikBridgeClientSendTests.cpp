/*
 * Drives the client's send path against a scripted host on a Unix socket and checks what the
 * caller gets for each kind of answer. A test first completes a handshake, then scripts the
 * replies and sends a click, which changes something, or a permissions read, which does not. At
 * 1.43 the handshake grants a session, so a request takes a sequence number and expects a signed
 * receipt; at 1.28 it travels without either. Failed clicks mostly end as a `DesktopActionFailure`
 * that tells whether anything was dispatched, failed reads as an error envelope or a receipt
 * error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/BridgeClientConnection/ScriptedBridgeHost.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientOperationSessionError.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"

namespace tovik::bridge {
namespace {

using Testing = TovikBridgeClientTesting;
using SessionError = TovikBridgeClientOperationSessionError;
using Outcome = DesktopActionOutcome;
using Requirement = TovikBridgeOperationReceiptRequirement;

// The mutating request of these tests: its failures must tell whether the click may have acted,
// which those of a read need not.
const std::string kClick =
    R"({"click":{"_0":{"target":{"kind":"elementId","value":"e1"},"clickType":"single"}}})";

// Adds a handshake helper and helpers that turn the expected exception into a value, so a test can
// inspect its fields after the scripted host has finished.
class TovikBridgeClientSend : public testing::ScriptedHostTest {
protected:
    // A completed handshake at `version` with a session of `maximum` requests.
    void negotiate(TovikBridgeProtocolVersion version = {1, 43}, std::int64_t maximum = 16) {
        // A session already held is renewed: the host names it as the predecessor.
        testing::ScriptedBridgeHost host(socketPath, [&](const std::string& request, std::int64_t) {
            // Empty on a first handshake and the held session's ID on a later one. Passing it on
            // as the predecessor matters, because the client refuses a successor that does not
            // name the session it replaces.
            const auto replacing = testing::decodedRequest(request)
                                       .as<TovikBridgeRequest::Handshake>()
                                       ->value.replacingOperationSessionID;
            // Sessions begin at 1.29: a negotiation at {1, 28} leaves the client without receipts,
            // the default {1, 43} gives it a session.
            return version >= TovikBridgeProtocolVersion{1, 29}
                       ? handshakeReply(version, session(maximum, replacing))
                       : handshakeReply(version);
        });
        // The host is already listening at this point, since the handshake connects to
        // `socketPath`. Afterwards `finish()` ends this host, so the test can script its own on
        // the same path.
        handshake(std::nullopt, version);
        host.finish();
    }

    TovikBridgeTransportReply send(const std::string& request,
                                   Requirement requirement = Requirement::optional,
                                   std::optional<double> timeout = std::nullopt) {
        // The last argument selects how action failures reach the caller: with `true` they are
        // thrown as `DesktopActionFailure`, with `false` the error response is returned as it
        // came.
        return client->sendCarryingActionOutcome(testing::decodedRequest(request), timeout, true, requirement,
                                                 true);
    }

    // The action failure a send ends with.
    DesktopActionFailure failedAction(const std::function<void()>& sending) {
        // An exception of another type is reported with its description and thrown on, which ends
        // the test at that point instead of letting it inspect a failure that does not exist.
        try {
            sending();
        } catch (const DesktopActionFailure& failure) {
            return failure;
        } catch (...) {
            ADD_FAILURE() << "other error: " << platform::localizedDescriptionOf(std::current_exception());
            throw;
        }
        ADD_FAILURE() << "send passed";
        // There is no failure to return when the send succeeds, so the throw leaves the test body.
        // `ADD_FAILURE` before it names the cause in the test report.
        throw std::logic_error("send passed");
    }

    // The same as `failedAction` for an error type of the caller's choice. A
    // `DesktopActionFailure` where, say, an envelope was expected counts as a failure of the test.
    template <typename E> E failedWith(const std::function<void()>& sending) {
        try {
            sending();
        } catch (const E& error) {
            return error;
        } catch (...) {
            ADD_FAILURE() << "other error: " << platform::localizedDescriptionOf(std::current_exception());
            throw;
        }
        ADD_FAILURE() << "send passed";
        throw std::logic_error("send passed");
    }

    static bool isResponseLost(const DesktopActionFailure& failure) {
        // Compares the whole outcome and not just the evidence, so a lost response that came with
        // a different route or with either optional part filled in would not match.
        return failure.outcome() == Outcome::indeterminate(Outcome::Route::bridge, std::nullopt,
                                                           Outcome::IndeterminateEvidence::responseLost,
                                                           std::nullopt);
    }
};

TEST_F(TovikBridgeClientSend, AnEmptyReplyToAReadOnlyRequestSaysTheHostReturnedNothing) {
    // Without a session there is no receipt to miss, so the empty reply is judged as a plain
    // transport result.
    negotiate({1, 28});
    testing::ScriptedBridgeHost host(socketPath,
                                     [](const std::string&, std::int64_t) { return std::string(); });
    const auto envelope = failedWith<TovikBridgeErrorEnvelope>([&] { send(R"({"permissionsStatus":{}})"); });
    host.finish();
    EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::internalError);
    EXPECT_EQ(envelope.message(), "Bridge host returned no response");
    // Told as a host that closed the connection: a read, so nothing changed.
    EXPECT_EQ(envelope.details(), "EOF while reading response for permissionsStatus.\n\nThe host at " + socketPath +
                                      " closed the connection without answering permissionsStatus: it stopped, or "
                                      "was stopped, while it served the request, or could not serve it. "
                                      "permissionsStatus only reads, so nothing changed; asking again is safe once "
                                      "a host listens at " + socketPath + ".");
    // The receiptless host that sent nothing is no longer trusted.
    EXPECT_FALSE(client->hasSuccessfulHandshake());
}

TEST_F(TovikBridgeClientSend, AnUndecodableReplyIsNeverACrash) {
    negotiate({1, 28});
    // The text is balanced JSON, 100,000 arrays deep, but no bridge response. A decoder that
    // recursed once per level without a limit could exhaust its stack here; what is required is an
    // ordinary decoding error.
    const std::string nested = std::string(100000, '[') + std::string(100000, ']');
    testing::ScriptedBridgeHost host(socketPath, [&](const std::string&, std::int64_t) { return nested; });
    const auto envelope = failedWith<TovikBridgeErrorEnvelope>([&] { send(R"({"permissionsStatus":{}})"); });
    host.finish();
    EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::decodingFailed);
    EXPECT_EQ(envelope.message(), "Bridge host returned an invalid response");
}

TEST_F(TovikBridgeClientSend, AHostReplacedAfterTheHandshakeGetsNoByteOfAnAttestedRequest) {
    negotiate();
    const auto sessionID = Testing::session(*client)->attestation.sessionID;
    // Changed after the handshake, so the attestation still names the earlier process start while
    // the process seen on the next connection no longer matches it.
    presented->live.processStartIdentity += 1;
    testing::ScriptedBridgeHost host(socketPath,
                                     [](const std::string&, std::int64_t) { return std::string(); });
    const auto failure = failedAction([&] { send(kClick); });
    host.finish();
    // The single empty entry shows that the connection was made and closed without a byte of the
    // click: the peer is checked before the request is written.
    EXPECT_EQ(host.requests(), std::vector<std::string>{""});
    EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::transportSessionUnavailable);
    // Because nothing was written, the click ends as a refusal with no dispatch and not as a lost
    // response.
    EXPECT_TRUE(failure.outcome().dispatchState().is<Outcome::DispatchState::None>());
    EXPECT_EQ(failure.causeDescription(),
              "The process that listens at " + socketPath +
                  " now is not the host this client reached there before (Connected Bridge peer does not match the "
                  "attested process generation): that host stopped, or its socket was replaced, and nothing of the "
                  "click request was sent to the process there.");
    // The host refused the session: a cold handshake is demanded, naming the kept session.
    EXPECT_FALSE(client->hasSuccessfulHandshake());
    EXPECT_EQ(client->operationAttestation(), std::nullopt);
    // The record outlives the handshake so that the next handshake can name it as the session to
    // replace.
    EXPECT_EQ(Testing::session(*client)->attestation.sessionID, sessionID);
}

// A host that could not sign its answer to a change (its receipt archive full, say) answers with an
// error of its own: the client tells that account, the host's code, words and details kept, and
// says "was dispatched" only where the host says the change may have been carried out.
TEST_F(TovikBridgeClientSend, APlainReplyToAnAttestedClickIsTheHostsOwnAccountOfWhatMayHaveHappened) {
    struct Case {
        const char* name;
        TovikBridgeErrorCode code;
        bool mayHaveCompleted;
        Outcome::RefusalReason reason;  // when refused
    };
    // The first two rows differ in code alone: `operationNotSupported` becomes
    // `operationUnsupported`, `internalError` becomes `runtimeIncompatible`. The third repeats the
    // second with the flag set, which turns the refusal into an indeterminate outcome; its
    // `reason` is not compared.
    for (const Case c : {
             Case{"refused before dispatch", TovikBridgeErrorCode::operationNotSupported, false,
                  Outcome::RefusalReason::operationUnsupported},
             Case{"no room for the refusal's receipt", TovikBridgeErrorCode::internalError, false,
                  Outcome::RefusalReason::runtimeIncompatible},
             Case{"no room for the receipt of a change made", TovikBridgeErrorCode::internalError, true,
                  Outcome::RefusalReason::runtimeIncompatible},
         }) {
        SCOPED_TRACE(c.name);
        // Needed on each pass, since the plain reply of the pass before has cost the client its
        // handshake.
        negotiate();
        testing::ScriptedBridgeHost host(socketPath, [&c](const std::string&, std::int64_t) {
            return testing::encoded(TovikBridgeResponse::error(TovikBridgeErrorEnvelope(
                c.code, "Bridge host could not produce a signed receipt for click", "No space left on device",
                std::nullopt, std::nullopt, std::nullopt, c.mayHaveCompleted)));
        });
        // Computed before the send from sequence 0, the first number of the session just
        // installed, so it equals the ID that the click will take.
        const auto reservationID = TovikBridgeOperationReceiptCoding::deterministicRequestID(
            Testing::session(*client)->attestation.sessionID, TovikBridgeOperationSessionSequence(0));
        const auto failure = failedAction([&] { send(kClick); });
        host.finish();
        // The host's details become the cause in every row, while its message is worked into the
        // client's own sentence.
        EXPECT_EQ(failure.causeDescription(), "No space left on device");
        if (c.mayHaveCompleted) {
            EXPECT_TRUE(isResponseLost(failure));
            // The request ID appears in this form of the message but not in the refusal below: a
            // click that may have acted can be traced by it. It is printed in lower case.
            EXPECT_EQ(failure.message(), "Bridge host at " + socketPath +
                                             " answered click without a signed receipt after click was dispatched: "
                                             "Bridge host could not produce a signed receipt for click; outcome is "
                                             "indeterminate; do not retry; request_id=" +
                                             platform::text::lowercased(reservationID.uuidString()));
        } else {
            // With the flag clear the host vouches that nothing was carried out, so the caller
            // sees a refusal with no dispatch even though no receipt proves it.
            EXPECT_TRUE(failure.outcome().dispatchState().is<Outcome::DispatchState::None>());
            EXPECT_EQ(failure.outcome().refusalReason(), c.reason);
            EXPECT_EQ(failure.message(), "Bridge host at " + socketPath +
                                             " refused click without a signed receipt, and click was not dispatched: "
                                             "Bridge host could not produce a signed receipt for click");
        }
        // A reply that is no receipt envelope demands a cold handshake.
        EXPECT_FALSE(client->hasSuccessfulHandshake());
        EXPECT_THROW((void)client->reserveOperationSession(), SessionError);
    }
}

// A host that had no file descriptor left for the connection read nothing of the request: a read
// is told that, a change is refused with nothing dispatched, and either may be asked again.
TEST_F(TovikBridgeClientSend, AHostWithoutDescriptorsIsToldSoAndAChangeIsRefusedUndispatched) {
    const std::string hostsWords =
        "Bridge host has no file descriptor left (Too many open files). No request was read or dispatched.";
    negotiate();
    {
        // The reply is taken from the host's own function and not written out here, so a change in
        // its wording or form that the client no longer recognises shows up in this test.
        testing::ScriptedBridgeHost host(socketPath, [](const std::string&, std::int64_t) {
            return platform::stringOf(TovikBridgeHost::noDescriptorResponse());
        });
        const auto envelope = failedWith<TovikBridgeErrorEnvelope>([&] { send(R"({"permissionsStatus":{}})"); });
        host.finish();
        // For the read the condition is an envelope with `serverBusy`; the host's sentence moves
        // into the details, below the client's own message.
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::serverBusy);
        EXPECT_EQ(envelope.message(), "Bridge host at " + socketPath +
                                          " has no file descriptor left: it read nothing of the request; retrying "
                                          "later is safe");
        EXPECT_EQ(envelope.details(), hostsWords);
    }
    negotiate();
    testing::ScriptedBridgeHost host(socketPath, [](const std::string&, std::int64_t) {
        return platform::stringOf(TovikBridgeHost::noDescriptorResponse());
    });
    // The same reply to a click takes the form of an action failure. It would be wrong to call the
    // response lost here, as the host says it read no request.
    const auto failure = failedAction([&] { send(kClick); });
    host.finish();
    EXPECT_TRUE(failure.outcome().dispatchState().is<Outcome::DispatchState::None>());
    EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::transportSessionUnavailable);
    EXPECT_EQ(failure.message(), "Bridge host at " + socketPath +
                                     " has no file descriptor left: it read nothing of click, which was not dispatched.");
    EXPECT_EQ(failure.causeDescription(), hostsWords);
}

TEST_F(TovikBridgeClientSend, TheWrongFamilyToAnAttestedReadIsTheHostsReceiptMismatch) {
    negotiate();
    // `ok` is a valid bridge response but neither a receipt nor a rollover, so an attested request
    // cannot accept it. For a read this surfaces as the receipt error itself, with the received
    // family named in the text.
    testing::ScriptedBridgeHost host(socketPath, [](const std::string&, std::int64_t) {
        return testing::encoded(TovikBridgeResponse::ok());
    });
    const auto error =
        failedWith<TovikBridgeOperationReceiptError>([&] { send(R"({"permissionsStatus":{}})"); });
    host.finish();
    EXPECT_EQ(error.localizedDescription(), "Bridge operation receipt does not match the required receipt "
                                            "envelope (received response family: ok)");
}

TEST_F(TovikBridgeClientSend, ARequiredReceiptNeedsAnAttestedSession) {
    // No host is scripted after this handshake, so both failures below arise in the client before
    // any exchange.
    negotiate({1, 28});
    const auto cause = failedAction([&] { send(kClick, Requirement::required); });
    EXPECT_EQ(cause.outcome().refusalReason(), Outcome::RefusalReason::transportSessionUnavailable);
    EXPECT_EQ(cause.causeDescription(), "Bridge requests require a successful protocol handshake");
    // The same condition reaches a read as the bare session error, whereas the click wraps it in a
    // refusal and keeps its text as the cause.
    EXPECT_EQ(failedWith<SessionError>([&] { send(R"({"permissionsStatus":{}})", Requirement::required); }),
              SessionError::handshakeRequired());
}

TEST_F(TovikBridgeClientSend, ATimeOutMustBeFiniteAndPositive) {
    negotiate();
    // NaN needs a case of its own, because every ordered comparison with it is false: a test such
    // as `timeout <= 0` would let it through.
    for (const double timeout : {0.0, -2.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        const auto error =
            failedWith<platform::PosixError>([&] { send(kClick, Requirement::optional, timeout); });
        EXPECT_EQ(error.symbol(), "EINVAL") << timeout;
    }
    // The four calls used up no sequence number: the time-out is checked before the reservation is
    // made.
    EXPECT_EQ(Testing::session(*client)->nextSequence.value(), 0u);
}

TEST_F(TovikBridgeClientSend, CancellationBeforeTheWriteIsARefusal) {
    negotiate();
    // Cancelled before anything was sent: safe to retry.
    platform::Latch cancelled(1);
    // The task waits on the latch until `cancel()` has been called, so `send` is cancelled from
    // its first step and the order does not depend on timing. No host is scripted, as nothing may
    // be sent.
    auto early = platform::Task<void>::start([&] {
        cancelled.wait();
        send(kClick);
    });
    early.cancel();
    cancelled.countDown();
    try {
        early.value();
        ADD_FAILURE() << "send passed";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::requestCancelled);
        EXPECT_EQ(failure.message(), "Bridge cancelled click before dispatch.");
    }
}

TEST_F(TovikBridgeClientSend, CancellationDuringTheReadLosesTheResponse) {
    // Cancelled while the reply is awaited: the request was written and may have acted.
    negotiate();
    // Both latches are declared before the host whose handler refers to them, so they are
    // destroyed after it.
    platform::Latch read(1);
    platform::Latch release(1);
    testing::ScriptedBridgeHost host(socketPath, [&](const std::string&, std::int64_t) {
        read.countDown();
        // Keeps the reply back until the client has been cancelled. The limit of 60 seconds lets
        // the handler end even when the test fails before it opens the latch.
        release.wait(platform::Deadline::afterSeconds(60));
        return std::string();
    });
    auto late = platform::Task<void>::start([&] { send(kClick); });
    // Opened by the handler, which runs once the request has arrived. Cancelling before this point
    // could stop the click before its write and would yield the refusal of the test above.
    read.wait();
    late.cancel();
    try {
        late.value();
        ADD_FAILURE() << "send passed";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_TRUE(isResponseLost(failure)) << failure.message();
    }
    // Has to come before `finish()`, since the handler is still blocked on this latch.
    release.countDown();
    host.finish();
}

TEST_F(TovikBridgeClientSend, AVerifiedRolloverResendsOnceUnderTheSuccessor) {
    negotiate();
    std::vector<TovikBridgeOperationSessionAttestation> successors;
    testing::ScriptedBridgeHost host(
        socketPath,
        [&](const std::string& request, std::int64_t) {
            // Names the session the request travelled under as the predecessor, so the client can
            // verify and install it. The first successor replaces the negotiated session, the
            // second replaces the first successor.
            successors.push_back(session(16, sessionOf(request)));
            return rolloverReply(request, successors.back());
        },
        2);
    // Two exchanges, one result: the click goes out under the negotiated session, is refused, goes
    // out again under the first successor and is refused again. A third attempt is not made, which
    // bounds the work of a send.
    const auto failure = failedAction([&] { send(kClick); });
    host.finish();
    EXPECT_EQ(failure.message(),
              "Bridge operation session rolled over twice before click could be dispatched");
    EXPECT_EQ(failure.hint(), "Establish a fresh Bridge handshake before retrying.");
    // There is no underlying error to report: both refusals were valid, and giving up is the
    // client's own decision.
    EXPECT_EQ(failure.causeDescription(), std::nullopt);
    EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::transportSessionUnavailable);
    EXPECT_EQ(failure.outcome().route(), Outcome::Route::bridge);
    ASSERT_EQ(successors.size(), 2u);
    // The resend went out under the first successor; the second successor is installed.
    EXPECT_EQ(sessionOf(host.requests().at(1)), successors.at(0).sessionID);
    EXPECT_EQ(Testing::session(*client)->attestation, successors.at(1));
    // The second successor was installed although no request followed it, so a later send can use
    // it without a handshake.
    EXPECT_EQ(client->reserveOperationSession()->sessionAttestation, successors.at(1));
}

TEST_F(TovikBridgeClientSend, ARolloverWithoutSuccessorInvalidatesTheSessionAndTheNextRequestRenewsIt) {
    negotiate();
    const auto replaced = Testing::session(*client)->attestation.sessionID;
    std::optional<TovikBridgeOperationSessionAttestation> renewed;
    testing::ScriptedBridgeHost host(
        socketPath,
        [&](const std::string& request, std::int64_t index) {
            // The three connections are the refused read, the renewal handshake and the second
            // read. Two sends cause them, because the client makes the handshake on its own.
            if (index == 0)
                return rolloverReply(request, std::nullopt);
            if (index == 1) {
                // The renewal handshake names the invalidated session.
                const auto decoded = testing::decodedRequest(request);
                const auto* handshakeSent = decoded.as<TovikBridgeRequest::Handshake>();
                EXPECT_NE(handshakeSent, nullptr);
                // `EXPECT_NE` does not leave the handler, so the null pointer has to be stopped
                // here before it is dereferenced below.
                if (handshakeSent == nullptr)
                    return std::string();
                EXPECT_EQ(handshakeSent->value.replacingOperationSessionID, replaced);
                renewed = session(16, replaced);
                return handshakeReply({1, 43}, renewed);
            }
            // `renewed` was filled by the handshake at index 1, so the receipt is made under the
            // session the client has just accepted.
            return receiptReply(
                request, TovikBridgeResponse::permissionsStatus(automation::PermissionsStatus{}), *renewed);
        },
        3);
    const auto envelope = failedWith<TovikBridgeErrorEnvelope>([&] { send(R"({"permissionsStatus":{}})"); });
    EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::serverBusy);
    EXPECT_EQ(envelope.message(),
              "Bridge safely refused permissionsStatus before dispatch, but no successor operation "
              "session is currently available");
    EXPECT_EQ(envelope.details(), std::nullopt);
    // The rollover itself shows that the read was not dispatched, so the envelope may not suggest
    // that it was carried out.
    EXPECT_FALSE(envelope.operationMayHaveCompleted());
    EXPECT_TRUE(client->operationSessionRequiresRenewal());

    // The next request renews the session first, then travels under the successor.
    const auto reply = send(R"({"permissionsStatus":{}})");
    host.finish();
    ASSERT_TRUE(reply.operationReceiptBundle);
    EXPECT_EQ(reply.operationReceiptBundle->operationSessionAttestation, *renewed);
    // Request 2 is the read after the handshake. It carries the new session's ID, which shows that
    // it was built after the renewal and not before it.
    EXPECT_EQ(sessionOf(host.requests().at(2)), renewed->sessionID);
    EXPECT_FALSE(client->operationSessionRequiresRenewal());
}

TEST_F(TovikBridgeClientSend, ProjectedCarriageMustBeTheOneTheClientAskedFor) {
    negotiate({1, 28});
    // The cases below rest on this setting: with projection off, the client would not expect a
    // wrapped answer to its click.
    ASSERT_TRUE(client->actionProjectionEnabled());
    const auto ok = testing::encoded(TovikBridgeResponse::ok());
    const auto projectedOk = testing::encoded(TovikBridgeResponse::projectedAction(
        TovikBridgeProjectedActionResponse{TovikBridgeResponse::ok(), std::nullopt}));
    // The `true` at the end marks an operation that may have been completed; the client must not
    // turn this error into a refusal.
    const auto maybeCompleted = testing::encoded(TovikBridgeResponse::projectedAction(
        TovikBridgeProjectedActionResponse{TovikBridgeResponse::error(TovikBridgeErrorEnvelope(
                                               TovikBridgeErrorCode::internalError, "lost track", "trace",
                                               std::nullopt, std::nullopt, std::nullopt, true)),
                                           std::nullopt}));
    // The order must match the sends below: plain answer to a click, wrapped answer to a read,
    // wrapped answer to `sendExpectOK`, then the same uncertain error twice for two kinds of
    // caller.
    std::vector<std::string> replies = {ok, projectedOk, projectedOk, maybeCompleted, maybeCompleted};
    testing::ScriptedBridgeHost host(
        socketPath,
        [&](const std::string&, std::int64_t index) { return replies.at(static_cast<std::size_t>(index)); },
        static_cast<std::int64_t>(replies.size()));

    // The click travels projected, so a plain answer may have come from anything.
    const auto unwrapped = failedAction([&] { send(kClick); });
    EXPECT_TRUE(isResponseLost(unwrapped));
    EXPECT_EQ(unwrapped.causeDescription(),
              "A projection-capable Bridge host returned an unwrapped action response");
    // A read travels plain and may not be answered projected.
    const auto envelope = failedWith<TovikBridgeErrorEnvelope>([&] { send(R"({"permissionsStatus":{}})"); });
    // A wrong wrapping costs a read a decoding error and no more, whereas the click above had to
    // be reported as a lost response.
    EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::decodingFailed);
    EXPECT_EQ(envelope.message(), "Bridge host returned an unexpected projected response");
    EXPECT_EQ(envelope.details(), std::nullopt);
    // A projected success unwraps to the plain reply the caller expects.
    EXPECT_NO_THROW(client->sendExpectOK(testing::decodedRequest(kClick), std::nullopt));

    // An error that may have completed is indeterminate for a caller that takes action failures.
    const auto indeterminate = failedAction([&] { send(kClick); });
    // The evidence is `completionUnknown` and not `responseLost`: a readable answer did arrive,
    // and it is the host that does not know how the click ended.
    EXPECT_EQ(indeterminate.outcome().evidence(), Outcome::Evidence::completionUnknown);
    EXPECT_EQ(indeterminate.message(), "lost track");
    EXPECT_EQ(indeterminate.hint(), "Observe the target before retrying this operation.");
    EXPECT_EQ(indeterminate.causeDescription(), "trace");
    // With the last argument `false` the fifth reply, identical to the fourth, comes back as an
    // error response and nothing is thrown.
    const auto returned = client->sendCarryingActionOutcome(testing::decodedRequest(kClick), std::nullopt,
                                                            true, Requirement::optional, false);
    EXPECT_TRUE(returned.response.is<TovikBridgeResponse::Error>());
    host.finish();
}

TEST_F(TovikBridgeClientSend, AReceiptlessProjectionMustAgreeWithTheRequest) {
    negotiate({1, 28});
    const auto refusal = DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable, "no such element", std::nullopt,
        std::nullopt, std::nullopt);
    // Built from the refusal, so its own action outcome and the first reply's projection come from
    // one source and agree.
    const TovikBridgeErrorEnvelope refused(TovikBridgeErrorCode::invalidRequest, refusal);
    const auto projected = [&](TovikBridgeResponse inner, std::optional<Outcome::Projection> outcome) {
        return testing::encoded(TovikBridgeResponse::projectedAction(
            TovikBridgeProjectedActionResponse{std::move(inner), std::move(outcome)}));
    };
    const auto permissions = platform::json::decode<TovikBridgeResponse>(
        R"({"permissionsStatus":{"_0":{"screenRecording":true,"accessibility":false,"appleScript":false,"postEvent":true}}})",
        platform::json::CoderOptions::bridge());
    // States that the click may have been completed, which contradicts the envelope that says
    // nothing was dispatched.
    const auto dispatched =
        Outcome::indeterminate(Outcome::Route::bridge, std::nullopt,
                               Outcome::IndeterminateEvidence::completionUnknown, std::nullopt)
            .projection();
    // One click per reply. In the first, envelope and projection agree; in the second, the
    // envelope refuses while the projection leaves completion open; in the third, the inner
    // response belongs to a different operation.
    std::vector<std::string> replies = {
        projected(TovikBridgeResponse::error(refused), refused.actionOutcome()),
        projected(TovikBridgeResponse::error(refused), dispatched),
        projected(permissions, dispatched),
    };
    testing::ScriptedBridgeHost host(
        socketPath,
        [&](const std::string&, std::int64_t index) { return replies.at(static_cast<std::size_t>(index)); },
        static_cast<std::int64_t>(replies.size()));

    // A refusal that dispatched nothing is taken as the host's refusal, without a target check.
    const auto taken = failedAction([&] { send(kClick); });
    // The reason and the message come through unchanged from the host's refusal, so the caller
    // learns that the element is missing and not merely that a send failed.
    EXPECT_EQ(taken.outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
    EXPECT_EQ(taken.message(), "no such element");

    const auto contradictory = failedAction([&] { send(kClick); });
    // When the two accounts disagree the client does not choose the milder one: the click counts
    // as possibly carried out.
    EXPECT_TRUE(isResponseLost(contradictory));
    EXPECT_EQ(contradictory.causeDescription(),
              "Bridge action response and error envelope carried contradictory outcomes");

    const auto family = failedAction([&] { send(kClick); });
    // An answer that does not fit the click proves nothing about it, so it too ends as a lost
    // response.
    EXPECT_TRUE(isResponseLost(family));
    EXPECT_EQ(family.causeDescription(),
              "Receiptless Bridge action projection validation failed: response family did "
              "not match the requested operation");
    host.finish();
}

const std::string kPermissions =
    R"({"permissionsStatus":{"_0":{"screenRecording":true,"accessibility":false,"appleScript":false,"postEvent":true}}})";

TEST_F(TovikBridgeClientSend, AVerifiedReceiptIsRecordedAndExportedOnceWithoutFailingTheRequest) {
    const std::string directory = temp.path() + "/receipts";
    // Replaces the fixture's client by one that exports its receipts into this folder. The new
    // client has no handshake yet, hence the negotiation after it.
    client = makeClient({testing::kTrustedTeam}, directory);
    negotiate();
    const auto granted = Testing::session(*client)->attestation;
    const auto inner =
        platform::json::decode<TovikBridgeResponse>(kPermissions, platform::json::CoderOptions::bridge());
    const auto requestID = [&](std::uint64_t sequence) {
        return TovikBridgeOperationReceiptCoding::deterministicRequestID(
            granted.sessionID, TovikBridgeOperationSessionSequence(sequence));
    };
    // Mirrors the archive's naming: the request ID in lower case with `.json` added. As that ID
    // follows from session and sequence, the test can tell the file names in advance.
    const auto fileOf = [&](std::uint64_t sequence) {
        return directory + "/" + platform::text::lowercased(requestID(sequence).uuidString()) + ".json";
    };
    // The file of the second request exists already: the archive never replaces one.
    testing::ScriptedBridgeHost host(
        socketPath,
        [&](const std::string& request, std::int64_t index) {
            // Neither creating the client nor the handshake made the folder: when the first
            // request arrives it does not exist yet, and the first export creates it.
            if (index == 0) {
                struct stat info {};
                EXPECT_NE(::stat(directory.c_str(), &info), 0);
            }
            return receiptReply(request, inner, granted);
        },
        3);

    const auto reply = send(R"({"permissionsStatus":{}})");
    ASSERT_TRUE(reply.response.is<TovikBridgeResponse::PermissionsStatus>());
    ASSERT_TRUE(reply.hasVerifiedOperationReceipt);
    ASSERT_TRUE(reply.operationReceiptBundle);
    // An attested request proves its host by the listener attestation, not by reading a signature.
    EXPECT_EQ(reply.connectedHost, (TovikBridgeConnectedHostIdentity{presented->live, std::nullopt}));
    EXPECT_EQ(client->lastOperationReceiptBundle(), reply.operationReceiptBundle);
    EXPECT_EQ(client->lastOperationReceipt(), reply.operationReceiptBundle->receipt);
    // One of 16 claims is spent, so 15 remain on record once the receipt has been verified.
    EXPECT_EQ(Testing::session(*client)->remainingClaimCount, granted.maximumRequestCount - 1);
    EXPECT_EQ(client->lastOperationReceiptExportFailure(), std::nullopt);

    struct stat info {};
    ASSERT_EQ(::stat(directory.c_str(), &info), 0);
    // The mask drops the file type bits from the mode. Folder and file are open to their owner
    // alone, 0700 and 0600.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(fileOf(0).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The exact set also rules out a temporary file left behind by the export.
    EXPECT_EQ(testing::namesIn(directory),
              std::set<std::string>{platform::text::lowercased(requestID(0).uuidString()) + ".json"});
    // Reads the file back through the ordinary decoder, with a limit of 1 MiB, to show that the
    // exported bundle is complete: it equals the one in the reply and passes its own integrity
    // check.
    const auto exported = platform::json::decode<TovikBridgeOperationReceiptBundle>(
        platform::fs::readFileCapped(fileOf(0), 1 << 20), platform::json::CoderOptions::bridge());
    EXPECT_EQ(exported, *reply.operationReceiptBundle);
    EXPECT_NO_THROW(exported.validateIntegrity());

    // Occupies the name the second receipt will need. The folder is there by now, because the
    // first export made it.
    platform::fs::writeFileAtomically(fileOf(1), platform::bytesOf("{}"));
    {
        const platform::testing::LogCapture log(platform::log::Level::error);
        // The request succeeds and its receipt is verified even though the export fails: by then
        // the host has acted, and an archive problem must not make the answer look lost.
        EXPECT_TRUE(send(R"({"permissionsStatus":{}})").hasVerifiedOperationReceipt);
        // Standard error names the folder and why the receipt could not be kept there.
        EXPECT_EQ(log.messages(),
                  std::vector<std::string>{"Bridge operation receipt export failed request_id=" +
                                           platform::text::lowercased(requestID(1).uuidString()) + " folder=" +
                                           directory + " error=Bridge operation receipt archive write failed: " +
                                           std::strerror(EEXIST)});
    }
    // The failure is also kept on the client, with the request ID and the folder, so that a caller
    // can see which receipt is missing without reading the log.
    const auto failure = client->lastOperationReceiptExportFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->requestID, requestID(1));
    EXPECT_EQ(failure->directoryPath, directory);
    EXPECT_FALSE(failure->message.empty());

    EXPECT_TRUE(send(R"({"permissionsStatus":{}})").hasVerifiedOperationReceipt);
    // The third export succeeds and clears the record, so it describes the latest export and not
    // the worst one so far.
    EXPECT_EQ(client->lastOperationReceiptExportFailure(), std::nullopt);
    host.finish();
}

TEST_F(TovikBridgeClientSend, ReceiptsTheClientDidNotAskForAreRefused) {
    negotiate();
    const auto granted = Testing::session(*client)->attestation;
    const auto inner =
        platform::json::decode<TovikBridgeResponse>(kPermissions, platform::json::CoderOptions::bridge());

    // A receipt of an earlier request of the same session, replayed for a later one.
    (void)client->reserveOperationSession();
    std::string signedReply;
    testing::ScriptedBridgeHost replayed(socketPath, [&](const std::string& request, std::int64_t) {
        // The last argument makes the receipt speak for sequence 0. That number was taken by the
        // reservation above, so the click travels as sequence 1 and the receipt does not match it.
        // The reply is kept for the last part of the test.
        signedReply = receiptReply(request, inner, granted, testing::rfc8032TestKey(), 0);
        return signedReply;
    });
    const auto failure = failedAction([&] { send(kClick); });
    replayed.finish();
    EXPECT_TRUE(isResponseLost(failure));
    // The message names the click's own ID, of sequence 1, and not the one in the replayed
    // receipt.
    const auto requestID = TovikBridgeOperationReceiptCoding::deterministicRequestID(
        granted.sessionID, TovikBridgeOperationSessionSequence(1));
    EXPECT_TRUE(
        failure.message().ends_with("; request_id=" + platform::text::lowercased(requestID.uuidString())));
    EXPECT_TRUE(
        failure.causeDescription()->starts_with("Bridge operation receipt validation failed: Bridge "
                                                "operation receipt does not match operation session facts"))
        << *failure.causeDescription();
    // A receipt envelope that fails keeps the handshake but not the session.
    EXPECT_TRUE(client->hasSuccessfulHandshake());
    EXPECT_TRUE(client->operationSessionRequiresRenewal());

    // A receipt signed by another key.
    negotiate();
    const auto fresh = Testing::session(*client)->attestation;
    testing::ScriptedBridgeHost forged(socketPath, [&](const std::string& request, std::int64_t) {
        return receiptReply(request, inner, fresh, testing::otherTestKey());
    });
    // A read has no outcome to protect, so the validation error reaches the caller as it is and is
    // not wrapped as a lost response.
    EXPECT_EQ(failedWith<TovikBridgeOperationReceiptError>([&] { send(R"({"permissionsStatus":{}})"); }),
              TovikBridgeOperationReceiptError::invalidOperationSignature());
    forged.finish();

    // A receiptless host may not answer with a receipt.
    client = makeClient();
    negotiate({1, 28});
    testing::ScriptedBridgeHost unasked(socketPath,
                                        [&](const std::string&, std::int64_t) { return signedReply; });
    EXPECT_EQ(failedWith<TovikBridgeOperationReceiptError>([&] {
                  send(R"({"permissionsStatus":{}})");
              }).localizedDescription(),
              "Bridge operation receipt does not match an unrequested receipt or operation session rollover "
              "envelope");
    unasked.finish();
}

TEST_F(TovikBridgeClientSend, AForgedReceiptForAClickLosesItsResponseAndInvalidatesTheSession) {
    negotiate();
    // Copies the whole record, because the epoch is needed at the end, when the session has
    // already been invalidated.
    const auto installed = *Testing::session(*client);
    testing::ScriptedBridgeHost forged(socketPath, [&](const std::string& request, std::int64_t) {
        return receiptReply(request, TovikBridgeResponse::ok(), installed.attestation,
                            testing::otherTestKey());
    });
    const auto failure = failedAction([&] { send(kClick); });
    forged.finish();

    // The click was written and may have acted: never a refusal, never safe to retry.
    EXPECT_TRUE(isResponseLost(failure));
    EXPECT_EQ(failure.outcome().retrySafety(), Outcome::RetrySafety::unsafe);
    const auto requestID = TovikBridgeOperationReceiptCoding::deterministicRequestID(
        installed.attestation.sessionID, TovikBridgeOperationSessionSequence(0));
    EXPECT_EQ(failure.message(),
              "Bridge response was lost after click was dispatched; outcome is indeterminate; do not retry; "
              "request_id=" +
                  platform::text::lowercased(requestID.uuidString()));
    EXPECT_EQ(failure.hint(), "Observe the target before retrying this operation.");
    // The cause joins the validation error with the build of the host and that of the client, so
    // that a mismatch between two builds can be seen in the report.
    EXPECT_EQ(failure.causeDescription(),
              "Bridge operation receipt validation failed: " +
                  TovikBridgeOperationReceiptError::invalidOperationSignature().localizedDescription() +
                  "; host build host-build-7; client build " + TovikBridgeConstants::buildIdentifier());

    // The reply was a receipt envelope: the handshake stands, the session does not, and nothing
    // of the forged receipt is kept.
    EXPECT_TRUE(client->hasSuccessfulHandshake());
    EXPECT_EQ(client->operationAttestation(), listener());
    EXPECT_TRUE(Testing::sessionInvalidated(*client));
    EXPECT_TRUE(client->operationSessionRequiresRenewal());
    EXPECT_EQ(client->lastOperationReceipt(), std::nullopt);
    // The error carries the epoch read before the send: invalidating marks the session but does
    // not move the epoch, which lets a renewal name exactly this session.
    EXPECT_EQ(failedWith<SessionError>([&] { (void)client->reserveOperationSession(); }),
              SessionError::renewalRequired(installed.attestation.sessionID, installed.epoch));
}

// How a rollover ended a request, whatever its form: a pre-dispatch refusal for a mutating
// request, a busy host's envelope (whose details carry the cause) for any other.
struct SendRolloverEnding {
    bool isRefusal = false;
    std::string message;
    std::optional<std::string> hint;
    std::optional<std::string> cause;
    // Compares all four members, so a hint or cause that is present where none is expected fails
    // the comparison too.
    friend bool operator==(const SendRolloverEnding&, const SendRolloverEnding&) = default;
};

// Lets GoogleTest print a readable ending when two of them differ. Missing parts get a visible
// placeholder and do not look like empty text.
std::ostream& operator<<(std::ostream& stream, const SendRolloverEnding& ending) {
    return stream << (ending.isRefusal ? "refusal: " : "envelope: ") << ending.message << " / "
                  << ending.hint.value_or("<no hint>") << " / " << ending.cause.value_or("<no cause>");
}

// Runs the send and checks on the way what holds for every row of its form: a refusal is
// undispatched and can be retried, an envelope is busy and not possibly completed. What varies
// between rows is returned for comparison.
SendRolloverEnding sendRolloverEnding(const std::function<void()>& sending) {
    try {
        sending();
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::transportSessionUnavailable);
        EXPECT_EQ(failure.outcome().route(), Outcome::Route::bridge);
        EXPECT_TRUE(failure.outcome().dispatchState().is<Outcome::DispatchState::None>());
        EXPECT_EQ(failure.outcome().retrySafety(), Outcome::RetrySafety::safe);
        EXPECT_EQ(failure.standardErrorCode(), std::nullopt);
        return SendRolloverEnding{true, failure.message(), failure.hint(), failure.causeDescription()};
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::serverBusy);
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
        EXPECT_EQ(envelope.context(), std::nullopt);
        EXPECT_EQ(envelope.actionOutcome(), std::nullopt);
        // An envelope has no hint, so that member stays empty; the details take the place of the
        // cause.
        return SendRolloverEnding{false, envelope.message(), std::nullopt, envelope.details()};
    } catch (...) {
        ADD_FAILURE() << "other error: " << platform::localizedDescriptionOf(std::current_exception());
        // An empty ending is returned so that the caller can go on to finish its host; the failure
        // has been recorded already.
        return {};
    }
    ADD_FAILURE() << "send passed";
    return {};
}

TEST_F(TovikBridgeClientSend, ARolloverThatCannotBeFollowedEndsInTheFormOfTheRequest) {
    const std::string permissions = R"({"permissionsStatus":{}})";
    // What the host does on a request: refuse without a successor, refuse with a new successor on
    // every attempt, or let another session be installed while the request is under way.
    enum class Script { noSuccessor, successorEachTime, newerHandshakeMeanwhile };
    struct Case {
        const char* label;
        std::string request;
        Script script;
        // How many requests the host must see. It is 2 only where a successor could be installed
        // and the request was sent again.
        std::int64_t connections;
        SendRolloverEnding ending;
        bool invalidated;
    };
    const std::string superseded = "Bridge operation session negotiation was superseded by a newer handshake";
    const std::vector<Case> cases{
        {"click without successor",
         kClick,
         Script::noSuccessor,
         1,
         {true,
          "Bridge safely refused click before dispatch, but no successor operation session is currently "
          "available",
          "Retry after the Bridge host can persist a new operation session.", std::nullopt},
         true},
        {"read rolled over twice",
         permissions,
         Script::successorEachTime,
         2,
         {false, "Bridge operation session rolled over twice before permissionsStatus could be dispatched",
          std::nullopt, std::nullopt},
         false},
        {"click whose successor cannot be installed",
         kClick,
         Script::newerHandshakeMeanwhile,
         1,
         {true,
          "Bridge safely refused click before dispatch, but its successor session could not be installed",
          "Establish a fresh Bridge handshake before retrying.", superseded},
         false},
        {"read whose successor cannot be installed",
         permissions,
         Script::newerHandshakeMeanwhile,
         1,
         {false,
          "Bridge safely refused permissionsStatus before dispatch, but its successor session could not be "
          "installed",
          std::nullopt, superseded},
         false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        // A new client per row keeps an invalidated session or a later epoch of one row from
        // influencing the next.
        client = makeClient();
        negotiate();
        // The session the client holds once the request has ended.
        auto expected = Testing::session(*client)->attestation;
        // Made without a predecessor, as a session from an independent handshake and not as a
        // successor of the one in use.
        const auto newer = session();
        testing::ScriptedBridgeHost host(
            socketPath,
            [&](const std::string& request, std::int64_t) {
                switch (testCase.script) {
                case Script::noSuccessor:
                    return rolloverReply(request, std::nullopt);
                case Script::successorEachTime:
                    // Overwritten on both attempts, so it ends as the second successor, which the
                    // client is expected to hold although it gave up the request.
                    expected = session(16, sessionOf(request));
                    return rolloverReply(request, expected);
                case Script::newerHandshakeMeanwhile:
                    // A handshake completed while the request was on its way.
                    Testing::installSession(*client, listener(), presented->live, newer);
                    expected = newer;
                    return rolloverReply(request, session(16, sessionOf(request)));
                }
                return std::string();
            },
            testCase.connections);
        const auto ending = sendRolloverEnding([&] { send(testCase.request); });
        host.finish();
        EXPECT_EQ(ending, testCase.ending);
        EXPECT_EQ(host.requests().size(), static_cast<std::size_t>(testCase.connections));
        EXPECT_EQ(Testing::session(*client)->attestation, expected);
        // True only for the row without a successor. In the last two rows the refusal concerns the
        // old session and must not invalidate the newer one.
        EXPECT_EQ(Testing::sessionInvalidated(*client), testCase.invalidated);
        EXPECT_TRUE(client->hasSuccessfulHandshake());
    }
}

TEST_F(TovikBridgeClientSend, CancellationAfterAVerifiedRolloverEndsTheRequestBeforeItsResend) {
    // The exchange of an armed send runs on the sending task itself, which is cancelled as soon
    // as the host's refusal has been read: the cancellation falls between the verified rollover
    // and the resend.
    struct Arming {
        std::atomic<bool> armed{false};
        std::atomic<const platform::Task<void>*> task{nullptr};
    };
    // Shared with the closure that the client stores. The client belongs to the fixture and
    // outlives this test body, so a reference to a local variable would dangle.
    const auto arming = std::make_shared<Arming>();
    client = Testing::make(socketPath, {testing::kTrustedTeam}, presented->authentication(presented), 25,
                           [arming](const platform::Deadline&, TovikBridgeBlockingIO::Job job) {
                               // Takes the armed state and clears it in one step, so a single
                               // exchange runs inline. Handshakes and all other exchanges go
                               // through the usual queue.
                               if (!arming->armed.exchange(false))
                                   return TovikBridgeBlockingIO::enqueue(std::move(job));
                               // The job has to be complete before the cancellation. In the
                               // reverse order the request would be cancelled before its write and
                               // no rollover would be read at all.
                               job();
                               arming->task.load()->cancel();
                           });
    for (const std::string& request : {kClick, std::string(R"({"permissionsStatus":{}})")}) {
        SCOPED_TRACE(request);
        negotiate();
        // Made beforehand: while the armed exchange runs, the sending task holds the client.
        const auto successor = session(16, Testing::session(*client)->attestation.sessionID);
        testing::ScriptedBridgeHost host(socketPath, [&](const std::string& wire, std::int64_t) {
            return rolloverReply(wire, successor);
        });
        platform::Latch started(1);
        // Set after `negotiate()`, whose handshake would otherwise use up the armed state. The
        // task is started afterwards, so its first exchange is the one that runs inline.
        arming->armed = true;
        // The task waits until its own address has been stored in `arming->task`. Without the
        // latch it could reach the inline exchange first and call through a null pointer.
        auto sending = platform::Task<void>::start([&] {
            started.wait();
            send(request);
        });
        arming->task = &sending;
        started.countDown();
        try {
            sending.value();
            ADD_FAILURE() << "send passed";
        } catch (const DesktopActionFailure& failure) {
            // The cancellation takes the form that fits the request: the click is told as a
            // refusal with nothing dispatched, while the read ends below in a plain
            // `CancellationError`.
            EXPECT_EQ(request, kClick);
            EXPECT_EQ(failure.message(), "Bridge cancelled click before dispatch.");
            EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::requestCancelled);
            EXPECT_TRUE(failure.outcome().dispatchState().is<Outcome::DispatchState::None>());
            EXPECT_EQ(failure.hint(), std::nullopt);
        } catch (const platform::CancellationError&) {
            EXPECT_NE(request, kClick);
        }
        host.finish();
        // The successor is installed, and no sequence number of it was spent on a resend.
        EXPECT_EQ(host.requests().size(), 1u);
        EXPECT_EQ(Testing::session(*client)->attestation, successor);
        // A resend would have reserved sequence 0 and left the counter at 1.
        EXPECT_EQ(Testing::session(*client)->nextSequence.value(), 0u);
        EXPECT_FALSE(Testing::sessionInvalidated(*client));
    }
}

TEST(TovikBridgeClientRolloverRetry, OnlyACancelledTaskIsStoppedBeforeTheResend) {
    // Outside a cancelled task the check lets both kinds of request pass, so an ordinary rollover
    // goes on to its resend.
    EXPECT_NO_THROW(
        TovikBridgeClientTesting::checkCancellationBeforeRolloverRetry(TovikBridgeOperation::click, true));
    EXPECT_NO_THROW(TovikBridgeClientTesting::checkCancellationBeforeRolloverRetry(
        TovikBridgeOperation::permissionsStatus, false));
    for (const bool mutating : {true, false}) {
        SCOPED_TRACE(mutating);
        platform::Latch cancelled(1);
        auto checking = platform::Task<void>::start([&] {
            // Holds the check back until the task has been cancelled, so that it cannot run too
            // early and pass.
            cancelled.wait();
            TovikBridgeClientTesting::checkCancellationBeforeRolloverRetry(
                TovikBridgeOperation::exactWindowTargetedClick, mutating);
        });
        checking.cancel();
        cancelled.countDown();
        try {
            checking.value();
            ADD_FAILURE() << "the cancelled task went on";
        } catch (const DesktopActionFailure& failure) {
            // The flag alone decides the form here, as the operation is the same in both passes: a
            // mutating request gets a refusal that names the operation, any other a
            // `CancellationError`.
            EXPECT_TRUE(mutating);
            EXPECT_EQ(failure.message(), "Bridge cancelled exactWindowTargetedClick before dispatch.");
            EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::requestCancelled);
            EXPECT_EQ(failure.outcome().route(), Outcome::Route::bridge);
            EXPECT_EQ(failure.causeDescription(), std::nullopt);
        } catch (const platform::CancellationError&) {
            EXPECT_FALSE(mutating);
        }
    }
}

} // namespace
} // namespace tovik::bridge
