#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikBridge/BridgeClientConnection/ScriptedBridgeHost.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientOperationSessionError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {
namespace {

using Testing = TovikBridgeClientTesting;
using SessionError = TovikBridgeClientOperationSessionError;
using Outcome = DesktopActionOutcome;
using Requirement = TovikBridgeOperationReceiptRequirement;

const std::string kClick = R"({"click":{"_0":{"target":{"kind":"elementId","value":"e1"},"clickType":"single"}}})";

class TovikBridgeClientSend : public testing::ScriptedHostTest {
protected:
    // A completed handshake at `version` with a session of `maximum` requests.
    void negotiate(TovikBridgeProtocolVersion version = {1, 43}, std::int64_t maximum = 16) {
        testing::ScriptedBridgeHost host(socketPath, [&](const std::string&, std::int64_t) {
            return version >= TovikBridgeProtocolVersion{1, 29} ? handshakeReply(version, session(maximum))
                                                                 : handshakeReply(version);
        });
        handshake(std::nullopt, version);
        host.finish();
    }

    TovikBridgeTransportReply send(const std::string& request, Requirement requirement = Requirement::optional,
                                   std::optional<double> timeout = std::nullopt) {
        return client->sendCarryingActionOutcome(testing::decodedRequest(request), timeout, true, requirement, true);
    }

    // The action failure a send ends with.
    DesktopActionFailure failedAction(const std::function<void()>& sending) {
        try {
            sending();
        } catch (const DesktopActionFailure& failure) {
            return failure;
        } catch (...) {
            ADD_FAILURE() << "other error: " << platform::localizedDescriptionOf(std::current_exception());
            throw;
        }
        ADD_FAILURE() << "send passed";
        throw std::logic_error("send passed");
    }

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
        return failure.outcome() == Outcome::indeterminate(Outcome::Route::bridge, std::nullopt,
                                                           Outcome::IndeterminateEvidence::responseLost, std::nullopt);
    }
};

TEST_F(TovikBridgeClientSend, AnEmptyReplyToAReadOnlyRequestSaysTheHostReturnedNothing) {
    negotiate({1, 28});
    testing::ScriptedBridgeHost host(socketPath, [](const std::string&, std::int64_t) { return std::string(); });
    const auto envelope = failedWith<TovikBridgeErrorEnvelope>([&] { send(R"({"permissionsStatus":{}})"); });
    host.finish();
    EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::internalError);
    EXPECT_EQ(envelope.message(), "Bridge host returned no response");
    EXPECT_EQ(envelope.details(),
              "EOF while reading response for permissionsStatus.\n\nThis usually means the host closed the socket "
              "before replying (often due to an authorization/TeamID check). Update Tovik.app / Brisel.app to a host "
              "build that returns a structured `unauthorizedClient` response, or launch the host with "
              "TOVIK_ALLOW_UNSIGNED_SOCKET_CLIENTS=1 for local development.");
    // The receiptless host that sent nothing is no longer trusted.
    EXPECT_FALSE(client->hasSuccessfulHandshake());
}

TEST_F(TovikBridgeClientSend, AnUndecodableReplyIsNeverACrash) {
    negotiate({1, 28});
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
    presented->live.processStartIdentity += 1;
    testing::ScriptedBridgeHost host(socketPath, [](const std::string&, std::int64_t) { return std::string(); });
    const auto failure = failedAction([&] { send(kClick); });
    host.finish();
    EXPECT_EQ(host.requests(), std::vector<std::string>{""});
    EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::transportSessionUnavailable);
    EXPECT_TRUE(failure.outcome().dispatchState().is<Outcome::DispatchState::None>());
    EXPECT_EQ(failure.causeDescription(), "Connected Bridge peer does not match the attested process generation");
    // The host refused the session: a cold handshake is demanded, naming the kept session.
    EXPECT_FALSE(client->hasSuccessfulHandshake());
    EXPECT_EQ(client->operationAttestation(), std::nullopt);
    EXPECT_EQ(Testing::session(*client)->attestation.sessionID, sessionID);
}

TEST_F(TovikBridgeClientSend, APlainReplyToAnAttestedClickIsAnUnsignedFailureAndTheResponseIsLost) {
    negotiate();
    testing::ScriptedBridgeHost host(
        socketPath,
        [](const std::string&, std::int64_t) {
            return testing::errorReply(TovikBridgeErrorCode::operationNotSupported, "no clicks here");
        });
    const auto reservationID = TovikBridgeOperationReceiptCoding::deterministicRequestID(
        Testing::session(*client)->attestation.sessionID, TovikBridgeOperationSessionSequence(0));
    const auto failure = failedAction([&] { send(kClick); });
    host.finish();
    EXPECT_TRUE(isResponseLost(failure));
    EXPECT_EQ(failure.message(),
              "Bridge response was lost after click was dispatched; outcome is indeterminate; do not retry; "
              "request_id=" + platform::text::lowercased(reservationID.uuidString()));
    EXPECT_TRUE(failure.causeDescription()->starts_with(
        "Bridge operation receipt validation failed: Bridge host answered the attested click request with an "
        "unsigned operation_not_supported error instead of a signed receipt: no clicks here; host build host-build-7"))
        << *failure.causeDescription();
    // A reply that is no receipt envelope demands a cold handshake.
    EXPECT_FALSE(client->hasSuccessfulHandshake());
    EXPECT_THROW((void)client->reserveOperationSession(), SessionError);
}

TEST_F(TovikBridgeClientSend, TheWrongFamilyToAnAttestedReadIsTheHostsReceiptMismatch) {
    negotiate();
    testing::ScriptedBridgeHost host(socketPath, [](const std::string&, std::int64_t) {
        return testing::encoded(TovikBridgeResponse::ok());
    });
    const auto error = failedWith<TovikBridgeOperationReceiptError>([&] { send(R"({"permissionsStatus":{}})"); });
    host.finish();
    EXPECT_EQ(error.localizedDescription(),
              "Bridge operation receipt does not match the required receipt envelope (received response family: ok)");
}

TEST_F(TovikBridgeClientSend, ARequiredReceiptNeedsAnAttestedSession) {
    negotiate({1, 28});
    const auto cause = failedAction([&] { send(kClick, Requirement::required); });
    EXPECT_EQ(cause.outcome().refusalReason(), Outcome::RefusalReason::transportSessionUnavailable);
    EXPECT_EQ(cause.causeDescription(), "Bridge requests require a successful protocol handshake");
    EXPECT_EQ(failedWith<SessionError>([&] { send(R"({"permissionsStatus":{}})", Requirement::required); }),
              SessionError::handshakeRequired());
}

TEST_F(TovikBridgeClientSend, ATimeOutMustBeFiniteAndPositive) {
    negotiate();
    for (const double timeout : {0.0, -2.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        const auto error = failedWith<platform::PosixError>([&] { send(kClick, Requirement::optional, timeout); });
        EXPECT_EQ(error.symbol(), "EINVAL") << timeout;
    }
    EXPECT_EQ(Testing::session(*client)->nextSequence.value(), 0u);
}

TEST_F(TovikBridgeClientSend, CancellationBeforeTheWriteIsARefusal) {
    negotiate();
    // Cancelled before anything was sent: safe to retry.
    platform::Latch cancelled(1);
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
    platform::Latch read(1);
    platform::Latch release(1);
    testing::ScriptedBridgeHost host(socketPath, [&](const std::string&, std::int64_t) {
        read.countDown();
        release.wait(platform::Deadline::afterSeconds(60));
        return std::string();
    });
    auto late = platform::Task<void>::start([&] { send(kClick); });
    read.wait();
    late.cancel();
    try {
        late.value();
        ADD_FAILURE() << "send passed";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_TRUE(isResponseLost(failure)) << failure.message();
    }
    release.countDown();
    host.finish();
}

TEST_F(TovikBridgeClientSend, AVerifiedRolloverResendsOnceUnderTheSuccessor) {
    negotiate();
    std::vector<TovikBridgeOperationSessionAttestation> successors;
    testing::ScriptedBridgeHost host(
        socketPath,
        [&](const std::string& request, std::int64_t) {
            successors.push_back(session(16, sessionOf(request)));
            return rolloverReply(request, successors.back());
        },
        2);
    const auto failure = failedAction([&] { send(kClick); });
    host.finish();
    EXPECT_EQ(failure.message(), "Bridge operation session rolled over twice before click could be dispatched");
    EXPECT_EQ(failure.hint(), "Establish a fresh Bridge handshake before retrying.");
    EXPECT_EQ(failure.causeDescription(), std::nullopt);
    EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::transportSessionUnavailable);
    EXPECT_EQ(failure.outcome().route(), Outcome::Route::bridge);
    ASSERT_EQ(successors.size(), 2u);
    // The resend went out under the first successor; the second successor is installed.
    EXPECT_EQ(sessionOf(host.requests().at(1)), successors.at(0).sessionID);
    EXPECT_EQ(Testing::session(*client)->attestation, successors.at(1));
    EXPECT_EQ(client->reserveOperationSession()->sessionAttestation, successors.at(1));
}

TEST_F(TovikBridgeClientSend, ARolloverWithoutSuccessorInvalidatesTheSession) {
    negotiate();
    testing::ScriptedBridgeHost host(socketPath, [&](const std::string& request, std::int64_t) {
        return rolloverReply(request, std::nullopt);
    });
    const auto envelope = failedWith<TovikBridgeErrorEnvelope>([&] { send(R"({"permissionsStatus":{}})"); });
    host.finish();
    EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::serverBusy);
    EXPECT_EQ(envelope.message(), "Bridge safely refused permissionsStatus before dispatch, but no successor operation "
                                  "session is currently available");
    EXPECT_EQ(envelope.details(), std::nullopt);
    EXPECT_FALSE(envelope.operationMayHaveCompleted());
    EXPECT_TRUE(client->operationSessionRequiresRenewal());

    // No renewal can replace it yet: a click is refused before dispatch, safe to retry.
    const auto failure = failedAction([&] { send(kClick); });
    EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::transportSessionUnavailable);
    EXPECT_EQ(failure.causeDescription(), "Bridge operation session is unavailable; complete a new handshake");
    EXPECT_EQ(failedWith<SessionError>([&] { send(R"({"permissionsStatus":{}})"); }), SessionError::unavailable());
}

} // namespace
} // namespace tovik::bridge
