#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Platform/Core/Concurrency/Actor.hpp"
#include "Platform/Core/Concurrency/DeadlineClock.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeBootstrap.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeRuntimeSnapshot.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServices.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"

namespace tovik::bridge {

// The one owner of the bridge host inside a process that embeds the bridge. It keeps the
// configuration and one service graph for its whole life, and starts, stops and restarts a
// listening host strictly in the order those were asked for: each lifecycle request runs only
// after the one before it has ended, whoever asks and however the callers interleave. A caller
// that stops waiting never cancels its request. Its state lives in its own domain.
class TovikEmbeddedBridgeRuntime final : public std::enable_shared_from_this<TovikEmbeddedBridgeRuntime> {
public:
    class Configuration {
    public:
        // Keeps only the operations an embedded host may serve, never advertises
        // "agentExecutionTrace", always "backgroundBridgeHost"; the rest is stored as given.
        Configuration(std::string socketPath, std::set<std::string> allowlistedTeams,
                      std::set<std::string> allowlistedBundles, std::set<TovikBridgeOperation> allowedOperations,
                      TovikBridgeHostKind hostKind, std::set<std::string> hostCapabilities,
                      std::int64_t maxMessageBytes, double requestTimeoutSeconds,
                      double requestDrainTimeoutSeconds);

        const std::string& socketPath() const { return socketPath_; }
        const std::set<std::string>& allowlistedTeams() const { return allowlistedTeams_; }
        const std::set<std::string>& allowlistedBundles() const { return allowlistedBundles_; }
        const std::set<TovikBridgeOperation>& allowedOperations() const { return allowedOperations_; }
        TovikBridgeHostKind hostKind() const { return hostKind_; }
        const std::set<std::string>& hostCapabilities() const { return hostCapabilities_; }
        std::int64_t maxMessageBytes() const { return maxMessageBytes_; }
        double requestTimeoutSeconds() const { return requestTimeoutSeconds_; }
        double requestDrainTimeoutSeconds() const { return requestDrainTimeoutSeconds_; }

        // Registers this process as ScreenCaptureKit-aware before a host is made; may throw.
        std::function<void()> screenCaptureKitProcessCapabilityRegistrar;
        // Handed to the server, which awaits it before serving captures; may throw.
        std::function<void()> screenCaptureKitOwnershipPreparer;
        // Where the host keeps its receipt archive; empty: the user's temporary directory.
        std::optional<std::string> operationReceiptTemporaryDirectory;
        // The clock a stopping host counts its drain time on; empty: real time.
        std::shared_ptr<const platform::DeadlineClock> requestDrainClock;
        // Told, on the host's own thread, why a serving host's accept loop could not go on: the
        // host answers nobody from then on, until it is stopped.
        std::function<void(const std::string&)> servingFailureHandler;

        // Throws TovikEmbeddedBridgeRuntimeError: the empty team list first, then the empty
        // bundle list.
        void validate() const;

    private:
        std::string socketPath_;
        std::set<std::string> allowlistedTeams_;
        std::set<std::string> allowlistedBundles_;
        std::set<TovikBridgeOperation> allowedOperations_;
        TovikBridgeHostKind hostKind_;
        std::set<std::string> hostCapabilities_;
        std::int64_t maxMessageBytes_;
        double requestTimeoutSeconds_;
        double requestDrainTimeoutSeconds_;
    };

    // Default: do nothing. The enqueue hooks run right after a request is queued, before its
    // caller waits; the other two run in the runtime's domain just before a host is started or
    // stopped.
    struct LifecycleHooks {
        std::function<void()> didEnqueueStart = [] {};
        std::function<void()> didEnqueueStop = [] {};
        std::function<void()> didEnqueueRestart = [] {};
        std::function<void()> willStartHost = [] {};
        std::function<void()> willStopHost = [] {};
    };

    // A host built from a host configuration and not yet started, with a reading of the
    // capabilities its server advertises at the time of reading (read in the main domain).
    struct MadeHost {
        std::shared_ptr<TovikBridgeHost> host;
        std::function<std::set<std::string>()> capabilities;
    };
    // How a host is built, in the main domain.
    using HostMaker = std::function<MadeHost(const std::shared_ptr<TovikBridgeServiceProviding>&,
                                             const TovikBridgeBootstrap::HostConfiguration&)>;

    // The system's own host maker: the bootstrap's host, whose server's advertised capabilities
    // are read when asked.
    static MadeHost bootstrapHost(const std::shared_ptr<TovikBridgeServiceProviding>& services,
                                  const TovikBridgeBootstrap::HostConfiguration& configuration);

    TovikEmbeddedBridgeRuntime(Configuration configuration, std::shared_ptr<TovikEmbeddedBridgeServices> services,
                               HostMaker makeHost);
    TovikEmbeddedBridgeRuntime(Configuration configuration, std::shared_ptr<TovikEmbeddedBridgeServices> services,
                               HostMaker makeHost, LifecycleHooks lifecycleHooks);
    // Builds the service graph and a runtime around it, in the main domain where the services
    // live; validates and starts nothing. The graph and every host it serves take their desktop
    // lanes through `operationLaneCoordinator`.
    static std::shared_ptr<TovikEmbeddedBridgeRuntime>
    make(Configuration configuration,
         std::shared_ptr<automation::DesktopMutationWatermarkStore> desktopMutationWatermarkStore,
         automation::InMemorySnapshotManager::Options snapshotOptions, automation::UIInputPolicy inputPolicy,
         std::shared_ptr<automation::AutomationFeedbackClient> feedbackClient, HostMaker makeHost,
         std::shared_ptr<automation::DesktopOperationLaneCoordinator> operationLaneCoordinator =
             TovikEmbeddedBridgeServices::sharedOperationLaneCoordinator());
    TovikEmbeddedBridgeRuntime(const TovikEmbeddedBridgeRuntime&) = delete;
    TovikEmbeddedBridgeRuntime& operator=(const TovikEmbeddedBridgeRuntime&) = delete;

    TovikEmbeddedBridgeRuntimeSnapshot snapshot() const;
    // Returns the snapshot after the start, or throws its error. A host that said it serves and
    // can no longer, or whose stop failed, is stopped first and another started.
    TovikEmbeddedBridgeRuntimeSnapshot startChecked();
    // Returns once the host has stopped, within its drain time: `stopped` when it released its
    // socket and lease, `ownershipRetained` with what was still running when the requests
    // outlived the drain time. Those keep the socket and the lease, and the runtime keeps their
    // host (and the service graph they run on) until the last of them has released both; a start
    // meanwhile is refused (requestsStillDraining). Every pointer hold of the service graph is
    // ended as its owner's disconnect would, since no client could release it once its host has
    // gone: asked first, so the buttons come up while the requests drain, asked again after the
    // drain for a hold a request began meanwhile, and waited for in the drain time left.
    // Throws only for want of memory or of a thread: when the request could not be queued
    // (nothing changed), or when its host could not be stopped, which then stays recorded, its
    // state `stopping`, for the next stop or start to stop again.
    TovikBridgeHostStopOutcome stopChecked();
    // A stop and a start as one request.
    TovikEmbeddedBridgeRuntimeSnapshot restartChecked();
    // What the last stop left running, until its host has released the socket and the lease;
    // nothing otherwise. Never waits for them.
    std::optional<TovikBridgeHostStopOutcome::OwnershipRetained> retainedOwnership() const;
    // Whether a hold that a stop asked to end had not ended by the end of that stop's drain time,
    // and has not ended since: its button may still be down, and it still runs in the lanes of
    // the service graph this runtime keeps. A later stop asks it again and waits for it in its
    // own drain time. Never waits.
    bool holdsStillEnding() const;

    const Configuration& configuration() const { return configuration_; }
    const std::shared_ptr<TovikEmbeddedBridgeServices>& services() const { return services_; }

private:
    struct StartedHost {
        std::shared_ptr<TovikBridgeHost> host;
        std::set<std::string> capabilities;
    };
    enum class Request { start, stop, restart };
    // What a request ends with: the snapshot after a start, how a stop ended.
    struct Completion {
        std::optional<TovikEmbeddedBridgeRuntimeSnapshot> snapshot;
        TovikBridgeHostStopOutcome stopOutcome = TovikBridgeHostStopOutcome::stopped();
    };

    // Queues a request behind the current tail and returns its task.
    platform::Task<Completion> enqueue(Request request);
    TovikEmbeddedBridgeRuntimeSnapshot performStart();
    TovikBridgeHostStopOutcome performStop();
    // Asks every hold of the service graph to end; the task that ends with them, nothing when
    // none was running or nothing can wait for them (they end all the same). Never throws.
    std::optional<platform::Task<void>> askEveryHoldToEnd() const noexcept;
    // Waits for `ending` (or, without it, for the holds an earlier stop left ending) until
    // `deadline` on the drain clock at most, and keeps it while it runs.
    void awaitEndingHolds(const std::optional<platform::Task<void>>& ending,
                          platform::DeadlineClock::Instant deadline);
    const platform::DeadlineClock& drainClock() const;
    // Writes what the watermark store kept of mutations it could not finish, waiting for its lock
    // until `deadline` on the drain clock at most. Never throws.
    void finishDesktopMutationRecords(platform::DeadlineClock::Instant deadline) noexcept;
    StartedHost makeStartedHost();
    TovikEmbeddedBridgeRuntimeSnapshot currentSnapshot() const;

    mutable platform::Actor domain_;
    const Configuration configuration_;
    const std::shared_ptr<TovikEmbeddedBridgeServices> services_;
    const HostMaker makeHost_;
    const LifecycleHooks lifecycleHooks_;
    TovikEmbeddedBridgeRuntimeState state_ = TovikEmbeddedBridgeRuntimeState::stopped;
    std::optional<StartedHost> startedHost_;
    // The host of a stop whose requests outlived the drain time, until they have ended.
    std::shared_ptr<TovikBridgeHost> retainedHost_;
    // The holds the last stop asked to end, until they have.
    std::optional<platform::Task<void>> endingHolds_;
    std::optional<platform::Task<Completion>> lifecycleTail_;
};

} // namespace tovik::bridge
