// Renewing an operation session over the scripted host: one renewal handshake shared by its
// callers, waited for under each caller's own time-out, and the host answers that make the
// client start over.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientOperationSessionError.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientOperationSessionRenewalWaiter.hpp"
#include "TovikBridge/BridgeClientOperations/ScriptedOperationsTest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {
namespace {

using Testing = TovikBridgeClientTesting;
using SessionError = TovikBridgeClientOperationSessionError;
using Attestation = TovikBridgeOperationSessionAttestation;
using Candidate = TovikBridgeClientHandshakeCandidate;

const std::string kRenewalClick =
    R"({"click":{"_0":{"target":{"kind":"elementId","value":"e1"},"clickType":"single"}}})";

// The replaced session a handshake request names.
std::optional<platform::UUID> replacedBy(const std::string& request) {
    return testing::decodedRequest(request)
        .as<TovikBridgeRequest::Handshake>()
        ->value.replacingOperationSessionID;
}

class TovikBridgeClientRenewal : public testing::ScriptedOperationsTest {
protected:
    // A completed handshake: the session it installed, the successor of any the client held.
    Attestation negotiate(std::int64_t maximum = 16) {
        std::optional<Attestation> granted;
        testing::ScriptedBridgeHost host(socketPath, [&](const std::string& request, std::int64_t) {
            granted = session(maximum, replacedBy(request));
            return handshakeReply({1, 43}, granted);
        });
        handshake();
        host.finish();
        return *granted;
    }

    // A renewal of `replaced` started on a task of its own, waiting at most `timeoutSec`.
    platform::Task<Attestation> renewing(const platform::UUID& replaced, double timeoutSec = 60) {
        return platform::Task<Attestation>::detached(
            [this, replaced, timeoutSec] { return client->renewOperationSession(replaced, timeoutSec); });
    }
};

// The scripted host holds its answer to the renewal handshake until `release` opens, after
// telling `received` that the handshake arrived.
struct HeldAnswer {
    platform::Latch received{1};
    platform::Latch release{1};
};

TEST_F(TovikBridgeClientRenewal, AWaitWithoutAPositiveFiniteTimeOutFailsAtOnce) {
    const auto held = std::make_shared<platform::Latch>(1);
    const auto task = platform::Task<Candidate>::detached([held]() -> Candidate {
        held->wait();
        throw SessionError::superseded();
    });
    for (const double timeout : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        const auto error = thrown<platform::PosixError>(
            [&] { TovikBridgeClient::awaitOperationSessionRenewal(task, timeout); });
        EXPECT_EQ(error.symbol(), "ETIMEDOUT") << timeout;
    }
    // The waits gave up; the renewal they waited for goes on.
    EXPECT_FALSE(task.isCancelled());
    EXPECT_FALSE(task.isFinished());
    held->countDown();
    EXPECT_THROW(task.value(), SessionError);
}

TEST_F(TovikBridgeClientRenewal, TheFirstOutcomeReachesTheWaiterOnce) {
    TovikBridgeClientOperationSessionRenewalWaiter waiter;
    const auto early = platform::OneShot<Candidate>::make();
    waiter.finish(std::make_exception_ptr(platform::PosixError(ETIMEDOUT, "renewal")));
    waiter.finish(Candidate{});
    // Installed after the outcome: resumed at once with the first one.
    waiter.install(early);
    EXPECT_THROW(early->wait(), platform::PosixError);

    TovikBridgeClientOperationSessionRenewalWaiter later;
    const auto waiting = platform::OneShot<Candidate>::make();
    later.install(waiting);
    EXPECT_FALSE(waiting->isDelivered());
    Candidate first;
    first.actionProjectionEnabled = true;
    later.finish(first);
    later.finish(std::make_exception_ptr(platform::CancellationError()));
    EXPECT_TRUE(waiting->wait().actionProjectionEnabled);
}

TEST_F(TovikBridgeClientRenewal, CallersOfOneSessionShareOneRenewalAndAnotherSessionIsSuperseded) {
    const auto replaced = negotiate();
    const auto successor = session(16, replaced.sessionID);
    HeldAnswer held;
    testing::ScriptedBridgeHost host(socketPath, [&](const std::string& request, std::int64_t) {
        EXPECT_EQ(replacedBy(request), replaced.sessionID);
        held.received.countDown();
        held.release.wait();
        return handshakeReply({1, 43}, successor);
    });
    const auto first = renewing(replaced.sessionID);
    held.received.wait();
    const auto second = renewing(replaced.sessionID);
    EXPECT_EQ(thrown<SessionError>([&] { client->renewOperationSession(platform::UUID::random(), 60); }),
              SessionError::superseded());
    held.release.countDown();
    EXPECT_EQ(first.value(), successor);
    EXPECT_EQ(second.value(), successor);
    host.finish();
    EXPECT_EQ(host.requests().size(), 1u);
    Testing::awaitRenewals(*client);
    EXPECT_EQ(Testing::session(*client)->attestation, successor);
    EXPECT_EQ(Testing::counters(*client).activeHandshakeToken, std::nullopt);
    // Renewing the replaced session again finds its successor: nothing is sent.
    EXPECT_EQ(client->renewOperationSession(replaced.sessionID, 1), successor);
}

TEST_F(TovikBridgeClientRenewal, AWaiterThatGivesUpLeavesTheRenewalToFinish) {
    const auto replaced = negotiate();
    const auto successor = session(16, replaced.sessionID);
    HeldAnswer held;
    testing::ScriptedBridgeHost host(socketPath, [&](const std::string&, std::int64_t) {
        held.received.countDown();
        held.release.wait();
        return handshakeReply({1, 43}, successor);
    });
    // One caller is cancelled while it waits, another runs out of time; the answer is held
    // until both have given up.
    const auto cancelled = renewing(replaced.sessionID);
    held.received.wait();
    const auto timedOut = renewing(replaced.sessionID, 0.05);
    EXPECT_EQ(thrown<platform::PosixError>([&] { timedOut.value(); }).symbol(), "ETIMEDOUT");
    cancelled.cancel();
    EXPECT_THROW(cancelled.value(), platform::CancellationError);
    held.release.countDown();
    host.finish();
    // The finishing task installs the successor with no caller left waiting.
    Testing::awaitRenewals(*client);
    EXPECT_FALSE(Testing::renewalRunning(*client));
    EXPECT_EQ(Testing::session(*client)->attestation, successor);
    const auto next = *client->reserveOperationSession();
    EXPECT_EQ(next.sessionAttestation, successor);
    EXPECT_EQ(next.sequence.value(), 0u);
}

TEST_F(TovikBridgeClientRenewal, OnlyAnAnswerThatRefusesTheSessionDemandsAColdHandshake) {
    struct Case {
        TovikBridgeErrorCode code;
        bool cold;
    };
    for (const Case& row :
         {Case{TovikBridgeErrorCode::unauthorizedClient, true},
          Case{TovikBridgeErrorCode::decodingFailed, true}, Case{TovikBridgeErrorCode::timeout, false}}) {
        const auto replaced = negotiate();
        testing::ScriptedBridgeHost host(socketPath, [&](const std::string&, std::int64_t) {
            return testing::errorReply(row.code, "no");
        });
        const auto envelope =
            thrown<TovikBridgeErrorEnvelope>([&] { client->renewOperationSession(replaced.sessionID, 60); });
        host.finish();
        Testing::awaitRenewals(*client);
        EXPECT_EQ(envelope.errorCode(), row.code);
        EXPECT_EQ(client->hasSuccessfulHandshake(), !row.cold) << platform::rawValue(row.code);
        EXPECT_EQ(client->operationAttestation().has_value(), !row.cold);
        // Either way the record stays, for the next handshake to name.
        EXPECT_EQ(Testing::session(*client)->attestation, replaced);
        EXPECT_EQ(Testing::counters(*client).activeHandshakeToken, std::nullopt);
        if (row.cold)
            EXPECT_EQ(thrown<SessionError>([&] { client->reserveOperationSession(); }),
                      SessionError::handshakeRequired());
        else
            EXPECT_EQ(client->reserveOperationSession()->sessionAttestation, replaced);
    }
}

TEST_F(TovikBridgeClientRenewal, AHostThatStepsBelowSessionsAsksForAColdHandshake) {
    const auto replaced = negotiate();
    testing::ScriptedBridgeHost host(socketPath, [&](const std::string&, std::int64_t) {
        return handshakeReply({1, 28});
    });
    EXPECT_EQ(thrown<SessionError>([&] { client->renewOperationSession(replaced.sessionID, 60); }),
              SessionError::handshakeRequired());
    host.finish();
    Testing::awaitRenewals(*client);
    EXPECT_FALSE(client->hasSuccessfulHandshake());
    EXPECT_EQ(Testing::session(*client)->attestation, replaced);
    EXPECT_TRUE(Testing::sessionInvalidated(*client));
}

// A renewal whose task (or finishing task) cannot be started is reported to its caller and leaves
// nothing behind: no token that would hold every later reservation as if a cold handshake were
// under way, no renewal record; the next renewal goes ahead.
TEST_F(TovikBridgeClientRenewal, ARenewalWhoseTaskCannotStartLeavesNoTokenBehind) {
    for (const std::int64_t failingStart : {0, 1}) {
        SCOPED_TRACE(failingStart == 0 ? "the renewal task" : "its finishing task");
        const auto replaced = negotiate();
        {
            platform::detail::ScopedThreadStartFailure noThread(
                [failingStart](std::int64_t attempt) { return attempt == failingStart; });
            EXPECT_EQ(thrown<platform::PosixError>([&] { client->renewOperationSession(replaced.sessionID, 60); })
                          .symbol(),
                      "EAGAIN");
            EXPECT_EQ(noThread.failures(), 1);
        }
        EXPECT_EQ(Testing::counters(*client).activeHandshakeToken, std::nullopt);
        const auto successor = session(16, replaced.sessionID);
        testing::ScriptedBridgeHost host(socketPath, [&](const std::string& request, std::int64_t) {
            EXPECT_EQ(replacedBy(request), replaced.sessionID);
            return handshakeReply({1, 43}, successor);
        });
        EXPECT_EQ(client->renewOperationSession(replaced.sessionID, 60), successor);
        host.finish();
        Testing::awaitRenewals(*client);
        EXPECT_EQ(Testing::counters(*client).activeHandshakeToken, std::nullopt);
    }
}

TEST_F(TovikBridgeClientRenewal, NothingToRenewIsUnavailable) {
    EXPECT_EQ(thrown<SessionError>([&] { client->renewOperationSession(platform::UUID::random(), 1); }),
              SessionError::unavailable());
    const auto installed = negotiate();
    EXPECT_EQ(thrown<SessionError>([&] { client->renewOperationSession(platform::UUID::random(), 1); }),
              SessionError::unavailable());
    EXPECT_EQ(Testing::session(*client)->attestation, installed);
    EXPECT_EQ(Testing::counters(*client).activeHandshakeToken, std::nullopt);
}

TEST_F(TovikBridgeClientRenewal, AColdHandshakeSupersedesARunningRenewal) {
    const auto replaced = negotiate();
    HeldAnswer held;
    const auto fresh = session(16, replaced.sessionID);
    testing::ScriptedBridgeHost host(
        socketPath,
        [&](const std::string&, std::int64_t index) {
            if (index == 0) {
                held.received.countDown();
                held.release.wait();
                // The renewal was cancelled and hung up: nothing is left to answer.
                return std::string();
            }
            return handshakeReply({1, 43}, fresh);
        },
        2);
    const auto renewal = renewing(replaced.sessionID);
    held.received.wait();
    // The cold handshake cancels the renewal, whose waiting caller hears it was superseded.
    const auto cold = platform::Task<void>::detached([this] { handshake(); });
    EXPECT_EQ(thrown<SessionError>([&] { renewal.value(); }), SessionError::superseded());
    held.release.countDown();
    cold.value();
    host.finish();
    Testing::awaitRenewals(*client);
    EXPECT_EQ(Testing::session(*client)->attestation, fresh);
    EXPECT_EQ(Testing::counters(*client).activeHandshakeToken, std::nullopt);
}

} // namespace
} // namespace tovik::bridge
