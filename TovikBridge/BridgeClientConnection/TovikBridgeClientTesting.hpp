/*
 * Builds bridge clients for tests and reads or changes their private state. The three `make`
 * overloads differ in what the caller supplies: the first leaves host authentication to the
 * client's public constructor, the second takes it as an argument, and the third also takes the
 * function that queues transport work. Fields are touched inside `client.actor_.run`, so a test's
 * access is serialized with the client's own work on that actor. `beginHandshake`, `candidate` and
 * `install` expose the steps of a handshake one at a time, and `counters` shows how the epochs
 * moved.
 */
#pragma once

// Test access to the client's private seams. Nothing here is used outside tests.

#include <memory>
#include <set>
#include <string>

#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"

namespace tovik::bridge {

// Holds no state itself: its functions are static and work on the client passed in. The lambdas
// below may touch the client's private members because they are written inside this struct and
// share its access.
struct TovikBridgeClientTesting {
    static std::unique_ptr<TovikBridgeClient>
    make(std::string socketPath, std::optional<std::set<std::string>> trustedHostTeamIDs = {},
         std::optional<std::string> exportDirectory = {}) {
        // `make_unique` works here because this constructor is public. The 25 stands where the
        // other overloads pass `requestTimeoutSec`.
        return std::make_unique<TovikBridgeClient>(
            std::move(socketPath), 50331648, 25, platform::json::CoderOptions::bridge(),
            platform::json::CoderOptions::bridge(), std::move(exportDirectory), platform::UUID::random(),
            std::move(trustedHostTeamIDs));
    }

    // A client that sees its host through `hostAuthentication`.
    static std::unique_ptr<TovikBridgeClient> make(std::string socketPath,
                                                   std::set<std::string> trustedHostTeamIDs,
                                                   std::optional<std::string> exportDirectory,
                                                   TovikBridgeClientHostAuthentication hostAuthentication,
                                                   double requestTimeoutSec = 25) {
        // Plain `new` is needed for a constructor that is not public: `make_unique` would call it
        // from inside the standard library, which does not share this struct's access. The result
        // goes straight into a `unique_ptr`, so the caller owns the client.
        return std::unique_ptr<TovikBridgeClient>(new TovikBridgeClient(
            std::move(socketPath), 50331648, requestTimeoutSec, platform::json::CoderOptions::bridge(),
            platform::json::CoderOptions::bridge(), std::move(exportDirectory), platform::UUID::random(),
            std::move(trustedHostTeamIDs), std::move(hostAuthentication),
            [](const platform::Deadline&, TovikBridgeBlockingIO::Job job) {
                // Drops the deadline and hands the job to the shared blocking queue. A test that
                // has to see the deadline uses the overload taking `enqueueTransport`.
                TovikBridgeBlockingIO::enqueue(std::move(job));
            }));
    }

    // A client whose transport work goes through `enqueueTransport`, which sees each request's
    // deadline.
    static std::unique_ptr<TovikBridgeClient> make(std::string socketPath,
                                                   std::set<std::string> trustedHostTeamIDs,
                                                   TovikBridgeClientHostAuthentication hostAuthentication,
                                                   double requestTimeoutSec,
                                                   TovikBridgeClient::EnqueueTransport enqueueTransport) {
        return std::unique_ptr<TovikBridgeClient>(new TovikBridgeClient(
            std::move(socketPath), 50331648, requestTimeoutSec, platform::json::CoderOptions::bridge(),
            platform::json::CoderOptions::bridge(), std::nullopt, platform::UUID::random(),
            std::move(trustedHostTeamIDs), std::move(hostAuthentication), std::move(enqueueTransport)));
    }

    static void setInputCapabilities(TovikBridgeClient& client,
                                     const TovikBridgeClientInputCapabilities& flags) {
        // The lambda captures by reference, which is sound because `run` finishes the closure
        // before it returns; the getters below rely on the same thing for their results.
        client.actor_.run([&] { client.inputCapabilities_ = flags; });
    }

    static void requireNegotiatedInputCapabilities(const TovikBridgeClient& client,
                                                   const TovikBridgeRequest& request) {
        // A refusal leaves as an exception thrown through `run`; a normal return means the request
        // passed the gates.
        client.actor_.run([&] { client.requireNegotiatedInputCapabilities(request); });
    }

    // The state a handshake at 1.29 or later leaves: `attestation` installed as a fresh session.
    static void installSession(TovikBridgeClient& client, const TovikBridgeListenerAttestation& listener,
                               const TovikBridgeLivePeerIdentity& liveIdentity,
                               const TovikBridgeOperationSessionAttestation& attestation) {
        // The whole change is one closure, so other work on the actor cannot see a new session
        // beside old flags.
        client.actor_.run([&] {
            // The epoch advances before the session is built, so the session carries the same
            // number the client now holds. Swapping the two statements would stamp it with the
            // previous epoch.
            client.operationSessionEpoch_ = TovikBridgeClient::advancedCounter(client.operationSessionEpoch_);
            client.operationSession_ = TovikBridgeClientOperationSession{client.operationSessionEpoch_,
                                                                         listener,
                                                                         liveIdentity,
                                                                         "host-build",
                                                                         std::nullopt,
                                                                         attestation,
                                                                         {},
                                                                         attestation.remainingClaimCount};
            client.operationAttestation_ = listener;
            client.operationSessionInvalidated_ = false;
            client.hasSuccessfulHandshake_ = true;
        });
    }

    // The state a receiptless handshake leaves.
    static void installReceiptlessHost(TovikBridgeClient& client,
                                       const std::optional<TovikBridgeConnectedHostIdentity>& host) {
        // `host` may be empty, and the handshake still counts as successful. An operation session
        // installed earlier is left in place, since this closure does not touch it.
        client.actor_.run([&] {
            client.receiptlessAuthenticationEpoch_ =
                TovikBridgeClient::advancedCounter(client.receiptlessAuthenticationEpoch_);
            client.receiptlessAuthenticatedHost_ = host;
            client.hasSuccessfulHandshake_ = true;
        });
    }

    static std::optional<TovikBridgeClientOperationSession> session(const TovikBridgeClient& client) {
        // The lambda returns by value, so the caller gets a copy made on the actor and can inspect
        // it while the client moves on.
        return client.actor_.run([&] { return client.operationSession_; });
    }
    static bool sessionInvalidated(const TovikBridgeClient& client) {
        return client.actor_.run([&] { return client.operationSessionInvalidated_; });
    }
    static std::optional<TovikBridgeConnectedHostIdentity> receiptlessHost(const TovikBridgeClient& client) {
        return client.actor_.run([&] { return client.receiptlessAuthenticatedHost_; });
    }
    static void setActiveHandshakeToken(TovikBridgeClient& client, std::optional<std::uint64_t> token) {
        client.actor_.run([&] { client.activeHandshakeToken_ = token; });
    }
    static void setOperationSessionEpoch(TovikBridgeClient& client, std::uint64_t epoch) {
        // Writes the number as given, without `advancedCounter`, so a test can start from a chosen
        // point in the 64-bit range.
        client.actor_.run([&] { client.operationSessionEpoch_ = epoch; });
    }

    static void checkCancellationBeforeRolloverRetry(TovikBridgeOperation operation, bool mutating) {
        TovikBridgeClient::checkCancellationBeforeRolloverRetry(operation, mutating);
    }

    // The clock the client measures its overall handshake deadlines on from now on.
    static void setHandshakeClock(TovikBridgeClient& client, TovikBridgeClient::Clock clock) {
        client.actor_.run([&] { client.handshakeClock_ = std::move(clock); });
    }

    // Calls the client's method directly instead of wrapping it in `actor_.run` as the field
    // setters do.
    static std::uint64_t beginHandshake(TovikBridgeClient& client) { return client.beginHandshake(true); }
    static void setHandshakeEpoch(TovikBridgeClient& client, std::uint64_t epoch) {
        client.actor_.run([&] { client.handshakeEpoch_ = epoch; });
    }
    // The candidate a handshake would build from `response` for the host `connectedHost`.
    static TovikBridgeClientHandshakeCandidate
    candidate(const TovikBridgeClient& client, const TovikBridgeHandshakeResponse& response,
              const std::optional<platform::UUID>& replacing,
              const std::optional<TovikBridgeConnectedHostIdentity>& connectedHost) {
        // Building a candidate is separate from installing it, so a test can check or alter it
        // before passing it to `install`.
        return client.handshakeCandidate(response, replacing, connectedHost);
    }
    static void install(TovikBridgeClient& client, const TovikBridgeClientHandshakeCandidate& candidate,
                        std::uint64_t token, const std::optional<platform::UUID>& replacing) {
        client.installHandshakeCandidate(candidate, std::nullopt, token, replacing, true);
    }

    // Waits until every renewal started so far has been finished by its finishing task.
    static void awaitRenewals(TovikBridgeClient& client) {
        // The list is copied on the actor and waited on outside it. Waiting inside the closure
        // would occupy the actor while a finishing task might need it to complete. A renewal
        // started after the copy is not waited for.
        const auto running = client.actor_.run([&] { return client.renewalTasks_; });
        for (const auto& tasks : running)
            tasks.finishing.value();
    }
    static bool renewalRunning(const TovikBridgeClient& client) {
        return client.actor_.run([&] { return client.operationSessionRenewal_.has_value(); });
    }

    // A snapshot of the counters taken in one closure, so the four values belong to the same
    // moment; separate getters could straddle a handshake.
    struct Counters {
        std::uint64_t handshakeEpoch;
        std::uint64_t operationSessionEpoch;
        std::uint64_t receiptlessAuthenticationEpoch;
        std::optional<std::uint64_t> activeHandshakeToken;
    };
    static Counters counters(const TovikBridgeClient& client) {
        return client.actor_.run([&] {
            return Counters{client.handshakeEpoch_, client.operationSessionEpoch_,
                            client.receiptlessAuthenticationEpoch_, client.activeHandshakeToken_};
        });
    }
};

} // namespace tovik::bridge
