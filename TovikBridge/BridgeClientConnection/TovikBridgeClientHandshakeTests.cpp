/*
 * Runs the client's handshake against a scripted host on a socket and checks both the result and
 * the state it leaves in the client. In most tests a reply handler plays the host, handshake()
 * drives the client, and host.requests() is read only after host.finish(). The tests cover a
 * granted session, refused identities and attestations, the step down through older versions,
 * time-outs, session replacement and hosts without receipts. The last test skips the socket and
 * installs prepared candidates directly, to control which of two overlapping handshakes is the
 * newer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikBridge/BridgeClientConnection/ScriptedBridgeHost.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientOperationSessionError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {
namespace {

using Testing = TovikBridgeClientTesting;
using SessionError = TovikBridgeClientOperationSessionError;
using Version = TovikBridgeProtocolVersion;

// Adds two helpers to the scripted host fixture, from which the tests take client, socketPath,
// presented and the builders for replies and sessions.
class TovikBridgeClientHandshake : public testing::ScriptedHostTest {
protected:
    // The envelope the handshake fails with.
    TovikBridgeErrorEnvelope failedHandshake(std::optional<double> timeout = 60) {
        // Only an envelope is caught here. Another exception type, such as a PosixError from a
        // time-out, leaves the helper and fails the test.
        try {
            handshake(timeout);
        } catch (const TovikBridgeErrorEnvelope& envelope) {
            return envelope;
        }
        // ADD_FAILURE does not stop the test, so a value must still be returned. The internalError
        // placeholder differs from the unauthorizedClient code that the callers expect.
        ADD_FAILURE() << "handshake passed";
        return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, "passed");
    }

    // Looks at the token as well as the results: a failed handshake must not only install nothing,
    // it must also stop counting as the one in progress.
    void expectNothingInstalled() {
        EXPECT_FALSE(client->hasSuccessfulHandshake());
        EXPECT_EQ(client->operationAttestation(), std::nullopt);
        EXPECT_EQ(Testing::session(*client), std::nullopt);
        EXPECT_EQ(Testing::counters(*client).activeHandshakeToken, std::nullopt);
    }
};

TEST_F(TovikBridgeClientHandshake, AnAttestedHandshakeInstallsAFreshSessionFromTheTrustedListener) {
    // Kept outside the handler so that the installed attestation can be compared with exactly the
    // one the host granted.
    const auto granted = session(8);
    testing::ScriptedBridgeHost host(socketPath, [&](const std::string&, std::int64_t) {
        return handshakeReply({1, 44}, granted);
    });
    const auto response = handshake();
    host.finish();

    EXPECT_EQ(response.negotiatedVersion, (Version{1, 44}));
    const auto sent = testing::decodedRequest(host.requests().at(0));
    const auto& handshakeSent = sent.as<TovikBridgeRequest::Handshake>()->value;
    EXPECT_EQ(handshakeSent.protocolVersion, (Version{1, 44}));
    EXPECT_EQ(handshakeSent.operationClientInstanceID, client->operationClientInstanceID());
    // This client held no session before, so its request has none to name as replaced.
    EXPECT_EQ(handshakeSent.replacingOperationSessionID, std::nullopt);
    EXPECT_EQ(handshakeSent.clientCapabilities, TovikBridgeClient::offeredCapabilities({1, 44}));

    EXPECT_TRUE(client->hasSuccessfulHandshake());
    EXPECT_TRUE(client->actionProjectionEnabled());
    EXPECT_EQ(client->operationAttestation(), listener());
    const auto installed = *Testing::session(*client);
    EXPECT_EQ(installed.attestation, granted);
    EXPECT_EQ(installed.listenerLiveIdentity, presented->live);
    EXPECT_EQ(installed.hostBuild, "host-build-7");
    ASSERT_TRUE(installed.authenticatedHostIdentity);
    EXPECT_EQ(installed.authenticatedHostIdentity->teamIdentifier, testing::kTrustedTeam);
    EXPECT_EQ(Testing::counters(*client).activeHandshakeToken, std::nullopt);
    // Installing a session starts its numbering afresh, so the first reservation gets sequence 0.
    EXPECT_EQ(client->reserveOperationSession()->sequence.value(), 0u);
}

TEST_F(TovikBridgeClientHandshake, AnUntrustedHostIsRefusedBeforeAnythingIsInstalled) {
    struct Case {
        const char* label;
        std::function<void(testing::PresentedHost&)> present;
        std::set<std::string> teams;
        const char* reason;
    };
    // Each case edits the identity the host presents, sets the teams the client trusts and gives a
    // fragment to be found in the message. The last case leaves the host as it was but trusts no
    // team, so an empty list refuses every host instead of letting every host in.
    const std::vector<Case> cases = {
        {"another team", [](auto& host) { host.signing->teamIdentifier = "OTHERTEAM1"; }, {testing::kTrustedTeam},
         "signing Team ID is missing or not trusted"},
        {"unsigned", [](auto& host) { host.signing.reset(); }, {testing::kTrustedTeam},
         "Apple-anchored signing identity could not be bound to the live peer"},
        {"another user, whose signature cannot be bound",
         [](auto& host) {
             // The expected reason is the same as for the unsigned host: the missing signature is
             // what the message reports, not the different user.
             host.live.effectiveUserIdentifier += 1;
             host.signing.reset();
         },
         {testing::kTrustedTeam}, "Apple-anchored signing identity could not be bound to the live peer"},
        {"live hash differs from the signature", [](auto& host) { host.signing->codeSignatureHash = std::string(40, 'e'); },
         {testing::kTrustedTeam}, "signed executable CDHash does not match the live socket peer"},
        {"no trusted teams", [](auto&) {}, {}, "signing Team ID is missing or not trusted"},
    };
    for (const auto& c : cases) {
        // Undoes the previous case's edits. Without it a removed signature would carry over, and
        // the next case's access through host.signing would use an empty value.
        presented->reset();
        c.present(*presented);
        client = makeClient(c.teams);
        testing::ScriptedBridgeHost host(socketPath, [&](const std::string&, std::int64_t) { return handshakeReply(); });
        const auto envelope = failedHandshake();
        host.finish();
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::unauthorizedClient) << c.label;
        EXPECT_EQ(envelope.context(), "connectedHostAuthentication") << c.label;
        EXPECT_TRUE(envelope.message().starts_with("Bridge host authentication failed at '" + socketPath + "'"))
            << c.label << ": " << envelope.message();
        EXPECT_NE(envelope.message().find(c.reason), std::string::npos) << c.label << ": " << envelope.message();
        expectNothingInstalled();
        // The client is new in each case, so its epoch goes from 0 to 1: a refused handshake still
        // uses up a number.
        EXPECT_EQ(Testing::counters(*client).handshakeEpoch, 1u) << c.label;
    }
}

TEST_F(TovikBridgeClientHandshake, TheAttestationsMustNameTheLiveTrustedListener) {
    // Starts from a 1.43 reply with a fresh session, applies one change and returns the message
    // and details of the refusal. As the rest of the reply stays as built, the refusal can be put
    // down to that change.
    const auto refusedWith = [&](const std::function<void(TovikBridgeHandshakeResponse&)>& change) {
        testing::ScriptedBridgeHost host(socketPath, [&](const std::string&, std::int64_t) {
            auto response = handshakeResponse({1, 43}, session());
            change(response);
            return testing::encoded(TovikBridgeResponse::handshake(response));
        });
        const auto envelope = failedHandshake();
        host.finish();
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::unauthorizedClient);
        expectNothingInstalled();
        return std::pair{envelope.message(), envelope.details()};
    };

    // One receipt capability is still listed here, so the refusal shows that a partial list is not
    // enough.
    EXPECT_EQ(refusedWith([](auto& response) {
                  response.hostCapabilities = std::vector<std::string>{"attestedOperationReceipts"};
              }).first,
              "Protocol 1.29 Bridge host omitted required operation receipt capabilities");
    // Moves only the start identity, by one, which describes a process with the same identifier
    // that started at another time. The payload is signed after the edit, so that the mismatch
    // with the live peer is what gets refused.
    EXPECT_EQ(refusedWith([&](auto& response) {
                  auto payload = testing::listenerPayload();
                  payload.host = presented->processIdentity();
                  payload.host.processStartIdentity += 1;
                  response.operationAttestation = testing::signedListener(payload);
              }).first,
              "Bridge listener does not match the trusted connected host");
    // The session is signed again for a random client instance. The message stays general, and the
    // details tell that the session belongs to another client.
    const auto otherInstance = refusedWith([&](auto& response) {
        auto payload = response.operationSessionAttestation->unsignedPayload();
        payload.clientInstanceID = platform::UUID::random();
        response.operationSessionAttestation = testing::signedSession(payload);
    });
    EXPECT_EQ(otherInstance.first, "Bridge operation session attestation is invalid");
    EXPECT_EQ(otherInstance.second, "Bridge operation request does not match its peer-bound session");
    // The second argument makes the session a successor of a random one. The client named no
    // session to replace, so a predecessor it never asked about must be refused.
    EXPECT_EQ(refusedWith([&](auto& response) {
                  response.operationSessionAttestation = session(16, platform::UUID::random());
              }).second,
              "Bridge operation request does not match its peer-bound session");
    // The advertised identity repeats the live process identifier and code hash. That does not
    // suffice, because its other fields are held against the listener attestation too.
    EXPECT_EQ(refusedWith([&](auto& response) {
                  const auto host = presented->processIdentity();
                  response.hostIdentity = TovikBridgeHostIdentity(host.processIdentifier, std::nullopt, "app.tovik.Host",
                                                                  "1.0", "7", host.codeSignatureHash, "c0ffee");
              }).first,
              "Bridge listener attestation contradicts the advertised host identity");
}

TEST_F(TovikBridgeClientHandshake, AVersionMismatchStepsDownOneMinorVersionPerConnection) {
    testing::ScriptedBridgeHost host(
        socketPath,
        [&](const std::string& request, std::int64_t) {
            const auto version = testing::decodedRequest(request).as<TovikBridgeRequest::Handshake>()->value.protocolVersion;
            // Refuses 1.44, 1.43, 1.42 and 1.41 and accepts 1.40. Four refusals and one success
            // make the five connections the host is set up for.
            if (version > Version{1, 40})
                return testing::errorReply(TovikBridgeErrorCode::versionMismatch, "supports up to 1.40");
            return handshakeReply({1, 40});
        },
        5);
    EXPECT_EQ(handshake().negotiatedVersion, (Version{1, 40}));
    host.finish();
    std::vector<Version> asked;
    for (const auto& request : host.requests())
        asked.push_back(testing::decodedRequest(request).as<TovikBridgeRequest::Handshake>()->value.protocolVersion);
    EXPECT_EQ(asked, (std::vector<Version>{{1, 44}, {1, 43}, {1, 42}, {1, 41}, {1, 40}}));
    EXPECT_TRUE(client->hasSuccessfulHandshake());
}

TEST_F(TovikBridgeClientHandshake, AStepDownAfterTheOverallDeadlineTimesOutInsteadOfMismatching) {
    // The overall deadline runs on a clock of the test's, which the host moves past it while it
    // refuses the first version; each attempt's own socket time-out stays on the real clock.
    const auto base = platform::ContinuousClock::now();
    // The clock lambda shares ownership of the counter, so it stays valid for as long as the
    // client keeps the clock. The counter is atomic because the host's handler writes it while the
    // client may read it from another thread.
    const auto elapsed = std::make_shared<std::atomic<std::int64_t>>(0);
    // The clock stands still at base until the host answers, then jumps by 60,000,000,000 ns,
    // which is the whole 60 s passed to handshake below.
    Testing::setHandshakeClock(*client, [base, elapsed] { return base + std::chrono::nanoseconds(elapsed->load()); });
    testing::ScriptedBridgeHost host(socketPath, [&](const std::string&, std::int64_t) {
        // Exactly the overall time-out: no time is left, which is not enough.
        elapsed->store(std::chrono::nanoseconds(std::chrono::seconds(60)).count());
        return testing::errorReply(TovikBridgeErrorCode::versionMismatch, "supports up to 1.40");
    });
    try {
        handshake(60);
        ADD_FAILURE() << "handshake passed";
    } catch (const platform::PosixError& error) {
        // The host did answer with a version mismatch, but the caller must see the time-out, since
        // the step down that could have solved the mismatch had no time left.
        EXPECT_EQ(error.symbol(), "ETIMEDOUT");
    } catch (...) {
        ADD_FAILURE() << "other error: " << platform::localizedDescriptionOf(std::current_exception());
    }
    host.finish();
    // No step-down was sent once the deadline had passed.
    ASSERT_EQ(host.requests().size(), 1u);
    EXPECT_EQ(testing::decodedRequest(host.requests().at(0)).as<TovikBridgeRequest::Handshake>()->value.protocolVersion,
              (Version{1, 44}));
    expectNothingInstalled();
    EXPECT_EQ(Testing::counters(*client).handshakeEpoch, 1u);
}

TEST_F(TovikBridgeClientHandshake, OnlyARequestForTheCurrentVersionStepsDown) {
    testing::ScriptedBridgeHost host(socketPath, [&](const std::string&, std::int64_t) {
        return testing::errorReply(TovikBridgeErrorCode::versionMismatch, "too new");
    });
    try {
        // 1.29 is below the current 1.44, so the caller asked for a specific version. The host's
        // mismatch must come back unchanged, with its own message, after a single connection.
        handshake(5, {1, 29});
        ADD_FAILURE() << "handshake passed";
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::versionMismatch);
        EXPECT_EQ(envelope.message(), "too new");
    }
    host.finish();
    expectNothingInstalled();
}

TEST_F(TovikBridgeClientHandshake, AnOverallTimeOutMustBeFiniteAndPositive) {
    // NaN needs a case of its own: it compares false with every bound, so a plain check for
    // timeout <= 0 would let it through.
    for (const double timeout : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        try {
            handshake(timeout);
            ADD_FAILURE() << timeout << ": passed";
        } catch (const platform::PosixError& error) {
            EXPECT_EQ(error.symbol(), "EINVAL") << timeout;
        }
    }
    // Still 0 after four calls, so the time-out is checked before a handshake draws its number.
    EXPECT_EQ(Testing::counters(*client).handshakeEpoch, 0u);
}

TEST_F(TovikBridgeClientHandshake, AHostThatRefusesTheReplacedSessionGetsAColdHandshake) {
    testing::ScriptedBridgeHost first(socketPath, [&](const std::string&, std::int64_t) { return handshakeReply(); });
    handshake();
    first.finish();
    // Read before the next handshake, which replaces the installed session and with it this
    // identifier.
    const auto replaced = Testing::session(*client)->attestation.sessionID;

    const auto fresh = session();
    testing::ScriptedBridgeHost host(
        socketPath,
        [&](const std::string&, std::int64_t index) {
            // The first connection carries the request that names the old session and is refused
            // as unauthorized. The client then connects once more without naming a session, hence
            // the two connections.
            if (index == 0) return testing::errorReply(TovikBridgeErrorCode::unauthorizedClient, "unknown session");
            return handshakeReply({1, 43}, fresh);
        },
        2);
    handshake();
    host.finish();
    const auto requests = host.requests();
    EXPECT_EQ(testing::decodedRequest(requests.at(0)).as<TovikBridgeRequest::Handshake>()->value.replacingOperationSessionID,
              replaced);
    EXPECT_EQ(testing::decodedRequest(requests.at(1)).as<TovikBridgeRequest::Handshake>()->value.replacingOperationSessionID,
              std::nullopt);
    EXPECT_EQ(Testing::session(*client)->attestation, fresh);

    // Any other refusal ends the handshake at once.
    testing::ScriptedBridgeHost slow(socketPath, [&](const std::string&, std::int64_t) {
        return testing::errorReply(TovikBridgeErrorCode::timeout, "slow");
    });
    try {
        handshake();
        ADD_FAILURE() << "handshake passed";
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::timeout);
    }
    slow.finish();
    // The failed handshake leaves the earlier session in place, so a slow host does not cost the
    // client a session it already holds.
    EXPECT_EQ(Testing::session(*client)->attestation, fresh);
    EXPECT_EQ(Testing::counters(*client).activeHandshakeToken, std::nullopt);
}

TEST_F(TovikBridgeClientHandshake, AReceiptlessHostIsBoundToTheIdentityTheHandshakeReached) {
    testing::ScriptedBridgeHost host(socketPath, [&](const std::string&, std::int64_t) { return handshakeReply({1, 28}); });
    // 1.28 lies just below the 1.29 that the receipt checks name, so no attestation is demanded.
    // The empty time-out sets no overall limit.
    handshake(std::nullopt, {1, 28});
    host.finish();
    const auto sent = testing::decodedRequest(host.requests().at(0)).as<TovikBridgeRequest::Handshake>()->value;
    EXPECT_EQ(sent.clientCapabilities, std::nullopt);
    EXPECT_TRUE(client->hasSuccessfulHandshake());
    EXPECT_EQ(client->operationAttestation(), std::nullopt);
    EXPECT_EQ(Testing::session(*client), std::nullopt);
    // With no attestation to rely on, the client keeps the live peer and its signature as the host
    // it is bound to.
    EXPECT_EQ(Testing::receiptlessHost(*client), (TovikBridgeConnectedHostIdentity{presented->live, presented->signing}));
    // The handshake succeeded, yet there is no session to reserve from; the result is empty rather
    // than an error.
    EXPECT_EQ(client->reserveOperationSession(), std::nullopt);
}

TEST_F(TovikBridgeClientHandshake, OnlyTheNewestHandshakeInstallsItsResult) {
    const TovikBridgeConnectedHostIdentity host{presented->live, presented->signing};
    const auto first = Testing::candidate(*client, handshakeResponse({1, 43}, session()), std::nullopt, host);
    const auto second = Testing::candidate(*client, handshakeResponse({1, 43}, session()), std::nullopt, host);

    // Starts the counter at its largest value to test the overflow: the next increment wraps to 0,
    // but the tokens come out as 1 and 2, so 0 is skipped.
    Testing::setHandshakeEpoch(*client, std::numeric_limits<std::uint64_t>::max());
    const auto older = Testing::beginHandshake(*client);
    const auto newer = Testing::beginHandshake(*client);
    EXPECT_EQ(older, 1u);
    EXPECT_EQ(newer, 2u);
    try {
        // Token 1 is no longer the active one after token 2 was drawn. The install must fail
        // without touching token 2, which the newer handshake still needs.
        Testing::install(*client, first, older, std::nullopt);
        ADD_FAILURE() << "the older handshake installed";
    } catch (const SessionError& error) {
        EXPECT_EQ(error, SessionError::superseded());
    }
    EXPECT_FALSE(client->hasSuccessfulHandshake());
    EXPECT_EQ(Testing::counters(*client).activeHandshakeToken, newer);
    Testing::install(*client, second, newer, std::nullopt);
    EXPECT_EQ(Testing::session(*client)->attestation, second.sessionAttestation);
    EXPECT_EQ(Testing::counters(*client).activeHandshakeToken, std::nullopt);

    // A handshake that names the installed session as replaced accepts only its successor.
    const auto replaced = second.sessionAttestation->sessionID;
    const auto stranger = Testing::candidate(*client, handshakeResponse({1, 43}, session()), std::nullopt, host);
    const auto token = Testing::beginHandshake(*client);
    // The stranger's session names no predecessor, so it cannot stand in for the replaced one. The
    // refusal does not use up the token: the same token installs the successor below.
    EXPECT_THROW(Testing::install(*client, stranger, token, replaced), SessionError);
    const auto successor =
        Testing::candidate(*client, handshakeResponse({1, 43}, session(16, replaced)), replaced, host);
    Testing::install(*client, successor, token, replaced);
    EXPECT_EQ(Testing::session(*client)->attestation.predecessorSessionID, replaced);
}

} // namespace
} // namespace tovik::bridge
