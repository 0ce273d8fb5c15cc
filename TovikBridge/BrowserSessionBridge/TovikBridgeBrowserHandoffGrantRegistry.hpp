#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserConnectionReceipt.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserSessionBootstrapRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserSessionBootstrapResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserStatus.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorCode.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptBundle.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationTargetReceipt.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserSessionBootstrapContext.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserSessionBootstrapProviding.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeBrowserHandoffCallerTrust.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeBrowserSessionCaller.hpp"

namespace tovik::bridge {

class TovikBridgeOperationReceiptAuthority;
class TovikBridgeResponse;
class TovikBridgeBrowserHandoffGrantRegistryTesting;

// The host's record of every browser handoff grant and every scoped browser session: a grant is a
// one-shot permission to move a connection the host made for one authenticated caller into a
// scoped session that one authenticated caller owns. Lives as long as its server and persists
// nothing. Every operation runs in the main domain (entering it first when called from outside);
// the asynchronous ones release it at each wait and read the grant again afterwards. The tasks it
// starts hold it only weakly, so it is always held by a std::shared_ptr.
class TovikBridgeBrowserHandoffGrantRegistry
    : public std::enable_shared_from_this<TovikBridgeBrowserHandoffGrantRegistry> {
public:
    using Clock = std::function<std::int64_t()>;
    using ProcessStartIdentityReader = std::function<std::optional<std::uint64_t>(std::int32_t)>;
    using ProcessPresenceReader = std::function<std::optional<bool>(std::int32_t)>;
    // Sleeps on the continuous clock; throws CancellationError when the sleeping task is cancelled.
    using Sleeper = std::function<void(std::chrono::milliseconds)>;

    // One running operation of a scoped session: handed to the session's owner as the operation
    // starts and given back as it ends. The token is fresh for every lease, so two operations of
    // one session never share one.
    struct SessionOperationLease {
        platform::UUID sessionID;
        platform::UUID token;

        friend bool operator==(const SessionOperationLease&, const SessionOperationLease&) = default;
        // Over the session id, then the token.
        std::size_t hash() const noexcept;
    };

    // A result decided once by whichever racer finishes first; shared across threads. Each waiter
    // has exactly one awaiter.
    template <typename T> class SingleResultWaiter {
    public:
        static std::shared_ptr<SingleResultWaiter> make() { return std::make_shared<SingleResultWaiter>(); }

        // Waits (a suspension point) until a result is there and returns it.
        T value() { return result_.wait(); }
        // True for the first finish, which decides the result for good; later ones change nothing.
        bool finish(T value) { return result_.deliverIfFirst(std::move(value)); }
        bool hasResult() const { return result_.isDelivered(); }

    private:
        platform::OneShot<T> result_;
    };

    // A capacity or lifetime below 1 stops the process.
    TovikBridgeBrowserHandoffGrantRegistry(
        std::int64_t capacity, std::int64_t lifetimeMilliseconds,
        std::int64_t cleanupAttemptTimeoutMilliseconds, Clock now,
        std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding> provider,
        ProcessStartIdentityReader processStartIdentity, ProcessPresenceReader processPresence,
        Sleeper sleep = {},
        TovikBridgeBrowserHandoffCallerTrust callerTrust = TovikBridgeBrowserHandoffCallerTrust::current());

    std::int64_t capacity() const { return capacity_; }
    std::int64_t lifetimeMilliseconds() const { return lifetimeMilliseconds_; }
    std::int64_t cleanupAttemptTimeoutMilliseconds() const { return cleanupAttemptTimeoutMilliseconds_; }
    const Clock& now() const { return now_; }
    const std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding>& provider() const { return provider_; }
    const ProcessStartIdentityReader& processStartIdentity() const { return processStartIdentity_; }
    const ProcessPresenceReader& processPresence() const { return processPresence_; }
    // The one source of the release teams and the host's user that claims are judged by.
    const TovikBridgeBrowserHandoffCallerTrust& callerTrust() const { return callerTrust_; }

    // Reservation of a handoff by the browser connect that asks for one.

    // After one maintenance pass, a reserved grant under the connect's request id.
    void reserve(const platform::UUID& requestID, const TovikBridgeBrowserSessionCaller& issuer);
    // Removes a grant that is still reserved; gives its authorisation, if any, to be discarded.
    std::optional<platform::UUID> abandonReservation(const platform::UUID& requestID);
    void attachAuthorization(const platform::UUID& requestID, const platform::UUID& authorizationID);
    // Binds the reserved grant to the signed result of its connect.
    void finalize(const platform::UUID& requestID, const TovikBridgeOperationReceiptBundle& receiptBundle,
                  const TovikBridgeBrowserConnectionReceipt& connectionReceipt);

    // The claim of a grant as a scoped session.
    TovikBridgeBrowserSessionBootstrapResponse
    bootstrap(const TovikBridgeBrowserSessionBootstrapRequest& request,
              const TovikBridgeOperationReceiptAuthority& authority,
              const TovikBridgeBrowserSessionCaller& caller);

    // Operations inside a scoped session: one lease each, completed exactly once.
    SessionOperationLease authorizeSession(const platform::UUID& sessionID,
                                           const TovikBridgeBrowserSessionCaller& caller);
    void completeSessionOperation(const SessionOperationLease& lease);

    // The owner's end of a session: returns once the provider confirmed its clean-up, or at once
    // when the owner had already ended it.
    void endSession(const platform::UUID& sessionID, const TovikBridgeBrowserSessionCaller& caller);

    // What one maintenance pass started.
    struct PendingCleanupAttempt;
    struct SessionCleanupAttempt;
    struct MaintenanceWork;

    // One pass, then waits for what it started and settles it: the clean-ups each within their
    // own time-out and the discards together within one, all counted from the pass, so the wait
    // lasts one clean-up time-out at most however many there are. Never fails.
    void performMaintenance();
    // One pass that starts its work and returns it without waiting; the work settles on its own.
    MaintenanceWork beginMaintenance(bool reclaimAllSessions);
    // Whether grants, settling bootstraps or pending clean-ups remain: shutdown passes go on while so.
    bool holdsGrantsOrUnsettledSessions() const;

    // The refusal every registry check throws: the code, context and message, nothing else.
    static TovikBridgeErrorEnvelope sessionError(TovikBridgeErrorCode code, std::string context,
                                                 std::string message);
    // What a signed receipt of a connect to `receipt` must carry as its target; `receipt` must be
    // a canonical execution target.
    static TovikBridgeOperationTargetReceipt
    operationTarget(const TovikBridgeBrowserConnectionReceipt& receipt);
    // Whether a grant issued to `from` may be claimed by `to`: the same signed build of the
    // command-line program for the host's own user; process and client instance may differ.
    static bool mayTransfer(const TovikBridgeBrowserSessionCaller& from,
                            const TovikBridgeBrowserSessionCaller& to,
                            const TovikBridgeBrowserHandoffCallerTrust& trust);
    // The all-zero UUID, which never names an authorisation, session, claim or epoch.
    static const platform::UUID& zeroID();

    // The records of grants and sessions, readable by the registry's tests.
    struct Claim {
        platform::UUID claimID;
        TovikBridgeBrowserSessionCaller caller;
        platform::UUID sessionID;

        friend bool operator==(const Claim&, const Claim&) = default;
    };

    // A provider bootstrap's result as the racers of its time limit hand it over.
    using BootstrapResult = std::variant<TovikBridgeBrowserSessionBootstrapResponse, std::exception_ptr>;
    // Gives the response or throws the bootstrap's error.
    using BootstrapTask = platform::Task<TovikBridgeBrowserSessionBootstrapResponse>;

    class CleanupAttemptOutcome {
    public:
        // The provider answered; `confirmed` true means the session was released.
        struct Completed {
            bool confirmed = false;
            friend bool operator==(const Completed&, const Completed&) = default;
        };
        struct TimedOut {
            friend bool operator==(const TimedOut&, const TimedOut&) = default;
        };
        static CleanupAttemptOutcome completed(bool confirmed) {
            return CleanupAttemptOutcome(Completed{confirmed});
        }
        static CleanupAttemptOutcome timedOut() { return CleanupAttemptOutcome(TimedOut{}); }
        bool isConfirmed() const {
            const auto* completed = as<Completed>();
            return completed != nullptr && completed->confirmed;
        }
        PLATFORM_PAYLOAD_ACCESSORS(CleanupAttemptOutcome, Completed, TimedOut)
    };
    // Never fails.
    using CleanupAttemptTask = platform::Task<CleanupAttemptOutcome>;

    class State {
    public:
        struct Reserved {};
        struct Pending {};
        struct InFlight {
            Claim claim;
            BootstrapTask task;
        };
        struct Succeeded {
            Claim claim;
            TovikBridgeBrowserSessionBootstrapResponse response;
        };
        struct CleanupPending {
            Claim claim;
            TovikBridgeBrowserSessionBootstrapResponse response;
        };
        struct Ending {
            Claim claim;
            TovikBridgeBrowserSessionBootstrapResponse response;
            platform::UUID attemptID;
            CleanupAttemptTask task;
        };
        static State reserved() { return State(Reserved{}); }
        static State pending() { return State(Pending{}); }
        static State inFlight(Claim claim, BootstrapTask task) {
            return State(InFlight{std::move(claim), std::move(task)});
        }
        static State succeeded(Claim claim, TovikBridgeBrowserSessionBootstrapResponse response) {
            return State(Succeeded{std::move(claim), std::move(response)});
        }
        static State cleanupPending(Claim claim, TovikBridgeBrowserSessionBootstrapResponse response) {
            return State(CleanupPending{std::move(claim), std::move(response)});
        }
        static State ending(Claim claim, TovikBridgeBrowserSessionBootstrapResponse response,
                            platform::UUID attemptID, CleanupAttemptTask task) {
            return State(Ending{std::move(claim), std::move(response), attemptID, std::move(task)});
        }
        PLATFORM_PAYLOAD_ACCESSORS_WITHOUT_EQUALITY(State, Reserved, Pending, InFlight, Succeeded,
                                                    CleanupPending, Ending)
    };

    struct Grant {
        TovikBridgeBrowserSessionCaller issuer;
        std::int64_t expiresAtUnixMilliseconds = 0;
        std::optional<std::string> receiptBundleSHA256;
        std::optional<TovikBridgeBrowserConnectionReceipt> connectionReceipt;
        std::optional<std::string> targetReceiptSHA256;
        std::optional<platform::UUID> handoffAuthorizationID;
        State state = State::reserved();
    };

    struct EndedSession {
        TovikBridgeBrowserSessionCaller caller;
        std::int64_t expiresAtUnixMilliseconds = 0;
    };
    struct EndedClaim {
        TovikBridgeBrowserSessionCaller caller;
        std::int64_t expiresAtUnixMilliseconds = 0;
    };

    struct CleanupGeneration {
        platform::UUID attemptID;
        bool recordsEndedTombstone = false;
    };

    struct PendingCleanupAttempt {
        platform::UUID sessionID;
        platform::UUID attemptID;
        CleanupAttemptTask task;
    };

    struct SessionCleanupAttempt {
        platform::UUID grantID;
        Claim claim;
        TovikBridgeBrowserSessionBootstrapResponse response;
        platform::UUID attemptID;
        CleanupAttemptTask task;
    };

    struct MaintenanceWork {
        std::vector<PendingCleanupAttempt> pendingCleanupAttempts;
        std::vector<platform::Task<void>> authorizationDiscards;
        std::vector<SessionCleanupAttempt> sessionCleanupAttempts;
    };

private:
    friend class TovikBridgeBrowserHandoffGrantRegistryTesting;

    struct ResolvedGrant {
        platform::UUID id;
        Grant grant;
    };
    struct ValidatedEvidence {
        platform::UUID requestID;
        std::int64_t completedAtUnixMilliseconds = 0;
        TovikBridgeBrowserConnectionReceipt connectionReceipt;
    };

    // Bootstrap (the +Bootstrap aspect).
    ResolvedGrant resolveGrant(const TovikBridgeBrowserSessionBootstrapRequest& request,
                               const TovikBridgeOperationReceiptAuthority& authority,
                               const TovikBridgeBrowserSessionCaller& caller);
    ResolvedGrant resolveEmptyGrant(const platform::UUID& claimID,
                                    const TovikBridgeBrowserSessionCaller& caller);
    static ValidatedEvidence validatedEvidence(const TovikBridgeOperationReceiptBundle& bundle);
    BootstrapTask
    makeBootstrapTask(const TovikBridgeBrowserSessionBootstrapContext& context,
                      const TovikBridgeBrowserSessionBootstrapResponse& response,
                      const std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding>& provider);
    void cleanupFailedBootstrap(const TovikBridgeBrowserSessionBootstrapContext& context,
                                const std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding>& provider);

    // Session operations and their drain.
    bool waitForSessionOperationsToDrain(const platform::UUID& sessionID);
    void removeOperationDrainWaiter(const platform::UUID& sessionID, const platform::UUID& waiterID);
    static std::optional<TovikBridgeBrowserStatus> browserStatus(const TovikBridgeResponse& response);

    // Session end and provider clean-up.
    std::optional<SessionCleanupAttempt>
    makeSessionCleanupAttempt(const platform::UUID& grantID, const Claim& claim,
                              const TovikBridgeBrowserSessionBootstrapResponse& response,
                              const std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding>& provider,
                              bool recordsEndedTombstone);
    std::optional<CleanupAttemptTask> makeCleanupAttemptTask(const platform::UUID& sessionID,
                                                             const platform::UUID& attemptID,
                                                             bool recordsEndedTombstone,
                                                             std::function<bool()> operation);
    void settleConfirmedSessionCleanup(const platform::UUID& grantID, const Claim& claim,
                                       const TovikBridgeBrowserSessionBootstrapResponse& response,
                                       const platform::UUID& attemptID);
    void promoteCleanupGenerationToExplicitEnd(const platform::UUID& sessionID,
                                               const platform::UUID& attemptID);
    void finishProviderCleanupCall(const platform::UUID& sessionID, const platform::UUID& callID);
    void settleLateCleanupSuccess(const platform::UUID& sessionID, const platform::UUID& attemptID);
    void trimEndedTombstones();
    std::optional<PendingCleanupAttempt>
    startPendingCleanup(const platform::UUID& sessionID,
                        const std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding>& provider);
    void retryPendingCleanup(const platform::UUID& sessionID,
                             const std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding>& provider);
    void settlePendingCleanup(const PendingCleanupAttempt& attempt, const CleanupAttemptOutcome& outcome);

    // Maintenance.
    void settleOrphanedSession(const SessionCleanupAttempt& attempt, const CleanupAttemptOutcome& outcome);
    // Decided by whichever comes first: every task of `tasks` has ended (true), or one clean-up
    // time-out has passed on the injected sleeper, counted from this call (false).
    std::shared_ptr<SingleResultWaiter<bool>>
    endedWithinCleanupTimeout(std::vector<platform::Task<void>> tasks) const;

    // Shared helpers.
    // `start` + `milliseconds`, the largest value when the sum overflows.
    static std::int64_t clampedExpiry(std::int64_t start, std::int64_t milliseconds);
    // Lower-case hexadecimal SHA-256 of the value's canonical bytes.
    static std::string canonicalDigest(const TovikBridgeOperationReceiptBundle& bundle);
    static std::string canonicalDigest(const TovikBridgeBrowserConnectionReceipt& receipt);
    // The claim and response of a session that is live or awaits its clean-up (`succeeded` or
    // `cleanupPending`); nothing for every other state.
    struct ClaimedSession {
        Claim claim;
        TovikBridgeBrowserSessionBootstrapResponse response;
    };
    static std::optional<ClaimedSession> claimedSession(const State& state);
    // The grant a session id resolves to through the session index; `grants_.end()` when none.
    std::map<platform::UUID, Grant>::iterator sessionGrant(const platform::UUID& sessionID);
    // Whether a new grant fits: grants plus distinct settling and pending-clean-up sessions.
    bool admitsNewGrant() const;
    // The one way a grant ends, whatever ends it. An authorisation still attached leaves the
    // attached set; the one whose discard falls to the ender is given back: that of a grant
    // nobody claimed. A bootstrap in flight discards its own once it failed, and a session
    // consumed its own, so theirs are given back to nobody.
    [[nodiscard]] std::optional<platform::UUID> endGrant(std::map<platform::UUID, Grant>::iterator grant);
    // The provider's discard of `authorizationID`, in a main-domain task of its own.
    platform::Task<void> discardAuthorization(const platform::UUID& authorizationID) const;
    // Work on the main domain in a task of its own, outside any caller's cancellation.
    template <typename T, typename F> static platform::Task<T> startMainActorTask(F work);

    std::int64_t capacity_;
    std::int64_t lifetimeMilliseconds_;
    std::int64_t cleanupAttemptTimeoutMilliseconds_;
    Clock now_;
    std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding> provider_;
    ProcessStartIdentityReader processStartIdentity_;
    ProcessPresenceReader processPresence_;
    Sleeper sleep_;
    TovikBridgeBrowserHandoffCallerTrust callerTrust_;

    std::map<platform::UUID, Grant> grants_;
    std::map<platform::UUID, platform::UUID> sessionGrantIDs_;
    std::map<platform::UUID, EndedSession> endedSessions_;
    std::map<platform::UUID, EndedClaim> endedClaims_;
    std::set<platform::UUID> handoffAuthorizationIDs_;
    std::set<platform::UUID> settlingBootstrapSessionIDs_;
    std::set<platform::UUID> pendingCleanupSessionIDs_;
    std::map<platform::UUID, PendingCleanupAttempt> activePendingCleanupAttempts_;
    std::map<platform::UUID, std::set<platform::UUID>> activeProviderCleanupCallIDs_;
    std::map<platform::UUID, CleanupGeneration> latestCleanupGenerations_;
    std::map<platform::UUID, std::set<platform::UUID>> activeOperationTokens_;
    std::map<platform::UUID, std::map<platform::UUID, std::shared_ptr<SingleResultWaiter<bool>>>>
        operationDrainWaiters_;
};

template <typename T, typename F>
platform::Task<T> TovikBridgeBrowserHandoffGrantRegistry::startMainActorTask(F work) {
    return platform::Task<T>::detached(
        [work = std::move(work)]() mutable -> T { return platform::MainActor::run(work); });
}

} // namespace tovik::bridge

template <> struct std::hash<tovik::bridge::TovikBridgeBrowserHandoffGrantRegistry::SessionOperationLease> {
    std::size_t operator()(const tovik::bridge::TovikBridgeBrowserHandoffGrantRegistry::SessionOperationLease&
                               lease) const noexcept {
        return lease.hash();
    }
};
