/*
 * Checks how the client keeps its operation session between handshakes: how it hands out sequence
 * numbers, records the host's remaining count, invalidates the session, replaces it by a rollover
 * successor and validates attestations. The fixture puts sessions into the client through the
 * testing hooks, so these tests exchange nothing with a scripted host. A session ID and an epoch
 * together name the installed session, and a call that carries a stale pair changes nothing or
 * throws `superseded`. A refused reservation throws a session error that tells whether to renew,
 * wait or make a new handshake.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Platform/Core/Error.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientOperationSessionError.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientTesting.hpp"
#include "TovikBridge/BridgeSocketIO/PeerProcessTesting.hpp"
#include "TovikBridge/BridgeWireModel/ReceiptTestFixtures.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

namespace tovik::bridge {
namespace {

using Testing = TovikBridgeClientTesting;
using SessionError = TovikBridgeClientOperationSessionError;
using ReceiptError = TovikBridgeOperationReceiptError;

// `check` must throw exactly `expected`.
template <typename F> void expectSessionError(F&& check, const SessionError& expected, const std::string& label) {
    // Any other exception type is not caught here and ends the test through GoogleTest.
    // `ADD_FAILURE` records the missing throw without ending the test, so later checks of the same
    // test still run.
    try {
        check();
        ADD_FAILURE() << label << ": passed";
    } catch (const SessionError& error) {
        EXPECT_EQ(error, expected) << label << ": " << error.localizedDescription();
    }
}

// Builds one client with one listener attestation for each test. Sessions made here carry the
// client's own instance ID and process identity, because validation refuses a session that was
// granted to another client.
class TovikBridgeClientOperationSession : public ::testing::Test {
protected:
    // A session of this client, signed by the test listener.
    TovikBridgeOperationSessionAttestation session(std::int64_t maximum, std::int64_t remaining,
                                                   std::optional<platform::UUID> predecessor = std::nullopt,
                                                   platform::UUID sessionID = platform::UUID::random()) const {
        // Starts from the fixture payload and replaces the fields that bind the session to this
        // client. The payload has to be complete before it is signed: a change made afterwards
        // would no longer match the signature.
        auto payload = testing::sessionPayload();
        payload.sessionID = sessionID;
        payload.clientInstanceID = client->operationClientInstanceID();
        payload.client = client->operationClientProcessIdentity();
        payload.maximumRequestCount = maximum;
        payload.remainingClaimCount = remaining;
        payload.predecessorSessionID = predecessor;
        return testing::signedSession(payload);
    }

    // Goes through the testing hook, which moves the epoch on by one. A test that needs the
    // earlier epoch must therefore read it before it calls this again.
    TovikBridgeOperationSessionAttestation installed(std::int64_t maximum, std::int64_t remaining) {
        auto attestation = session(maximum, remaining);
        Testing::installSession(*client, listener, live, attestation);
        return attestation;
    }

    // Dereferences the held session, so a session must have been installed first.
    std::uint64_t epoch() const { return Testing::session(*client)->epoch; }

    // Declared before `client`, so it is constructed first and destroyed last: the replaced
    // backends are in place for the client's whole life.
    const platform::ScopedBackends backends{testing::peerBackends({})};
    const std::unique_ptr<TovikBridgeClient> client = Testing::make("/tmp/x.sock");
    const TovikBridgeListenerAttestation listener = testing::signedListener();
    const TovikBridgeLivePeerIdentity live{testing::auditOfThisProcess(), 77, std::string(40, 'c')};
};

TEST_F(TovikBridgeClientOperationSession, ReservationsHoldOneClaimBackInSessionsOfTwoOrMore) {
    struct Case {
        std::int64_t maximum;
        std::int64_t remaining;
        std::uint64_t served;
    };
    // With a maximum of 2 or more the last claim is held back: 4 remaining serve 3 requests, and
    // 8/3 serves 2. A session of maximum 1 has no claim to spare and serves its single one, while
    // 1/0 serves none and asks for renewal at once.
    for (const Case& c : {Case{1, 1, 1}, Case{4, 4, 3}, Case{8, 8, 7}, Case{8, 3, 2}, Case{2, 2, 1}, Case{1, 0, 0}}) {
        const auto label = std::to_string(c.maximum) + "/" + std::to_string(c.remaining);
        const auto attestation = installed(c.maximum, c.remaining);
        for (std::uint64_t sequence = 0; sequence < c.served; ++sequence) {
            EXPECT_FALSE(client->operationSessionRequiresRenewal()) << label;
            const auto reservation = client->reserveOperationSession();
            ASSERT_TRUE(reservation) << label;
            EXPECT_EQ(reservation->sequence.value(), sequence) << label;
            EXPECT_EQ(reservation->epoch, epoch());
            // The request ID is a function of session ID and sequence, so a given slot yields the
            // same ID wherever it is computed.
            EXPECT_EQ(reservation->requestID, TovikBridgeOperationReceiptCoding::deterministicRequestID(
                                                  attestation.sessionID, reservation->sequence));
            EXPECT_EQ(reservation->clientIdentity, attestation.client);
            EXPECT_EQ(reservation->sessionAttestation, attestation);
            EXPECT_EQ(reservation->listenerAttestation, listener);
            EXPECT_EQ(reservation->listenerLiveIdentity, live);
            EXPECT_EQ(reservation->hostBuild, "host-build");
        }
        EXPECT_TRUE(client->operationSessionRequiresRenewal()) << label;
        expectSessionError([&] { (void)client->reserveOperationSession(); },
                           SessionError::renewalRequired(attestation.sessionID, epoch()), label);
        // The refused reservation took no number: after 4/4 the next sequence is still 3, not 4.
        EXPECT_EQ(Testing::session(*client)->nextSequence.value(), c.served) << label;
    }
}

TEST_F(TovikBridgeClientOperationSession, ReservationsFollowTheClientsNegotiationState) {
    const auto reserve = [&] { (void)client->reserveOperationSession(); };
    expectSessionError(reserve, SessionError::handshakeRequired(), "before any handshake");
    // A running handshake changes the answer from `handshakeRequired` to `negotiationInProgress`,
    // so the caller can tell waiting from having to start one.
    Testing::setActiveHandshakeToken(*client, 1);
    expectSessionError(reserve, SessionError::negotiationInProgress(), "first handshake running");
    Testing::setActiveHandshakeToken(*client, std::nullopt);

    // A host without receipts has no session to reserve from. The result is an empty optional and
    // not an error, so such requests can go out without a reservation.
    Testing::installReceiptlessHost(*client, std::nullopt);
    EXPECT_EQ(client->reserveOperationSession(), std::nullopt);
    EXPECT_FALSE(client->operationSessionRequiresRenewal());

    const auto attestation = installed(8, 8);
    client->invalidateOperationSession(attestation.sessionID, epoch());
    expectSessionError(reserve, SessionError::renewalRequired(attestation.sessionID, epoch()), "invalidated");
    // The running handshake takes precedence over the invalidated session. Without that order a
    // caller would be told to renew while a negotiation is already under way.
    Testing::setActiveHandshakeToken(*client, 2);
    expectSessionError(reserve, SessionError::negotiationInProgress(), "invalidated while a handshake runs");
    Testing::setActiveHandshakeToken(*client, std::nullopt);

    // A cold handshake demanded keeps the record for the next handshake to name.
    client->requireColdHandshakeRetainingOperationSession(attestation.sessionID, epoch());
    EXPECT_FALSE(client->hasSuccessfulHandshake());
    EXPECT_EQ(client->operationAttestation(), std::nullopt);
    EXPECT_EQ(client->inputCapabilities(), TovikBridgeClientInputCapabilities{});
    EXPECT_EQ(Testing::session(*client)->attestation, attestation);
    // Renewal is not asked for although a session record is still held, since a renewal
    // presupposes a handshake that stands. The reservation below reports `handshakeRequired` for
    // the same reason.
    EXPECT_FALSE(client->operationSessionRequiresRenewal());
    expectSessionError(reserve, SessionError::handshakeRequired(), "cold handshake required");
}

TEST_F(TovikBridgeClientOperationSession, LateResultsOfAnOlderSessionTouchNothing) {
    const auto first = installed(8, 8);
    const auto firstEpoch = epoch();
    const auto current = installed(16, 16);

    // The host's count only lowers the client's, within the session's bounds.
    for (const std::int64_t count : {12, 14, -1, 17}) client->recordOperationSessionReceipt(current.sessionID, epoch(), count);
    EXPECT_EQ(Testing::session(*client)->remainingClaimCount, 12);
    // Session ID and epoch must both match. The first call pairs the current ID with the older
    // epoch, the second the older ID with the current epoch; either would lower the count to 3 if
    // one half were enough.
    client->recordOperationSessionReceipt(current.sessionID, firstEpoch, 3);
    client->recordOperationSessionReceipt(first.sessionID, epoch(), 3);
    EXPECT_EQ(Testing::session(*client)->remainingClaimCount, 12);

    client->invalidateOperationSession(first.sessionID, firstEpoch);
    // Names the current session but the epoch before it, so even a demand for a cold handshake is
    // dropped when it stems from an earlier install.
    client->requireColdHandshakeRetainingOperationSession(current.sessionID, firstEpoch);
    EXPECT_FALSE(Testing::sessionInvalidated(*client));
    EXPECT_TRUE(client->hasSuccessfulHandshake());

    client->invalidateOperationSession(current.sessionID, epoch());
    EXPECT_TRUE(Testing::sessionInvalidated(*client));
    EXPECT_TRUE(client->operationSessionRequiresRenewal());
    // An invalidated session records no more claims.
    client->recordOperationSessionReceipt(current.sessionID, epoch(), 1);
    EXPECT_EQ(Testing::session(*client)->remainingClaimCount, 12);
}

TEST_F(TovikBridgeClientOperationSession, RolloverSuccessorIsInstalledOnceForTheSessionItReplaces) {
    const auto current = installed(2, 2);
    // Uses up sequence 0 of the session that is about to be replaced, so that the successor's own
    // start at 0 can be told apart from a carried-over counter.
    const auto replacedEpoch = epoch();
    (void)client->reserveOperationSession();
    client->invalidateOperationSession(current.sessionID, replacedEpoch);

    const auto successor = session(4, 4, current.sessionID);
    // An invalidated session can still be replaced as long as its ID and epoch match. The live
    // identity and host build carry over from the replaced record, since a rollover supplies only
    // the attestations.
    const auto installedEpoch = client->installOperationSession(successor, listener, current.sessionID, replacedEpoch);
    EXPECT_EQ(installedEpoch, replacedEpoch + 1);
    const auto installedSession = *Testing::session(*client);
    EXPECT_EQ(installedSession.attestation, successor);
    EXPECT_EQ(installedSession.nextSequence.value(), 0u);
    EXPECT_EQ(installedSession.remainingClaimCount, 4);
    EXPECT_EQ(installedSession.listenerLiveIdentity, live);
    EXPECT_EQ(installedSession.hostBuild, "host-build");
    EXPECT_FALSE(Testing::sessionInvalidated(*client));
    EXPECT_EQ(client->reserveOperationSession()->sessionAttestation, successor);

    // A concurrent request that saw the same refusal finds the successor already installed.
    EXPECT_EQ(client->installOperationSession(successor, listener, current.sessionID, replacedEpoch), installedEpoch);
    // The second install returns the same epoch and leaves the counter at 1. Resetting it to 0
    // would hand out sequence 0 twice, and with it the same request ID.
    EXPECT_EQ(Testing::session(*client)->nextSequence.value(), 1u);

    const auto next = session(4, 4, successor.sessionID);
    // `next` names the right predecessor, yet the epoch is that of the session before it, so the
    // install is refused as outdated.
    expectSessionError([&] { (void)client->installOperationSession(next, listener, successor.sessionID, replacedEpoch); },
                       SessionError::superseded(), "older epoch");
    auto otherListenerPayload = testing::listenerPayload();
    // One millisecond is enough to make this another listener attestation. A successor is accepted
    // only under the listener attestation the client already holds.
    otherListenerPayload.createdAtUnixMilliseconds += 1;
    expectSessionError(
        [&] {
            (void)client->installOperationSession(next, testing::signedListener(otherListenerPayload),
                                                  successor.sessionID, installedEpoch);
        },
        SessionError::superseded(), "another listener");
    EXPECT_EQ(Testing::session(*client)->attestation, successor);

    // A successor that does not name the replaced session is refused by the session check.
    testing::expectError(
        [&] { (void)client->installOperationSession(session(4, 4), listener, successor.sessionID, installedEpoch); },
        ReceiptError::operationSessionMismatch(), "no predecessor");
    EXPECT_EQ(Testing::session(*client)->attestation, successor);
}

TEST_F(TovikBridgeClientOperationSession, EpochsWrapFromTheLargestValueToOne) {
    // Installing moves the epoch from max - 1 to max, and the successor then wraps to 1. Zero is
    // skipped, so an installed session does not share the epoch that a default reservation
    // carries.
    Testing::setOperationSessionEpoch(*client, std::numeric_limits<std::uint64_t>::max() - 1);
    const auto current = installed(4, 4);
    EXPECT_EQ(epoch(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(client->installOperationSession(session(4, 4, current.sessionID), listener, current.sessionID, epoch()),
              1u);
}

TEST_F(TovikBridgeClientOperationSession, SessionValidationBindsTheSessionToThisClient) {
    const auto predecessor = platform::UUID::random();
    EXPECT_NO_THROW(client->validateOperationSession(session(4, 4), listener, std::nullopt));
    EXPECT_NO_THROW(client->validateOperationSession(session(4, 4, predecessor), listener, predecessor));

    auto payload = session(4, 4).unsignedPayload();
    const auto signedWith = [](const TovikBridgeOperationSessionAttestation::UnsignedPayload& changed) {
        return testing::signedSession(changed);
    };
    // The variants below each change one field of a payload that would otherwise pass, and are
    // signed again afterwards. The refusal therefore comes from the changed field and not from a
    // broken signature.
    auto otherInstance = payload;
    otherInstance.clientInstanceID = platform::UUID::random();
    auto otherProcess = payload;
    otherProcess.client.processStartIdentity += 1;
    auto otherHash = payload;
    otherHash.client.codeSignatureHash = std::string(40, '0');
    // The last element is the session the client believes it is replacing. It must agree with the
    // attestation's predecessor in both directions: a predecessor nobody expected is refused just
    // like one that is missing or different.
    for (const auto& [label, attestation, replaced] :
         {std::tuple{"client instance", signedWith(otherInstance), std::optional<platform::UUID>{}},
          std::tuple{"client generation", signedWith(otherProcess), std::optional<platform::UUID>{}},
          std::tuple{"client hash", signedWith(otherHash), std::optional<platform::UUID>{}},
          std::tuple{"unexpected predecessor", session(4, 4, predecessor), std::optional<platform::UUID>{}},
          std::tuple{"missing predecessor", session(4, 4), std::optional{predecessor}},
          std::tuple{"other predecessor", session(4, 4, predecessor), std::optional{platform::UUID::random()}}})
        testing::expectError([&] { client->validateOperationSession(attestation, listener, replaced); },
                             ReceiptError::operationSessionMismatch(), label);
    testing::expectError(
        [&] {
            // The content is the valid one and the key alone differs, which yields the signature
            // error and not the mismatch error used for wrong content.
            client->validateOperationSession(testing::signedSession(payload, testing::otherTestKey()), listener,
                                             std::nullopt);
        },
        ReceiptError::invalidOperationSessionSignature(), "signed by another key");
}

TEST_F(TovikBridgeClientOperationSession, OnlyProofOfARefusedSessionDemandsAColdHandshake) {
    // Takes the error by value with its concrete type, because `make_exception_ptr` stores the
    // static type of its argument and the check has to recover that type.
    const auto demands = [](auto error) {
        return TovikBridgeClient::operationSessionFailureRequiresColdHandshake(std::make_exception_ptr(error));
    };
    EXPECT_TRUE(demands(ReceiptError::peerIdentityMismatch()));
    for (const auto code : {TovikBridgeErrorCode::invalidRequest, TovikBridgeErrorCode::unauthorizedClient,
                            TovikBridgeErrorCode::decodingFailed})
        EXPECT_TRUE(demands(TovikBridgeErrorEnvelope(code, "refused")));
    // A mismatch found by the client, a time-out and a refused connection do not show that the
    // host rejected the session, so the handshake may stand.
    EXPECT_FALSE(demands(ReceiptError::operationSessionMismatch()));
    EXPECT_FALSE(demands(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::timeout, "slow")));
    EXPECT_FALSE(demands(platform::PosixError(ECONNREFUSED, "connect")));
}

TEST_F(TovikBridgeClientOperationSession, AReceiptlessHostIsRevokedOnlyByItsOwnReservation) {
    const TovikBridgeConnectedHostIdentity host{live, std::nullopt};
    Testing::installReceiptlessHost(*client, host);
    // Read after the install, so that it holds the epoch this host was authenticated under.
    const TovikBridgeReceiptlessHostReservation current{Testing::counters(*client).receiptlessAuthenticationEpoch, host};

    client->invalidateReceiptlessAuthenticatedHost(std::nullopt);
    // Three near misses must leave the host in place: no reservation at all, the right host with
    // another epoch, and the right epoch with another host. `otherHost` differs merely in holding
    // an empty signing identity where the original holds none.
    client->invalidateReceiptlessAuthenticatedHost(TovikBridgeReceiptlessHostReservation{current.epoch + 1, host});
    auto otherHost = host;
    otherHost.signingIdentity = TovikBridgeHost::PeerSigningIdentity{};
    client->invalidateReceiptlessAuthenticatedHost(TovikBridgeReceiptlessHostReservation{current.epoch, otherHost});
    EXPECT_EQ(Testing::receiptlessHost(*client), host);
    EXPECT_TRUE(client->hasSuccessfulHandshake());

    client->invalidateReceiptlessAuthenticatedHost(current);
    EXPECT_EQ(Testing::receiptlessHost(*client), std::nullopt);
    EXPECT_FALSE(client->hasSuccessfulHandshake());
    // Revoking clears the host but does not move the epoch.
    EXPECT_EQ(Testing::counters(*client).receiptlessAuthenticationEpoch, current.epoch);
}

TEST(TovikBridgeClientOperationSessionError, DescribesEachCase) {
    // The texts are fixed strings: neither the session ID nor the epoch 3 shows up in the message.
    EXPECT_EQ(SessionError::renewalRequired(platform::UUID::random(), 3).localizedDescription(),
              "Bridge operation session must roll over before another request");
    EXPECT_EQ(SessionError::handshakeRequired().localizedDescription(),
              "Bridge requests require a successful protocol handshake");
    EXPECT_EQ(SessionError::unavailable().localizedDescription(),
              "Bridge operation session is unavailable; complete a new handshake");
    EXPECT_EQ(SessionError::negotiationInProgress().localizedDescription(),
              "Bridge handshake is still negotiating an operation session");
    EXPECT_EQ(SessionError::superseded().localizedDescription(),
              "Bridge operation session negotiation was superseded by a newer handshake");
}

} // namespace
} // namespace tovik::bridge
