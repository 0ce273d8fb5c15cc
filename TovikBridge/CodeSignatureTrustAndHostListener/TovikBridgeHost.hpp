#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/Actor.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/DeadlineClock.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Desktop/Value.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeCapacityLimiter.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeClientContext.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeConnectionLiveness.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostSocketOwnership.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeListenerReadiness.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeLivePeerIdentity.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgePeer.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgePeerAuditIdentity.hpp"

namespace tovik::bridge {

// How a stop ended: everything released, or requests still ran at the end of the drain time and
// the socket and lease are kept until the last one ends.
class TovikBridgeHostStopOutcome {
public:
    struct OwnershipRetained {
        std::int64_t pendingRequestCount = 0;
        double oldestRequestAgeSeconds = 0;
        friend bool operator==(const OwnershipRetained&, const OwnershipRetained&) = default;
    };
    struct Stopped {
        friend bool operator==(const Stopped&, const Stopped&) = default;
    };
    static TovikBridgeHostStopOutcome ownershipRetained(std::int64_t pendingRequestCount,
                                                       double oldestRequestAgeSeconds) {
        return TovikBridgeHostStopOutcome(OwnershipRetained{pendingRequestCount, oldestRequestAgeSeconds});
    }
    static TovikBridgeHostStopOutcome stopped() { return TovikBridgeHostStopOutcome(Stopped{}); }
    PLATFORM_PAYLOAD_ACCESSORS(TovikBridgeHostStopOutcome, OwnershipRetained, Stopped)
};

// The bridge host listener: owns one socket path while it serves, accepts its connections and
// serves one request per connection. Who is at the other end of a connection is learnt from
// the kernel and the code identity, never from what the peer writes. Hold it by shared pointer;
// its lifecycle calls run one at a time on its own domain and suspend without holding it.
//
// Whatever the host takes is held by a guard from the moment it is taken, so that whatever throws
// after (no memory, no thread) gives it back; each guard is described where it is declared. What
// one connection takes, in the order it takes it:
// - in the accept loop (`TovikBridgeAcceptLoop.cpp`): its vetting's place (a permit of
//   `VettingPlaces`, handed from the loop to the vetting's job and to its `PeerVetting`), the
//   vetting's entry in the watch with its place among the vettings that hash (`ended`), the
//   accepted descriptor and its probe's duplicate (`HandedConnection`, `prepareOpen`, then the
//   connection's liveness), its accepted-connection place (`connectionPlace`) and its
//   registration (`dropConnection`);
// - a reused worker (`TovikBridgeHostWorkerPool::enqueue`), which takes a job only when it can run
//   it;
// - in the admission (`TovikBridgeHost+Admission.cpp`): the body-read permit (`bodyRead`), the
//   session-authorisation pin (`pin`), the refusal permit (`refusing`) and the tracker entry until
//   the run has it (`endUnrun`);
// - in the run (`TovikBridgeConnectedRequest.cpp`): the tracker entry and the pin (`handle`, then
//   `endUnstarted` in `runRaced`, then the request task's `end` in `runRequest`), so a stop never
//   waits for a request nothing runs, and the race's hold on the connection's cancellation (the
//   `stop_callback` of `runRaced`);
// - the task-local bindings (the vetted peer, the hashing and desktop deadlines, the receipt
//   authority and the connection's probe), each held by its `withValue` scope;
// - what the server's handlers take: the desktop lanes (the coordinator's `HeldClaims`), the
//   operation claim (counted in flight only once made, and completed by `completeClaim`), the
//   browser hand-off reservation (`abandonReservation`), a browser session's lease
//   (`completeLease`), an accessibility call's place (its `Place`), an observation lane's turn
//   (given back when its job cannot be queued, else by the job's end), the paste reservation of
//   a clipboard insert (the paste gate's transaction), and a handshake's session creation in the
//   receipt authority (its reservation, and its mark on the session of the peer it replaces, made
//   only once nothing can throw before the reservation is registered; `abandonCreation` forgets
//   both when the signing, the archive write or the commit throws).
// What the host holds across requests is described at its members.
class TovikBridgeHost : public std::enable_shared_from_this<TovikBridgeHost> {
public:
    // The drain time is counted on `requestDrainClock`; empty: real time (StateWaitClock).
    TovikBridgeHost(std::string socketPath, std::shared_ptr<TovikBridgeServing> server, std::int64_t maxMessageBytes,
                    std::set<std::string> allowedTeamIDs, double requestTimeoutSec, double requestDrainTimeoutSec,
                    std::int64_t maximumConcurrentRequests,
                    std::optional<std::string> operationReceiptTemporaryDirectory = std::nullopt,
                    std::shared_ptr<const platform::DeadlineClock> requestDrainClock = nullptr);
    TovikBridgeHost(const TovikBridgeHost&) = delete;
    TovikBridgeHost& operator=(const TovikBridgeHost&) = delete;
    // Ends the browser hand-off upkeep; descriptors and the lease are left to `stop`.
    ~TovikBridgeHost();

    // startChecked, logging its failure instead of throwing it.
    void start(std::optional<std::uint64_t> requestedAt = std::nullopt);
    // Takes the lease, publishes the socket and serves. Nothing happens while serving. Throws
    // TovikBridgeHostError (requestsStillDraining while a stop or a retained ownership is not
    // over), the server's preparation error, and CancellationError when a stop came meanwhile.
    // `requestedAt`, a lifecycleGeneration read when the start was asked for, makes a start that
    // runs later lose to every stop issued since: CancellationError, and nothing is bound.
    void startChecked(std::optional<std::uint64_t> requestedAt = std::nullopt);
    // Moves on with every stop.
    std::uint64_t lifecycleGeneration() const;
    // Stops serving; concurrent calls share one stop. Returns once the drain time has passed at
    // the latest, whatever its connections and handlers still do: what is still running then
    // keeps the socket and the lease (ownershipRetained), and the last of it to end releases
    // them, while the host keeps itself alive.
    TovikBridgeHostStopOutcome stop();
    // Suspends until a retained ownership has been released.
    void waitUntilFullyStopped();
    // While a stop's retained ownership is not released yet: the requests still running, by
    // count and the age of the oldest. Nothing otherwise. Never waits for them.
    std::optional<TovikBridgeHostStopOutcome::OwnershipRetained> retainedOwnership() const;

    // Starts the periodic browser hand-off upkeep, unless it runs already or the server has none.
    void startBrowserHandoffMaintenanceIfNeeded();
    // The shutdown upkeep: one pass on the main domain, repeated every interval while clean-up
    // work remains. Callers run it detached.
    static void continueBrowserHandoffShutdownMaintenance(const std::shared_ptr<TovikBridgeServing>& server,
                                                          std::int64_t intervalMilliseconds);

    const std::string& socketPath() const { return socketPath_; }
    std::int64_t bodyReadCapacity() const { return bodyReadLimiter_->maximumCount(); }
    std::int64_t admissionRefusalCapacity() const { return admissionRefusalLimiter_->maximumCount(); }
    std::int64_t acceptedConnectionCapacity() const { return acceptedConnectionLimiter_->maximumCount(); }
    double requestDrainTimeoutSec() const { return requestDrainTimeoutSec_; }
    bool hasOperationReceiptAuthority() const;

    // Serves the one request of an accepted connection, from the first look at the peer to the
    // last byte of the answer. Never throws and never closes the descriptor.
    static void handleClient(std::int32_t fd, const std::shared_ptr<TovikBridgeConnectionLiveness>& connection,
                             const TovikBridgeClientContext& context);
    // Suspends until a permit of `limiter` is free and answers it, or gives up (an empty permit)
    // at the time-out, when the peer is gone or when the calling task is cancelled. Polls every
    // 10 ms.
    static TovikBridgeCapacityLimiter::Permit waitForCapacityPermit(TovikBridgeConnectionLiveness& connection,
                                                                    TovikBridgeCapacityLimiter& limiter,
                                                                    double timeoutSec);
    static void writeNoDescriptorResponse(std::int32_t fd, const TovikBridgeClientContext& context);
    static void writeUnauthorizedResponse(std::int32_t fd, const TovikBridgeClientContext& context);
    static void writePreDecodeBusyResponse(std::int32_t fd, const TovikBridgeClientContext& context);
    static void writeRefusalOverflowResponse(std::int32_t fd, const TovikBridgeClientContext& context);
    static void writeResponse(std::int32_t fd, const platform::Bytes& data, const platform::Deadline& deadline);
    // After an answer written before the request was read: what the peer still sends is read
    // into a fixed scratch buffer and dropped, until its end of file, `unreadRequestDrainBytes`
    // or `unreadRequestDrainTime` on `clock` (the continuous clock when empty), whichever comes
    // first. A peer that ends its request then reads the whole answer and a clean end of file,
    // not a reset; one that never ends it keeps its connection for no longer than the bound.
    // Blocks; returns how many bytes were dropped.
    static std::int64_t discardUnreadRequest(std::int32_t fd, const TovikBridgeRequestTracker::Clock& clock = {});
    static constexpr std::int64_t unreadRequestDrainBytes = 64 * 1024;
    static constexpr std::chrono::seconds unreadRequestDrainTime{1};
    // After an answer written before the request was read whole, when the connection is let go:
    // shuts it down both ways, so that the peer reads the answer and then its end of file and can
    // send nothing more, and drops what it had sent before, so that the close which follows
    // leaves nothing unread to reset the connection under the answer. What is dropped was all in
    // the socket's queue already, as much as the peer's send buffer held, so it never waits; it
    // stops at `queuedRequestDropBytes`, several times a default send buffer, so that a peer that
    // raised its own buffer costs no more than that (and reads a reset behind the answer).
    // Returns how many bytes were dropped.
    static std::int64_t endUnreadRequest(std::int32_t fd) noexcept;
    static constexpr std::int64_t queuedRequestDropBytes = 1024 * 1024;
    // The answers the host writes by itself, encoded. The connection-busy answer is written,
    // without waiting for the peer, to a connection for which no place was free; it says that
    // nothing of the request was read (`isConnectionBusyRefusal`).
    static platform::Bytes unauthorizedResponse(const std::set<std::string>& allowedTeamIDs);
    static platform::Bytes preDecodeBusyResponse();
    static platform::Bytes refusalOverflowResponse();
    static platform::Bytes connectionBusyResponse();
    static bool isConnectionBusyRefusal(const TovikBridgeErrorEnvelope& envelope);
    // The answer to a connection the host had no file descriptor left for (to accept it, to check
    // its peer or to watch it): nothing of the request was read (`isNoDescriptorRefusal`).
    static platform::Bytes noDescriptorResponse();
    static bool isNoDescriptorRefusal(const TovikBridgeErrorEnvelope& envelope);
    // Whether the process has no file descriptor to spare now (a copy of `fd` fails with EMFILE
    // or ENFILE). A peer refused then may have been refused only because its executable could not
    // be opened to be judged: it is told that, not that it is not allowed.
    static bool hasNoDescriptorToSpare(std::int32_t fd) noexcept;

    // Why the accept loop of the current start could not go on, once it could not: the host then
    // answers nobody until it is stopped and started again. Nothing while it serves, and after a
    // stop. Any thread.
    std::optional<std::string> servingFailure() const;
    // Called once, on the accept loop's thread, when the loop of a start cannot go on; replaces
    // the previous handler. Any thread.
    void setServingFailureHandler(std::function<void(const std::string&)> handler);

    // A process's signing identity as its code-signing information states it.
    struct PeerSigningIdentity {
        std::optional<std::string> bundleIdentifier;
        std::optional<std::string> teamIdentifier;
        std::optional<std::string> codeSignatureHash;
        std::optional<std::string> sourceCommit;

        friend bool operator==(const PeerSigningIdentity&, const PeerSigningIdentity&) = default;
    };

    // The cold check of a peer: its token still names the generation that was inspected, its
    // signature (when it has one) describes the code that runs, and it is allowed by Team ID,
    // or (with no Team IDs allowed) by being of this process's user. Nothing when refused.
    static std::optional<TovikBridgePeer> peerInfoIfAllowed(const TovikBridgeLivePeerIdentity& liveIdentity,
                                                            const std::set<std::string>& allowedTeamIDs);

    static TovikBridgePeer peer(const TovikBridgeLivePeerIdentity& liveIdentity,
                                const std::optional<PeerSigningIdentity>& signingIdentity,
                                std::optional<std::string> teamIdentifier);

    // Missing or mistyped entries give absent fields.
    static PeerSigningIdentity signingIdentity(const platform::Value& information);

    // A peer's signature bound to its live hash, as both ends of a connection read it; nothing
    // when that cannot be established.
    static std::optional<PeerSigningIdentity> liveSigningIdentity(const TovikBridgePeerAuditIdentity& audit);

private:
    // Where the cold check learns a peer's signing identity; only test support supplies another.
    friend struct TovikBridgeHostTesting;
    using SigningIdentitySource = std::function<std::optional<PeerSigningIdentity>(const TovikBridgePeerAuditIdentity&)>;

    static std::optional<TovikBridgePeer> peerInfoIfAllowed(const TovikBridgeLivePeerIdentity& liveIdentity,
                                                            const std::set<std::string>& allowedTeamIDs,
                                                            const SigningIdentitySource& signingIdentitySource);

    // What the accept loop of one start reports, shared with its task.
    struct ServingFailureRecord {
        mutable std::mutex lock;
        std::optional<std::string> failure;
        std::function<void(const std::string&)> handler;
    };

    TovikBridgeHostStopOutcome stopOnce();
    // Never throws: failures are logged and the lease is given up in every case.
    void releaseOwnership();
    TovikBridgeClientContext clientContext() const;

    // Lifecycle state, touched only on `domain_`.
    mutable platform::Actor domain_;
    // The published socket's listening descriptor while serving, -1 otherwise: a `UniqueFd` of the
    // start's until `listenerReadiness_` holds it, and closed by the readiness; a start that fails
    // removes the socket.
    std::int32_t listenFD_ = -1;
    // The socket's lease: a `UniqueFd` of the start's until it is held here, then given up by
    // `releaseOwnership` at a stop, in a failed start's catch, or by the ownership clean-up.
    platform::fs::UniqueFd leaseFD_;
    std::optional<TovikBridgeHostSocketOwnership::SocketIdentity> socketIdentity_;
    std::optional<platform::Task<void>> acceptTask_;
    std::optional<platform::Task<void>> browserHandoffMaintenanceTask_;
    std::shared_ptr<TovikBridgeListenerReadiness> listenerReadiness_;
    // The stop that runs, shared by concurrent stops; forgotten when it ends (`forgetTheStop`),
    // however it ends.
    std::optional<platform::Task<TovikBridgeHostStopOutcome>> stopTask_;
    // The clean-up of a stop that kept the socket and the lease: it holds the host until its last
    // connection and request have ended, then releases both. The trackers' waits it makes count
    // again when there is no memory for a wake-up, so it never ends without releasing them.
    std::optional<platform::Task<void>> ownershipCleanupTask_;
    std::shared_ptr<TovikBridgeOperationReceiptAuthority> operationReceiptAuthority_;
    std::uint64_t lifecycleGeneration_ = 0;
    // Set while a stop runs and left set by one that failed before it released what the host
    // holds or handed that to `ownershipCleanupTask_`; what it left is released by the next stop
    // or start.
    bool ownershipLeftByAFailedStop_ = false;

    const std::shared_ptr<TovikBridgeConnectionTracker> connectionTracker_;
    const std::shared_ptr<TovikBridgeRequestTracker> requestTracker_;
    // The limits a connection takes its permits of, each held as a `Permit`: the requests whose
    // bodies are read and decoded at once, the refusals written while no more requests may run,
    // and the accepted connections (narrowed at each start to what the descriptors left allow).
    const std::shared_ptr<TovikBridgeCapacityLimiter> bodyReadLimiter_;
    const std::shared_ptr<TovikBridgeCapacityLimiter> admissionRefusalLimiter_;
    const std::shared_ptr<TovikBridgeCapacityLimiter> acceptedConnectionLimiter_;
    const std::string socketPath_;
    const std::int64_t maxMessageBytes_;
    const std::set<std::string> allowedTeamIDs_;
    const double requestTimeoutSec_;
    const double requestDrainTimeoutSec_;
    const std::shared_ptr<const platform::DeadlineClock> requestDrainClock_;
    // Where the receipt archive is kept; empty: the user's temporary directory, found at each
    // start.
    const std::optional<std::string> operationReceiptTemporaryDirectory_;
    const std::int64_t browserHandoffMaintenanceIntervalMilliseconds_ = 1000;
    const std::shared_ptr<TovikBridgeServing> server_;
    // Always the live authentication outside test support.
    TovikBridgeHostAuthentication authentication_ = TovikBridgeHostAuthentication::live();
    // The accepted connections a host may hold, as made; a start may narrow the limiter to what
    // the descriptors left allow.
    const std::int64_t configuredConnectionCapacity_;
    const std::shared_ptr<ServingFailureRecord> servingFailure_ = std::make_shared<ServingFailureRecord>();
    // What the accept loop's failure pauses are counted on; only test support sets another.
    std::shared_ptr<const platform::DeadlineClock> acceptPauseClock_;
    // How long the accept loop's vettings may take to judge a peer; only test support sets
    // another than the loop's own.
    std::optional<std::chrono::seconds> acceptVettingDeadline_;
    // Paces the lines of the connections this host refuses or turns away, over all its starts;
    // only test support gives it another clock.
    std::shared_ptr<const TovikBridgeTurnedAwayLog> turnedAwayLog_;
};

} // namespace tovik::bridge
