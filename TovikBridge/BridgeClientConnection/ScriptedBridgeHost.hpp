/*
 * Plays the host's side of the bridge for client tests. A raw request read from the socket is
 * recorded under a lock and handed to the test's callback, and the string that returns goes back
 * over the same connection. The fixture builds those strings: it decodes the request, copies its
 * identifiers, hashes its canonical form and signs the result. One shared `PresentedHost` feeds
 * both the client's authentication and the signed identities, so the two agree unless a test
 * changes it between them. A host is to be set up before the client connects, and its failures are
 * reported by `finish` or by its destructor.
 */
#pragma once

// A bridge host for client tests: a scripted fake on a real Unix socket in a temporary
// directory that answers with records signed by the test listener key, and the host identity
// the client's test authentication presents. Nothing here is used outside tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/ScriptedSocketHost.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientTesting.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeAttestedOperationRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeAttestedOperationResponse.hpp"
#include "TovikBridge/BridgeSocketIO/PeerProcessTesting.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"
#include "TovikBridge/BridgeWireModel/ReceiptTestFixtures.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionRefusal.hpp"

namespace tovik::bridge::testing {

// The presented host's signature, the default set of trusted teams and the client's own identity
// all use this value. A test that passes `makeClient` another set therefore gets a host outside
// it.
inline const std::string kTrustedTeam = "TEAMTRUST1";

// The host process as the client's authentication presents it; tests may replace it mid-run.
struct PresentedHost {
    // Held by the authentication callbacks and by `processIdentity` while they copy `live` or
    // `signing`.
    std::mutex lock;
    // The same forty-character hash stands in `live` and in `signing`. Changing just one of them
    // makes the two views of the host disagree.
    TovikBridgeLivePeerIdentity live{auditOfThisProcess(), 4242, std::string(40, 'b')};
    std::optional<TovikBridgeHost::PeerSigningIdentity> signing =
        TovikBridgeHost::PeerSigningIdentity{"app.tovik.Host", kTrustedTeam, std::string(40, 'b'), "c0ffee"};

    // Back to a trusted, signed host.
    void reset() {
        // These values repeat the member initialisers above; the two places have to stay the same
        // for a reset to mean the starting state.
        live = TovikBridgeLivePeerIdentity{auditOfThisProcess(), 4242, std::string(40, 'b')};
        signing = TovikBridgeHost::PeerSigningIdentity{"app.tovik.Host", kTrustedTeam, std::string(40, 'b'), "c0ffee"};
    }

    // The callbacks hold `self`, so the presented host lives as long as the client that asks it.
    // They read it at each call and not when the client is built, which is how a change in mid-run
    // takes effect. Their arguments are ignored: whatever the socket, the answer is the same.
    TovikBridgeClientHostAuthentication authentication(const std::shared_ptr<PresentedHost>& self) const {
        return TovikBridgeClientHostAuthentication{
            [self](std::int32_t) {
                const std::scoped_lock held(self->lock);
                return self->live;
            },
            [self](const TovikBridgePeerAuditIdentity&) {
                const std::scoped_lock held(self->lock);
                return self->signing;
            }};
    }

    // The listener's process identity as a host running as this process would sign it.
    TovikBridgeOperationProcessIdentity processIdentity() {
        // Taken from `live` alone; `signing` plays no part. An absent code signature hash becomes
        // an empty string.
        const std::scoped_lock held(lock);
        return TovikBridgeOperationProcessIdentity{live.processIdentifier, live.processStartIdentity,
                                                   live.codeSignatureHash.value_or("")};
    }
};

// Answers each connection through `respond` (the raw request in, the raw reply out) and keeps
// every request it read.
class ScriptedBridgeHost {
public:
    using Respond = std::function<std::string(const std::string& request, std::int64_t index)>;

    // The old socket file is removed while the arguments for `host_` are evaluated, so the path is
    // free before the host is constructed on it. `state_` is initialised earlier than `host_`
    // because the callback takes its own share of it here.
    ScriptedBridgeHost(const std::string& path, Respond respond, std::int64_t connections = 1)
        : state_(std::make_shared<State>()),
          host_(freed(path),
                [state = state_, respond = std::move(respond)](std::int32_t fd) {
                    // Reading and writing each get sixty seconds of their own; the time `respond`
                    // takes counts against neither.
                    const auto bytes = TovikBridgeSocketIO::readAll(fd, 1 << 24, platform::Deadline::afterSeconds(60));
                    const std::string request(bytes.begin(), bytes.end());
                    std::int64_t index = 0;
                    {
                        // The index is the number of requests recorded before this one, so the
                        // first gets 0 and the second 1. The lock ends with this block: `respond`
                        // may then call `requests()`, which would deadlock on the non-recursive
                        // mutex if it were still held.
                        const std::scoped_lock held(state->lock);
                        index = static_cast<std::int64_t>(state->requests.size());
                        state->requests.push_back(request);
                    }
                    const std::string reply = respond(request, index);
                    // An empty string from `respond` means that nothing is written, which lets a
                    // test play a host that takes a request and never answers it.
                    if (!reply.empty())
                        TovikBridgeSocketIO::writeAll(fd, platform::bytesOf(reply), platform::Deadline::afterSeconds(60));
                },
                connections) {}
    // A client call that threw makes no more connections: the host stops waiting for them at
    // once instead of holding the test until its accept deadline.
    ~ScriptedBridgeHost() {
        // `finish` has already waited and reported.
        if (finished_)
            return;
        // A higher count than at construction means that an exception is unwinding the scope this
        // host lives in. A plain test for any uncaught exception would be wrong for a host built
        // during another unwinding: 1 then and 1 now still calls for `finish`, 1 then and 2 now
        // for `abandon`.
        report(std::uncaught_exceptions() > uncaughtAtConstruction_ ? host_.abandon() : host_.finish());
    }

    // Waits until every connection was served.
    void finish() {
        // Set first, so the destructor doesn't finish the host again even if the call below
        // throws.
        finished_ = true;
        report(host_.finish());
    }
    std::vector<std::string> requests() const {
        const std::scoped_lock held(state_->lock);
        return state_->requests;
    }

private:
    // A host that served this path before leaves its socket file behind.
    static const std::string& freed(const std::string& path) {
        ::unlink(path.c_str());
        // Handing the path back lets the removal run inside the initialiser list. The result of
        // `unlink` is ignored because there is usually no file to remove.
        return path;
    }

    // A null pointer means that the host ended well. The failure is added to the test and not
    // thrown, since this also runs in the destructor.
    static void report(const std::exception_ptr& failure) {
        if (failure)
            ADD_FAILURE() << "scripted host: " << platform::localizedDescriptionOf(failure);
    }

    // Owned jointly by the host object and the connection callback, so the callback never depends
    // on the object's own lifetime or address.
    struct State {
        mutable std::mutex lock;
        std::vector<std::string> requests;
    };
    const int uncaughtAtConstruction_ = std::uncaught_exceptions();
    bool finished_ = false;
    std::shared_ptr<State> state_;
    platform::testing::ScriptedSocketHost host_;
};

// Uses the same coder options as `decodedRequest`, so both directions follow one form of JSON.
inline std::string encoded(const TovikBridgeResponse& response) {
    return platform::json::encode(response, platform::json::CoderOptions::bridge());
}

inline std::string errorReply(TovikBridgeErrorCode code, std::string message) {
    return encoded(TovikBridgeResponse::error(TovikBridgeErrorEnvelope(code, std::move(message))));
}

inline TovikBridgeRequest decodedRequest(const std::string& json) {
    return platform::json::decode<TovikBridgeRequest>(json, platform::json::CoderOptions::bridge());
}

// A client of the scripted host, its signed listener and the sessions that listener grants it.
class ScriptedHostTest : public ::testing::Test {
protected:
    // Reads `socketPath` and `presented`, so both must be initialised before the first call, which
    // the initialiser of `client` makes.
    std::unique_ptr<TovikBridgeClient> makeClient(std::set<std::string> teams = {kTrustedTeam},
                                                  std::optional<std::string> exportDirectory = std::nullopt) {
        return TovikBridgeClientTesting::make(socketPath, std::move(teams), std::move(exportDirectory),
                                              presented->authentication(presented));
    }

    // The fixture's host is replaced by the presented one before signing, because the signature
    // covers the payload. Changing `presented` later doesn't alter a listener that is already
    // signed.
    TovikBridgeListenerAttestation listener() {
        auto payload = listenerPayload();
        payload.host = presented->processIdentity();
        return signedListener(payload);
    }

    // The session is bound to the current `client`: after a test replaces that member, an earlier
    // session still names the old one. Nothing is claimed yet, so both counts start at `maximum`,
    // 16 and 16 by default. The identifier is random unless given, so two calls grant two
    // different sessions.
    TovikBridgeOperationSessionAttestation session(std::int64_t maximum = 16,
                                                   std::optional<platform::UUID> predecessor = std::nullopt,
                                                   platform::UUID sessionID = platform::UUID::random()) {
        auto payload = sessionPayload();
        payload.sessionID = sessionID;
        payload.listenerInstanceID = listenerPayload().listenerInstanceID;
        payload.clientInstanceID = client->operationClientInstanceID();
        payload.client = client->operationClientProcessIdentity();
        payload.maximumRequestCount = maximum;
        payload.remainingClaimCount = maximum;
        payload.predecessorSessionID = predecessor;
        return signedSession(payload);
    }

    TovikBridgeHandshakeResponse handshakeResponse(TovikBridgeProtocolVersion version,
                                                   std::optional<TovikBridgeOperationSessionAttestation> granted) {
        TovikBridgeHandshakeResponse response;
        response.negotiatedVersion = version;
        response.build = "host-build-7";
        response.supportedOperations = {TovikBridgeOperation::click, TovikBridgeOperation::permissionsStatus,
                                        TovikBridgeOperation::listWindows};
        const auto host = presented->processIdentity();
        response.hostIdentity = TovikBridgeHostIdentity(host.processIdentifier, host.processStartIdentity,
                                                        "app.tovik.Host", "1.0", "7", host.codeSignatureHash, "c0ffee");
        response.hostCapabilities = std::vector<std::string>{"attestedOperationReceipts", "desktopActionOutcomeProjection"};
        // Attestations begin with 1.29. For 1.28 both fields stay unset, and a session passed in
        // is dropped.
        if (version >= TovikBridgeProtocolVersion{1, 29}) {
            response.operationAttestation = listener();
            response.operationSessionAttestation = std::move(granted);
        }
        return response;
    }

    std::string handshakeReply(TovikBridgeProtocolVersion version = {1, 43},
                               std::optional<TovikBridgeOperationSessionAttestation> granted = std::nullopt) {
        // Fills in a new session only where the version can carry one. Each such reply has its own
        // random identifier, so a test that needs to know the session makes it first and passes it
        // in.
        if (!granted && version >= TovikBridgeProtocolVersion{1, 29}) granted = session();
        return encoded(TovikBridgeResponse::handshake(handshakeResponse(version, std::move(granted))));
    }

    // Generous, so a loaded machine never decides a test: no test here waits for it to expire.
    TovikBridgeHandshakeResponse handshake(std::optional<double> overallTimeoutSec = 60,
                                           TovikBridgeProtocolVersion version = {1, 44}) {
        return client->handshake(TovikBridgeClientIdentity{"app.tovik.cli", kTrustedTeam, 1, std::nullopt},
                                 std::nullopt, version, overallTimeoutSec);
    }

    // The host's signed refusal of the attested request `wireRequest`, naming `successor`.
    static std::string rolloverReply(const std::string& wireRequest,
                                     std::optional<TovikBridgeOperationSessionAttestation> successor) {
        namespace Coding = TovikBridgeOperationReceiptCoding;
        // `wireRequest` has to be an attested operation; for any other kind there is no value here
        // to read.
        const auto request = decodedRequest(wireRequest);
        const TovikBridgeAttestedOperationRequest& attested = *request.as<TovikBridgeRequest::AttestedOperation>()->value;
        TovikBridgeOperationSessionRefusal::Payload payload;
        payload.listenerInstanceID = attested.expectedListenerInstanceID;
        payload.listenerPublicKeySHA256 = Coding::sha256(listenerPayload().publicKey);
        payload.sessionID = attested.sessionID;
        payload.sessionSequence = attested.sessionSequence;
        payload.requestID = attested.requestID;
        payload.clientInstanceID = attested.clientInstanceID;
        payload.client = attested.client;
        payload.operation = attested.request.operation();
        // Two hashes of different reach: this one covers the inner request alone, the next the
        // whole attested request with its session, sequence and client.
        payload.requestSHA256 = Coding::sha256(Coding::canonicalData(attested.request));
        payload.attestedRequestSHA256 = Coding::sha256(Coding::canonicalData(attested));
        // The presence of a successor decides the answer: with one the client is told to roll
        // over, without one that no rollover is available.
        payload.disposition = successor ? TovikBridgeOperationSessionRefusal::Disposition::sessionRolloverRequired
                                        : TovikBridgeOperationSessionRefusal::Disposition::sessionRolloverUnavailable;
        payload.successorSessionAttestation = std::move(successor);
        payload.refusedAtUnixMilliseconds = 1734490000999;
        // Signed once every field is set, since a later change would no longer match the
        // signature.
        return encoded(TovikBridgeResponse::operationSessionRollover(
            TovikBridgeOperationSessionRefusal{payload, signPayload(payload)}));
    }

    // An attested reply to `wireRequest` under `session`, carrying `inner` and a receipt signed
    // with `key` for the request of sequence `sequence` (the request's own when absent).
    std::string receiptReply(const std::string& wireRequest, const TovikBridgeResponse& inner,
                                    const TovikBridgeOperationSessionAttestation& session,
                                    const platform::crypto::Ed25519PrivateKey& key = rfc8032TestKey(),
                                    std::optional<std::uint64_t> sequence = std::nullopt) {
        namespace Coding = TovikBridgeOperationReceiptCoding;
        const auto request = decodedRequest(wireRequest);
        const TovikBridgeAttestedOperationRequest& attested = *request.as<TovikBridgeRequest::AttestedOperation>()->value;
        // Both the sequence and the request identifier in the receipt come from this value. For a
        // request of sequence 3 and an argument of 4, the receipt is consistent in itself but
        // belongs to request 4, which a client has to tell from its own.
        const TovikBridgeOperationSessionSequence signedSequence(sequence.value_or(attested.sessionSequence.value()));
        // The hashes cover the inner request, the inner response and the session as passed in, so
        // a session other than the one the request was sent under gives a receipt that doesn't
        // fit. The count near the end is the session's maximum less one, 15 for the default 16,
        // whichever sequence is signed.
        auto payload = TovikBridgeOperationReceiptPayload::make(
            Coding::deterministicRequestID(attested.sessionID, signedSequence), attested.sessionID, signedSequence,
            Coding::sha256(Coding::canonicalData(session)), attested.expectedListenerInstanceID,
            Coding::sha256(listenerPayload().publicKey), attested.clientInstanceID, presented->processIdentity(), attested.client,
            attested.request.operation(), Coding::sha256(Coding::canonicalData(attested.request)),
            Coding::sha256(Coding::canonicalData(inner)), TovikBridgeOperationTargetReceipt::global(), std::nullopt,
            std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            session.maximumRequestCount - 1, 1734490001000, 1734490001005);
        EXPECT_TRUE(payload) << "receipt payload refused";
        // Another `key` changes the signature only: the payload still carries the hash of the
        // listener's usual public key.
        return encoded(TovikBridgeResponse::attestedOperation(
            TovikBridgeAttestedOperationResponse{inner, TovikBridgeOperationReceipt{*payload, key.signature(Coding::canonicalData(*payload))}}));
    }

    // The session a request on the wire was sent under.
    static platform::UUID sessionOf(const std::string& wireRequest) {
        return decodedRequest(wireRequest).as<TovikBridgeRequest::AttestedOperation>()->value->sessionID;
    }

    // The order of these members matters. They are initialised from top to bottom, and
    // `makeClient` at the end needs the backends, the socket path and the presented host.
    // Destruction runs the other way, so the client goes before the backends and the directory it
    // uses.
    const platform::ScopedBackends backends{peerBackends({})};
    const platform::testing::TempDir temp;
    const std::string socketPath = temp.path() + "/bridge.sock";
    const std::shared_ptr<PresentedHost> presented = std::make_shared<PresentedHost>();
    std::unique_ptr<TovikBridgeClient> client = makeClient();
};

} // namespace tovik::bridge::testing
